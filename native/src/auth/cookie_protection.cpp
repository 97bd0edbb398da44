/*
 * Seals and opens the cookie jar text with libsodium's secretbox under a per-user key, and sorts
 * file content into plain JSON, the sealed form or neither. protect writes the marker, a random
 * nonce, then the MAC and ciphertext into one string; unprotect checks the marker and the length
 * before splitting that same layout apart. Both start libsodium before using any primitive.
 */
#include "auth/cookie_protection.h"

#include <sodium.h>

namespace lumivane::auth {

namespace {

Result<void> start_sodium()
{
    if (sodium_init() < 0)
        return Error("libsodium could not be initialised");
    return {};
}

} // namespace

bool is_plain_json(std::string_view content)
{
    size_t first = content.find_first_not_of(" \t\r\n");
    // Only leading blanks, tabs and line breaks are skipped; empty or all-blank content is not
    // plain JSON.
    return first != std::string_view::npos && content[first] == '[';
}

bool is_protected(std::string_view content)
{
    return content.starts_with(PROTECTED_MARKER);
}

Result<std::string> protect(std::string_view plain, const SecretKey& key)
{
    TRY(start_sodium());
    std::string sealed(PROTECTED_MARKER);
    size_t header = sealed.size();
    // Example: a 100-byte text gives the 21-byte marker, 24 nonce bytes, 16 MAC bytes and 100
    // cipher bytes, 161 bytes in all.
    sealed.resize(header + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + header);
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The output begins right after the nonce, with the MAC first and then the ciphertext, filling
    // the rest of the string exactly.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.data());
    return sealed;
}

Result<std::string> unprotect(std::string_view sealed, const SecretKey& key)
{
    if (!is_protected(sealed))
        return Error(std::string(FOREIGN_CONTENT));
    sealed.remove_prefix(PROTECTED_MARKER.size());
    // Fewer than 40 bytes after the marker cannot hold a nonce and a MAC, and the plain size
    // computed below would wrap around.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return Error("the protected cookie jar is truncated");
    TRY(start_sodium());
    auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
    size_t cipher_size = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
    // A nonzero result covers both a damaged file and a different key, so one message answers
    // both.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipher_size, nonce, key.data()) != 0)
        return Error("the protected cookie jar cannot be opened with this user's key");
    return plain;
}

} // namespace lumivane::auth
