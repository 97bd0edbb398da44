#pragma once

// Whether the cookie jar is still being loaded from its file. A sign-out waits for the load,
// so that the logout carries the saved session's cookies, its save has a file to write, and
// no jar loaded after it brings the old session back. Loading is bounded by the key store's
// own bound (a Secret Service answers within it or counts as unavailable).

#include <condition_variable>
#include <mutex>

namespace lumivane {

class JarLoading {
public:
    // The jar is being loaded from now on, until finish().
    void begin();
    void finish();
    // Returns at once when no load is going on.
    void wait_until_loaded() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_loaded;
    bool m_loading { false };
};

} // namespace lumivane
