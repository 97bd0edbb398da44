#pragma once

// The front end compiled into the program. The definitions are generated at build time
// from the front-end folder (embed_assets.cmake): every file Brotli-compressed behind a
// perfect hash, and the injected page script once more as plain text.

#include "app/local_assets.h"

#include <string_view>

namespace lumivane::shell {

const assets::CompressedAsset* find_compressed_asset(std::string_view key);

// The text of "inject.js" exactly as the asset table holds it; empty when the front end
// has none.
std::string_view inject_script_text();

} // namespace lumivane::shell
