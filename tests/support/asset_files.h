// Pages for the shell's tests and benchmarks given as plain files: an asset
// store of them, compressed as the program stores its own, and the bridge
// script the program puts into every page. No GoogleTest here: the
// benchmarks link it too.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace verdalune::testkit {

// key ("/index.html") -> plain bytes
using PlainFiles = std::vector<std::pair<std::string, std::string>>;

// An asset store of these files; none when one of them cannot be compressed.
// The store owns its keys and bytes.
std::shared_ptr<const shell::AssetStore> store_from_files(PlainFiles files);

// The bridge page script as it stands in the source tree.
std::string_view bridge_script();

}  // namespace verdalune::testkit
