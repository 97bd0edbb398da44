#include "keys/key_store.h"

#include <sodium.h>

namespace lumivane::auth {

SecretKey::SecretKey(const Bytes& bytes)
    : m_bytes(bytes)
{
}

SecretKey SecretKey::generate()
{
    Bytes bytes;
    // libsodium's generator aborts rather than hand out weak bytes when the system's
    // source of randomness cannot be read.
    randombytes_buf(bytes.data(), bytes.size());
    SecretKey key(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

SecretKey::SecretKey(const SecretKey& other)
    : m_bytes(other.m_bytes)
{
}

SecretKey& SecretKey::operator=(const SecretKey& other)
{
    m_bytes = other.m_bytes;
    return *this;
}

SecretKey::~SecretKey()
{
    sodium_memzero(m_bytes.data(), m_bytes.size());
}

} // namespace lumivane::auth
