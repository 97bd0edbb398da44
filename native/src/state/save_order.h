#pragma once

// The order of the saves in place of each document. The page saves after every edit, and
// each save downloads the document before it writes, so two saves of one document can end
// their downloads in either order: a save takes a ticket when it is asked for, and writes
// only while no save of the same document asked for later has written. Different
// documents keep no order with one another.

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

    // The ticket of a save of `document` asked for now.
    Ticket take_ticket(const std::string& document);

    // Runs `write` unless a save of the same document with a later ticket has written
    // already; writes of one document run one at a time. Answers whether it wrote. A failed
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
