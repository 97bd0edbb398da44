#pragma once

// The rules by which the local origin answers a request from the compiled-in front end:
// which file a path selects, its content type, and its bytes decompressed anew for every
// request. The table itself is generated at build time and reached through a finder.

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::assets {

struct CompressedAsset {
    std::string_view key; // "/login.html"
    const std::uint8_t* brotli;
    std::size_t size;
};

// Answers the table's entry for a key, or nullptr.
using AssetFinder = std::function<const CompressedAsset*(std::string_view key)>;

struct ServedAsset {
    std::string key;
    std::string_view content_type;
    std::string body;
};

// The keys to try for a request path, in order: the name, the name with ".html", the name
// with "/index.html", then "/index.html". One trailing "/" is dropped first, then the path
// is percent-decoded (bytes that are not UTF-8 afterwards become U+FFFD).
std::vector<std::string> candidate_keys(std::string_view request_path);

// Percent-decoded, with bytes that are not UTF-8 afterwards replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// By the key's extension; "application/octet-stream" for any other.
std::string_view content_type_for(std::string_view key);

Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size);

// The first candidate the table holds, decompressed; an error when none is there.
Result<ServedAsset> serve_asset(std::string_view request_path, const AssetFinder& find);

} // namespace lumivane::assets
