#pragma once

// Writing the user's documents. A document is written to the file its path resolves to,
// links followed, and to that file only: what stands at the name when the bytes go out must
// still be the file that was resolved, or nothing is written. A replaced document keeps
// what the user sees of it (owner, group, mode, extended attributes, ACLs, security labels,
// its other hard links); a new one gets the user's umask.

#include "core/extended_attributes.h"
#include "core/fs.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lumivane::fs {

// A new document is created as every program creates one: 0666 less the user's umask.
inline constexpr mode_t NEW_DOCUMENT_MODE = 0666;

// Which file a path named when it was resolved.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    nlink_t links;
};

struct ResolvedDocument {
    // Every link followed, in the parent folders and at the end; the last name may not exist.
    std::filesystem::path path;
    // The file found there, or nothing when the path names no file yet.
    std::optional<FileIdentity> existing;
};

// Follows the links of `given` (also a dangling one, whose missing target is then the file
// to create). The folder that holds the result must exist.
Result<ResolvedDocument> resolve_document(const std::filesystem::path& given);

// The refusal when the file at a resolved path is no longer the one resolved.
Error replaced_meanwhile(const std::filesystem::path& path);

// Replaces the content of the resolved, existing, single-linked document through a new file
// put in its place, which takes the old one's owner and group where this user may give them,
// its mode and its extended attributes. The new file and the name are exchanged in one step,
// and what comes out must be the resolved document: a file another program put at the name
// meanwhile is put back, whole, and the save refused (replaced_meanwhile). Answers what
// could not be carried over ("the owner" and "the group" among them); on failure,
// `failed_step` tells which step it was (a folder that refuses new files fails at
// CreateTemporary or Rename; a name the folder cannot replace, such as a mount point, fails
// at Rename with EBUSY or EXDEV).
Result<std::vector<AttributeNotCarried>> replace_document(const ResolvedDocument& document, std::string_view bytes,
    ReplaceStep& failed_step);

// How a rewrite in place protects the document meanwhile.
enum class KeepCopy { No, Yes };

// Writes the bytes into the resolved, existing document itself, so that every hard link sees
// them and nothing about the file changes but its content. The blocks of the new length are
// reserved before a byte is overwritten, so that a full disk fails with the document as it
// was (where the file system keeps no reservations, the part past the old end is written
// first instead). With KeepCopy::Yes the complete
// new content is first written and flushed to a hidden file beside it, which stays there
// should the rewrite fail or the process die half-way (a failure names it), and is removed
// once the rewrite is on disk. Without the copy (KeepCopy::No, or a folder that refuses new
// files) a failure part-way leaves the file short.
Result<void> rewrite_document(const ResolvedDocument& document, std::string_view bytes, KeepCopy keep_copy);

// Creates the resolved, missing document with NEW_DOCUMENT_MODE less the umask, whole or not
// at all; a file that appeared at its name meanwhile is refused, not replaced.
Result<void> create_document(const ResolvedDocument& document, std::string_view bytes);

} // namespace lumivane::fs
