/*
 * Turns plain files into an asset store like the program's own, each file compressed with Brotli
 * in text mode. One OwnedStore holds the files, the compressed bytes, the entries viewing them and
 * the store, and the returned pointer keeps it all alive.
 */
#include "tests/support/asset_files.h"

#include <brotli/encode.h>

#include <cstdint>

#include "tests/support/text_file.h"

namespace verdalune::testkit {
namespace {

struct OwnedStore {
    PlainFiles files;
    std::vector<std::vector<std::uint8_t>> stored;
    std::vector<shell::AssetEntry> entries;
    shell::AssetStore store;
};

}  // namespace

std::shared_ptr<const shell::AssetStore> store_from_files(PlainFiles files) {
    auto owned = std::make_shared<OwnedStore>();
    owned->files = std::move(files);
    owned->stored.reserve(owned->files.size());
    for (const auto& [key, plain] : owned->files) {
        // The buffer takes Brotli's worst-case size plus 16 spare bytes; size goes in as the room
        // and comes back as the bytes written.
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
        std::size_t size = out.size();
        if (!BrotliEncoderCompress(
                BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data())) {
            return nullptr;
        }
        out.resize(size);
        owned->stored.push_back(std::move(out));
    }
    // The entries view the owned keys and bytes, which no longer move.
    for (std::size_t i = 0; i < owned->files.size(); ++i) {
        owned->entries.push_back(shell::AssetEntry{owned->files[i].first, owned->stored[i]});
    }
    owned->store.embedded_assets = owned->entries;
    // An aliasing shared_ptr: it points at the store but shares ownership of the whole OwnedStore,
    // so the viewed keys and bytes live as long as any copy.
    return std::shared_ptr<const shell::AssetStore>(owned, &owned->store);
}

std::string_view bridge_script() {
    // Read once, on the first call; later calls return the same text.
    static const std::string kBridge =
        read_text_file(std::string(VL_SOURCE_DIR) + "/shell/page_scripts/bridge.js");
    return kBridge;
}

}  // namespace verdalune::testkit
