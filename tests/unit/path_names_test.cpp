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
    EXPECT_EQ(file_name_text("/home/\xC0/x\xFFy"), "x\xEF\xBF\xBDy");
}
