// Every file the application reads whole is read only when it is a regular file: a named
// pipe without a writer, a device and a folder are refused at once, by name, and never
// waited on or read to an end that may never come.

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "core/file_bytes.h"
#include "core/file_for_sending.h"
#include "core/read_file.h"
#include "folders/folders_file.h"
#include "state/app_state.h"

#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {

// Runs `read` and answers its error text, or why there is none. A read still waiting after
// ten seconds fails the test; a writer then opens and closes the pipe, which lets it end.
std::string refusal_of(const path& file, const std::function<std::optional<std::string>()>& read)
{
    auto answer = std::async(std::launch::async, read);
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read of " << file << " was still waiting after 10 s";
        int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        return "blocked";
    }
    return answer.get().value_or("read without an error");
}

template<typename T>
std::optional<std::string> error_of(const Result<T>& result)
{
    return result.is_error() ? std::optional(result.error().message()) : std::nullopt;
}

struct SpecialFile {
    const char* kind;
    path file;
};

std::vector<SpecialFile> special_files(const TempFolder& folder)
{
    auto pipe = folder / "pipe.pdf";
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto device = folder / "zero.pdf";
    std::filesystem::create_symlink("/dev/null", device);
    return { { "a named pipe without a writer", pipe }, { "a link to a device", device }, { "a folder", folder.make_folder("folder.pdf") } };
}

} // namespace

TEST(SpecialFiles, every_whole_file_reader_refuses_what_is_not_a_regular_file)
{
    TempFolder folder;
    for (const auto& special : special_files(folder)) {
        SCOPED_TRACE(special.kind);
        const auto& file = special.file;
        auto expected = file.string() + " is not a regular file";
        EXPECT_EQ(refusal_of(file, [&] { return error_of(read_whole_file(file)); }), expected);
        EXPECT_EQ(refusal_of(file, [&] { return error_of(read_file_bytes(file)); }), expected);
        EXPECT_EQ(refusal_of(file, [&] { return error_of(read_file_for_sending(file)); }), expected);
    }
}

TEST(SpecialFiles, the_key_file_is_refused_when_it_is_not_a_regular_file)
{
    TempFolder folder;
    for (const auto& special : special_files(folder)) {
        SCOPED_TRACE(special.kind);
        if (std::filesystem::is_symlink(special.file))
            continue; // a link is refused as a link (O_NOFOLLOW), whatever it leads to
        auth::KeyFileStore store(special.file);
        auto expected = special.file.string() + " is not a regular file";
        EXPECT_EQ(refusal_of(special.file, [&] { return error_of(store.find_key()); }), expected);
    }
}

TEST(SpecialFiles, a_pipe_as_cookies_json_or_folders_json_restores_nothing_and_sets_the_file)
{
    TempFolder data;
    auto cookies = data / "cookies.json";
    auto folders_json = data / "folders.json";
    ASSERT_EQ(::mkfifo(cookies.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folders_json.c_str(), 0600), 0);

    LogCapture log("warn");
    auto session = HttpSession::create(std::make_shared<http::CookieStore>()).release_value();
    auto key_store = std::make_shared<auth::KeyFileStore>(data / "cookies.key");
    refusal_of(cookies, [&]() -> std::optional<std::string> {
        auth::load_cookie_jar(*session, data.path(), key_store);
        return "done";
    });
    EXPECT_EQ(session->cookie_file.copy(), cookies);
    EXPECT_EQ(log.messages(),
        std::vector<std::string> { "[auth] could not load cookie jar from " + cookies.string() + ": " + cookies.string()
            + " is not a regular file" });

    FolderStore store;
    refusal_of(folders_json, [&]() -> std::optional<std::string> {
        folders::restore_folders(store, data.path());
        return "done";
    });
    EXPECT_EQ(store.folders_file.copy(), folders_json);
    EXPECT_TRUE(store.paths.copy().empty());
    EXPECT_EQ(log.messages().size(), 1u); // folders.json that cannot be read is not logged
}
