/*
 * Checks the paths helpers that split, normalize, join and resolve slash-separated paths:
 * basename, dirname and extname take names apart, normalize folds . and .. lexically, and resolve
 * works against a given working directory.
 */
#include "app/path_operations.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumivane;

TEST(PathOperations, take_names_apart)
{
    struct Case {
        std::string_view path;
        std::string_view base;
        std::string_view dir;
        std::string_view ext;
    };
    // Trailing and repeated slashes are ignored, an empty or bare name has dirname ., and a name
    // whose only dot is its first character has no extension.
    for (auto [path, base, dir, ext] : std::vector<Case> {
             { "/home/user/report.pdf", "report.pdf", "/home/user", "pdf" },
             { "/home/user/", "user", "/home", "" },
             { "/home", "home", "/", "" },
             { "/", "", "/", "" },
             { "notes.tar.gz", "notes.tar.gz", ".", "gz" },
             { "a/b//c.txt", "c.txt", "a/b", "txt" },
             { ".bashrc", ".bashrc", ".", "" },
             { "", "", ".", "" },
         }) {
        EXPECT_EQ(paths::basename(path), base) << path;
        EXPECT_EQ(paths::dirname(path), dir) << path;
        EXPECT_EQ(paths::extname(path), ext) << path;
    }
}

TEST(PathOperations, basename_cuts_a_matching_extension_only)
{
    EXPECT_EQ(paths::basename("/a/report.pdf", ".pdf"), "report");
    EXPECT_EQ(paths::basename("/a/report.pdf", ".txt"), "report.pdf");
    // A name that is nothing but the suffix keeps it, so .pdf is not cut to empty.
    EXPECT_EQ(paths::basename("/a/.pdf", ".pdf"), ".pdf");
}

TEST(PathOperations, normalize_join_and_resolve)
{
    EXPECT_TRUE(paths::is_absolute("/x"));
    EXPECT_FALSE(paths::is_absolute("x/y"));
    EXPECT_EQ(paths::normalize("/a/./b/../c//d"), "/a/c/d");
    EXPECT_EQ(paths::normalize("a/.."), ".");
    EXPECT_EQ(paths::normalize(""), ".");
    // A .. above the root stays at the root.
    EXPECT_EQ(paths::normalize("/../x"), "/x");
    EXPECT_EQ(paths::join({ "/home", "user", "../other", "file.pdf" }), "/home/other/file.pdf");
    EXPECT_EQ(paths::join({ "a", "", "b" }), "a/b");
    EXPECT_EQ(paths::resolve({ "docs", "a.pdf" }, "/home/user"), "/home/user/docs/a.pdf");
    // resolve restarts at each absolute entry, so /root discards /ignored and the working
    // directory, and the trailing slash of x/ is dropped.
    EXPECT_EQ(paths::resolve({ "/ignored", "/root", "x/" }, "/home/user"), "/root/x");
    EXPECT_EQ(paths::resolve({}, "/home/user"), "/home/user");
}
