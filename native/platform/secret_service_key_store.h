#pragma once

// The per-user key of "cookies.json" in the Secret Service (GNOME Keyring, KWallet…),
// through libsecret. The key is stored as a binary secret under the application's own
// schema; libsecret moves it over the session bus in an encrypted session.

#include "config/wall_clock_bounds.h"
#include "core/result.h"
#include "keys/key_store.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace lumivane::platform {

// How long the Secret Service has to answer before the run goes on without it, unless a
// test shortens it (config::wall_clock_bounds).
inline constexpr std::chrono::milliseconds SECRET_SERVICE_BOUND = config::WallClockBounds {}.secret_service_answer;

// Asks never prompt: nothing is unlocked and no collection is made, so a locked collection
// (or a locked key) counts as no Secret Service. Every question is answered within its
// bound; one that the service leaves unanswered stays behind on a thread of its own.
class SecretServiceKeyStore final : public auth::KeyStore {
public:
    // A store whose Secret Service answered: the key is looked up, and made and stored
    // when there is none, before this returns; the store then holds it for the run. Fails
    // when no Secret Service answers in time, it is locked, or it cannot store the key; the
    // application then keeps the key in a file instead.
    static Result<std::shared_ptr<SecretServiceKeyStore>> connect(std::chrono::milliseconds bound = SECRET_SERVICE_BOUND);
    // A store that asks the Secret Service only when a key is looked for: for reading what
    // an earlier run kept there, in a run that saves elsewhere. Given why the Secret Service
    // is not used in this run, it answers that reason instead of asking again.
    static std::shared_ptr<SecretServiceKeyStore> when_asked(std::optional<Error> unavailable = std::nullopt,
        std::chrono::milliseconds bound = SECRET_SERVICE_BOUND);

    Result<std::optional<auth::SecretKey>> find_key() override;
    Result<auth::SecretKey> ensure_key() override;

private:
    SecretServiceKeyStore(std::optional<auth::SecretKey> key, std::optional<Error> unavailable, std::chrono::milliseconds bound);

    const std::optional<auth::SecretKey> m_key;
    const std::optional<Error> m_unavailable;
    const std::chrono::milliseconds m_bound;
};

// The Secret Service when it answers in time, unlocked, and can keep the key, otherwise the
// key file "cookies.key" of mode 0600 in the data folder; the other of the two is kept for
// reading a file that an earlier run sealed with its key. Takes at most about twice the
// bound, so it runs off the UI thread.
auth::KeyStores choose_cookie_key_store(const std::filesystem::path& data_folder, std::chrono::milliseconds bound = SECRET_SERVICE_BOUND);

} // namespace lumivane::platform
