#pragma once

// Where the per-user key that protects "cookies.json" lives. The core keeps it in a key
// file; the platform layer offers the Secret Service. The key never appears in a log
// line or an error text.

#include "core/result.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::auth {

inline constexpr std::size_t SECRET_KEY_SIZE = 32;

// The key bytes, wiped from memory when the holder goes away.
class SecretKey {
public:
    using Bytes = std::array<unsigned char, SECRET_KEY_SIZE>;

    explicit SecretKey(const Bytes& bytes);
    // A fresh random key.
    static SecretKey generate();

    SecretKey(const SecretKey& other);
    SecretKey& operator=(const SecretKey& other);
    ~SecretKey();

    const unsigned char* data() const { return m_bytes.data(); }
    static constexpr std::size_t size() { return SECRET_KEY_SIZE; }

private:
    Bytes m_bytes;
};

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // The stored key, or nothing when none has been made yet.
    virtual Result<std::optional<SecretKey>> find_key() = 0;
    // The stored key, made and stored first when there is none.
    virtual Result<SecretKey> ensure_key() = 0;
};

// The stores of this user's key: the one this run saves with, and the others where an
// earlier run may have kept it (the Secret Service answers in one session and not in the
// next). A load tries the current store first, then each of the others.
struct KeyStores {
    std::shared_ptr<KeyStore> current;
    std::vector<std::shared_ptr<KeyStore>> others;
};

} // namespace lumivane::auth
