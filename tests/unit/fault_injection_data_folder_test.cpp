// The application's data folder cannot take a single new file: the window still comes up,
// every command still answers as it would, the saves that cannot happen say so in the log,
// and files an earlier run left there stay as they were.

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "commands/all_commands.h"
#include "commands/invoke_handler.h"
#include "core/system_error.h"
#include "folders/folders_file.h"
#include "window/main_window.h"
#include "app/setup.h"
#include "support/answer_probe.h"
#include "support/failing_writes.h"
#include "support/folder_snapshot.h"
#include "support/log_capture.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* SESSION = "lumivane_session=signed-in; Path=/; Max-Age=3600";

// An earlier run's session and folder list, written as that run would have.
void leave_an_earlier_run(const path& data)
{
    auto earlier = std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>());
    auth::load_cookie_jar(*earlier->http_session, data, std::make_shared<auth::KeyFileStore>(data / auth::KEY_FILE_NAME));
    earlier->http_session->cookie_jar->store_response_cookies(Url::parse(service_server().origin()).release_value(), { SESSION });
    auth::save_cookie_jar(*earlier->http_session);
    folders::restore_folders(*earlier->folder_store, data);
    earlier->folder_store->paths.set({ "/srv/earlier" });
    folders::save_folders(*earlier->folder_store);
}

struct Unwritable {
    const char* situation;
    std::function<path(const TempFolder&)> data_folder; // made ready; answers the folder
    std::optional<FaultPoint> refused; // every new file there refused with this
    int failure;
    // The jar save's warning, given the data folder and the system's text.
    std::function<std::string(const path&, const std::string&)> jar_warning;
    size_t earlier_files { 0 }; // left there before the run
};

std::string key_file_warning(const path& data, const std::string& failure)
{
    return "[auth] could not save cookie jar: could not create the key file " + (data / auth::KEY_FILE_NAME).string() + ": " + failure;
}

} // namespace

TEST(UnwritableDataFolder, the_window_comes_up_and_every_save_that_fails_says_so)
{
    const Unwritable cases[] = {
        { "a file stands where a parent folder should be",
            [](const TempFolder& home) {
                home.write("occupied", "a file, not a folder");
                return home / "occupied" / "com.lumivane.desktop";
            },
            std::nullopt, ENOTDIR,
            [](const path& data, const std::string& failure) {
                // Not even the key can be looked for there.
                return "[auth] could not save cookie jar: could not read the key file " + (data / auth::KEY_FILE_NAME).string() + ": " + failure;
            } },
        { "the folder refuses every new file, a fresh start", [](const TempFolder& home) { return home / "com.lumivane.desktop"; },
            FaultPoint::Create, EACCES, key_file_warning },
        { "the folder became read-only after an earlier run",
            [](const TempFolder& home) {
                auto data = home / "com.lumivane.desktop";
                leave_an_earlier_run(data);
                return data;
            },
            FaultPoint::Create, EROFS,
            [](const path& data, const std::string& failure) {
                return "[auth] could not open cookie jar " + (data / auth::COOKIE_FILE_NAME).string() + ": " + failure;
            },
            3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        auto& server = service_server();
        server.clear();
        server.reply("/en/account", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"));
        server.reply("/login", ScriptedReply::json(200, "{}").header("Set-Cookie", SESSION));
        server.reply("/logout", ScriptedReply::text(204));
        server.reply("/en", ScriptedReply::text(200).header("Set-Cookie", "XSRF-TOKEN=tok; Path=/"));

        TempFolder home;
        auto data = c.data_folder(home);
        auto earlier_files = snapshot_of(data);
        ASSERT_EQ(earlier_files.size(), c.earlier_files);
        std::optional<FailingCall> refusing;
        if (c.refused)
            refusing.emplace(*c.refused, c.failure);

        FakeShell shell;
        TaskRuntime runtime; // goes first: a task still running finishes while the shell is there
        shell.set_main_window_present(false);
        shell.set_app_data_dir(data);
        AppHandle app { std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>()), &shell,
            &runtime };
        auto index = commands::CommandIndex::create(commands::all_commands()).release_value();
        LogCapture log("warn");
        auto call = [&](std::string_view command, const nlohmann::json& args) {
            log.clear();
            AnswerProbe probe;
            commands::invoke_handler(app, index, { std::string(command), args.dump() }, probe.responder());
            EXPECT_TRUE(probe.wait()) << command;
            return probe.rejected() ? "rejected: " + probe.error() : probe.value().dump();
        };

        ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "").is_error());
        ASSERT_NE(main_window(app), nullptr);
        // The start-up check still routes the window, to the sign-in page here.
        EXPECT_TRUE(eventually([&] { return !shell.window()->navigations().empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(shell.window()->navigations(), Strings { "lumivane://localhost/login.html" });

        auto failure = system_error_text(c.failure);
        auto folders_warning = "[folders] could not write " + (data / folders::FOLDERS_FILE_NAME).string() + ": " + failure;

        EXPECT_EQ(nlohmann::json::parse(call("login", { { "email", "a@b.example" }, { "password", "secret" } }))["ok"], true);
        EXPECT_EQ(log.messages(), Strings { c.jar_warning(data, failure) });
        EXPECT_TRUE(is_signed_in(*app.state));

        shell.script_dialog_answer(home.path());
        EXPECT_EQ(call("add_local_folder", nlohmann::json::object()), R"("added")");
        EXPECT_EQ(log.messages(), Strings { folders_warning });
        EXPECT_EQ(call("remove_local_folder", { { "path", "/srv/earlier" } }), "null");
        EXPECT_EQ(log.messages(), Strings { folders_warning });
        // The changes live on for the run.
        EXPECT_EQ(app.state->folder_store->paths.copy(), std::vector<path> { home.path() });

        EXPECT_EQ(call("sign_out", nlohmann::json::object()), "null");
        EXPECT_EQ(log.messages(), Strings { c.jar_warning(data, failure) });
        EXPECT_FALSE(is_signed_in(*app.state));

        EXPECT_EQ(snapshot_of(data), earlier_files);
    }
}
