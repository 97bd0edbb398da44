#pragma once

// The per-user key of "cookies.json" in the Secret Service (GNOME Keyring, KWallet…),
// through libsecret. The key is stored as a binary secret under the application's own
// schema; libsecret moves it over the session bus in an encrypted session.

#include "keys/key_store.h"
#include "core/result.h"

#include <filesystem>
#include <memory>

namespace lumivane::platform {

class SecretServiceKeyStore final : public auth::KeyStore {
public:
    // A store whose Secret Service answered: the key is looked up, and made and stored
    // when there is none, before this returns. Fails when no Secret Service answers or it
    // cannot store the key; the application then keeps the key in a file instead.
    static Result<std::shared_ptr<SecretServiceKeyStore>> connect();
    // A store that asks the Secret Service only when a key is looked for: for reading what
    // an earlier run kept there, in a run that saves elsewhere.
    static std::shared_ptr<SecretServiceKeyStore> when_asked();

    Result<std::optional<auth::SecretKey>> find_key() override;
    Result<auth::SecretKey> ensure_key() override;

private:
    SecretServiceKeyStore() = default;
};

// The Secret Service when it answers and can keep the key, otherwise the key file
// "cookies.key" of mode 0600 in the data folder; the other of the two is kept for reading a
// file that an earlier run sealed with its key.
auth::KeyStores choose_cookie_key_store(const std::filesystem::path& data_folder);

} // namespace lumivane::platform
