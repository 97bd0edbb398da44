#pragma once

// What the fuzz targets share: a property check that stops the run at the offending input,
// the lines of an input, and a private scratch folder for targets that read real files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::fuzz {

// Prints what was violated and aborts, so libFuzzer records the input as a crash.
[[noreturn]] void violated(const char* condition, const char* file, int line, std::string_view detail);

#define FUZZ_CHECK(condition) FUZZ_CHECK_DETAIL(condition, "")
#define FUZZ_CHECK_DETAIL(condition, detail)                                 \
    do {                                                                     \
        if (!(condition))                                                    \
            ::lumivane::fuzz::violated(#condition, __FILE__, __LINE__, detail); \
    } while (false)

inline std::string_view as_text(const unsigned char* data, size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// The pieces between separators; an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

// A folder of this process under the temporary folder, made on first use and removed with
// its content when the process ends.
const std::filesystem::path& scratch_folder();

// Replaces the file's content with the bytes.
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

} // namespace lumivane::fuzz
