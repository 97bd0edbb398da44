/*
 * Hands out tickets from one counter shared by all files. For each file it keeps the highest
 * ticket written and a mutex that makes that file's writes run one at a time.
 */
#include "state/save_order.h"

#include <algorithm>

namespace lumivane {

SaveOrder::Ticket SaveOrder::take_ticket(const std::string& document)
{
    std::lock_guard lock(m_mutex);
    return Ticket { document, ++m_last_ticket };
}

Result<bool> SaveOrder::write_unless_superseded(const Ticket& ticket, const std::function<Result<void>()>& write)
{
    std::shared_ptr<std::mutex> writing;
    {
        std::lock_guard lock(m_mutex);
        // The mutex is reached through a shared_ptr, so the map lock can be released before
        // blocking on it.
        writing = m_documents[ticket.document].writing;
    }
    // Held across this document's write only: the disk, never the network or a dialog.
    std::lock_guard one_at_a_time(*writing);
    {
        std::lock_guard lock(m_mutex);
        // Only a strictly later written ticket refuses: with 7 written, ticket 5 returns false
        // without writing, and ticket 7 writes again.
        if (m_documents[ticket.document].written > ticket.number)
            return false;
    }
    TRY(write());
    std::lock_guard lock(m_mutex);
    auto& written = m_documents[ticket.document].written;
    written = std::max(written, ticket.number);
    return true;
}

} // namespace lumivane
