/*
 * Tests WrittenFiles, which records written paths and later admits a requested path only if it
 * resolves to a recorded file. Paths are compared after resolution, so other spellings of a
 * recorded file, and links to it, are admitted and return the canonical path. Anything else is
 * refused with NOT_A_SAVED_FILE.
 */
#include "state/written_files.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::test_support;

TEST(WrittenFiles, admits_only_recorded_files_by_any_spelling)
{
    TempFolder root;
    auto saved = root.write("Docs/report.pdf", "x");
    auto other = root.write("Docs/other.pdf", "x");
    std::filesystem::create_symlink(saved, root / "link.pdf");
    WrittenFiles written;
    written.record(saved);

    struct Case {
        std::filesystem::path requested;
        bool admitted;
    };
    // Repeated slashes, dot segments and a symlink all name the recorded file; the folder, an
    // unrelated file, a missing path and the empty path are refused.
    const Case cases[] = {
        { saved, true },
        { root.path().string() + "/Docs//./report.pdf", true },
        { root / "Docs" / ".." / "Docs" / "report.pdf", true },
        { root / "link.pdf", true }, // the same file through a link
        { other, false },
        { root / "Docs", false },
        { "/etc/passwd", false },
        { root / "missing.pdf", false },
        { "", false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.requested.string());
        auto admitted = written.admit(test_case.requested);
        EXPECT_EQ(!admitted.is_error(), test_case.admitted);
        if (admitted.is_error()) {
            EXPECT_EQ(admitted.error().message(), NOT_A_SAVED_FILE);
        } else {
            EXPECT_EQ(admitted.value(), std::filesystem::canonical(saved));
        }
    }
}

TEST(WrittenFiles, a_written_file_deleted_since_reports_the_missing_file)
{
    TempFolder root;
    auto saved = root.write("report.pdf", "x");
    WrittenFiles written;
    written.record(saved);
    std::filesystem::remove(saved);
    // A recorded file that has since been deleted gives the operating system's error, not
    // NOT_A_SAVED_FILE, so the two cases can be told apart.
    auto admitted = written.admit(saved);
    ASSERT_TRUE(admitted.is_error());
    EXPECT_EQ(admitted.error().message(), "No such file or directory (os error 2)");
    // A path never written is refused the same way whether or not it exists.
    EXPECT_EQ(written.admit(root / "never.pdf").error().message(), NOT_A_SAVED_FILE);
}
