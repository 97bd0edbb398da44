#pragma once

// Reading a whole file into one buffer, sized from the file up front so that the bytes
// land once and are never copied on the way.

#include "core/result.h"

#include <filesystem>
#include <string>

namespace lumivane {

// Which step of read_whole_file failed.
enum class ReadStep { Open, Read };

// Errors are the system's text (" (os error N)"). Only a regular file is read; a name that
// leads to anything else fails at ReadStep::Read with "{path} is not a regular file".
Result<std::string> read_whole_file(const std::filesystem::path& file, ReadStep* failed_step = nullptr);

} // namespace lumivane
