// Constant data generated at build time by tools/pack_assets from web/,
// shell/page_scripts/ and icons/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/assets.h"

namespace verdalune::embedded {

// The generated arrays must have exactly these lengths, since the extern declarations below are
// sized by them.
inline constexpr std::size_t kAssetCount = 5;
inline constexpr std::size_t kScriptHashCount = 3;
inline constexpr std::size_t kPageScriptCount = 6;

inline constexpr std::uint32_t kWindowIconSize = 32;
inline constexpr std::uint32_t kTrayIconSize = 22;

extern const shell::AssetEntry kAssets[kAssetCount];
extern const std::string_view kScriptHashes[kScriptHashCount];
extern const std::string_view kPageScripts[kPageScriptCount];
// Each pixel takes four RGBA bytes, so the 32-pixel window icon holds 4096 bytes and the 22-pixel
// tray icon 1936.
extern const std::uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];
extern const std::uint8_t kTrayIconRgba[kTrayIconSize * kTrayIconSize * 4];

}  // namespace verdalune::embedded
