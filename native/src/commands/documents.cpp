#include "commands/documents.h"

#include "commands/document_areas.h"

#include <iterator>

namespace lumivane::commands {

const CommandTable& document_commands()
{
    static const CommandTable table = [] {
        CommandTable all;
        for (auto part : { library_commands(), opening_commands(), saving_commands() })
            all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        return all;
    }();
    return table;
}

} // namespace lumivane::commands
