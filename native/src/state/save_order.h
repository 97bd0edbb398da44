#pragma once

// The order of the saves to each file. The page saves after every edit, and each save
// downloads the document before it writes, so two saves to one file (of one document, or of
// two documents bound to the same file) can end their downloads in either order: a save
// takes a ticket when it is asked for, and writes only while no save to the same file asked
// for later has written. The key names the file; different files keep no order with one
// another.

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lumivane {

class SaveOrder {
public:
    struct Ticket {
        std::string document;
        std::uint64_t number;
    };

    // The ticket of a save to the file `document` names, asked for now.
    Ticket take_ticket(const std::string& document);

    // Runs `write` unless a save to the same file with a later ticket has written
    // already; writes to one file run one at a time. Answers whether it wrote. A failed
    // write does not count, so an earlier save may still write after it. Blocking: the
    // write runs on the calling thread.
    Result<bool> write_unless_superseded(const Ticket& ticket, const std::function<Result<void>()>& write);

private:
    struct Document {
        std::uint64_t written { 0 };
        std::shared_ptr<std::mutex> writing { std::make_shared<std::mutex>() };
    };

    std::mutex m_mutex;
    std::uint64_t m_last_ticket { 0 };
    std::map<std::string, Document> m_documents;
};

} // namespace lumivane
