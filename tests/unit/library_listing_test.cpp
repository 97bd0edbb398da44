/*
 * Tests the listing that finds PDF files in one folder: the case-insensitive extension check, the
 * stable sort by lower-cased UTF-8 bytes, which entries of a real temporary folder are kept, how
 * the folder's name and path are reported, and how unreadable folders and non-UTF-8 names come
 * back. The two helpers turn bare names into LibraryFile records and back again, so sort cases can
 * be written as plain name lists. Folder tests build entries on disk through TempFolder and watch
 * the log through LogCapture, which is created before the listing runs.
 */
#include "folders/library_listing.h"

#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumivane;
using namespace lumivane::test_support;
using folders::LibraryFile;

namespace {

// Keeps the names in their current order, so a whole listing can be compared with one EXPECT_EQ.
std::vector<std::string> names_of(const std::vector<LibraryFile>& files)
{
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.name);
    return names;
}

// Gives each name a path under /f/ and its index as its size, so after sorting a test can tell
// which listed position a record came from; for example, the second name listed gets size 1.
std::vector<LibraryFile> files_named(const std::vector<std::string>& names)
{
    std::vector<LibraryFile> files;
    for (size_t i = 0; i < names.size(); ++i)
        files.push_back({ "/f/" + names[i], names[i], i });
    return files;
}

} // namespace

TEST(LibraryListing, extension_rule)
{
    struct Case {
        const char* name;
        bool pdf;
    };
    // A name passes only when it ends in a dot and the letters pdf, in any case, with something
    // before that dot. So ".pdf" alone fails, a name with text after the pdf fails, a double dot
    // still passes, and a multibyte tail after the dot does not count.
    const Case cases[] = {
        { "report.pdf", true }, { "REPORT.PDF", true }, { "a..Pdf", true }, { "x.pDf", true },
        { "a.pdf.tmp", false }, { ".pdf", false }, { "a.pdfx", false }, { "pdf", false },
        { "a.pd", false }, { "a.", false }, { "a.p\xC3\xB6", false }, { "a.\xFF\xFE\xFD", false },
    };
    for (const auto& test_case : cases) {
        // The loop shares one assertion line, so the trace names the case that failed.
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(folders::has_pdf_extension(test_case.name), test_case.pdf);
    }
}

TEST(LibraryListing, sort_is_stable_by_lower_case_utf8_bytes)
{
    struct Case {
        const char* rule;
        std::vector<std::string> listed;
        std::vector<std::string> sorted;
    };
    // Keys are compared byte by byte after lower-casing. A blank (0x20) sorts before a dot (0x2E),
    // and a digit (0x30 to 0x39) sorts before an underscore (0x5F). Bytes from 0x80 up follow all
    // ASCII, and equal keys keep their listing order. Without lower-casing, "C.pdf" (0x43) would
    // sort before "a.pdf" (0x61).
    const Case cases[] = {
        { "equal keys keep listing order", { "b.pdf", "A.pdf", "a.pdf" }, { "A.pdf", "a.pdf", "b.pdf" } },
        { "equal keys keep listing order, reversed", { "a.pdf", "A.pdf" }, { "a.pdf", "A.pdf" } },
        { "a blank sorts before a dot", { "a.pdf", "a b.pdf" }, { "a b.pdf", "a.pdf" } },
        { "a digit sorts before an underscore", { "report_2.pdf", "report2.pdf" }, { "report2.pdf", "report_2.pdf" } },
        { "non-ASCII sorts after ASCII", { "\xC3\xA9t\xC3\xA9.pdf", "zoo.pdf" }, { "zoo.pdf", "\xC3\xA9t\xC3\xA9.pdf" } },
        { "non-ASCII capitals fold", { "\xC3\x89TA.pdf", "\xC3\xA9ta.pdf", "Z.pdf" }, { "Z.pdf", "\xC3\x89TA.pdf", "\xC3\xA9ta.pdf" } },
        { "a prefix sorts first", { "ab.pdf.pdf", "ab.pdf" }, { "ab.pdf", "ab.pdf.pdf" } },
        { "upper case does not sort first", { "b.pdf", "C.pdf", "a.pdf" }, { "a.pdf", "b.pdf", "C.pdf" } },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        auto files = files_named(test_case.listed);
        folders::sort_library_files(files);
        EXPECT_EQ(names_of(files), test_case.sorted);
    }
    // The whole record moves with its name.
    auto files = files_named({ "b.pdf", "a.pdf" });
    folders::sort_library_files(files);
    EXPECT_EQ(files[0].path, "/f/a.pdf");
    EXPECT_EQ(files[0].size, 1u);
}

