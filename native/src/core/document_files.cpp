#include "core/document_files.h"

#include "core/file_descriptor.h"
#include "core/path_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::fs {

namespace {

// As many links as the kernel follows in one path before it answers ELOOP.
constexpr int MAX_LINKS = 40;

FileIdentity identity_of(const struct stat& info)
{
    return FileIdentity { info.st_dev, info.st_ino, info.st_nlink };
}

bool same_file(const FileIdentity& identity, const struct stat& info)
{
    return identity.device == info.st_dev && identity.inode == info.st_ino;
}

Result<std::filesystem::path> link_target(const std::filesystem::path& link)
{
    std::string target(PATH_MAX, '\0');
    ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
    if (size < 0)
        return Error::from_last_errno();
    target.resize(static_cast<size_t>(size));
    std::filesystem::path next(target);
    return next.is_absolute() ? next : link.parent_path() / next;
}

// Opens the resolved document without following a link at its name, and only when it is
// still the file that was resolved. A file this user may read is opened for reading (to take
// its attributes); one it may only write is opened for writing instead.
Result<FileDescriptor> open_resolved(const ResolvedDocument& document, int access)
{
    int fd = system_calls().open(document.path.c_str(), access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0 && errno == ELOOP)
        return replaced_meanwhile(document.path);
    if (fd < 0)
        return Error::from_last_errno();
    FileDescriptor opened(fd);
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0)
        return Error::from_last_errno();
    if (!document.existing || !same_file(*document.existing, info))
        return replaced_meanwhile(document.path);
    return opened;
}

// The name still leads to the file that was resolved (checked right before it is replaced).
Result<void> still_resolved(const ResolvedDocument& document)
{
    struct stat info {};
    if (::lstat(document.path.c_str(), &info) != 0 || !document.existing || !same_file(*document.existing, info))
        return replaced_meanwhile(document.path);
    return {};
}

// Errors of renameat2() that say the file system cannot exchange two names.
bool cannot_exchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The name still leads to the file that was resolved (checked right before it is replaced),
// for a file system that cannot exchange names: another program can still put a file at the
// name between this check and the rename.
Result<void> rename_if_still_resolved(const ResolvedDocument& document, const std::filesystem::path& temporary)
{
    const auto& calls = system_calls();
    if (auto unchanged = still_resolved(document); unchanged.is_error()) {
        calls.unlink(temporary.c_str());
        return unchanged.release_error();
    }
    if (calls.rename(temporary.c_str(), document.path.c_str()) != 0) {
        int saved = errno;
        calls.unlink(temporary.c_str());
        return Error::from_errno(saved);
    }
    return {};
}

// Puts the complete new file at the document's name. The two names are exchanged in one
// step, so whatever stood at the name comes out under the temporary one, whole: when that is
// the resolved document it is removed; when another program had put a file there meanwhile,
// the names are exchanged back, that file stays at the name, untouched, and the save is
// refused. Nothing another program puts at the name is ever destroyed.
Result<void> swap_into_place(const ResolvedDocument& document, const std::filesystem::path& temporary, const FileIdentity& new_file)
{
    const auto& calls = system_calls();
    if (calls.exchange(temporary.c_str(), document.path.c_str()) != 0) {
        int saved = errno;
        if (cannot_exchange(saved))
            return rename_if_still_resolved(document, temporary);
        calls.unlink(temporary.c_str());
        // Nothing at the name any more: the document was moved away meanwhile.
        if (saved == ENOENT)
            return replaced_meanwhile(document.path);
        return Error::from_errno(saved);
    }
    struct stat came_out {};
    if (::lstat(temporary.c_str(), &came_out) == 0 && document.existing && same_file(*document.existing, came_out)) {
        calls.unlink(temporary.c_str());
        return {};
    }
    if (calls.exchange(temporary.c_str(), document.path.c_str()) != 0) {
        // The other file could not be put back: it is kept, whole, under the temporary name.
        return Error(replaced_meanwhile(document.path).message() + " The file found there is kept in " + path_text(temporary) + ".");
    }
    // Only the new file is removed; should yet another program have put something at the name
    // since, that stays under the temporary name.
    struct stat back {};
    if (::lstat(temporary.c_str(), &back) == 0 && same_file(new_file, back))
        calls.unlink(temporary.c_str());
    return replaced_meanwhile(document.path);
}

