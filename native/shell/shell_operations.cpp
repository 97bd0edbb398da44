/*
 * Routes a page's shell-operation call through a fixed chain of checks to one body in a table
 * built from the window, dialog and system facilities, and gives those bodies helpers for reading
 * JSON arguments and answering. The constructor fills the table once. On each call, handle
 * refuses, in this order, an unknown name, a name the caller's page kind is not granted, a name
 * unsupported on this platform, and arguments that are not a JSON object. Only then does it look
 * the name up and run the body with the application, the main window and the launch arguments.
 */
#include "shell_operations.h"

#include "config/origins.h"
#include "app/capability.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace lumivane::shell {

namespace {

void append(OperationTable& all, OperationTable facility)
{
    all.insert(all.end(), std::make_move_iterator(facility.begin()), std::make_move_iterator(facility.end()));
}

PageKind kind_shown(const std::shared_ptr<GtkMainWindow>& window)
{
    WebKitWebView* view = window ? window->web_view() : nullptr;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // A missing window, view or URI is classified as the empty URL, so the window's witness never
    // matches a real page then.
    return classify_page(uri ? uri : "", config::EDITOR_URL(), config::BASE_URL());
}

std::string type_error(std::string_view key, std::string_view expected)
{
    return fmt::format("argument \"{}\" must be {}", key, expected);
}

} // namespace

ShellOperations::ShellOperations(GtkApplication* application, MainWindowFinder find_main_window,
    std::vector<std::string> launch_arguments)
    : m_application(application)
    , m_find_main_window(std::move(find_main_window))
    , m_launch_arguments(std::move(launch_arguments))
{
    // Entries keep this order, and handle takes the first entry whose name matches, so a name
    // repeated in a later facility's table never runs.
    append(m_table, window_operations());
    append(m_table, dialog_operations());
    append(m_table, system_operations());
}

void ShellOperations::handle(std::string_view reported_page_url, commands::Invocation call, commands::Responder responder) const
{
    const std::string& name = call.command;
    if (!is_known_operation(name)) {
        responder.reject(commands::unknown_command_text(name));
        return;
    }
    auto window = m_find_main_window ? m_find_main_window() : nullptr;
    PageKind reported = classify_page(reported_page_url, config::EDITOR_URL(), config::BASE_URL());
    // Both the URL the document reported and the URL the window actually shows decide the kind, so
    // a call arriving while the window swaps documents is judged against both.
    if (!is_granted(kind_of_call(reported, kind_shown(window)), name)) {
        responder.reject(operation_refused_text(name));
        return;
    }
    if (is_unsupported_on_this_platform(name)) {
        responder.reject(std::string(NOT_SUPPORTED_TEXT));
        return;
    }
    // Parsing without exceptions marks bad JSON as discarded instead of throwing. An empty or null
    // payload becomes an empty object, so bodies always receive an object.
    auto args = nlohmann::json::parse(call.args_json, nullptr, false);
    if (args.is_discarded() || !(args.is_object() || args.is_null())) {
        responder.reject(fmt::format("operation \"{}\": arguments must be a JSON object", name));
        return;
    }
    if (args.is_null())
        args = nlohmann::json::object();
    auto found = std::find_if(m_table.begin(), m_table.end(), [&](const auto& entry) { return entry.first == name; });
    // A name that passed is_known_operation but has no body in any table ends here.
    if (found == m_table.end()) {
        responder.reject(fmt::format("\"{}\" is not available in this build", name));
        return;
    }
    OperationContext context { m_application, std::move(window), m_launch_arguments };
    found->second(context, args, std::move(responder));
}

Result<std::string> string_argument(const nlohmann::json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end())
        return Error(fmt::format("missing required argument \"{}\"", key));
    if (!found->is_string())
        return Error(type_error(key, "a string"));
    return found->get<std::string>();
}

std::optional<std::string> optional_string_argument(const nlohmann::json& args, std::string_view key)
{
    auto found = args.find(key);
    // A present value of the wrong type counts as absent, with no error, unlike string_argument.
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool bool_argument(const nlohmann::json& args, std::string_view key)
{
    auto found = args.find(key);
    // Only a real JSON true counts: the string "true" or the number 1 give false.
    return found != args.end() && found->is_boolean() && found->get<bool>();
}

Result<std::vector<std::string>> string_list_argument(const nlohmann::json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end())
        return Error(fmt::format("missing required argument \"{}\"", key));
    if (!found->is_array())
        return Error(type_error(key, "a list of strings"));
    std::vector<std::string> list;
    // One non-string item refuses the whole list. An empty array gives an empty list.
    for (const auto& item : *found) {
        if (!item.is_string())
            return Error(type_error(key, "a list of strings"));
        list.push_back(item.get<std::string>());
    }
    return list;
}

void answer_with(commands::Responder& responder, Result<nlohmann::json> answer)
{
    if (answer.is_error())
        responder.reject(answer.error().message());
    else
        responder.resolve(answer.release_value());
}

} // namespace lumivane::shell
