#pragma once

// The per-user key in a file of mode 0600 in the application's data folder: the store for
// a session where no Secret Service answers.

#include "keys/key_store.h"

#include <filesystem>
#include <string_view>

namespace lumivane::auth {

inline constexpr std::string_view KEY_FILE_NAME = "cookies.key";

class KeyFileStore final : public KeyStore {
public:
    explicit KeyFileStore(std::filesystem::path file);

    Result<std::optional<SecretKey>> find_key() override;
    Result<SecretKey> ensure_key() override;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
};

} // namespace lumivane::auth
