#pragma once

// What the cookie jar's targets share: the fixed moment and key they read under, and the
// content an input stands for.

#include "keys/key_store.h"
#include "http/cookie.h"
#include "http/dates.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::fuzz {

// 1 January 2030: the moment every jar of these targets is read and written at.
http::Seconds fixed_now();

// Always answers the same key, as a key ring holding one would.
class FixedKeyStore final : public auth::KeyStore {
public:
    Result<std::optional<auth::SecretKey>> find_key() override { return std::optional<auth::SecretKey>(key()); }
    Result<auth::SecretKey> ensure_key() override { return key(); }

    static const auth::SecretKey& key();
};

// The content of "cookies.json" an input stands for, by its first byte:
//
//   'S'  the rest is JSON text, sealed with the fixed key
//   'T'  the same, with one byte of the sealed form changed
//   else the rest is the content as it stands (plain JSON, sealed or foreign)
//
// Sealing is checked on the way: the sealed form opens to the rest again.
struct JarContent {
    char form;
    std::string_view rest;
    std::string content;
};
JarContent jar_content(std::string_view input);

// How many different domain, path and name triples the cookies are filed under.
size_t distinct_filings(const std::vector<http::Cookie>& cookies);

// The cookies a save keeps: those with an expiry moment later than fixed_now().
std::vector<http::Cookie> lasting(const std::vector<http::Cookie>& cookies);

} // namespace lumivane::fuzz
