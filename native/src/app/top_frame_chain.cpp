#include "app/top_frame_chain.h"

namespace lumivane {

namespace {

// The engine's addresses keep their fragment; requests never carry one.
std::string_view without_fragment(std::string_view url)
{
    return url.substr(0, url.find('#'));
}

} // namespace

void TopFrameChain::navigation_started(std::string_view address)
{
    auto target = without_fragment(address);
    // The engine moves the top frame's address to each redirect's target once the hop's
    // request has been taken: that is the chain going on, not a new navigation.
    if (m_last_hop && *m_last_hop == target)
        return;
    m_awaiting_first = std::string(target);
    m_last_hop.reset();
}

void TopFrameChain::navigation_announced(std::string_view url, std::string_view method)
{
    if (m_announced.size() == ANNOUNCEMENTS_KEPT)
        m_announced.pop_front();
    m_announced.emplace_back(std::string(without_fragment(url)), std::string(method));
}

bool TopFrameChain::take_announcement(std::string_view target, const Sending& sending)
{
    if (!sending.top_frame_address || without_fragment(*sending.top_frame_address) != target)
        return false;
    for (auto it = m_announced.begin(); it != m_announced.end(); ++it) {
        if (it->first == target && it->second == sending.method) {
            m_announced.erase(it);
            return true;
        }
    }
    return false;
}

void TopFrameChain::document_committed()
{
    m_awaiting_first.reset();
    m_last_hop.reset();
}

bool TopFrameChain::take_request(std::string_view url, std::optional<std::string_view> redirected_from, Sending sending)
{
    auto target = without_fragment(url);
    if (!redirected_from) {
        if (m_awaiting_first && *m_awaiting_first == target) {
            m_awaiting_first.reset();
            // The announcement of this navigation, if it came, is spent too.
            (void)take_announcement(target, sending);
        } else if (!take_announcement(target, sending)) {
            return false;
        }
    } else if (!m_last_hop || *m_last_hop != without_fragment(*redirected_from)) {
        return false;
    }
    m_last_hop = std::string(target);
    return true;
}

void TopFrameChain::request_refused()
{
    m_awaiting_first.reset();
    m_last_hop.reset();
}

} // namespace lumivane
