#include "shell/gtk/plugins.h"

#include <memory>
#include <set>

#include "shell/gtk/dialog.h"
#include "shell/gtk/dispatch.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/events.h"
#include "shell/gtk/js_value.h"
#include "shell/gtk/json_text.h"
#include "shell/gtk/notification.h"

namespace shell::gtk {

namespace {

constexpr std::string_view kShellVersion = "0.1.0";

struct Call {
    App& app;
    WindowRecord& caller;
    std::string name;     // "plugin:window|show"
    std::string command;  // "show"
    JSCValue* args;
    const ReplyPtr& reply;

    void ok(std::string json) const { reply->answer(true, std::move(json)); }
    void ok_null() const { reply->answer(true, "null"); }
    void fail(std::string_view why) const {
        reply->answer(false, "Command " + name + ": " + std::string(why));
    }
    void not_supported() const {
        reply->answer(false, "Command " + name + " is not supported on this platform");
    }
};

std::string bool_json(bool b) { return b ? "true" : "false"; }

// An event target: none for any target, else the label it names.
Result<std::optional<std::string>> event_target(JSCValue* args) {
    using R = Result<std::optional<std::string>>;
    auto target = js_member(args, "target");
    if (!target) return std::optional<std::string>();
    if (jsc_value_is_string(target.get())) return std::optional(js_to_string(target.get()));
    if (!js_is_plain_object(target.get())) return R::error("\"target\" must be an object");
    const auto kind = js_member_string(target.get(), "kind");
    if (!kind) return R::error("\"target.kind\" must be a string");
    if (*kind == "Any") return std::optional<std::string>();
    static const std::set<std::string, std::less<>> labelled = {"AnyLabel", "Window", "Webview",
                                                                "WebviewWindow"};
    if (!labelled.contains(*kind)) return R::error("unknown target kind \"" + *kind + "\"");
    auto label = js_member_string(target.get(), "label");
    if (!label) return R::error("\"target.label\" must be a string");
    return std::optional(*label);
}

void event_command(const Call& c) {
    const auto event = js_member_string(c.args, "event");
    if (!event) return c.fail("\"event\" must be a string");
    if (auto st = check_event_name(*event); !st) return c.fail(st.error_text());
    if (c.command == "listen") {
        const auto handler = js_member_index(c.args, "handler");
        if (!handler) return c.fail("\"handler\" must be a callback id");
        auto target = event_target(c.args);
        if (!target) return c.fail(target.error_text());
        auto id = add_subscription(c.caller, *event, *handler, target.value().value_or(""));
        if (!id) return c.fail(id.error_text());
        return c.ok(std::to_string(id.value()));
    }
    if (c.command == "unlisten") {
        const auto event_id = js_member_index(c.args, "eventId");
        if (!event_id) return c.fail("\"eventId\" must be an event id");
        remove_subscription(c.caller, *event, *event_id);
        return c.ok_null();
    }
    if (c.command == "emit") {
        deliver_event(c.app, *event, js_member_json(c.args, "payload"), std::nullopt);
        return c.ok_null();
    }
    if (c.command == "emit_to") {
        auto target = event_target(c.args);
        if (!target) return c.fail(target.error_text());
        deliver_event(c.app, *event, js_member_json(c.args, "payload"), target.value());
        return c.ok_null();
    }
    c.not_supported();
}

std::string size_json(int width, int height) {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string position_json(int x, int y) {
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

bool has_state(WindowRecord& w, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

void window_command(const Call& c) {
    WindowRecord* target = &c.caller;
    if (auto label = js_member_string(c.args, "label")) {
        target = find_window(c.app, *label);
        if (!target) return c.fail("no window has the label " + json_quote(*label));
    }
    WindowRecord& w = *target;
    GtkWindow* window = GTK_WINDOW(w.window);
    const int scale = gtk_widget_get_scale_factor(w.window);
    const std::string& cmd = c.command;

    if (cmd == "show") return show_window(w), c.ok_null();
    if (cmd == "hide") return hide_window(w), c.ok_null();
    if (cmd == "set_focus") return focus_window(w), c.ok_null();
    if (cmd == "center") return center_window(w), c.ok_null();
    if (cmd == "close") {
        // Answered first: the page may be the one whose window goes.
        c.ok_null();
        std::weak_ptr<App> weak = c.app.self;
        const Window handle{w.label, w.id};
        post_later([weak, handle] {
            auto app = weak.lock();
            if (WindowRecord* still = app ? find_window(*app, handle) : nullptr) {
                request_close(*still);
            }
        });
        return;
    }
    if (cmd == "set_title") {
        const auto title = js_member_string(c.args, "value");
        if (!title) return c.fail("\"value\" must be a string");
        gtk_window_set_title(window, title->c_str());
        return c.ok_null();
    }
    if (cmd == "set_always_on_top") {
        const auto on = js_member_bool(c.args, "value");
        if (!on) return c.fail("\"value\" must be true or false");
        gtk_window_set_keep_above(window, *on ? TRUE : FALSE);
        w.always_on_top = *on;
        return c.ok_null();
    }
    if (cmd == "start_dragging") {
        if (!start_window_drag(w)) return c.fail("no primary mouse button is held on the window");
        return c.ok_null();
    }
    if (cmd == "internal_toggle_maximize") {
        if (gtk_window_get_resizable(window)) {
            if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
        }
        return c.ok_null();
    }
    if (cmd == "title") return c.ok(json_quote(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
    if (cmd == "is_visible") return c.ok(bool_json(window_visible(w)));
    if (cmd == "is_focused") return c.ok(bool_json(gtk_window_is_active(window)));
    if (cmd == "is_decorated") return c.ok(bool_json(gtk_window_get_decorated(window)));
    if (cmd == "is_resizable") return c.ok(bool_json(gtk_window_get_resizable(window)));
    if (cmd == "is_maximized") return c.ok(bool_json(gtk_window_is_maximized(window)));
    if (cmd == "is_minimized") return c.ok(bool_json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)));
    if (cmd == "is_fullscreen") return c.ok(bool_json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)));
    if (cmd == "is_always_on_top") return c.ok(bool_json(w.always_on_top));
    if (cmd == "is_closable") return c.ok(bool_json(gtk_window_get_deletable(window)));
    if (cmd == "is_maximizable") return c.ok(bool_json(window_maximizable(w)));
    if (cmd == "is_minimizable") return c.ok(bool_json(window_minimizable(w)));
    if (cmd == "is_enabled") return c.ok(bool_json(gtk_widget_is_sensitive(w.window)));
    if (cmd == "scale_factor") return c.ok(std::to_string(scale));
    if (cmd == "inner_size" || cmd == "outer_size") {
        int width = gtk_widget_get_allocated_width(w.window);
        int height = gtk_widget_get_allocated_height(w.window);
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        if (cmd == "outer_size" && gdk) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            width = frame.width;
            height = frame.height;
        } else {
            width *= scale;
            height *= scale;
        }
        return c.ok(size_json(width, height));
    }
    if (cmd == "inner_position" || cmd == "outer_position") {
        int x = 0;
        int y = 0;
        if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
            if (cmd == "outer_position") {
                GdkRectangle frame;
                gdk_window_get_frame_extents(gdk, &frame);
                x = frame.x;
                y = frame.y;
            } else {
                gdk_window_get_origin(gdk, &x, &y);
                x *= scale;
                y *= scale;
            }
        }
        return c.ok(position_json(x, y));
    }
    if (cmd == "get_all_windows") {
        std::string out = "[";
        for (const auto& [id, other] : c.app.windows) {
            if (out.size() > 1) out += ',';
            out += json_quote(other->label);
        }
        return c.ok(out + "]");
    }
    c.not_supported();
}

void app_command(const Call& c) {
    const AppContext& ctx = c.app.context;
    if (c.command == "name") {
        return c.ok(json_quote(ctx.package_info.name.empty() ? ctx.config.product_name
                                                             : ctx.package_info.name));
    }
    if (c.command == "version") return c.ok(json_quote(ctx.config.version));
    if (c.command == "identifier") return c.ok(json_quote(ctx.config.identifier));
    if (c.command == "shell_version") return c.ok(json_quote(kShellVersion));
    c.not_supported();
}

bool openable(std::string_view uri) {
    GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    gchar* lower = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    const std::string scheme = lower;
    g_free(lower);
    const char* host = g_uri_get_host(parsed);
    bool ok = false;
    if (scheme == "http" || scheme == "https") {
        ok = host && *host;
    } else if (scheme == "mailto" || scheme == "tel") {
        ok = *g_uri_get_path(parsed) != '\0';
    }
    g_uri_unref(parsed);
    return ok;
}

void shell_command(const Call& c) {
    if (c.command != "open") return c.not_supported();
    if (!c.app.plugins.shell_open) return c.fail("opening addresses is not enabled");
    const auto path = js_member_string(c.args, "path");
    if (!path) return c.fail("\"path\" must be a string");
    if (js_member(c.args, "with")) return c.fail("opening with a named program is not supported");
    if (!openable(*path)) return c.fail("only http, https, mailto and tel addresses can be opened");
    if (!c.app.seams.launch_uri) return c.fail("no default handler is available");
    ReplyPtr reply = c.reply;
    const std::string name = c.name;
    c.app.seams.launch_uri(*path, [reply, name](std::optional<std::string> error) {
        if (error) {
            reply->answer(false, "Command " + name + ": " + *error);
        } else {
            reply->answer(true, "null");
        }
    });
}

void dialog_command(const Call& c) {
    if (c.command != "message") return c.not_supported();
    MessageDialogRequest request;
    const auto message = js_member_string(c.args, "message");
    if (!message) return c.fail("\"message\" must be a string");
    request.message = *message;
    request.title = js_member_string(c.args, "title").value_or("");
    request.kind = js_member_string(c.args, "kind").value_or("info");
    request.buttons = js_member_string(c.args, "buttons").value_or("Ok");
    request.ok_label = js_member_string(c.args, "okLabel").value_or("");
    request.cancel_label = js_member_string(c.args, "cancelLabel").value_or("");
    ReplyPtr reply = c.reply;
    auto shown = show_message_dialog(GTK_WINDOW(c.caller.window), request,
                                     [reply](std::string label) {
                                         reply->answer(true, json_quote(label));
                                     });
    if (!shown) c.fail(shown.error_text());
}

void notification_command(const Call& c) {
    if (!c.app.notifications) return c.fail("notifications are not available");
    ReplyPtr reply = c.reply;
    const std::string name = c.name;
    if (c.command == "notify") {
        auto options = js_member(c.args, "options");
        if (!options || !js_is_plain_object(options.get())) {
            return c.fail("\"options\" must be an object");
        }
        Notification n;
        const auto title = js_member_string(options.get(), "title");
        if (!title) return c.fail("\"options.title\" must be a string");
        n.title = *title;
        n.body = js_member_string(options.get(), "body").value_or("");
        c.app.notifications->notify(n, [reply, name](Result<std::uint32_t> shown) {
            if (shown) {
                reply->answer(true, "null");
            } else {
                reply->answer(false, "Command " + name + ": " + shown.error_text());
            }
        });
        return;
    }
    if (c.command == "request_permission" || c.command == "is_permission_granted") {
        const bool as_bool = c.command == "is_permission_granted";
        c.app.notifications->request_permission([reply, as_bool](std::string state) {
            reply->answer(true, as_bool ? bool_json(state == "granted") : json_quote(state));
        });
        return;
    }
    c.not_supported();
}

// Settings of a plug-in, parsed as JSON; none when the configuration has none.
Result<JscValuePtr> plugin_settings(JSCContext* js, const App& app, const std::string& name) {
    auto it = app.context.config.plugins.find(name);
    if (it == app.context.config.plugins.end()) return JscValuePtr();
    JscValuePtr value(jsc_value_new_from_json(js, it->second.c_str()));
    if (jsc_context_get_exception(js) || !value) {
        jsc_context_clear_exception(js);
        return Result<JscValuePtr>::error("the settings of the " + name +
                                          " plug-in are not valid JSON");
    }
    if (jsc_value_is_null(value.get())) return JscValuePtr();
    if (!js_is_plain_object(value.get())) {
        return Result<JscValuePtr>::error("the settings of the " + name +
                                          " plug-in must be an object");
    }
    return value;
}

Status init_one(App& app, JSCContext* js, const std::string& name) {
    auto settings = plugin_settings(js, app, name);
    if (!settings) return Status::error(settings.error_text());
    JSCValue* s = settings.value().get();
    PluginSet& p = app.plugins;
    if (name == "notification") {
        p.notification = true;
        const std::string app_name =
            app.context.config.product_name.empty() ? "verdalune" : app.context.config.product_name;
        app.notifications = std::make_unique<Notifier>(app.session_bus, app_name);
    } else if (name == "shell") {
        p.shell = true;
        if (auto open = js_member(s, "open")) {
            if (!jsc_value_is_boolean(open.get())) {
                return Status::error("the shell plug-in's \"open\" setting must be true or false");
            }
            p.shell_open = jsc_value_to_boolean(open.get()) != FALSE;
        }
    } else if (name == "updater") {
        p.updater = true;
        if (auto endpoints = js_member(s, "endpoints")) {
            if (!jsc_value_is_array(endpoints.get())) {
                return Status::error("the updater plug-in's \"endpoints\" must be an array");
            }
            const auto length = js_member_index(endpoints.get(), "length").value_or(0);
            for (std::uint64_t i = 0; i < length; ++i) {
                JscValuePtr item(jsc_value_object_get_property_at_index(endpoints.get(),
                                                                        static_cast<guint>(i)));
                if (!jsc_value_is_string(item.get())) {
                    return Status::error("the updater plug-in's endpoints must be addresses");
                }
                p.updater_endpoints.push_back(js_to_string(item.get()));
            }
        }
        p.updater_pubkey = js_member_string(s, "pubkey").value_or("");
    } else if (name == "dialog") {
        p.dialog = true;
    } else {
        return Status::error("unknown plug-in \"" + name + "\"");
    }
    return ok_status();
}

}  // namespace

