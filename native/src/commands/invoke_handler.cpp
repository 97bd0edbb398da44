#include "commands/invoke_handler.h"

#include "commands/argument_decoder.h"

#include <fmt/format.h>

namespace lumivane::commands {

namespace {

struct PendingCall {
    AppHandle app;
    Command command;
    Invocation call;
    Responder responder;
};

void run_command(const AppHandle& app, const Command& command, Invocation& call, Responder responder)
{
    auto args = decode_arguments(command.name, command.args, call.args_json, std::move(call.binary));
    if (args.is_error()) {
        responder.reject(args.error().message());
        return;
    }
    command.body(app, args.value(), std::move(responder));
}

} // namespace

CommandIndex::CommandIndex(CommandTable table)
    : m_table(std::move(table))
{
    for (size_t i = 0; i < m_table.size(); ++i)
        m_by_name.emplace(m_table[i].name, i);
}

Result<CommandIndex> CommandIndex::create(CommandTable table)
{
    CommandIndex index(std::move(table));
    if (index.m_by_name.size() != index.m_table.size()) {
        for (size_t i = 0; i < index.m_table.size(); ++i) {
            if (index.m_by_name.at(index.m_table[i].name) != i)
                return Error(fmt::format("the command \"{}\" is registered twice", index.m_table[i].name));
        }
    }
    return index;
}

const Command* CommandIndex::find(std::string_view name) const
{
    auto found = m_by_name.find(name);
    return found == m_by_name.end() ? nullptr : &m_table[found->second];
}

std::string unknown_command_text(std::string_view command)
{
    return fmt::format("command \"{}\" not found", command);
}

void invoke_handler(const AppHandle& app, const CommandIndex& commands, Invocation call, Responder responder)
{
    const Command* command = commands.find(call.command);
    if (!command) {
        responder.reject(unknown_command_text(call.command));
        return;
    }
    if (command->runs == Runs::AtOnce) {
        run_command(app, *command, call, std::move(responder));
        return;
    }
    // The task owns everything it needs, a copy of the command included. A task that never
    // runs still answers: its responder rejects when the call is dropped.
    auto pending = std::make_shared<PendingCall>(PendingCall { app, *command, std::move(call), std::move(responder) });
    app.runtime->spawn([pending] {
        run_command(pending->app, pending->command, pending->call, std::move(pending->responder));
    });
}

Result<std::shared_ptr<AppState>> state_argument(const AppHandle& app, std::string_view command)
{
    if (!app.state)
        return Error(fmt::format("command \"{}\": argument \"state\" is missing: the application state is not registered",
            command));
    return app.state;
}

} // namespace lumivane::commands
