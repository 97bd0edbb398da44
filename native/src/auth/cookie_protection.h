#pragma once

// "cookies.json" at rest: the JSON text sealed with libsodium's crypto_secretbox under the
// per-user key. The sealed form starts with a fixed marker, so it is never taken for JSON,
// and a file that holds the plain JSON text (it starts with "[") is still recognised.
//
//   marker "LUMIVANE-SECRETBOX-1\n" | 24-byte nonce | MAC and ciphertext

#include "keys/key_store.h"
#include "core/result.h"

#include <string>
#include <string_view>

namespace lumivane::auth {

inline constexpr std::string_view PROTECTED_MARKER = "LUMIVANE-SECRETBOX-1\n";

// Whether the content is the plain JSON text: its first character after white space is "[".
bool is_plain_json(std::string_view content);

inline constexpr std::string_view FOREIGN_CONTENT = "the file is neither JSON nor a protected cookie jar";

// Whether the content starts with the sealed form's marker.
bool is_protected(std::string_view content);

Result<std::string> protect(std::string_view plain, const SecretKey& key);

// The plain text back; fails on a foreign format, a damaged file or another user's key.
Result<std::string> unprotect(std::string_view sealed, const SecretKey& key);

} // namespace lumivane::auth
