/*
 * Tests how the app serves its bundled front end from Brotli-compressed entries. A request path is
 * percent-decoded and turned into an ordered list of candidate keys. Each candidate is looked up
 * through an AssetFinder, and the entry found is decompressed and given a content type from its
 * extension. Table compresses "content of " plus each key, so a body read back names the key that
 * answered. The other tests run candidate_keys, percent_decode, content_type_for and
 * brotli_decompress on their own, damaged input included.
 */
#include "app/local_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

using namespace lumivane;
using namespace lumivane::assets;

namespace {

// The buffer starts at the encoder's worst-case size; the encoder then lowers size to the bytes it
// wrote, and the string is cut to that length.
std::string compress(const std::string& text)
{
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// A small table in the shape the build generates: each file's content is its own key.
class Table {
public:
    // All compressed strings are stored first, and the entries then point into them. Both maps are
    // members and map nodes do not move, so the pointers stay valid while the Table lives.
    explicit Table(std::vector<std::string> keys)
    {
        for (auto& key : keys)
            m_compressed.emplace(key, compress("content of " + key));
        for (auto& [key, bytes] : m_compressed)
            m_entries.emplace(key, CompressedAsset { key, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    }

    // The finder captures this, so it must not outlive the Table; a key that is not present gives
    // nullptr.
    AssetFinder finder() const
    {
        return [this](std::string_view key) -> const CompressedAsset* {
            auto found = m_entries.find(key);
            return found == m_entries.end() ? nullptr : &found->second;
        };
    }

private:
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> m_compressed;
    std::map<std::string, CompressedAsset, std::less<>> m_entries;
};

// Holds index.html and docs/index.html so the fallback and folder-index cases below have a key to
// land on.
const Table FRONT_END({ "/login.css", "/welcome.css", "/login.html", "/welcome.html", "/icon.png", "/login.js",
    "/index.html", "/inject.js", "/welcome.js", "/loading.html", "/docs/index.html" });

} // namespace

TEST(LocalAssets, each_request_path_selects_its_file)
{
    struct Case {
        const char* path;
        const char* key;
        const char* content_type;
    };
    // Paths are decoded before lookup, so %2E or %6C reaches the same key as the plain text. A
    // path that matches nothing falls back to /index.html, and so does an escape that isn't hex,
    // because it stays as text. With one slash removed, "/login//" becomes "/login/", which none
    // of its candidates match.
    const std::vector<Case> cases = {
        { "/login.html", "/login.html", "text/html" },
        { "/login", "/login.html", "text/html" },
        { "/login/", "/login.html", "text/html" },
        { "/welcome", "/welcome.html", "text/html" },
        { "/login%2Ehtml", "/login.html", "text/html" },
        { "/login%2ehtml", "/login.html", "text/html" },
        { "/%6Cogin", "/login.html", "text/html" },
        { "", "/index.html", "text/html" },
        { "/", "/index.html", "text/html" },
        { "/nothing-here", "/index.html", "text/html" },
        { "/login.html/", "/login.html", "text/html" },
        { "/login//", "/index.html", "text/html" }, // only one trailing slash goes
        { "/docs", "/docs/index.html", "text/html" },
        { "/login.css", "/login.css", "text/css" },
        { "/inject.js", "/inject.js", "text/javascript" },
        { "/icon.png", "/icon.png", "image/png" },
        { "/%zz", "/index.html", "text/html" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.path);
        auto served = serve_asset(test_case.path, FRONT_END.finder());
        ASSERT_FALSE(served.is_error()) << served.error().message();
        EXPECT_EQ(served.value().key, test_case.key);
        EXPECT_EQ(served.value().content_type, test_case.content_type);
        EXPECT_EQ(served.value().body, std::string("content of ") + test_case.key);
    }
}

TEST(LocalAssets, candidates_follow_the_fallback_order)
{
    // For /login, the order is the path itself, then with .html added, then as a folder's
    // index.html, then the site's /index.html. The root is first replaced by /index.html, which is
    // why its middle candidates read /index.html.html and /index.html/index.html.
    EXPECT_EQ(candidate_keys("/login"),
        (std::vector<std::string> { "/login", "/login.html", "/login/index.html", "/index.html" }));
    EXPECT_EQ(candidate_keys("/"),
        (std::vector<std::string> { "/index.html", "/index.html.html", "/index.html/index.html", "/index.html" }));
}

TEST(LocalAssets, decoding_replaces_bytes_that_are_not_utf8)
{
    // Escapes decode to raw bytes. A result that is valid UTF-8 stays as it is, an invalid byte
    // becomes the replacement character, and a % without two hex digits after it is kept
    // literally.
    EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
    EXPECT_EQ(percent_decode("/caf%C3%A9"), "/caf\xc3\xa9");
    EXPECT_EQ(percent_decode("/%FF.html"), "/\xef\xbf\xbd.html");
    EXPECT_EQ(percent_decode("/100%"), "/100%");
    EXPECT_EQ(percent_decode("/%4"), "/%4");
}

TEST(LocalAssets, other_extensions_are_plain_bytes)
{
    // An unknown extension, or no extension at all, gets the generic binary type.
    EXPECT_EQ(content_type_for("/font.woff2"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/readme"), "application/octet-stream");
}

TEST(LocalAssets, a_table_without_the_redirect_page_answers_an_error)
{
    // Only loading.html exists here, so no candidate for /login and no /index.html fallback is
    // found, and the error names the request path.
    const Table sparse({ "/loading.html" });
    auto served = serve_asset("/login", sparse.finder());
    ASSERT_TRUE(served.is_error());
    EXPECT_EQ(served.error().message(), "no asset answers /login");
}

TEST(LocalAssets, decompression_round_trips_and_reports_damage)
{
    // A large input of 200000 bytes checks that a long stream comes back whole.
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>((i * 7919) % 251);
    auto compressed = compress(big);
    auto restored = brotli_decompress(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size());
    ASSERT_FALSE(restored.is_error());
    EXPECT_EQ(restored.value(), big);

    // Half a valid stream is reported as truncation in particular; bytes that never formed a
    // stream only have to give some error.
    auto truncated = brotli_decompress(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size() / 2);
    ASSERT_TRUE(truncated.is_error());
    EXPECT_EQ(truncated.error().message(), "the compressed asset is truncated");

    const std::uint8_t garbage[] = { 0xff, 0xff, 0xff, 0xff, 0x00 };
    EXPECT_TRUE(brotli_decompress(garbage, sizeof garbage).is_error());
}
