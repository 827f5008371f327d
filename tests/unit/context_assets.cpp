/*
 * Tests the embedded asset store that build_context is given. Each stored entry must decompress to
 * the exact bytes of its file in the source tree, and the script hash list must match digests
 * computed here. Request lookup must map any path onto a stored key through a fixed fallback
 * chain, reporting each miss to a caller-supplied logger. Helpers read source files, hash them
 * with GLib and compress them with Brotli, so stores can also be built by hand from good and
 * damaged entries.
 */
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "src/context/build_context.h"

namespace verdalune::testkit {
namespace {

// Reads in binary mode so the comparison sees the file's bytes unaltered. A missing file records a
// failure and yields an empty string, which then fails the byte comparison as well.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(VL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Produces the quoted 'sha256-<base64>' form the store keeps: 8 characters of prefix, 44 base64
// characters for the 32-byte digest and the closing quote make 53, the length the hash test
// checks.
std::string sha256_source(const std::string& bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize size = sizeof digest;
    g_checksum_get_digest(sum, digest, &size);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, size);
    std::string out = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return out;
}

std::vector<std::uint8_t> brotli(const std::string& plain, int quality) {
    // BrotliEncoderMaxCompressedSize bounds the output for this input; the extra 16 bytes are
    // slack, and the buffer is cut back to the written size afterwards.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    std::size_t size = out.size();
    // On success BrotliEncoderCompress sets size to the number of bytes it wrote. Quality 11 is
    // the slowest and smallest setting, 1 the fastest.
    EXPECT_TRUE(BrotliEncoderCompress(
        quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Pairs a store key with the file under the source directory whose bytes that key must hold.
struct Source {
    const char* key;
    const char* file;
};
// Listed in the order the store is expected to return its entries; the first test compares
// position by position.
const Source kSources[] = {
    {"/index.html", "web/index.html"},
    {"/mini.html", "web/mini.html"},
    {"/assets/event-BvZoFCpL.js", "web/event.js"},
    {"/assets/mini-DiULlRx0.js", "web/mini.js"},
    {"/assets/main-CsY_37zg.js", "web/main.js"},
};

// asset_bytes returns the decompressed content, so equality with the raw file shows the entry was
// stored from it unchanged.
TEST(EmbeddedAssets, FiveKeysInOrderEachTheExactSourceBytes) {
    const auto store = verdalune::embedded_asset_store();
    const auto entries = shell::asset_entries(store);
    ASSERT_EQ(entries.size(), std::size(kSources));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(kSources[i].key);
        EXPECT_EQ(entries[i].key, kSources[i].key);
        const auto bytes = shell::asset_bytes(store, kSources[i].key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, read_source(kSources[i].file));
    }
}

// The expected hash order is event, main, mini, unlike the entry order, so the list is checked
// against its own order, not against kSources. With no page hashes, any page, even one that is not
// an asset, gets the script hashes alone.
TEST(EmbeddedAssets, ScriptHashSourcesAreTheDigestsOfTheScripts) {
    const auto store = verdalune::embedded_asset_store();
    const std::vector<std::string> expected = {
        sha256_source(read_source("web/event.js")),
        sha256_source(read_source("web/main.js")),
        sha256_source(read_source("web/mini.js")),
    };
    ASSERT_EQ(store.script_hashes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(store.script_hashes[i], expected[i]) << i;
        EXPECT_EQ(store.script_hashes[i].size(), 53u);
    }
    EXPECT_TRUE(store.page_hashes.empty());
    for (const char* page : {"/index.html", "/mini.html", "/nothing"}) {
        EXPECT_EQ(shell::page_script_hashes(store, page), store.script_hashes) << page;
    }
}

// In this hand-built store, page hashes are appended after the shared script hashes. So
// /index.html gets three, and a page absent from the map gets only the two.
TEST(EmbeddedAssets, PageHashesFollowTheScriptHashes) {
    shell::AssetStore store;
    store.script_hashes = {"'a'", "'b'"};
    store.page_hashes = {{"/index.html", {"'c'"}}};
    EXPECT_EQ(shell::page_script_hashes(store, "/index.html"),
              (std::vector<std::string_view>{"'a'", "'b'", "'c'"}));
    EXPECT_EQ(shell::page_script_hashes(store, "/mini.html"),
              (std::vector<std::string_view>{"'a'", "'b'"}));
}

// One lookup case: the request as a page sends it, the key expected to be served, and the exact
// debug lines expected.
struct Lookup {
    std::string requested;
    const char* served;
    std::vector<std::string> log;  // debug lines, in order
};

// Traced fallback: "eye.html" is not a key, so the lookup tries "eye.html.html", then
// "eye.html/index.html", then "index.html", logging one line before each try. "mini" needs only
// the first step, since "/mini.html" exists. Leading and trailing slashes are dropped from the
// name the lines show.
TEST(AssetLookup, FallbackOrderAndItsLogLines) {
    const auto store = verdalune::embedded_asset_store();
    const std::string fffd = "\xEF\xBF\xBD";
    const Lookup cases[] = {
        {"/", "/index.html", {}},
        {"", "/index.html", {}},
        {"/index.html", "/index.html", {}},
        {"index.html", "/index.html", {}},
        {"/mini.html", "/mini.html", {}},
        {"/mini.html/", "/mini.html", {}},
        {"/assets/main-CsY_37zg.js", "/assets/main-CsY_37zg.js", {}},
        {"mini", "/mini.html", {"Asset `mini` not found; fallback to mini.html"}},
        {"/mini/", "/mini.html", {"Asset `mini` not found; fallback to mini.html"}},
        {"eye.html",
         "/index.html",
         {"Asset `eye.html` not found; fallback to eye.html.html",
          "Asset `eye.html` not found; fallback to eye.html/index.html",
          "Asset `eye.html` not found; fallback to index.html"}},
        // Percent-escapes are decoded before the lookup.
        {"/%6Dini.html", "/mini.html", {}},
        {"/%6dini", "/mini.html", {"Asset `mini` not found; fallback to mini.html"}},
        {"/assets%2Fmini-DiULlRx0.js", "/assets/mini-DiULlRx0.js", {}},
        // Doubled slashes collapse into the key form.
        {"//mini.html", "/mini.html", {}},
        {"/assets//event-BvZoFCpL.js", "/assets/event-BvZoFCpL.js", {}},
        // Keys are exact: no path walking, no case folding.
        {"/assets/../index.html",
         "/index.html",
         {"Asset `assets/../index.html` not found; fallback to assets/../index.html.html",
          "Asset `assets/../index.html` not found; fallback to assets/../index.html/index.html",
          "Asset `assets/../index.html` not found; fallback to index.html"}},
        {"/MINI.HTML",
         "/index.html",
         {"Asset `MINI.HTML` not found; fallback to MINI.HTML.html",
          "Asset `MINI.HTML` not found; fallback to MINI.HTML/index.html",
          "Asset `MINI.HTML` not found; fallback to index.html"}},
        // Bytes that are not UTF-8 become U+FFFD.
        {"/%FF",
         "/index.html",
         {"Asset `" + fffd + "` not found; fallback to " + fffd + ".html",
          "Asset `" + fffd + "` not found; fallback to " + fffd + "/index.html",
          "Asset `" + fffd + "` not found; fallback to index.html"}},
        // A '%' without two hex digits stays as it is.
        {"/50%",
         "/index.html",
         {"Asset `50%` not found; fallback to 50%.html",
          "Asset `50%` not found; fallback to 50%/index.html",
          "Asset `50%` not found; fallback to index.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("request " + c.requested);
        std::vector<std::string> lines;
        // The logger checks that each line is debug-level and keeps the text in order. The served
        // bytes must equal what asset_bytes gives for that key.
        const auto served = shell::lookup_asset(
            store, c.requested, [&](shell::AssetLogLevel level, std::string_view line) {
                EXPECT_EQ(level, shell::AssetLogLevel::debug);
                lines.emplace_back(line);
            });
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->key, c.served);
        EXPECT_EQ(served->bytes, *shell::asset_bytes(store, c.served));
        EXPECT_EQ(lines, c.log);
    }
}

// Matching uses the extension of the last path segment and is case-sensitive. "/a.b/noext" has no
// extension because its dot is in a directory, and ".HTML" gets the generic type.
TEST(AssetLookup, MimeTypeByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},
        {"/s.css", "text/css"},
        {"/i.png", "image/png"},
        {"/i.svg", "image/svg+xml"},
        {"/d.json", "application/json"},
        {"/noext", "application/octet-stream"},
        {"/a.b/noext", "application/octet-stream"},
        {"/x.HTML", "application/octet-stream"},
    };
    for (const auto& [key, mime] : cases) EXPECT_EQ(shell::mime_type_for(key), mime) << key;

    const auto store = verdalune::embedded_asset_store();
    EXPECT_EQ(shell::lookup_asset(store, "/assets/event-BvZoFCpL.js")->mime_type,
              "text/javascript");
    // The type follows the key actually served: "mini" resolves to "/mini.html", so it is
    // text/html.
    EXPECT_EQ(shell::lookup_asset(store, "mini")->mime_type, "text/html");
}

// Whatever a page asks for, the lookup answers with one of our keys and
// never reads outside the table.
TEST(AssetLookup, HostileRequestsFallBackSafely) {
    // Covers malformed escapes, NUL, dot segments, overlong and out-of-range UTF-8 encodings,
    // query and fragment markers, 100000-character inputs and, below, every single byte value; an
    // empty logger is passed.
    const auto store = verdalune::embedded_asset_store();
    std::vector<std::string> requests = {
        "%",
        "%%",
        "%2",
        "%zz",
        "%00",
        std::string(1, '\0'),
        "/%2e%2e/%2e%2e/etc/passwd",
        "../../../../etc/passwd",
        "..",
        "/./",
        "\\..\\x",
        "/%C0%AF",
        "/%ED%A0%80",
        "/%F4%90%80%80",
        "?a=b",
        "#frag",
        "////",
        std::string(100000, '/'),
        std::string(100000, 'a'),
        std::string(30000, '%'),
    };
    for (int b = 0; b < 256; ++b) requests.push_back(std::string(1, static_cast<char>(b)));
    for (const auto& r : requests) {
        const auto served = shell::lookup_asset(store, r, {});
        // Each request must yield a response whose key itself resolves to bytes in the store. The
        // message is cut to 40 characters to keep long inputs out of the output.
        ASSERT_TRUE(served.has_value()) << r.substr(0, 40);
        EXPECT_TRUE(shell::asset_bytes(store, served->key).has_value());
    }
}

// Dropping the last byte, adding one zero byte after the stream, random bytes and an empty entry
// must all fail to decode. Keys also match exactly, with no slash or case adjustment.
TEST(AssetBytes, MissingKeysAndDamagedEntriesGiveNone) {
    const std::string plain = read_source("web/index.html");
    const auto good = brotli(plain, 11);
    auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 1);
    auto trailing = good;
    trailing.push_back(0x00);
    const std::vector<std::uint8_t> garbage = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
    const std::vector<std::uint8_t> empty;

    const shell::AssetEntry entries[] = {
        {"/good", good},       {"/truncated", truncated}, {"/trailing", trailing},
        {"/garbage", garbage}, {"/empty", empty},
    };
    shell::AssetStore store;
    store.embedded_assets = entries;

    EXPECT_EQ(shell::asset_bytes(store, "/good"), plain);
    for (const char* key : {"/truncated", "/trailing", "/garbage", "/empty", "/missing", "good",
                            "/good/", "/GOOD", ""}) {
        EXPECT_EQ(shell::asset_bytes(store, key), std::nullopt) << key;
    }
}

// A damaged index.html leaves nothing to fall back to: the request fails with
// an error-level line.
TEST(AssetLookup, FailsWhenIndexItselfCannotBeRead) {
    // Only the last logged line is pinned; any debug lines logged before it are not checked.
    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
    const shell::AssetEntry entries[] = {{"/index.html", garbage}};
    shell::AssetStore store;
    store.embedded_assets = entries;
    std::vector<std::pair<shell::AssetLogLevel, std::string>> lines;
    const auto served =
        shell::lookup_asset(store, "/", [&](shell::AssetLogLevel level, std::string_view l) {
            lines.emplace_back(level, std::string(l));
        });
    EXPECT_FALSE(served.has_value());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().first, shell::AssetLogLevel::error);
    EXPECT_EQ(lines.back().second, "Asset `index.html` not found");
}

// Larger than both 4096-byte buffers, so input and output are refilled many times.
TEST(AssetBytes, StreamsThroughSmallBuffers) {
    // A linear congruential generator (multiply by 1103515245, add 12345, take (x >> 16) % 26)
    // fills 200000 lowercase letters that compress poorly. Even at quality 1 the stream therefore
    // stays over 3 × 4096 = 12288 bytes, as the assertion requires.
    std::string plain;
    std::uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        plain += static_cast<char>('a' + (x >> 16) % 26);
    }
    const auto stored = brotli(plain, 1);
    ASSERT_GT(stored.size(), 3u * 4096);
    const shell::AssetEntry entries[] = {{"/big.txt", stored}};
    shell::AssetStore store;
    store.embedded_assets = entries;
    EXPECT_EQ(shell::asset_bytes(store, "/big.txt"), plain);
}

}  // namespace
}  // namespace verdalune::testkit
