/*
 * Builds a test application for the document commands: the shared test service, an app state whose
 * HTTP session is created only after the editor origin variable is set, and a command index over
 * the document commands. Commands run through invoke_handler with an AnswerProbe as responder.
 * Helpers script the server, add library folders and plant session cookies.
 */
#include "support/service_app.h"

#include "commands/documents.h"
#include "config/origins.h"
#include "folders/folders_file.h"
#include "state/http_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace lumivane::test_support {

namespace {

std::shared_ptr<AppState> state_with_session()
{
    ::setenv(std::string(config::EDITOR_URL_VARIABLE).c_str(), std::string(EDITOR_ORIGIN).c_str(), 1);
    // A mismatch means the value was fixed before the variable was set; throwing stops the test
    // instead of letting it run against another origin.
    if (config::EDITOR_URL() != EDITOR_ORIGIN)
        throw std::logic_error("EDITOR_URL was read before the test editor origin was set");
    return std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>());
}

} // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so one that already holds answers true even
    // with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ServiceApp::ServiceApp()
    : m_server(service_server())
    , m_state(state_with_session())
    , m_commands(commands::CommandIndex::create(commands::document_commands()).release_value())
{
    // The server is shared by the whole test program, so each app starts it with no scripts and no
    // recorded requests.
    m_server.clear();
    folders::restore_folders(*m_state->folder_store, m_data.path());
}

void ServiceApp::add_library_folder(const std::filesystem::path& folder)
{
    m_state->folder_store->paths.with([&](std::vector<std::filesystem::path>& paths) { paths.push_back(folder); });
}

void ServiceApp::give_token(std::string_view value)
{
    auto field = "XSRF-TOKEN=" + std::string(value) + "; Path=/";
    m_state->http_session->cookie_jar->store_response_cookies(Url::parse(m_server.origin()).release_value(), { field });
}

AnswerProbe ServiceApp::start(std::string_view command, const nlohmann::json& args)
{
    AnswerProbe probe;
    // The arguments travel as JSON text, as they would from a page.
    commands::invoke_handler(handle(), m_commands, { std::string(command), args.dump() }, probe.responder());
    return probe;
}

AnswerProbe ServiceApp::call(std::string_view command, const nlohmann::json& args)
{
    auto probe = start(command, args);
    EXPECT_TRUE(probe.wait()) << command << " did not answer";
    return probe;
}

std::filesystem::path ServiceApp::pdf(std::string_view relative, std::string_view content)
{
    return m_files.write(relative, content);
}

void ServiceApp::accept_uploads(std::string_view uuid)
{
    m_server.reply("/en/document/upload", ScriptedReply::json(200, "{\"uuid\":\"" + std::string(uuid) + "\"}"));
}

std::string ServiceApp::editor_page(std::string_view uuid)
{
    return std::string(EDITOR_ORIGIN) + "/en/" + std::string(uuid);
}

} // namespace lumivane::test_support
