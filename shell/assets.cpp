/*
 * Serves the compiled-in, brotli-compressed assets. A path from a page request is decoded, turned
 * into a store key, matched exactly against the embedded entries and decompressed anew on each
 * hit, with a MIME type taken from the key's extension. lookup_asset drives the rest: it tries the
 * path and three fallbacks in turn through asset_bytes, which finds the entry by a linear scan and
 * streams it through decompress. Each miss goes to a log sink, by default GLib's log. Nothing is
 * cached, so every lookup pays for a full decompression.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <memory>

#include "shell/text.h"

namespace shell {

namespace {

// Size of both staging buffers: stored bytes are fed to the decoder, and plain bytes drained from
// it, in chunks of at most this many.
constexpr std::size_t kBufferSize = 4096;

// Linear scan in store order; the first entry whose key matches byte for byte wins, so "/a" and
// "/a/" are different keys.
const AssetEntry* find_entry(const AssetStore& store, std::string_view key) {
    for (const auto& entry : store.embedded_assets) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Streams the stored bytes through fixed input and output buffers, so a
// corrupt entry is noticed by the decoder and reported as none.
std::optional<std::string> decompress(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::string plain;
    // Reserves the compressed size only as a first guess; the plain text is usually larger, and
    // the string grows as needed.
    plain.reserve(stored.size());
    std::array<std::uint8_t, kBufferSize> in{};
    std::array<std::uint8_t, kBufferSize> out{};
    // consumed counts the stored bytes copied into `in` so far; avail_in and next_in track what
    // the decoder has not yet read of the current chunk. Both start empty, so the first decoder
    // call asks for input.
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in.data();

    for (;;) {
        std::size_t avail_out = out.size();
        std::uint8_t* next_out = out.data();
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
        // Whatever the result, this round's output is kept before the out buffer is reused on the
        // next pass.
        plain.append(reinterpret_cast<const char*>(out.data()), out.size() - avail_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the end of the stream mean a damaged entry.
                if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
                return plain;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: {
                if (consumed == stored.size()) return std::nullopt;  // truncated
                // Feeds the next chunk: for example, 10000 stored bytes go in as 4096, 4096 and
                // then 1808.
                const std::size_t n = std::min(in.size(), stored.size() - consumed);
                std::copy_n(stored.data() + consumed, n, in.data());
                consumed += n;
                next_in = in.data();
                avail_in = n;
                break;
            }
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it: in "a%4" the '%' is copied as it is, while "%41"
        // becomes "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "a/b" -> "/a/b"; empty components from doubled slashes are dropped.
std::string key_form(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // The <= lets the last component, after the final slash or with no slash at all, be handled.
    // For example, "a//b/" splits into a, empty, b and empty, which gives the key "/a/b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            key += '/';
            key.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    // An input of nothing but slashes, or an empty one, yields "/".
    return key.empty() ? "/" : key;
}

void default_log(AssetLogLevel level, std::string_view line) {
    // Neither level is written unless G_MESSAGES_DEBUG asks for it: the
    // program keeps its asset log quiet.
    const GLogLevelFlags flags =
        level == AssetLogLevel::debug ? G_LOG_LEVEL_DEBUG : G_LOG_LEVEL_INFO;
    g_log("verdalune-assets", flags, "%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace

std::optional<std::string> asset_bytes(const AssetStore& store, std::string_view key) {
    const AssetEntry* entry = find_entry(store, key);
    if (!entry) return std::nullopt;
    return decompress(entry->stored);
}

std::span<const AssetEntry> asset_entries(const AssetStore& store) { return store.embedded_assets; }

std::vector<std::string_view> page_script_hashes(const AssetStore& store,
                                                 std::string_view page_key) {
    // Starts from the hashes common to every page, then appends those of each page_hashes entry
    // whose key equals page_key; if several entries match, all of them contribute.
    std::vector<std::string_view> out = store.script_hashes;
    for (const auto& [key, hashes] : store.page_hashes) {
        if (key == page_key) out.insert(out.end(), hashes.begin(), hashes.end());
    }
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    // Only the last path component is searched for a dot, so "/v1.2/readme" has no extension and
    // "/app.min.js" yields "js". The comparison is case-sensitive, so "INDEX.HTML" falls to
    // octet-stream.
    const auto slash = key.rfind('/');
    const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const auto ext = name.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

std::optional<LookedUpAsset> lookup_asset(const AssetStore& store,
                                          std::string_view requested_path) {
    return lookup_asset(store, requested_path, default_log);
}

std::optional<LookedUpAsset> lookup_asset(const AssetStore& store, std::string_view requested_path,
                                          const AssetLogSink& log) {
    std::string_view raw = requested_path;
    // One trailing slash is dropped before decoding, so "/docs/" is looked up as "docs".
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = valid_utf8(percent_decode(raw));
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    // Both the empty path and "/" land here.
    if (path.empty()) path = "index.html";

    // serve returns none for a missing key and for a failed decompression alike, so a damaged
    // entry also moves on to the next fallback.
    auto serve = [&](const std::string& name) -> std::optional<LookedUpAsset> {
        std::string key = key_form(name);
        auto bytes = asset_bytes(store, key);
        if (!bytes) return std::nullopt;
        std::string mime(mime_type_for(key));
        return LookedUpAsset{std::move(key), std::move(*bytes), std::move(mime)};
    };
    auto note = [&](AssetLogLevel level, const std::string& line) {
        if (log) log(level, line);
    };

    // For "/docs/" the keys tried are "/docs", "/docs.html", "/docs/index.html" and then
    // "/index.html". Each miss before the last is logged at debug level, and the final miss at
    // error level.
    if (auto a = serve(path)) return a;
    const std::string with_html = path + ".html";
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to " + with_html);
    if (auto a = serve(with_html)) return a;
    const std::string with_index = path + "/index.html";
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to " + with_index);
    if (auto a = serve(with_index)) return a;
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to index.html");
    if (auto a = serve("index.html")) return a;
    note(AssetLogLevel::error, "Asset `" + path + "` not found");
    return std::nullopt;
}

}  // namespace shell
