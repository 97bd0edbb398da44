/*
 * Checks the path text helpers. same_folder compares two paths component by component without
 * resolving anything, and file_name_text picks the last ordinary component. path_text swaps bytes
 * that are not UTF-8 for the replacement character. exact_path_text and path_from_exact_text carry
 * any byte sequence through an escaped form and back.
 */
#include "core/path_names.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(PathNames, folder_equality_compares_components)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Repeated separators, trailing slashes and single dots are ignored, but .. and relative
    // spellings stay as written, so /home/ada/x/../Docs differs from /home/ada/Docs.
    const Case cases[] = {
        { "/home/ada/Docs", "/home/ada/Docs", true },
        { "/home/ada/Docs", "/home/ada/Docs/", true },
        { "/home/ada/Docs", "/home//ada///Docs", true },
        { "/home/ada/Docs", "/home/./ada/Docs/.", true },
        { "./Docs", "./Docs/", true },
        { "/home/ada/Docs", "/home/ada/docs", false }, // letter case counts
        { "/home/ada/Docs", "/home/ada/Docs/..", false }, // ".." is kept, not resolved
        { "/home/ada/x/../Docs", "/home/ada/Docs", false },
        { "/home/ada/Docs", "home/ada/Docs", false }, // relative is not resolved
        { "./Docs", "Docs", false }, // a leading "." is a component
        { "/", "//", true },
        { "/", "", false },
        { "/home/ada/Docs", "/home/ada/Docs ", false },
        { "/home/ada\\Docs", "/home/ada/Docs", false }, // a backslash is part of a name here
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.a) + " vs " + test_case.b);
        // Each pair is checked both ways round because the comparison must be symmetric.
        EXPECT_EQ(same_folder(test_case.a, test_case.b), test_case.equal);
        EXPECT_EQ(same_folder(test_case.b, test_case.a), test_case.equal);
    }
}

TEST(PathNames, file_name_is_the_last_ordinary_component)
{
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    // A trailing slash or dot is passed over to the name before it, while a root, a .. or a bare
    // dot leaves no name.
    const Case cases[] = {
        { "/home/ada/report.pdf", "report.pdf" },
        { "/home/ada/Docs/", "Docs" },
        { "/home/ada/Docs/.", "Docs" },
        { "report.pdf", "report.pdf" },
        { "/", std::nullopt },
        { "/home/..", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.path);
        EXPECT_EQ(file_name_text(test_case.path), test_case.name);
    }
}

TEST(PathNames, text_replaces_bytes_that_are_not_utf8)
{
    EXPECT_EQ(path_text("/home/ada/r\xC3\xA9sum\xC3\xA9.pdf"), "/home/ada/r\xC3\xA9sum\xC3\xA9.pdf");
    EXPECT_EQ(path_text("/home/ada/bad\xFF.pdf"), "/home/ada/bad\xEF\xBF\xBD.pdf");
    // Each bad byte is replaced on its own, so the letters around it survive.
    EXPECT_EQ(file_name_text("/home/\xC0/x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(PathNames, the_exact_text_escapes_only_bytes_that_are_not_utf8_and_reads_back_whole)
{
    using namespace std::string_literals;
    struct Case {
        std::string path;
        std::string exact;
    };
    // A byte that does not belong to valid UTF-8 becomes a NUL followed by two lower-case hex
    // digits, as the s-suffixed literals show; a sequence cut short is escaped one byte at a time.
    const Case cases[] = {
        { "/home/ada/r\xC3\xA9sum\xC3\xA9 100%.pdf", "/home/ada/r\xC3\xA9sum\xC3\xA9 100%.pdf" },
        { "/data/caf\xE9.pdf", "/data/caf\0e9.pdf"s },
        { "/data/A\xFF\xFE", "/data/A\0ff\0fe"s },
        { "/data/A\xEF\xBF\xBD", "/data/A\xEF\xBF\xBD" }, // U+FFFD itself is UTF-8
        { "/x/\xE2\x82", "/x/\0e2\082"s }, // a sequence cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exact_path_text(c.path), c.exact);
        EXPECT_EQ(path_from_exact_text(c.exact), std::filesystem::path(c.path));
    }
    // A NUL that is not an escape, or that stands for a NUL, names no path.
    for (const auto& text : { "/x\0"s, "/x\0e"s, "/x\0zz"s, "/x\000"s })
        EXPECT_EQ(path_from_exact_text(text), std::nullopt) << text.size();
}
