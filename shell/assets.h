// The embedded web assets: brotli-compressed pages and scripts compiled into
// the program, and the lookup the backend applies to every page request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct AssetEntry {
    std::string_view key;                  // "/index.html"
    std::span<const std::uint8_t> stored;  // brotli-compressed bytes
};

struct AssetStore {
    std::span<const AssetEntry> embedded_assets;
    std::vector<std::string_view> script_hashes;  // "'sha256-…'"
    // page key -> further hash sources (empty here)
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> page_hashes;
};

// Plain bytes of the asset with exactly this key, decompressed anew; none for
// a missing key or bytes that fail to decompress.
std::optional<std::string> asset_bytes(const AssetStore&, std::string_view key);
std::span<const AssetEntry> asset_entries(const AssetStore&);
std::vector<std::string_view> page_script_hashes(const AssetStore&, std::string_view page_key);

struct LookedUpAsset {
    std::string key;    // the key that was served, e.g. "/index.html"
    std::string bytes;  // plain bytes
    std::string mime_type;
};

enum class AssetLogLevel { debug, error };
using AssetLogSink = std::function<void(AssetLogLevel, std::string_view line)>;

// The shell's page lookup with its fallback order: path, path + ".html",
// path + "/index.html", then "index.html". None when even that fails. Each
// miss is reported to `log` ("Asset `x` not found; fallback to x.html"); the
// two-argument form sends those lines to GLib's log at levels that are not
// written unless G_MESSAGES_DEBUG asks for them.
std::optional<LookedUpAsset> lookup_asset(const AssetStore&, std::string_view requested_path);
std::optional<LookedUpAsset> lookup_asset(const AssetStore&, std::string_view requested_path,
                                          const AssetLogSink& log);

// The MIME type served for a key, by its extension.
std::string_view mime_type_for(std::string_view key);

}  // namespace shell
