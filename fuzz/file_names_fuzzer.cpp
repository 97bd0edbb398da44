// The download name the editor proposes (the input's first line), sanitised and written as
// a new file in an empty Downloads folder, through the real file system. Deciding names
// without writing is download_names' job.
//
// Checked: the name is the proposed one sanitised by the rule (see
// fuzz::check_sanitised_download_name); the file written under it lands directly inside
// the Downloads folder, as the only new entry, with the bytes given; a write fails only
// for a name longer than the file system allows, then says so and leaves nothing behind.

#include "core/path_names.h"
#include "core/system_error.h"
#include "folders/downloads.h"
#include "support/download_name_rule.h"
#include "support/fuzz_support.h"

#include <cerrno>
#include <climits>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

const std::filesystem::path& downloads_folder()
{
    static const std::filesystem::path folder = [] {
        auto path = fuzz::scratch_folder() / "parent" / "Downloads";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

size_t entries_in(const std::filesystem::path& folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

bool is_dot_marker(std::string_view name)
{
    return name == "." || name == "..";
}

// The name the write tries first in an empty folder: the plain name, unless it is a dot
// marker, which always exists.
std::string first_free_name(const std::string& name)
{
    return folders::numbered_download_name(name, is_dot_marker(name) ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto proposed = fuzz::split(as_text(data, size), '\n').front();
    auto name = folders::sanitize_download_name(proposed);
    fuzz::check_sanitised_download_name(proposed, name);
    const auto& folder = downloads_folder();
    auto written = folders::write_new_download(folder, name, "bytes");

    auto tried = first_free_name(name);
    bool too_long = tried.size() > NAME_MAX;
    if (written.is_error()) {
        FUZZ_CHECK_DETAIL(too_long, written.error().message());
        auto expected = "Could not write " + path_text(folder / tried) + ": " + system_error_text(ENAMETOOLONG);
        FUZZ_CHECK_DETAIL(written.error().message() == expected, written.error().message());
        FUZZ_CHECK(entries_in(folder) == 0);
        FUZZ_CHECK(entries_in(folder.parent_path()) == 1);
        return 0;
    }
    FUZZ_CHECK_DETAIL(!too_long, tried);
    const auto& path = written.value();
    FUZZ_CHECK(path.parent_path() == folder);
    FUZZ_CHECK(path.filename().native() == tried);
    FUZZ_CHECK(entries_in(folder) == 1 && entries_in(folder.parent_path()) == 1);
    FUZZ_CHECK(std::filesystem::file_size(path) == 5);
    std::filesystem::remove(path);
    return 0;
}
