// The page bridge's script as the window installs it (PageBridge::script()), run by
// JavaScriptCore, the engine's own JavaScript engine, in a stand-in for a document: the
// globals the script reads (its location, its top window, the content process's byte
// channel) and nothing else of a page. The window's navigation guard keeps every other
// document out of the window, so the script's own check of its document is tried here.

#include "byte_messages.h"
#include "glib_ptr.h"
#include "page_bridge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace lumivane;

namespace {

constexpr const char* EDITOR = "http://127.0.0.1:4100";
constexpr const char* SERVICE = "https://service.lumivane.test";

// The script made for a run whose editor and service are the origins above.
const std::string& bridge_script()
{
    static const std::string script = [] {
        setenv("LUMIVANE_EDITOR_URL", EDITOR, 1);
        setenv("LUMIVANE_BASE_URL", SERVICE, 1);
        return shell::PageBridge().script();
    }();
    return script;
}

enum class Frame { Top, Inner };

std::string filled(std::string script, std::string_view marker, const std::string& value)
{
    script.replace(script.find(marker), marker.size(), value);
    return script;
}

const std::string CHANNEL_NAME = nlohmann::json(byte_channel::GLOBAL_NAME).dump();

// The document at `address`, before any script of its own: the byte channel under its
// global, holding the bridge's message handler, which keeps every message posted to it.
// The location is split as the engine's Location object would show it.
std::string document_at(const std::string& address, Frame frame)
{
    constexpr std::string_view DOCUMENT = R"JS((() => {
  const address = @ADDRESS@;
  const [, protocol, host = '', pathname] = /^([a-z][a-z0-9+.-]*:)(?:\/\/([^/?#]*))?([^?#]*)/i.exec(address);
  globalThis.window = globalThis;
  window.top = @INNER@ ? {} : window;
  window.location = { href: address, protocol, host, pathname };
  window.posted = [];
  window.listenedFor = [];
  window.addEventListener = (type) => { listenedFor.push(type); };
  window.setTimeout = () => 0;
  window.crypto = { getRandomValues: (values) => values };
  window[@CHANNEL@] = {
    [@HANDLER@]: { postMessage: (message) => { posted.push(message); return new Promise(() => {}); } },
    append() {}, finish() {}, drop() {},
  };
})();)JS";
    std::string script = filled(std::string(DOCUMENT), "@ADDRESS@", nlohmann::json(address).dump());
    script = filled(std::move(script), "@INNER@", frame == Frame::Inner ? "true" : "false");
    script = filled(std::move(script), "@CHANNEL@", CHANNEL_NAME);
    return filled(std::move(script), "@HANDLER@", nlohmann::json(byte_channel::BRIDGE_PROPERTY).dump());
}

// After the bridge script: what it posted by itself, and then what a page's call through
// the bridge posts, if there is a bridge to call.
constexpr std::string_view OUTCOME = R"JS((() => {
  const postedByItself = posted.length;
  const bridge = window.__LUMIVANE__;
  if (bridge) bridge.core.invoke('platform_name');
  return JSON.stringify({
    bridge: bridge !== undefined,
    postedByItself,
    posted: posted.map((message) => ({ cmd: message.cmd, page: message.page })),
    channelLeft: @CHANNEL@ in window,
    listenedFor,
  });
})())JS";

nlohmann::json evaluate(JSCContext* context, const std::string& script)
{
    auto value = shell::GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        shell::GCharPtr report(jsc_exception_report(exception));
        ADD_FAILURE() << "the script threw: " << report.get();
        jsc_context_clear_exception(context);
        return nullptr;
    }
    if (!value || !jsc_value_is_string(value.get()))
        return nullptr;
    shell::GCharPtr text(jsc_value_to_string(value.get()));
    return nlohmann::json::parse(text.get());
}

// Runs the bridge script in a fresh document at `address`, as the window does before any
// script of the document; answers what came of it.
nlohmann::json run_bridge_in(const std::string& address, Frame frame)
{
    auto context = shell::GObjectPtr<JSCContext>::adopt(jsc_context_new());
    evaluate(context.get(), document_at(address, frame));
    evaluate(context.get(), bridge_script());
    return evaluate(context.get(), filled(std::string(OUTCOME), "@CHANNEL@", CHANNEL_NAME));
}

// With the bridge, the page's call goes out naming the document it came from, and the
// facilities' page script listens for clicks on links; without it, nothing goes out at all.
// The byte channel is gone from the page's reach either way.
nlohmann::json bridged(const std::string& address)
{
    return {
        { "bridge", true }, { "postedByItself", 0 },
        { "posted", nlohmann::json::array({ { { "cmd", "platform_name" }, { "page", address } } }) },
        { "channelLeft", false }, { "listenedFor", nlohmann::json::array({ "click" }) },
    };
}

nlohmann::json unbridged()
{
    return {
        { "bridge", false }, { "postedByItself", 0 }, { "posted", nlohmann::json::array() },
        { "channelLeft", false }, { "listenedFor", nlohmann::json::array() },
    };
}

struct DocumentCase {
    const char* rule;
    std::string address;
    Frame frame;
    bool gets_bridge;
};

} // namespace

TEST(BridgeScript, installs_the_bridge_only_in_a_top_document_at_a_page_the_window_may_show)
{
    const std::vector<DocumentCase> cases {
        { "an application page", "lumivane://localhost/welcome.html", Frame::Top, true },
        { "an editor page", fmt::format("{}/en/doc", EDITOR), Frame::Top, true },
        { "the editor's authority over https", "https://127.0.0.1:4100/en/doc", Frame::Top, true },
        { "the service's web viewer", fmt::format("{}/en/web-viewer/42", SERVICE), Frame::Top, true },
        { "the local scheme on another host", "lumivane://elsewhere/welcome.html", Frame::Top, false },
        { "the editor's host on another port", "http://127.0.0.1:4101/en/doc", Frame::Top, false },
        { "the editor's authority under another scheme", "ftp://127.0.0.1:4100/en/doc", Frame::Top, false },
        { "a service page other than the viewer", fmt::format("{}/en/account", SERVICE), Frame::Top, false },
        { "the viewer's path on another host", "https://elsewhere.example/en/web-viewer/42", Frame::Top, false },
        { "about:blank", "about:blank", Frame::Top, false },
        { "a data address", "data:text/html,<p>page</p>", Frame::Top, false },
        { "a file", "file:///tmp/page.html", Frame::Top, false },
        { "an editor page in a frame", fmt::format("{}/en/doc", EDITOR), Frame::Inner, false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(fmt::format("{}: {}", test_case.rule, test_case.address));
        EXPECT_EQ(run_bridge_in(test_case.address, test_case.frame),
            test_case.gets_bridge ? bridged(test_case.address) : unbridged());
    }
}
