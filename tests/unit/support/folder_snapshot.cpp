/*
 * Walks a folder tree and maps each regular file's path, relative to the folder, to its full
 * contents.
 */
#include "support/folder_snapshot.h"

#include "support/temp_folder.h"

namespace lumivane::test_support {

FolderSnapshot snapshot_of(const std::filesystem::path& folder)
{
    FolderSnapshot files;
    std::error_code unreadable;
    std::filesystem::recursive_directory_iterator it(folder, unreadable), end;
    // An error from the constructor or from any increment ends the walk, keeping whatever was
    // gathered so far.
    for (; !unreadable && it != end; it.increment(unreadable))
        if (it->is_regular_file())
            files[it->path().lexically_relative(folder).string()] = read_file(it->path());
    return files;
}

} // namespace lumivane::test_support