// Errors of fallocate() that say the file system keeps no reservations.
bool cannot_reserve(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS;
}

// Takes the blocks the new content needs before a byte of the old one is overwritten, so
// that a full disk fails with the document as it was. Where the file system keeps no
// reservations, the part beyond the old end is written first, which takes those blocks the
// same way; should that fail, the file is cut back to its old length. Answers how many
// bytes from the start are still to be written.
Result<size_t> make_room(int fd, std::string_view bytes)
{
    const auto& calls = system_calls();
    if (bytes.empty() || calls.reserve(fd, 0, static_cast<off_t>(bytes.size())) == 0)
        return bytes.size();
    if (!cannot_reserve(errno))
        return Error::from_last_errno();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Error::from_last_errno();
    size_t old_size = static_cast<size_t>(std::max<off_t>(info.st_size, 0));
    if (bytes.size() <= old_size)
        return bytes.size();
    if (::lseek(fd, static_cast<off_t>(old_size), SEEK_SET) < 0)
        return Error::from_last_errno();
    auto tail = write_all(fd, bytes.substr(old_size));
    if (!tail.is_error() && calls.fsync(fd) != 0)
        tail = Error::from_last_errno();
    if (tail.is_error()) {
        (void)::ftruncate(fd, static_cast<off_t>(old_size));
        return tail.release_error();
    }
    return old_size;
}

// Writes the first `length` bytes over the start of the file and cuts it to the new length.
Result<void> overwrite_open_file(int fd, std::string_view bytes, size_t length)
{
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return Error::from_last_errno();
    TRY(write_all(fd, bytes.substr(0, length)));
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return Error::from_last_errno();
    if (system_calls().fsync(fd) != 0)
        return Error::from_last_errno();
    return {};
}

} // namespace

Error replaced_meanwhile(const std::filesystem::path& path)
{
    return Error("Not saved: " + path_text(path) + " was replaced by another file while it was being saved.");
}

Result<ResolvedDocument> resolve_document(const std::filesystem::path& given)
{
    std::filesystem::path current = given;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return Error::from_last_errno();
            // Nothing there: this is the file to create, in a folder that must exist.
            std::error_code error;
            auto folder = std::filesystem::canonical(current.parent_path().empty() ? "." : current.parent_path(), error);
            if (error)
                return Error::from_errno(error.value());
            return ResolvedDocument { folder / current.filename(), std::nullopt };
        }
        if (!S_ISLNK(info.st_mode))
            break;
        if (followed == MAX_LINKS)
            return Error::from_errno(ELOOP);
        current = TRY(link_target(current));
    }
    std::error_code error;
    auto real = std::filesystem::canonical(current, error);
    if (error)
        return Error::from_errno(error.value());
    struct stat info {};
    if (::lstat(real.c_str(), &info) != 0)
        return Error::from_last_errno();
    return ResolvedDocument { std::move(real), identity_of(info) };
}

