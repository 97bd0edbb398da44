/*
 * Tests how an answer from a native file dialog becomes a local path, and the percent decoding and
 * segment encoding helpers behind it. An answer that is a plain path is kept byte for byte. An
 * answer with a file scheme must name a local file: the host may be empty or localhost in any
 * case, the query and fragment are dropped, and escapes are decoded to raw bytes. Anything else
 * gives no path.
 */
#include "core/percent_encoding.h"
#include "folders/dialog_answer.h"

#include <gtest/gtest.h>

using namespace lumivane;
using folders::dialog_answer_path;
using folders::file_url_to_path;
using std::filesystem::path;

TEST(DialogAnswer, a_path_is_kept_and_a_uri_must_be_a_local_file_url)
{
    struct Case {
        const char* answer;
        std::optional<path> local;
    };
    // The scheme and the localhost host match case-insensitively. A network host, a host with no
    // path, a relative file URL, an encoded NUL and other schemes all give no path.
    const Case cases[] = {
        { "/home/ada/Docs/report.pdf", path("/home/ada/Docs/report.pdf") },
        { "/home/ada/a:b.pdf", path("/home/ada/a:b.pdf") }, // a colon in a path is no scheme
        { "/home/ada/%41.pdf", path("/home/ada/%41.pdf") }, // a path is not decoded
        { "file:///home/ada/My%20Docs/r%C3%A9sum%C3%A9.pdf", path("/home/ada/My Docs/r\xC3\xA9sum\xC3\xA9.pdf") },
        { "FILE://localhost/tmp/a.pdf", path("/tmp/a.pdf") },
        { "file://LocalHost/tmp/a.pdf", path("/tmp/a.pdf") },
        { "file:/tmp/a.pdf", path("/tmp/a.pdf") },
        { "file:///tmp/a.pdf?x=1#frag", path("/tmp/a.pdf") },
        { "file:///tmp/%FF.pdf", path("/tmp/\xFF.pdf") }, // bytes, as the file system has them
        { "file://server/share/a.pdf", std::nullopt }, // a network path
        { "file://localhost", std::nullopt },
        { "file:relative.pdf", std::nullopt },
        { "file:///tmp/a%00.pdf", std::nullopt },
        { "smb://server/share/a.pdf", std::nullopt },
        { "https://example.com/a.pdf", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.answer);
        EXPECT_EQ(dialog_answer_path(test_case.answer), test_case.local);
    }
    // file_url_to_path takes only URLs, so the same plain path that dialog_answer_path keeps is
    // refused here.
    EXPECT_EQ(file_url_to_path("/tmp/a.pdf"), std::nullopt); // a path is no file URL
}

// Only a '%' followed by two hex digits is decoded; any other '%' stays literal. In "%%41" the
// first '%' fails that test and stays, then "%41" decodes. A '%' with fewer than two characters
// after it at the end is kept.
TEST(PercentEncoding, decoding_takes_only_complete_escapes)
{
    EXPECT_EQ(percent_decode("a%3Db%3d"), "a=b=");
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%zz+"), "%zz+");
    EXPECT_EQ(percent_decode("%FF"), "\xFF");
    EXPECT_EQ(percent_decode("%41%42c%"), "ABc%");
    EXPECT_EQ(percent_decode("a%2"), "a%2");
    EXPECT_EQ(percent_decode(""), "");
}

// Everything outside letters, digits and "-._~" is escaped, so '/', '?' and '#' cannot split the
// segment. Dots stay, except when the whole segment is "." or "..", which would otherwise act as a
// path step.
TEST(PercentEncoding, a_segment_keeps_unreserved_bytes_and_can_never_be_a_dot_segment)
{
    EXPECT_EQ(percent_encode_segment("0b6e4f2a-11ee.x_y~"), "0b6e4f2a-11ee.x_y~");
    EXPECT_EQ(percent_encode_segment("../en/account?x=1#y"), "..%2Fen%2Faccount%3Fx%3D1%23y");
    EXPECT_EQ(percent_encode_segment(".."), "%2E%2E");
    EXPECT_EQ(percent_encode_segment("."), "%2E");
    EXPECT_EQ(percent_encode_segment("a b\r\n\xC3\xA9"), "a%20b%0D%0A%C3%A9");
    EXPECT_EQ(percent_encode_segment(""), "");
}
