/*
 * Builds the asset store from the compiled-in arrays: the asset table is assigned directly and the
 * script hashes are copied into a vector.
 */
#include "src/context/build_context.h"
#include "src/context/embedded.h"

namespace verdalune {

shell::AssetStore embedded_asset_store() {
    shell::AssetStore store;
    store.embedded_assets = embedded::kAssets;
    store.script_hashes.assign(std::begin(embedded::kScriptHashes),
                               std::end(embedded::kScriptHashes));
    return store;
}

}  // namespace verdalune