Status init_plugins(App& app) {
    JSCContext* js = jsc_context_new();
    std::set<std::string, std::less<>> seen;
    Status result = ok_status();
    for (const PluginSpec& spec : app.builder.plugins) {
        if (!seen.insert(spec.name).second) {
            result = Status::error("the plug-in \"" + spec.name + "\" is registered twice");
            break;
        }
        result = init_one(app, js, spec.name);
        if (!result) break;
    }
    g_object_unref(js);
    return result;
}

void route_plugin_command(App& app, WindowRecord& caller, const BridgeMessage& message,
                          const ReplyPtr& reply) {
    const std::string& name = message.cmd;
    const auto bar = name.find('|');
    constexpr std::string_view prefix = "plugin:";
    if (bar == std::string::npos || bar <= prefix.size()) {
        reply->answer(false, "Command " + name + " not found");
        return;
    }
    const std::string group = name.substr(prefix.size(), bar - prefix.size());
    const Call c{app, caller, name, name.substr(bar + 1), message.args, reply};
    if (group == "event") return event_command(c);
    if (group == "window") return window_command(c);
    if (group == "app") return app_command(c);
    const PluginSet& p = app.plugins;
    const bool registered = (group == "notification" && p.notification) ||
                            (group == "shell" && p.shell) || (group == "updater" && p.updater) ||
                            (group == "dialog" && p.dialog);
    const bool known_plugin =
        group == "notification" || group == "shell" || group == "updater" || group == "dialog";
    if (known_plugin && !registered) return c.fail("the " + group + " plug-in is not registered");
    if (group == "notification") return notification_command(c);
    if (group == "shell") return shell_command(c);
    if (group == "dialog") return dialog_command(c);
    if (group == "updater") {
        reply->answer(false, "the updater is not available on this platform");
        return;
    }
    c.not_supported();
}

}  // namespace shell::gtk
