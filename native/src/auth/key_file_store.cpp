/*
 * Keeps the per-user secret key as a raw file of exactly SECRET_KEY_SIZE bytes. find_key only
 * reads. ensure_key reads and, when nothing usable is there, makes a key and creates the file,
 * reading again when another writer got there first. Both hold m_mutex and share read_key, which
 * moves a file of the wrong length aside and wipes its own copies of the key bytes with
 * sodium_memzero before returning.
 */
#include "auth/key_file_store.h"

#include "core/file_descriptor.h"
#include "core/fs.h"
#include "core/path_names.h"
#include "core/read_file.h"
#include "core/regular_file.h"
#include "runtime/logging.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace lumivane::auth {

KeyFileStore::KeyFileStore(std::filesystem::path file)
    : m_file(std::move(file))
{
}

Result<std::optional<SecretKey>> KeyFileStore::find_key()
{
    std::lock_guard guard(m_mutex);
    return read_key();
}

Result<std::optional<SecretKey>> KeyFileStore::read_key()
{
    // O_NOFOLLOW is passed so that a symbolic link at the key's path is not followed.
    auto opened = open_regular_file(m_file, O_NOFOLLOW);
    if (opened.is_error()) {
        auto os_error = opened.error().os_error();
        // A missing file is no error: no key has been made yet, and ensure_key goes on to make
        // one.
        if (os_error == ENOENT)
            return std::optional<SecretKey>();
        // An error with no OS code already names the path, so it is returned without wrapping.
        if (!os_error)
            return opened.release_error(); // "{path} is not a regular file"
        return Error(fmt::format("could not read the key file {}: {}", path_text(m_file), opened.error().message()));
    }
    FileDescriptor fd = opened.release_value();
    // One byte more than a key, to tell a longer file from a whole key.
    unsigned char buffer[SECRET_KEY_SIZE + 1];
    size_t filled = 0;
    // One read may return fewer bytes than asked, so reading repeats until the buffer is full or
    // the file ends; EINTR retries the same read.
    while (filled < sizeof buffer) {
        ssize_t n = ::read(fd.get(), buffer + filled, sizeof buffer - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            sodium_memzero(buffer, sizeof buffer);
            return Error(fmt::format("could not read the key file {}: {}", path_text(m_file), Error::from_errno(error).message()));
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    // A short file leaves filled below the key size and a longer one reaches the size plus one, so
    // only a file of exactly the key size passes.
    if (filled != SECRET_KEY_SIZE) {
        sodium_memzero(buffer, sizeof buffer);
        // Kept beside it rather than deleted, in case someone wants to look at it; what it
        // sealed cannot be opened again either way.
        auto aside = std::filesystem::path(m_file.native() + std::string(BROKEN_KEY_SUFFIX));
        // rename replaces any earlier broken file of the same name.
        if (::rename(m_file.c_str(), aside.c_str()) != 0)
            return Error(fmt::format("the key file {} does not hold a key, and it could not be moved aside: {}", path_text(m_file),
                Error::from_errno(errno).message()));
        log::warn(log::AUTH, "[auth] the key file {} does not hold a key; moved it aside to {}, and a new key is made at the next save",
            path_text(m_file), path_text(aside));
        // Answering no key lets ensure_key write a fresh key at the path that is now free.
        return std::optional<SecretKey>();
    }
    SecretKey::Bytes bytes;
    std::copy_n(buffer, SECRET_KEY_SIZE, bytes.begin());
    sodium_memzero(buffer, sizeof buffer);
    SecretKey key(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return std::optional<SecretKey>(std::move(key));
}

Result<SecretKey> KeyFileStore::ensure_key()
{
    std::lock_guard guard(m_mutex);
    // A read failure is passed straight out, so an unreadable key file is never replaced by a new
    // key.
    if (auto found = TRY(read_key()))
        return *found;
    SecretKey key = SecretKey::generate();
    std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    // Mode 0600 leaves the key to its owner. EEXIST means the path was taken between the read
    // above and this create.
    auto created = fs::create_new_file(m_file, bytes, 0600);
    if (created.is_error()) {
        // Another writer made the key first: use theirs.
        if (created.error().os_error() == EEXIST) {
            // If this read finds nothing usable, because the other file was broken and moved
            // aside, the create error below is reported.
            if (auto found = TRY(read_key()))
                return *found;
        }
        return Error(fmt::format("could not create the key file {}: {}", path_text(m_file), created.error().message()));
    }
    return key;
}

} // namespace lumivane::auth
