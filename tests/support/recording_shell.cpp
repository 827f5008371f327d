/*
 * Implements the recording test shell. Each Shell operation takes mu_, passes its Op to record,
 * which checks the State lock, counts the call and keeps it when records are on, consults
 * failures_ for an injected error, and then updates the in-memory model of windows and tray icons.
 * Windows carry an id from a counter, so a handle taken before its window was closed and recreated
 * no longer reaches the new record. Replies are recorded under the lock but answered after it is
 * released.
 */
#include "tests/support/recording_shell.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "src/commands.h"
#include "src/state.h"

namespace verdalune::testkit {

std::string Op::line() const {
    std::string out = kind;
    // payload and ok never appear in the line, so two operations differing only in payload read
    // alike.
    for (const std::string* part : {&target, &event}) {
        if (part->empty()) continue;
        out += ' ';
        out += *part;
    }
    return out;
}

// Only these four kinds count as queries; any other kind, unknown ones included, is treated as a
// change.
bool is_query(std::string_view kind) {
    return kind == "get_window" || kind == "is_visible" || kind == "tray_by_id" ||
           kind == "default_window_icon";
}

RecordingShell::RecordingShell() = default;
RecordingShell::~RecordingShell() = default;

// ---------------------------------------------------------------- arranging

void RecordingShell::add_window(std::string label, bool visible) {
    std::lock_guard lk(mu_);
    // Assigning by label replaces an earlier window of the same label with a fresh id, so older
    // handles to it stop passing live.
    windows_[std::move(label)] = WindowRec{next_window_id_++, visible};
}

void RecordingShell::set_visible(std::string_view label, bool visible) {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    // An unknown label is ignored.
    if (it != windows_.end()) it->second.visible = visible;
}

void RecordingShell::add_tray_icon(std::string id) {
    std::lock_guard lk(mu_);
    // The index is the icon's position in trays_, taken before the push, so the first icon is 0;
    // tray_set_title records it as id#index.
    trays_.push_back(shell::TrayIcon{std::move(id), trays_.size()});
}

void RecordingShell::fail(std::string kind, std::string target, std::string text) {
    std::lock_guard lk(mu_);
    // Keyed by (kind, target); an empty target applies to every target of that kind, and a second
    // call for the same key replaces the text.
    failures_[{std::move(kind), std::move(target)}] = std::move(text);
}

void RecordingShell::keep_records(bool keep) {
    std::lock_guard lk(mu_);
    keep_ = keep;
}

// ---------------------------------------------------------------- inspecting

std::uint64_t RecordingShell::op_count() const {
    std::lock_guard lk(mu_);
    return op_count_;
}

std::vector<Op> RecordingShell::ops() const {
    std::lock_guard lk(mu_);
    return ops_;
}

std::vector<std::string> RecordingShell::lines(bool with_queries) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const Op& op : ops_)
        if (with_queries || !is_query(op.kind)) out.push_back(op.line());
    return out;
}

void RecordingShell::clear() {
    std::lock_guard lk(mu_);
    // Only the kept records go; op_count_, the window model, failures and calls_under_lock_ stay.
    ops_.clear();
}

bool RecordingShell::has_window(std::string_view label) const {
    std::lock_guard lk(mu_);
    return windows_.find(label) != windows_.end();
}

std::optional<bool> RecordingShell::visible(std::string_view label) const {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
}

std::vector<shell::WindowSettings> RecordingShell::created_windows() const {
    std::lock_guard lk(mu_);
    return created_windows_;
}

std::vector<shell::TrayIconSettings> RecordingShell::created_tray_icons() const {
    std::lock_guard lk(mu_);
    return created_trays_;
}

std::vector<shell::TrayIcon> RecordingShell::tray_icons() const {
    std::lock_guard lk(mu_);
    return trays_;
}

std::uint64_t RecordingShell::calls_under_lock() const {
    std::lock_guard lk(mu_);
    return calls_under_lock_;
}

const shell::Image& RecordingShell::icon() {
    // A 2×2 RGBA image built once; the function-local statics give every caller the same object at
    // the same address.
    static const std::array<std::uint8_t, 2 * 2 * 4> kPixels{255, 0, 0,   255, 0,   255, 0,   255,
                                                             0,   0, 255, 255, 255, 255, 255, 0};
    static const shell::Image kImage{kPixels, 2, 2};
    return kImage;
}

// ---------------------------------------------------------------- internals

void RecordingShell::check_lock() {
    // held_by_this_thread asks about the calling thread, so only a call from a lock-holding thread
    // counts; ADD_FAILURE marks the test failed but lets it run on.
    if (!State::held_by_this_thread()) return;
    ++calls_under_lock_;
    ADD_FAILURE() << "a shell operation was called while this thread held the State lock";
}

void RecordingShell::record(Op op) {
    check_lock();
    // Counted even when keep_ is off, so op_count stays exact in stress runs.
    ++op_count_;
    if (keep_) ops_.push_back(std::move(op));
}

