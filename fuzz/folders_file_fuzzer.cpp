// "folders.json" as the library restores it from disk at start-up, then saves it again.
//
// Checked: the restored list is the file's strings when the file is UTF-8 and the plain
// JSON reader reads it as an array of strings (fuzz::plain_string_array), and empty
// otherwise; the saved file is the writer's text for that list
// and reads back as the same list.

#include "folders/folders_file.h"
#include "core/utf8.h"
#include "runtime/logging.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

const std::filesystem::path& data_folder()
{
    static const std::filesystem::path folder = [] {
        // Warnings and restore lines are formatted as in the program, then dropped.
        log::install_with_sink(log::Filter({ log::Directive { "", log::Level::Info } }, std::nullopt),
            std::make_shared<spdlog::sinks::null_sink_mt>());
        auto path = fuzz::scratch_folder() / "com.lumivane.desktop";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string file_content(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto text = as_text(data, size);
    auto file = data_folder() / folders::FOLDERS_FILE_NAME;
    fuzz::write_bytes(file, text);

    FolderStore store;
    folders::restore_folders(store, data_folder());
    FUZZ_CHECK(store.folders_file.copy() == file);
    auto restored = store.paths.copy();

    auto expected = fuzz::plain_string_array(text);
    if (!utf8::is_valid(text) || !expected) {
        FUZZ_CHECK(restored.empty());
    } else {
        FUZZ_CHECK(std::equal(restored.begin(), restored.end(), expected->begin(), expected->end(),
            [](const auto& path, const auto& string) { return path.native() == string; }));
    }

    folders::save_folders(store);
    auto saved = file_content(file);
    FUZZ_CHECK(saved == folders::folders_json_text(restored));
    auto again = folders::parse_folders_json(saved);
    FUZZ_CHECK_DETAIL(!again.is_error(), saved);
    FUZZ_CHECK(again.value() == restored);
    return 0;
}
