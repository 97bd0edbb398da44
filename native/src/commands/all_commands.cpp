/*
 * Builds one command table by appending each area's table in turn: shell commands first, then
 * auth, then document commands.
 */
#include "commands/all_commands.h"

#include "commands/auth.h"
#include "commands/documents.h"
#include "commands/shell_commands.h"

#include <iterator>

namespace lumivane::commands {

namespace {

// The area table arrives by value, so its entries can be moved out.
void append(CommandTable& all, CommandTable area)
{
    all.insert(all.end(), std::make_move_iterator(area.begin()), std::make_move_iterator(area.end()));
}

} // namespace

CommandTable all_commands()
{
    CommandTable all;
    append(all, shell_commands());
    append(all, auth_commands());
    append(all, document_commands());
    return all;
}

} // namespace lumivane::commands