std::optional<std::string> RecordingShell::failure(std::string_view kind,
                                                   std::string_view target) const {
    // The exact (kind, target) key is tried before the kind-wide (kind, "") key, so a
    // target-specific failure text wins over a general one.
    for (const auto& key : {std::pair<std::string, std::string>{kind, target},
                            std::pair<std::string, std::string>{kind, ""}}) {
        auto it = failures_.find(key);
        if (it != failures_.end()) return it->second;
    }
    return std::nullopt;
}

RecordingShell::WindowRec* RecordingShell::live(const shell::Window& w) {
    auto it = windows_.find(w.label);
    // A handle is live only if a window of its label exists and carries the same id; a handle kept
    // across close and re-create fails here.
    if (it == windows_.end() || it->second.id != w.id) return nullptr;
    return &it->second;
}

// ---------------------------------------------------------------- windows

std::optional<shell::Window> RecordingShell::get_window(std::string_view label) {
    std::lock_guard lk(mu_);
    // Recorded even when the label is unknown.
    record(Op{"get_window", std::string(label), "", "", true});
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return shell::Window{it->first, it->second.id};
}

void RecordingShell::window_show(const shell::Window& w) {
    std::lock_guard lk(mu_);
    record(Op{"show", w.label, "", "", true});
    // Recorded whatever the outcome; a stale or unknown handle changes nothing.
    if (WindowRec* rec = live(w)) rec->visible = true;
}

void RecordingShell::window_hide(const shell::Window& w) {
    std::lock_guard lk(mu_);
    record(Op{"hide", w.label, "", "", true});
    if (WindowRec* rec = live(w)) rec->visible = false;
}

void RecordingShell::window_set_focus(const shell::Window& w) {
    std::lock_guard lk(mu_);
    record(Op{"focus", w.label, "", "", true});
}

void RecordingShell::window_close(const shell::Window& w) {
    std::lock_guard lk(mu_);
    record(Op{"close", w.label, "", "", true});
    // live confirms the id first, so a stale handle cannot remove a newer window of the same
    // label.
    if (live(w) != nullptr) windows_.erase(w.label);
}

bool RecordingShell::window_is_visible(const shell::Window& w) {
    std::lock_guard lk(mu_);
    record(Op{"is_visible", w.label, "", "", true});
    WindowRec* rec = live(w);
    return rec != nullptr && rec->visible;
}

shell::Result<shell::Window> RecordingShell::create_window(const shell::WindowSettings& settings) {
    std::lock_guard lk(mu_);
    // The failure lookup comes before record so the record's ok flag reflects an injected error; a
    // duplicate label is recorded as ok yet still returns an error and adds nothing to
    // created_windows_.
    const auto err = failure("create_window", settings.label);
    record(Op{"create_window", settings.label, "", settings.url, !err});
    if (err) return shell::Result<shell::Window>::error(*err);
    if (windows_.find(settings.label) != windows_.end())
        return shell::Result<shell::Window>::error("a window labelled `" + settings.label +
                                                   "` already exists");
    created_windows_.push_back(settings);
    // Drawn from the counter add_window also uses, so ids stay distinct across both.
    const std::uint64_t id = next_window_id_++;
    windows_[settings.label] = WindowRec{id, settings.visible};
    return shell::Window{settings.label, id};
}

void RecordingShell::prevent_close(shell::WindowEvent& event) {
    std::lock_guard lk(mu_);
    record(Op{"prevent_close", "", "", "", true});
    event.close_prevented = true;
}

// ---------------------------------------------------------------- events

shell::Status RecordingShell::emit_all(std::string_view event, std::string_view payload_json) {
    std::lock_guard lk(mu_);
    const auto err = failure("emit_all", event);
    // The event name goes into the event field with no target, so the line reads "emit_all
    // <event>".
    record(Op{"emit_all", "", std::string(event), std::string(payload_json), !err});
    if (err) return shell::Status::error(*err);
    return shell::ok_status();
}

shell::Status RecordingShell::emit_to_window(std::string_view label, std::string_view event,
                                             std::string_view payload_json) {
    std::lock_guard lk(mu_);
    // emit_to failures are keyed by window label, not by event name.
    const auto err = failure("emit_to", label);
    record(Op{"emit_to", std::string(label), std::string(event), std::string(payload_json), !err});
    if (err) return shell::Status::error(*err);
    return shell::ok_status();
}

// ---------------------------------------------------------------- tray

std::optional<shell::TrayIcon> RecordingShell::tray_by_id(std::string_view id) {
    std::lock_guard lk(mu_);
    record(Op{"tray_by_id", std::string(id), "", "", true});
    for (const shell::TrayIcon& t : trays_)
        if (t.id == id) return t;
    return std::nullopt;
}

