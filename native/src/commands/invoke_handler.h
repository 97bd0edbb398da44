#pragma once

// The one entry of every page command. Calls are matched by exact name against the areas'
// command tables; at-once commands run inside the call on the UI thread, task commands on
// the task runtime. Every call is answered exactly once through its responder, with the
// command's answer or a rejection text.

#include "commands/command.h"
#include "core/result.h"
#include "window/app_handle.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace lumivane::commands {

class CommandIndex {
public:
    // Refuses a table in which two commands share a name.
    static Result<CommandIndex> create(CommandTable table);

    const Command* find(std::string_view name) const;
    size_t size() const { return m_table.size(); }

private:
    explicit CommandIndex(CommandTable table);

    CommandTable m_table;
    std::unordered_map<std::string_view, size_t> m_by_name;
};

struct Invocation {
    std::string command;
    std::string args_json; // the arguments object as the page sent it
    std::vector<BinaryArgument> binary {}; // byte arguments sent beside it, not in the text
};

std::string unknown_command_text(std::string_view command);

// Runs on the UI thread, where the shell delivers page calls.
void invoke_handler(const AppHandle& app, const CommandIndex& commands, Invocation call, Responder responder);

// The application state for a command body; a rejection text when none is registered.
Result<std::shared_ptr<AppState>> state_argument(const AppHandle& app, std::string_view command);

} // namespace lumivane::commands