Result<std::vector<AttributeNotCarried>> replace_document(const ResolvedDocument& document, std::string_view bytes,
    ReplaceStep& failed_step)
{
    failed_step = ReplaceStep::CreateTemporary;
    auto old_file = open_resolved(document, O_RDONLY);
    if (old_file.is_error() && old_file.error().os_error() == EACCES)
        old_file = open_resolved(document, O_WRONLY);
    if (old_file.is_error())
        return old_file.release_error();
    struct stat existing {};
    if (::fstat(old_file.value().get(), &existing) != 0)
        return Error::from_last_errno();
    mode_t mode = existing.st_mode & 07777;

    const auto& calls = system_calls();
    auto [fd, temporary] = TRY(open_temporary_beside(document.path, mode));
    failed_step = ReplaceStep::Write;
    auto discard = [&, fd = fd, temporary = temporary](Error error) {
        calls.close(fd);
        calls.unlink(temporary.c_str());
        return error;
    };

    // The owner needs privilege and the group membership; the mode is set afterwards, as a
    // change of owner clears the set-id bits, and the ACL after the mode, as it carries the
    // group bits as its mask.
    std::vector<AttributeNotCarried> not_carried;
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        auto owner_refused = Error::from_last_errno();
        if (existing.st_uid != ::geteuid())
            not_carried.push_back({ "the owner", std::move(owner_refused) });
        if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0)
            not_carried.push_back({ "the group", Error::from_last_errno() });
    }
    if (::fchmod(fd, mode) != 0)
        return discard(Error::from_last_errno());
    for (auto& attribute : copy_extended_attributes(old_file.value().get(), fd))
        not_carried.push_back(std::move(attribute));

    struct stat new_file {};
    if (::fstat(fd, &new_file) != 0)
        return discard(Error::from_last_errno());
    if (auto written = fill_and_close(fd, bytes); written.is_error()) {
        calls.unlink(temporary.c_str());
        return written.release_error();
    }
    failed_step = ReplaceStep::Rename;
    TRY(swap_into_place(document, temporary, identity_of(new_file)));
    sync_folder(document.path.parent_path());
    return not_carried;
}

Result<void> rewrite_document(const ResolvedDocument& document, std::string_view bytes, KeepCopy keep_copy)
{
    const auto& calls = system_calls();
    std::optional<std::filesystem::path> copy;
    if (keep_copy == KeepCopy::Yes) {
        auto opened_copy = open_temporary_beside(document.path, 0600);
        auto refused = [](const Error& error) { return error.os_error() == EACCES || error.os_error() == EPERM; };
        if (opened_copy.is_error() && !refused(opened_copy.error()))
            return opened_copy.release_error();
        if (opened_copy.is_error())
            return rewrite_document(document, bytes, KeepCopy::No);
        auto [fd, temporary] = opened_copy.release_value();
        if (auto written = fill_and_close(fd, bytes); written.is_error()) {
            calls.unlink(temporary.c_str());
            return written.release_error();
        }
        sync_folder(document.path.parent_path());
        copy = std::move(temporary);
    }
    auto remove_copy = [&] {
        if (copy)
            calls.unlink(copy->c_str());
    };

    // No O_TRUNC: the file is cut to the new length only once it is known to be the document.
    auto opened = open_resolved(document, O_WRONLY);
    if (opened.is_error()) {
        remove_copy();
        return opened.release_error();
    }
    auto file = opened.release_value();
    auto room = make_room(file.get(), bytes);
    if (room.is_error()) {
        // Nothing of the document was overwritten: the copy is not needed.
        remove_copy();
        return room.release_error();
    }
    if (auto written = overwrite_open_file(file.get(), bytes, room.value()); written.is_error()) {
        if (!copy)
            return written.release_error();
        // The document may now be short; the complete new content stays beside it.
        return Error(written.error().message() + ". The complete new content is kept in " + path_text(*copy) + ".",
            written.error().os_error());
    }
    int fd = file.release();
    if (calls.close(fd) != 0)
        return Error::from_last_errno();
    remove_copy();
    return {};
}

Result<void> create_document(const ResolvedDocument& document, std::string_view bytes)
{
    auto created = create_new_file(document.path, bytes, NEW_DOCUMENT_MODE);
    if (created.is_error() && created.error().os_error() == EEXIST)
        return replaced_meanwhile(document.path);
    return created;
}

} // namespace lumivane::fs