shell::Status RecordingShell::tray_set_title(const shell::TrayIcon& icon, std::string_view title) {
    std::lock_guard lk(mu_);
    // The failure is keyed by the icon id alone, while the record's target adds the index, e.g.
    // "main#0".
    const auto err = failure("tray_set_title", icon.id);
    record(Op{"tray_set_title", icon.id + "#" + std::to_string(icon.index), "", std::string(title),
              !err});
    if (err) return shell::Status::error(*err);
    return shell::ok_status();
}

shell::Result<shell::MenuEntry> RecordingShell::create_menu_item(std::string_view id,
                                                                 std::string_view text,
                                                                 bool enabled,
                                                                 std::string_view accelerator) {
    std::lock_guard lk(mu_);
    const auto err = failure("create_menu_item", id);
    // Only the text is kept as payload; enabled and accelerator are returned but not recorded.
    record(Op{"create_menu_item", std::string(id), "", std::string(text), !err});
    if (err) return shell::Result<shell::MenuEntry>::error(*err);
    return shell::MenuEntry{shell::MenuEntry::Kind::item, std::string(id), std::string(text),
                            enabled, std::string(accelerator)};
}

shell::Result<shell::MenuEntry> RecordingShell::create_separator() {
    std::lock_guard lk(mu_);
    const auto err = failure("create_separator", "");
    record(Op{"create_separator", "", "", "", !err});
    if (err) return shell::Result<shell::MenuEntry>::error(*err);
    shell::MenuEntry e;
    e.kind = shell::MenuEntry::Kind::separator;
    return e;
}

shell::Result<shell::Menu> RecordingShell::create_menu(std::vector<shell::MenuEntry> entries) {
    std::lock_guard lk(mu_);
    const auto err = failure("create_menu", "");
    // The payload records only how many entries the menu has.
    record(Op{"create_menu", "", "", std::to_string(entries.size()), !err});
    if (err) return shell::Result<shell::Menu>::error(*err);
    return shell::Menu{std::move(entries)};
}

shell::Result<shell::TrayIcon> RecordingShell::create_tray_icon(shell::TrayIconSettings settings) {
    std::lock_guard lk(mu_);
    const auto err = failure("create_tray_icon", settings.id);
    record(Op{"create_tray_icon", settings.id, "", "", !err});
    if (err) return shell::Result<shell::TrayIcon>::error(*err);
    // The index is trays_.size() before the push, continuing after any icons add_tray_icon
    // registered.
    shell::TrayIcon icon{settings.id, trays_.size()};
    trays_.push_back(icon);
    created_trays_.push_back(std::move(settings));
    return icon;
}

shell::Image RecordingShell::default_window_icon() {
    std::lock_guard lk(mu_);
    record(Op{"default_window_icon", "", "", "", true});
    return icon();
}

// ---------------------------------------------------------------- replies, exit, state

void RecordingShell::resolve_reply(shell::CommandCall& call, std::string json) {
    {
        // The scope closes before respond runs, so a callback that uses the shell again does not
        // try to take mu_ while it is still held.
        std::lock_guard lk(mu_);
        record(Op{"resolve", call.name, "", json, true});
    }
    // A call without a respond callback is recorded but answered by no one.
    if (call.respond) call.respond(true, std::move(json));
}

void RecordingShell::reject_reply(shell::CommandCall& call, std::string error_text) {
    {
        std::lock_guard lk(mu_);
        // Rejections are recorded with ok false.
        record(Op{"reject", call.name, "", error_text, false});
    }
    if (call.respond) call.respond(false, std::move(error_text));
}

void RecordingShell::exit_process(int code) {
    std::lock_guard lk(mu_);
    // Only recorded; the process keeps running.
    record(Op{"exit", "", "", std::to_string(code), true});
}

std::shared_ptr<void> RecordingShell::managed_state(std::type_index type) {
    std::lock_guard lk(mu_);
    // Not recorded: the core looks it up on every command and tick, which
    // would only bury the operations that matter. The lock check still runs.
    check_lock();
    // The type must match the one given to manage; no state, or another type, fails the test and
    // returns nullptr.
    if (!state_type_ || *state_type_ != type) {
        ADD_FAILURE() << "no managed state of the asked type";
        return nullptr;
    }
    return state_;
}

// ---------------------------------------------------------------- calls

Answer call(shell::ShellHandle app, std::string name, std::string args) {
    Answer answer;
    shell::CommandCall c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    // Every call appears to come from the window labelled main.
    c.window_label = "main";
    // Each reply overwrites ok and body and bumps replies, so a call answered twice shows replies
    // 2 and the last answer.
    c.respond = [&answer](bool ok, std::string body) {
        ++answer.replies;
        answer.ok = ok;
        answer.body = std::move(body);
    };
    // handled is handle_command's own return value, independent of whether any reply came.
    answer.handled = handle_command(app, c);
    return answer;
}

}  // namespace verdalune::testkit
