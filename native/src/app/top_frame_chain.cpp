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

void TopFrameChain::document_committed()
{
    m_awaiting_first.reset();
    m_last_hop.reset();
}

bool TopFrameChain::take_request(std::string_view url, std::optional<std::string_view> redirected_from)
{
    auto target = without_fragment(url);
    if (!redirected_from) {
        if (!m_awaiting_first || *m_awaiting_first != target)
            return false;
        m_awaiting_first.reset();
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
