/*
 * Shared helpers for the fuzz targets. A failed property prints its condition and place, then
 * aborts. Text splits into pieces that point into the caller's text. A scratch folder under TMPDIR
 * (or /tmp) is made once per process for the targets that write whole files.
 */
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace lumivane::fuzz {

namespace {

class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, and mkdtemp fills in the six X characters
        // in place while creating the folder.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

void violated(const char* condition, const char* file, int line, std::string_view detail)
{
    std::fprintf(stderr, "property violated at %s:%d: %s", file, line, condition);
    if (!detail.empty())
        std::fprintf(stderr, " (%.*s)", static_cast<int>(detail.size()), detail.data());
    std::fputc('\n', stderr);
    std::abort();
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    pieces.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    for (;;) {
        // For example, "a,,b" split on ',' gives "a", "", "b", and a trailing separator adds a
        // last empty piece.
        size_t end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return pieces;
        text.remove_prefix(end + 1);
    }
}

const std::filesystem::path& scratch_folder()
{
    // The folder is made on the first call only, and its destructor runs with the other statics at
    // a normal exit, not after abort.
    static const ScratchFolder folder;
    return folder.path();
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the write catches both a file that failed to open and a short
    // write.
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        std::abort();
    }
}

} // namespace lumivane::fuzz
