#pragma once

// Tells the top frame's navigation requests apart from every other request of a page, where
// nothing on a request says which frame sent it (plain http to an ordinary host carries no
// fetch metadata). A navigation of the top frame is followed as one chain: it opens when the
// top frame starts loading a new address, or when a navigation the window announced (the
// same address as the page's included) sends its first request while the top frame is
// loading that address; each redirect hop continues the hop before it. The chain ends when
// its document is committed, when a hop is refused, or when another navigation starts. A
// request is never judged by comparing it with the page's address alone: a page's own fetch
// of that address is the page's business, and so is everything it asks for once its
// document is in.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane {

// What else is known of a request when it is about to be sent.
struct TopFrameSending {
    std::string_view method { "GET" };
    // The address the top frame is loading now (its document's, when it loads none).
    std::optional<std::string_view> top_frame_address {};
};

class TopFrameChain {
public:
    // The top frame started loading `address` (a new navigation, or the engine moving its
    // provisional address on after a redirect hop that this chain has already followed).
    void navigation_started(std::string_view address);

    // The window is about to let a navigation to `url` with `method` go, in a frame it
    // cannot name: the top frame or any other. It announces every one, the same address
    // as the page's again included, before the navigation's first request.
    void navigation_announced(std::string_view url, std::string_view method);

    // The top frame committed a document: nothing the page asks for from now on is part of
    // a navigation until the next one starts.
    void document_committed();

    using Sending = TopFrameSending;

    // Whether the request for `url` is the top frame's navigation: its first request (no
    // `redirected_from`) or the hop that a redirect from `redirected_from` makes. A request
    // taken into the chain becomes the hop that the next redirect continues. A first request
    // is the top frame's when its address is the one the top frame started loading, or when
    // it is an announced navigation's and the top frame is loading its address.
    bool take_request(std::string_view url, std::optional<std::string_view> redirected_from, Sending sending = {});

    // The last request taken was refused and will not be sent: the chain ends with it.
    void request_refused();

    // Announcements kept at most: a frame's navigation never meets the top frame's address,
    // so its announcement waits here until newer ones push it out.
    static constexpr size_t ANNOUNCEMENTS_KEPT = 16;

private:
    bool take_announcement(std::string_view target, const Sending& sending);

    std::deque<std::pair<std::string, std::string>> m_announced; // address, method
    std::optional<std::string> m_awaiting_first;
    std::optional<std::string> m_last_hop;
};

} // namespace lumivane
