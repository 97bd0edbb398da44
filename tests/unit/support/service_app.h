#pragma once

// An application wired to the test service (service_server()) for tests of the document
// commands: a real HttpSession, the fake window system, a real task runtime, temporary
// folders for the user's files and the data folder, and the dispatcher with the document
// commands.
//
//   ServiceApp app;                          // signed out, nothing pending, no folders
//   app.sign_in();                           // the flag only; the server sees no sign-in
//   app.server().reply("/en/document/upload", ScriptedReply::json(200, R"({"uuid":"u-1"})"));
//   auto probe = app.call("upload_local_file", { { "path", pdf.string() } });
//   probe.value(), probe.error(), app.shell().window()->navigations(), ...
//
// The editor origin is EDITOR_ORIGIN for every test of the program.

#include "commands/invoke_handler.h"
#include "support/answer_probe.h"
#include "support/fake_shell.h"
#include "support/service_server.h"
#include "support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumivane::test_support {

inline constexpr std::string_view EDITOR_ORIGIN = "https://editor.lumivane.test";

// Polls until the condition holds (work that a task does later); false on time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

class ServiceApp {
public:
    ServiceApp();

    AppHandle handle() { return AppHandle { m_state, &m_shell, &m_runtime }; }
    AppState& state() { return *m_state; }
    FakeShell& shell() { return m_shell; }
    TestHttpServer& server() { return m_server; }
    const TempFolder& files() const { return m_files; }
    const TempFolder& data() const { return m_data; }

    void sign_in() { set_signed_in(*m_state, true); }
    // Lists the folder in the library, as add_local_folder would.
    void add_library_folder(const std::filesystem::path& folder);
    // A session cookie "XSRF-TOKEN" for the service, as the service would set it.
    void give_token(std::string_view value);

    // Calls the command through the dispatcher, as a page would, without waiting.
    AnswerProbe start(std::string_view command, const nlohmann::json& args = nlohmann::json::object());
    // The same, then waits for the answer (a failed wait fails the test).
    AnswerProbe call(std::string_view command, const nlohmann::json& args = nlohmann::json::object());

    // A file under files() with PDF-looking content.
    std::filesystem::path pdf(std::string_view relative, std::string_view content = "%PDF-1.7\n");
    // The service answers every upload with this uuid.
    void accept_uploads(std::string_view uuid);

    // The editor URL of a document, as the commands build it.
    static std::string editor_page(std::string_view uuid);

private:
    TestHttpServer& m_server;
    TempFolder m_files { "lumivane-files" };
    TempFolder m_data { "lumivane-data" };
    std::shared_ptr<AppState> m_state;
    // Declared before the shell, so dialogs still held when the shell goes close onto a
    // live runtime.
    TaskRuntime m_runtime;
    FakeShell m_shell;
    commands::CommandIndex m_commands;
};

} // namespace lumivane::test_support
