#pragma once

// The per-user key in a file of mode 0600 in the application's data folder: the store for
// a session where no Secret Service answers. A file that holds no key (short, long or empty)
// is moved aside to "cookies.key.broken" when it is read, so that the next save makes a new
// key rather than none ever again.

#include "keys/key_store.h"

#include <filesystem>
#include <mutex>
#include <string_view>

namespace lumivane::auth {

inline constexpr std::string_view KEY_FILE_NAME = "cookies.key";
// Appended to the name of a key file that held no key when it is moved aside.
inline constexpr std::string_view BROKEN_KEY_SUFFIX = ".broken";

class KeyFileStore final : public KeyStore {
public:
    explicit KeyFileStore(std::filesystem::path file);

    Result<std::optional<SecretKey>> find_key() override;
    Result<SecretKey> ensure_key() override;

    const std::filesystem::path& file() const { return m_file; }

private:
    Result<std::optional<SecretKey>> read_key();

    std::filesystem::path m_file;
    // One reader or maker at a time: a broken file moved aside by one never takes the
    // fresh key another has just made with it.
    std::mutex m_mutex;
};

} // namespace lumivane::auth
