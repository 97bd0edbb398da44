/*
 * Checks that each configured bundle icon lies under data/icons in the installed tree and is a
 * square PNG of the expected size, reading the size straight from the file header.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace lumivane::config {
namespace {

// Reads the width and height from a PNG file's IHDR chunk; {0, 0} when it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Twenty-four bytes cover the 8-byte signature, the 4-byte chunk length, the 4-byte chunk type
    // and the two 4-byte dimension fields; a shorter file fails the read and yields {0, 0}.
    std::array<unsigned char, 24> head {};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()))
        return { 0, 0 };
    constexpr std::array<unsigned char, 8> SIGNATURE { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (!std::equal(SIGNATURE.begin(), SIGNATURE.end(), head.begin()))
        return { 0, 0 };
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8
            | std::uint32_t(head[at + 3]);
    };
    // Offsets 16 and 20 hold the width, then the height, both big-endian.
    return { be32(16), be32(20) };
}

TEST(AppConfig, bundle_icons_name_the_installed_artwork_at_growing_square_sizes)
{
    const auto& icons = app_config().bundle_icons;
    ASSERT_EQ(icons.size(), 3u);
    // The i-th icon must have the i-th size, so the order of bundle_icons matters.
    const std::array<std::uint32_t, 3> expected_sizes { 32, 128, 256 };
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto path = std::filesystem::path(LUMIVANE_NATIVE_DIR) / icons[i];
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(path.lexically_normal().string().find("/data/icons/") != std::string::npos);
        auto [width, height] = png_size(path);
        EXPECT_EQ(width, expected_sizes[i]);
        EXPECT_EQ(height, expected_sizes[i]);
    }
}

} // namespace
} // namespace lumivane::config
