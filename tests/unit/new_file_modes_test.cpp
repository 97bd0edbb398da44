// The mode of every kind of file the application creates, under a private and an open umask:
// the user's documents follow the umask, the application's own files stay private whatever
// it is.

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "folders/downloads.h"
#include "folders/save_in_place.h"
#include "state/http_session.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {

mode_t mode_of(const path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Creates one kind of file in `folder` and answers the path whose mode counts.
using Creation = std::function<path(const TempFolder& folder)>;

path saved_as_a_new_name(const TempFolder& folder)
{
    WrittenFiles written;
    EXPECT_FALSE(folders::write_in_place(written, folder / "copy.pdf", "%PDF").is_error());
    return folder / "copy.pdf";
}

path deleted_bound_file_created_again(const TempFolder& folder)
{
    auto bound = folder.write("report.pdf", "old");
    ::chmod(bound.c_str(), 0640);
    std::filesystem::remove(bound);
    WrittenFiles written;
    EXPECT_FALSE(folders::write_in_place(written, bound, "%PDF").is_error());
    return bound;
}

path downloaded(const TempFolder& folder)
{
    auto written = folders::write_new_download(folder.path(), "export.pdf", "%PDF");
    EXPECT_FALSE(written.is_error());
    return folder / "export.pdf";
}

path data_folder(const TempFolder& folder)
{
    return folder / "com.lumivane.desktop";
}

// Loading creates the data folder; saving creates the key file and the cookie file.
void save_a_cookie(const TempFolder& folder)
{
    auto session = HttpSession::create().release_value();
    auth::load_cookie_jar(*session, data_folder(folder), std::make_shared<auth::KeyFileStore>(data_folder(folder) / "cookies.key"));
    session->cookie_jar->store_response_cookies(Url::parse("https://www.example.com/").release_value(), { "sid=1; Max-Age=3600" });
    auth::save_cookie_jar(*session);
}

} // namespace

TEST(NewFileModes, documents_follow_the_umask_and_private_files_stay_private)
{
    struct Kind {
        const char* name;
        Creation create;
        mode_t private_mode; // 0 for a document of the user's
    };
    const Kind kinds[] = {
        { "save as to a new name", saved_as_a_new_name, 0 },
        { "a deleted bound file saved again", deleted_bound_file_created_again, 0 },
        { "a download", downloaded, 0 },
        { "cookies.json", [](const TempFolder& f) { save_a_cookie(f); return data_folder(f) / "cookies.json"; }, 0600 },
        { "the key file", [](const TempFolder& f) { save_a_cookie(f); return data_folder(f) / "cookies.key"; }, 0600 },
        { "the data folder", [](const TempFolder& f) { save_a_cookie(f); return data_folder(f); }, 0700 },
    };
    struct Mask {
        mode_t umask;
        mode_t document_mode;
    };
    const Mask masks[] = { { 077, 0600 }, { 022, 0644 }, { 002, 0664 } };

    for (const auto& mask : masks) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(testing::Message() << kind.name << " under umask 0" << std::oct << mask.umask);
            TempFolder folder;
            path created;
            {
                ScopedUmask scoped(mask.umask);
                created = kind.create(folder);
            }
            EXPECT_EQ(mode_of(created), kind.private_mode ? kind.private_mode : mask.document_mode);
        }
    }
}
