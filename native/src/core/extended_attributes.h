#pragma once

// Extended attributes of an open file: the user's own (user.*), the POSIX ACLs the kernel
// keeps as system.posix_acl_*, and the security labels (security.*). A file written anew in
// place of another takes them over, so that it stays what the user made of it.

#include "core/result.h"

#include <string>
#include <vector>

namespace lumivane::fs {

// One attribute that could not be given to the new file, with the system's reason.
struct AttributeNotCarried {
    std::string name;
    Error reason;
};

// Gives `to` every extended attribute of `from` with the same value, and removes from `to`
// those that `from` lacks (a new file may have inherited an ACL from its folder). What this
// user may not set, or the file system cannot hold, is answered, never dropped silently;
// an inherited attribute that cannot be removed is left as it is. A file system without
// extended attributes on either side answers nothing.
std::vector<AttributeNotCarried> copy_extended_attributes(int from, int to);

} // namespace lumivane::fs
