/*
 * Checks folders::find_pdf_arg, which skips the first argument as the program path. It returns the
 * first later argument that ends in .pdf in any letter case and names something that exists,
 * spelled exactly as given. A fixture makes a temporary folder the working directory and fills it
 * with PDFs, other extensions, a folder and two symbolic links, so the relative names in the cases
 * resolve there. TearDown restores the previous directory.
 */
#include "folders/pdf_argument.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using folders::find_pdf_arg;

namespace {

// Runs with the temporary folder as the working directory, so relative names resolve there.
class FindPdfArg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous directory is saved before switching so TearDown can return to it; otherwise
        // later tests would run inside the temporary folder.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path());
        m_folder.write("Scan.PDF", "%PDF-1.7");
        m_folder.write("other.pdf", "%PDF-1.7");
        m_folder.write("report.txt", "text");
        m_folder.write("notes.pdf.bak", "%PDF-1.7");
        m_folder.write(".pdf", "x");
        m_folder.write("\xC3\x84RGER.PDF", "x");
        m_folder.make_folder("scans.pdf");
        // link.pdf points at a real file while dangling.pdf points at a name never created,
        // separating a link whose target exists from one whose target does not.
        std::filesystem::create_symlink("other.pdf", m_folder / "link.pdf");
        std::filesystem::create_symlink("gone.pdf", m_folder / "dangling.pdf");
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

    TempFolder m_folder;
    std::filesystem::path m_previous;
};

} // namespace

TEST_F(FindPdfArg, takes_the_first_existing_pdf_argument_as_spelled)
{
    struct Case {
        const char* rule;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> expected;
    };
    // A folder counts as existing, bytes that are not UTF-8 do not stop the search, and an
    // argument with an embedded NUL is skipped rather than read up to the NUL.
    const Case cases[] = {
        { "capital letters are kept", { "lumivane", "report.txt", "Scan.PDF", "other.pdf" }, "Scan.PDF" },
        { "a missing PDF is passed over", { "lumivane", "missing.pdf", "other.pdf" }, "other.pdf" },
        { "another extension never qualifies", { "lumivane", "notes.pdf.bak", "report.txt" }, std::nullopt },
        { "the program path is never taken", { "other.pdf" }, std::nullopt },
        { "nothing after the program path", { "lumivane" }, std::nullopt },
        { "an empty list", {}, std::nullopt },
        { "a folder named .pdf exists, so it qualifies", { "lumivane", "scans.pdf" }, "scans.pdf" },
        { "a name of just .pdf is four bytes long and exists", { "lumivane", ".pdf" }, ".pdf" },
        { "too short to end in .pdf", { "lumivane", "pdf", "" }, std::nullopt },
        { "a link is followed to its file", { "lumivane", "link.pdf" }, "link.pdf" },
        { "a dangling link does not exist", { "lumivane", "dangling.pdf", "other.pdf" }, "other.pdf" },
        { "non-ASCII capitals are lower-cased", { "lumivane", "\xC3\x84RGER.PDF" }, "\xC3\x84RGER.PDF" },
        { "bytes that are not UTF-8 do not stop the search", { "lumivane", "\xFF\xFE.pdf", "other.pdf" }, "other.pdf" },
        { "a NUL inside the text is no path", { "lumivane", std::string("other.pdf\0x.pdf", 15), "Scan.PDF" }, "Scan.PDF" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        EXPECT_EQ(find_pdf_arg(test_case.arguments), test_case.expected);
    }
}

TEST_F(FindPdfArg, absolute_paths_and_relative_paths_resolve_against_the_working_directory)
{
    auto absolute = (m_folder / "other.pdf").string();
    EXPECT_EQ(find_pdf_arg({ "lumivane", absolute }), std::filesystem::path(absolute));
    EXPECT_EQ(find_pdf_arg({ "lumivane", "./other.pdf" }), std::filesystem::path("./other.pdf"));

    auto sub = m_folder.make_folder("sub");
    // From sub the same relative name no longer exists, showing that existence is judged against
    // the current directory at call time.
    std::filesystem::current_path(sub);
    EXPECT_EQ(find_pdf_arg({ "lumivane", "other.pdf" }), std::nullopt);
    EXPECT_EQ(find_pdf_arg({ "lumivane", "../other.pdf" }), std::filesystem::path("../other.pdf"));
}