TEST(LibraryListing, lists_regular_pdf_files_directly_inside_the_folder)
{
    TempFolder root;
    // One folder holds every kind of entry: kept PDFs with odd casing or an empty body, names that
    // only contain .pdf, a text file, a PDF one level down, a folder named like a PDF, and three
    // links, to a file, to nothing and to a folder.
    auto folder = root.make_folder("Docs");
    root.write("Docs/report.pdf", std::string(1234, 'r'));
    root.write("Docs/Scan.PDF", "scan");
    root.write("Docs/a..Pdf", "");
    root.write("Docs/a.pdf.tmp", "x");
    root.write("Docs/scan.pdf.part", "x");
    root.write("Docs/.pdf", "x");
    root.write("Docs/notes.txt", "x");
    root.write("Docs/sub/deep.pdf", "x");
    root.make_folder("Docs/x.pdf");
    root.write("target.bin", std::string(5000, 't'));
    std::filesystem::create_symlink(root / "target.bin", folder / "linked.pdf");
    std::filesystem::create_symlink(root / "nothing", folder / "dangling.pdf");
    std::filesystem::create_symlink(root / "Docs/x.pdf", folder / "folderlink.pdf");

    LogCapture log("debug");
    // Only entries directly inside the folder that pass the extension rule are kept, and a link to
    // a regular file counts as one. The dangling link, the folder link, the nested file and the
    // x.pdf folder are all dropped, and nothing is logged even at debug level.
    auto listed = folders::list_folder_pdfs(folder);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_FALSE(listed.missing);
    EXPECT_EQ(listed.path, folder.string());
    EXPECT_EQ(listed.name, "Docs");
    // Lower-cased, "a..pdf" < "linked.pdf" < "report.pdf" < "scan.pdf", so the capital S does not
    // move Scan.PDF to the front.
    EXPECT_EQ(names_of(listed.files), (std::vector<std::string> { "a..Pdf", "linked.pdf", "report.pdf", "Scan.PDF" }));

    // The find_if result is dereferenced without a check, so call this only with a name the
    // listing is expected to hold.
    auto find = [&](const std::string& name) {
        return *std::find_if(listed.files.begin(), listed.files.end(), [&](const LibraryFile& f) { return f.name == name; });
    };
    // A file's path is the folder path, one "/", then the name.
    EXPECT_EQ(find("report.pdf").path, folder.string() + "/report.pdf");
    EXPECT_EQ(find("report.pdf").size, 1234u);
    EXPECT_EQ(find("a..Pdf").size, 0u);
    // A link reports its own record's size (the length of its target text), not its target's.
    EXPECT_EQ(find("linked.pdf").size, (root / "target.bin").string().size());
}

TEST(LibraryListing, folder_names_and_paths_as_stored)
{
    TempFolder root;
    root.write("Docs/a.pdf", "x");
    // The path is reported exactly as it was given, trailing slash included. The name is the last
    // non-empty component, Docs, and file paths join without adding a second slash.
    auto with_slash = folders::list_folder_pdfs(root.path().string() + "/Docs/");
    EXPECT_EQ(with_slash.name, "Docs");
    EXPECT_EQ(with_slash.path, root.path().string() + "/Docs/");
    ASSERT_EQ(with_slash.files.size(), 1u);
    EXPECT_EQ(with_slash.files[0].path, root.path().string() + "/Docs/a.pdf"); // no doubled "/"

    // When the last component is "..", no name is taken from it: the name falls back to the whole
    // path as given, and the folder still reads as present.
    auto parent_marker = folders::list_folder_pdfs(root.path().string() + "/Docs/..");
    EXPECT_EQ(parent_marker.name, root.path().string() + "/Docs/..");
    EXPECT_FALSE(parent_marker.missing);

    // The root also reports its whole path, "/", as its name.
    EXPECT_EQ(folders::list_folder_pdfs("/").name, "/");
}

TEST(LibraryListing, an_empty_folder_has_no_files_and_is_not_missing)
{
    TempFolder root;
    // A readable empty folder differs from an unreadable one: it has no files, and missing stays
    // false.
    auto listed = folders::list_folder_pdfs(root.make_folder("empty"));
    EXPECT_TRUE(listed.files.empty());
    EXPECT_FALSE(listed.missing);
}

TEST(LibraryListing, a_folder_that_cannot_be_read_is_missing_and_logged)
{
    TempFolder root;
    root.write("file.pdf", "x");
    struct Case {
        std::filesystem::path folder;
        const char* error;
    };
    // Covers two ways a folder can't be read: the path does not exist, or it names a file. Each
    // gives missing set, no files, the last component as the name, and one warning that ends with
    // the system message and its error number.
    const Case cases[] = {
        { root / "gone", "No such file or directory (os error 2)" },
        { root / "file.pdf", "Not a directory (os error 20)" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.folder.string());
        LogCapture log("debug");
        auto listed = folders::list_folder_pdfs(test_case.folder);
        EXPECT_TRUE(listed.missing);
        EXPECT_TRUE(listed.files.empty());
        EXPECT_EQ(listed.name, test_case.folder.filename().string());
        EXPECT_EQ(log.messages(), std::vector<std::string> { "[folders] cannot read " + test_case.folder.string() + ": " + test_case.error });
        // Checks the formatted line as well as the message, to pin the WARN level and the folders
        // target.
        EXPECT_NE(log.lines()[0].find("WARN  lumivane_desktop_lib::folders]"), std::string::npos);
    }
}

TEST(LibraryListing, names_that_are_not_utf8_become_replacement_characters)
{
    TempFolder root;
    // The raw byte 0xFF in this name is not valid UTF-8.
    root.write("Docs/bad\xFF.pdf", "x");
    auto listed = folders::list_folder_pdfs(root / "Docs");
    ASSERT_EQ(listed.files.size(), 1u);
    // The name and the text path both hold the replacement character where the bad byte was.
    EXPECT_EQ(listed.files[0].name, "bad\xEF\xBF\xBD.pdf");
    EXPECT_EQ(listed.files[0].path, (root / "Docs").string() + "/bad\xEF\xBF\xBD.pdf");
    // The exact bytes travel beside the text, only where the text lost some.
    EXPECT_EQ(listed.files[0].exact_path, (root / "Docs").string() + std::string("/bad\0ff.pdf", 11));
    // The folder path itself was valid text, so the folder has no exact_path.
    EXPECT_EQ(listed.exact_path, std::nullopt);
}
