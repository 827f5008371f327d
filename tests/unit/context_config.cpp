/*
 * Tests the application context built from the embedded asset store. It checks the configuration
 * (top-level fields, the single window's full key set, tray icon, app, build and bundle sections,
 * plugin settings), the package info parsed from the version, and the icon pixels. It also checks
 * the ordered global page scripts and the context's hold on the asset store and access authority.
 * built() runs build_context afresh for each test. The last tests call context_thread_body and
 * build_context_from directly, the latter with altered constants to check the fatal error text.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/context/build_context.h"
#include "src/context/config_values.h"

namespace verdalune::testkit {
namespace {

std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(VL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed build records its error text and returns a default context, so the test then fails on
// its values.
shell::AppContext built() {
    auto context = verdalune::build_context(verdalune::embedded_asset_store());
    EXPECT_TRUE(context) << context.error_text();
    return context ? std::move(context.value()) : shell::AppContext{};
}

// These render values as short strings so one table can compare booleans, optionals and numbers
// alike. num uses default stream formatting, so 420.0 prints as "420".
std::string b(bool v) { return v ? "on" : "off"; }
template <class T>
std::string unset_or(const std::optional<T>& v) {
    return v ? "set" : "unset";
}
std::string num(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

TEST(Config, TopLevelSettings) {
    const auto c = built().config;
    EXPECT_EQ(c.product_name, "Verdalune");
    EXPECT_EQ(c.version, "0.1.0-beta");
    EXPECT_EQ(c.identifier, "app.verdalune");
    EXPECT_FALSE(c.main_binary_name.has_value());
    EXPECT_EQ(c.windows.size(), 1u);
}

// Every window key with its value: the ten set keys and the 47 at the
// shell's defaults.
TEST(Config, MainWindowHasEveryKey) {
    const auto c = built().config;
    ASSERT_EQ(c.windows.size(), 1u);
    const shell::WindowConfig& w = c.windows[0];
    const shell::WindowSettings& s = w.settings;
    using Row = std::pair<const char*, std::string>;
    // By group: 10 set, 10 on, 14 off, 21 unset and 2 styles make the 57 rows. A style other than
    // the expected one renders as "?", which matches no wanted value.
    const std::vector<Row> rows = {
        // set
        {"label", s.label},
        {"url", s.url},
        {"title", s.title},
        {"width", num(s.width)},
        {"height", num(s.height)},
        {"center", b(s.center)},
        {"resizable", b(s.resizable)},
        {"alwaysOnTop", b(s.always_on_top)},
        {"acceptFirstMouse", b(s.accept_first_mouse)},
        {"create", b(w.create)},
        // on
        {"dragDropEnabled", b(w.drag_drop_enabled)},
        {"maximizable", b(s.maximizable)},
        {"minimizable", b(s.minimizable)},
        {"closable", b(s.closable)},
        {"focus", b(s.focus)},
        {"focusable", b(w.focusable)},
        {"visible", b(s.visible)},
        {"decorations", b(s.decorations)},
        {"shadow", b(s.shadow)},
        {"allowLinkPreview", b(w.allow_link_preview)},
        // off
        {"fullscreen", b(s.fullscreen)},
        {"transparent", b(s.transparent)},
        {"maximized", b(s.maximized)},
        {"alwaysOnBottom", b(s.always_on_bottom)},
        {"visibleOnAllWorkspaces", b(s.visible_on_all_workspaces)},
        {"contentProtected", b(w.content_protected)},
        {"skipTaskbar", b(s.skip_taskbar)},
        {"hiddenTitle", b(w.hidden_title)},
        {"incognito", b(w.incognito)},
        {"zoomHotkeysEnabled", b(w.zoom_hotkeys_enabled)},
        {"browserExtensionsEnabled", b(w.browser_extensions_enabled)},
        {"useHttpsScheme", b(w.use_https_scheme)},
        {"javascriptDisabled", b(w.javascript_disabled)},
        {"disableInputAccessoryView", b(w.disable_input_accessory_view)},
        // unset
        {"x", unset_or(s.x)},
        {"y", unset_or(s.y)},
        {"minWidth", unset_or(w.min_width)},
        {"minHeight", unset_or(w.min_height)},
        {"maxWidth", unset_or(w.max_width)},
        {"maxHeight", unset_or(w.max_height)},
        {"preventOverflow", unset_or(w.prevent_overflow)},
        {"userAgent", unset_or(w.user_agent)},
        {"windowClassname", unset_or(w.window_classname)},
        {"theme", unset_or(w.theme)},
        {"trafficLightPosition", unset_or(w.traffic_light_position)},
        {"tabbingIdentifier", unset_or(w.tabbing_identifier)},
        {"additionalBrowserArgs", unset_or(w.additional_browser_args)},
        {"windowEffects", unset_or(w.window_effects)},
        {"parent", unset_or(w.parent)},
        {"proxyUrl", unset_or(w.proxy_url)},
        {"devtools", unset_or(w.devtools)},
        {"backgroundColor", unset_or(w.background_color)},
        {"backgroundThrottling", unset_or(w.background_throttling)},
        {"dataDirectory", unset_or(w.data_directory)},
        {"dataStoreIdentifier", unset_or(w.data_store_identifier)},
        // styles
        {"titleBarStyle", w.title_bar_style == shell::TitleBarStyle::visible ? "visible" : "?"},
        {"scrollBarStyle",
         w.scroll_bar_style == shell::ScrollBarStyle::default_style ? "default" : "?"},
    };
    const std::map<std::string, std::string> expected = {
        {"label", "main"},
        {"url", "index.html"},
        {"title", "Verdalune"},
        {"width", "420"},
        {"height", "600"},
        {"center", "on"},
        {"resizable", "off"},
        {"alwaysOnTop", "on"},
        {"acceptFirstMouse", "on"},
        {"create", "on"},
        {"titleBarStyle", "visible"},
        {"scrollBarStyle", "default"},
    };
    const std::vector<std::string> on = {
        "dragDropEnabled", "maximizable", "minimizable", "closable", "focus",
        "focusable",       "visible",     "decorations", "shadow",   "allowLinkPreview"};
    EXPECT_EQ(rows.size(), 57u);
    std::set<std::string> seen;
    // The wanted value is chosen per key: from expected, else "on" if listed in on, else "off"
    // when the row renders as a boolean, else "unset". A boolean that should be off but is on
    // still fails, and a set optional renders "set" against "unset".
    for (const auto& [key, value] : rows) {
        // set::insert reports false for a name already seen, catching a key listed twice.
        EXPECT_TRUE(seen.insert(key).second) << "duplicate " << key;
        std::string want;
        if (auto it = expected.find(key); it != expected.end()) {
            want = it->second;
        } else if (std::find(on.begin(), on.end(), key) != on.end()) {
            want = "on";
        } else if (value == "on" || value == "off") {
            want = "off";
        } else {
            want = "unset";
        }
        EXPECT_EQ(value, want) << key;
    }
    // Checked again as doubles, since num's default six-digit precision would also print a nearby
    // value such as 420.0000001 as "420".
    EXPECT_EQ(s.width, 420.0);
    EXPECT_EQ(s.height, 600.0);
}

TEST(Config, TrayIconDeclaration) {
    const auto c = built().config;
    ASSERT_TRUE(c.tray_icon.has_value());
    const auto& t = *c.tray_icon;
    EXPECT_EQ(t.id, "main");
    EXPECT_EQ(t.icon_path, "icons/tray_22x22.png");
    EXPECT_TRUE(t.icon_as_template);
    EXPECT_FALSE(t.menu_on_left_click_unused);
    EXPECT_TRUE(t.menu_on_left_click);
    EXPECT_EQ(t.tooltip, std::optional<std::string>("Verdalune"));
    EXPECT_FALSE(t.title.has_value());
    // The declared icon file exists and is the one whose pixels are embedded.
    EXPECT_FALSE(read_source(t.icon_path).empty());
}

TEST(Config, AppBuildAndBundleSections) {
    const auto c = built().config;
    EXPECT_TRUE(c.app.global_page_api);
    const auto& sec = c.app.security;
    EXPECT_FALSE(sec.csp || sec.dev_csp);
    EXPECT_TRUE(sec.headers.empty() && sec.capabilities.empty());
    EXPECT_FALSE(sec.keep_page_csp_unmodified || sec.freeze_prototype);
    EXPECT_FALSE(sec.asset_protocol.enabled);
    EXPECT_TRUE(sec.asset_protocol.scope.empty());
    EXPECT_EQ(sec.pattern, shell::PagePattern::plain);

    // dev_url holds the parsed constant URL, with scheme, host, port and path as separate fields.
    ASSERT_TRUE(c.build.dev_url.has_value());
    EXPECT_EQ(c.build.dev_url->scheme, "http");
    EXPECT_EQ(c.build.dev_url->host, "localhost");
    EXPECT_EQ(c.build.dev_url->port, 1420);
    EXPECT_EQ(c.build.dev_url->path, "/");
    EXPECT_EQ(c.build.frontend_dist, std::optional<std::string>("../dist"));
    EXPECT_FALSE(c.build.before_dev_command || c.build.before_build_command || c.build.runner);

    // Icon paths are relative to the source directory, and each must name a non-empty file there.
    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                            "icons/128x128@2x.png", "icons/icon.icns",
                                            "icons/icon.ico"};
    EXPECT_EQ(c.bundle.icons, icons);
    for (const auto& icon : icons) EXPECT_FALSE(read_source(icon).empty()) << icon;
}

TEST(Config, PluginSettings) {
    const auto c = built().config;
    ASSERT_EQ(c.plugins.size(), 2u);
    EXPECT_EQ(c.plugins.at("shell"), R"({"open":true})");
    // Both plugin values are JSON text; the updater one is assembled from the two constants. The
    // endpoint must be a 74-character https URL ending in the latest.json download path, and the
    // key 152 base64 characters.
    const std::string endpoint(verdalune::kUpdaterEndpoint);
    const std::string pubkey(verdalune::kUpdaterPubkey);
    EXPECT_EQ(c.plugins.at("updater"),
              R"({"endpoints":[")" + endpoint + R"("],"pubkey":")" + pubkey + R"("})");
    EXPECT_EQ(endpoint.size(), 74u);
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json"));
    EXPECT_EQ(pubkey.size(), 152u);
}

// The key is a minisign public key whose comment names the key id the key
// line carries ("Ed", 8-byte id little-endian, 32-byte Ed25519 key).
TEST(Config, UpdaterKeyIsAMinisignPublicKey) {
    // The decoded text is the 39-character comment prefix, 16 hex digits and a newline, then the
    // 56-character base64 key line and its newline. That is 113 bytes, which base64 encodes in the
    // 152 characters checked above.
    const std::string pubkey(verdalune::kUpdaterPubkey);
    gsize size = 0;
    guchar* raw = g_base64_decode(pubkey.c_str(), &size);
    const std::string text(reinterpret_cast<const char*>(raw), size);
    g_free(raw);
    EXPECT_EQ(text, read_source("src/context/updater_key.pub"));

    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    const auto nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string comment_id = text.substr(prefix.size(), nl - prefix.size());
    // Everything after the first newline is the key line. It must end in exactly one newline,
    // which is removed before decoding.
    std::string key_line = text.substr(nl + 1);
    ASSERT_TRUE(key_line.ends_with("\n"));
    key_line.pop_back();
    EXPECT_EQ(key_line.find('\n'), std::string::npos);

    raw = g_base64_decode(key_line.c_str(), &size);
    const std::vector<std::uint8_t> key(raw, raw + size);
    g_free(raw);
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
    std::uint64_t id = 0;
    // The loop starts at byte 9 and shifts each earlier byte in below it, so byte 2 ends as the
    // lowest byte of the id.
    for (int i = 7; i >= 0; --i) id = (id << 8) | key[static_cast<std::size_t>(2 + i)];
    // 16 hex digits plus the terminating NUL; %016llX pads with leading zeros and uses uppercase
    // to match the comment.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(comment_id, hex);
}

// Major, minor, patch and pre-release come from "0.1.0-beta"; with no build part in that string,
// build is empty.
TEST(Context, PackageInfo) {
    const auto p = built().package_info;
    EXPECT_EQ(p.name, "Verdalune");
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 1u);
    EXPECT_EQ(p.version.patch, 0u);
    EXPECT_EQ(p.version.pre, "beta");
    EXPECT_EQ(p.version.build, "");
    EXPECT_EQ(p.authors, "Verdalune");
    EXPECT_EQ(p.short_name, "verdalune");
    EXPECT_EQ(p.description.size(), 39u);
    // The dash is a three-byte UTF-8 character, so the prefix is 14 bytes. The tagline is the
    // remaining 25 of the 39 bytes and must still decode as 24 valid characters.
    ASSERT_EQ(p.description.rfind("Verdalune \xE2\x80\x94 ", 0), 0u);
    const std::string tagline(p.description.substr(std::strlen("Verdalune \xE2\x80\x94 ")));
    EXPECT_EQ(g_utf8_strlen(tagline.c_str(), -1), 24);
    EXPECT_TRUE(g_utf8_validate(tagline.c_str(), -1, nullptr));
}

TEST(Context, IconsReferToTheEmbeddedPixels) {
    // Two separate builds make the pointer comparisons below possible.
    const auto a = built();
    const auto b2 = built();
    EXPECT_FALSE(a.app_icon.has_value());
    EXPECT_EQ(a.default_window_icon.width, 32u);
    EXPECT_EQ(a.default_window_icon.height, 32u);
    // RGBA sizes are width × height × 4: 32 × 32 × 4 = 4096 and 22 × 22 × 4 = 1936.
    EXPECT_EQ(a.default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(a.tray_icon_image.width, 22u);
    EXPECT_EQ(a.tray_icon_image.height, 22u);
    EXPECT_EQ(a.tray_icon_image.rgba.size(), 1936u);
    // The same constant data every time, not a copy.
    EXPECT_EQ(a.default_window_icon.rgba.data(), b2.default_window_icon.rgba.data());
    EXPECT_EQ(a.tray_icon_image.rgba.data(), b2.tray_icon_image.rgba.data());

    const auto& w = a.default_window_icon.rgba;
    EXPECT_EQ(std::string(w.begin(), w.end()), read_source("icons/window_32x32.rgba"));
    const auto& t = a.tray_icon_image.rgba;
    EXPECT_EQ(std::string(t.begin(), t.end()), read_source("icons/tray_22x22.rgba"));

    // The tray figure is black; its shape is in the alpha channel alone.
    std::size_t opaque = 0, clear = 0;
    // Steps one pixel (four bytes) at a time, with alpha in byte 3. Any pixel that is not fully
    // clear must have zero red, green and blue.
    for (std::size_t i = 0; i < t.size(); i += 4) {
        if (t[i + 3] == 0) ++clear;
        if (t[i + 3] == 255) ++opaque;
        if (t[i + 3] != 0) {
            EXPECT_EQ(t[i] + t[i + 1] + t[i + 2], 0) << "pixel " << i / 4;
        }
    }
    EXPECT_GT(opaque, 0u);
    EXPECT_GT(clear, 0u);
    // The window icon is a rounded square: clear corners, opaque middle.
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(w[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(Context, GlobalPageScriptsInOrder) {
    const auto c = built();
    // The expected scripts under shell/page_scripts, in the order the context must hold them.
    const char* files[] = {"bridge", "dialog", "notification", "process", "shell", "updater"};
    ASSERT_EQ(c.global_page_scripts.size(), std::size(files));
    for (std::size_t i = 0; i < std::size(files); ++i) {
        EXPECT_EQ(c.global_page_scripts[i],
                  read_source(std::string("shell/page_scripts/") + files[i] + ".js"))
            << files[i];
    }
}

TEST(Context, OwnsTheAssetStoreAndTheAuthority) {
    const auto store = verdalune::embedded_asset_store();
    const auto c = built();
    ASSERT_TRUE(c.assets);
    // Equal data pointers show the context refers to the same embedded entries as a freshly made
    // store.
    EXPECT_EQ(c.assets->embedded_assets.data(), store.embedded_assets.data());
    EXPECT_EQ(c.assets->script_hashes, store.script_hashes);
    EXPECT_EQ(c.authority.manifests.size(), 15u);
    // check_command_access returns refusal text; plugin:updater|check must be refused with exactly
    // this message.
    EXPECT_EQ(c.authority.grants.allowed.size(), 100u);
    EXPECT_FALSE(c.authority.grants.check_app_commands);
    EXPECT_EQ(shell::check_command_access(c.authority, "plugin:updater|check",
                                          {"main", "main", true, ""}),
              std::optional<std::string>("Command plugin:updater|check not allowed by ACL"));
}

TEST(Context, ThreadBodyBuildsTheSameContext) {
    // Given its own store, context_thread_body must produce a context that agrees on identifier
    // and grant count.
    auto c = verdalune::context_thread_body(verdalune::embedded_asset_store());
    ASSERT_TRUE(c) << c.error_text();
    EXPECT_EQ(c.value().config.identifier, "app.verdalune");
    EXPECT_EQ(c.value().authority.grants.allowed.size(), 100u);
}

TEST(Context, AParseFailureIsTheFatalUnwrapText) {
    const std::string prefix = "called `Result::unwrap()` on an `Err` value: ";
    // GLib words its own descriptions; the text carries them unchanged.
    auto url_error = [](const char* text) {
        // URL error texts come from parse_absolute_url itself, so the expected strings follow
        // whatever wording the library gives.
        auto r = verdalune::parse_absolute_url(text);
        EXPECT_FALSE(r) << text;
        return r ? std::string() : r.error_text();
    };
    struct Case {
        verdalune::ParsedConstants constants;
        std::string error;
    };
    // "0.1" lacks a patch number, and port 99999 is above the 16-bit port range. The last URL is
    // built with an explicit length of 18, so its embedded NUL is kept instead of ending the
    // string.
    const Case cases[] = {
        {{"0.1", "http://localhost:1420/"},
         prefix + "unexpected end of input while parsing patch version number"},
        {{"0.1.0-beta", "not a url"}, prefix + url_error("not a url")},
        {{"0.1.0-beta", "http://localhost:99999/"}, prefix + url_error("http://localhost:99999/")},
        {{"0.1.0-beta", std::string_view("http://local\0host/", 18)},
         prefix + "URL contains a NUL byte"},
    };
    for (const auto& c : cases) {
        auto r = verdalune::build_context_from(verdalune::embedded_asset_store(), c.constants);
        ASSERT_FALSE(r) << c.constants.dev_url;
        // Guards against an empty error: the text must carry more than the prefix.
        EXPECT_GT(c.error.size(), prefix.size());
        EXPECT_EQ(r.error_text(), c.error);
    }
}

}  // namespace
}  // namespace verdalune::testkit
