// lookup_asset on any requested path: percent-escapes, invalid UTF-8, NUL
// bytes, dots and slashes. The served asset must be the one a plain reading
// of the fallback order picks, with its exact bytes and type, and every log
// line must be valid UTF-8 (GLib's log refuses anything else).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "shell/assets.h"
#include "src/context/build_context.h"

namespace {

const shell::AssetStore& store() {
    static const shell::AssetStore kStore = verdalune::embedded_asset_store();
    return kStore;
}

const std::set<std::string, std::less<>>& keys() {
    static const auto kKeys = [] {
        std::set<std::string, std::less<>> out;
        for (const auto& e : shell::asset_entries(store())) out.emplace(e.key);
        return out;
    }();
    return kKeys;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The stored-key form of a path: every non-empty component behind a '/'.
std::string as_key(std::string_view path) {
    std::string key;
    std::string component;
    for (char c : path) {
        if (c == '/') {
            if (!component.empty()) key += "/" + component;
            component.clear();
        } else {
            component += c;
        }
    }
    if (!component.empty()) key += "/" + component;
    return key.empty() ? "/" : key;
}

struct Expected {
    std::string key;
    std::size_t misses = 0;
};

// Which key the lookup should serve, and after how many misses. Every key is
// plain ASCII, so a path that still holds a NUL or a non-ASCII byte after
// decoding can only end at the last fallback; how such bytes are repaired
// does not matter for the choice.
Expected expected(std::string_view requested) {
    if (!requested.empty() && requested.back() == '/') requested.remove_suffix(1);
    std::string path;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        if (requested[i] == '%' && i + 2 < requested.size() && hex(requested[i + 1]) >= 0 &&
            hex(requested[i + 2]) >= 0) {
            path += static_cast<char>(hex(requested[i + 1]) * 16 + hex(requested[i + 2]));
            i += 2;
        } else {
            path += requested[i];
        }
    }
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0 || c >= 0x80) return {"/index.html", 3};
    }
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    std::size_t misses = 0;
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        const std::string key = as_key(candidate);
        if (keys().count(key) != 0) return {key, misses};
        ++misses;
    }
    return {"/index.html", misses};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view requested(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<shell::AssetLogLevel, std::string>> lines;
    const auto looked_up = shell::lookup_asset(
        store(), requested, [&](shell::AssetLogLevel level, std::string_view line) {
            lines.emplace_back(level, line);
        });

    // "/index.html" is always there, so every request is served.
    VL_FUZZ_CHECK(looked_up.has_value(), "a request was not served");
    const Expected want = expected(requested);
    VL_FUZZ_CHECK(looked_up->key == want.key, want.key.c_str());

    const auto bytes = shell::asset_bytes(store(), looked_up->key);
    VL_FUZZ_CHECK(bytes && *bytes == looked_up->bytes, "served bytes differ from the asset");
    const std::string_view mime =
        looked_up->key.ends_with(".html") ? "text/html" : "text/javascript";
    VL_FUZZ_CHECK(looked_up->mime_type == mime, looked_up->mime_type.c_str());

    // One debug line per miss, none at error level (the last fallback hits).
    VL_FUZZ_CHECK(lines.size() == want.misses, "log lines do not match the misses");
    for (const auto& [level, line] : lines) {
        VL_FUZZ_CHECK(level == shell::AssetLogLevel::debug, "error logged for a served request");
        VL_FUZZ_CHECK(line.starts_with("Asset `"), line.c_str());
        VL_FUZZ_CHECK(g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr),
                      "log line is not valid UTF-8");
    }
    return 0;
}
