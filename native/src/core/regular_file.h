#pragma once

// Opening a file the application reads whole. A name can lead to a pipe, a device or a
// socket as easily as to a file: an open that waits for a pipe's writer would hold the
// caller for good, and a device such as /dev/zero never ends. So the open never blocks, and
// only a regular file is read.

#include "core/file_descriptor.h"
#include "core/result.h"

#include <filesystem>

namespace lumivane {

// "{path} is not a regular file".
Error not_a_regular_file(const std::filesystem::path& file);

// Opens `file` for reading without waiting (O_NONBLOCK, which a regular file ignores, and
// O_NOCTTY), then checks that what it opened is a regular file; anything else is closed and
// refused with not_a_regular_file. `extra_flags` adds to the open (O_NOFOLLOW). A failing
// open answers the system's text.
Result<FileDescriptor> open_regular_file(const std::filesystem::path& file, int extra_flags = 0);

} // namespace lumivane
