#pragma once

// Tells the top frame's navigation requests apart from every other request of a page, where
// nothing on a request says which frame sent it (plain http to an ordinary host carries no
// fetch metadata). A navigation of the top frame is followed as one chain: it opens when the
// top frame starts loading a new address, its first request is the first one for that
// address, and each redirect hop continues the hop before it. The chain ends when its
// document is committed, when a hop is refused, or when another navigation starts. A request
// is never judged by comparing it with the page's address: a page's own fetch of that address
// is the page's business, and so is everything it asks for once its document is in.

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

class TopFrameChain {
public:
    // The top frame started loading `address` (a new navigation, or the engine moving its
    // provisional address on after a redirect hop that this chain has already followed).
    void navigation_started(std::string_view address);

    // The top frame committed a document: nothing the page asks for from now on is part of
    // a navigation until the next one starts.
    void document_committed();

    // Whether the request for `url` is the top frame's navigation: its first request (no
    // `redirected_from`) or the hop that a redirect from `redirected_from` makes. A request
    // taken into the chain becomes the hop that the next redirect continues.
    bool take_request(std::string_view url, std::optional<std::string_view> redirected_from);

    // The last request taken was refused and will not be sent: the chain ends with it.
    void request_refused();

private:
    std::optional<std::string> m_awaiting_first;
    std::optional<std::string> m_last_hop;
};

} // namespace lumivane
