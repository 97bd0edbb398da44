#pragma once

// The PDF files directly inside one library folder, as the home page lists them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::folders {

struct LibraryFile {
    std::string path; // the folder path as stored, "/" unless it ends in one, the name
    std::string name;
    std::uint64_t size { 0 };
    // exact_path_text of the path, only where "path" lost bytes that are not UTF-8.
    std::optional<std::string> exact_path {};
};

struct LibraryFolder {
    std::string path; // as stored
    std::string name; // the last component, or the whole path when it has none ("/", "a/..")
    std::vector<LibraryFile> files;
    bool missing { false }; // the folder could not be read
    std::optional<std::string> exact_path {}; // as in LibraryFile
};

// A name whose extension (after its last ".", that "." not the first character) is "pdf"
// in any ASCII letter case: "report.pdf", "REPORT.PDF", "a..Pdf"; not "a.pdf.tmp", ".pdf".
bool has_pdf_extension(std::string_view name);

// Lists one folder level: every entry with the ".pdf" extension that is a regular file
// once links are followed, sorted. A folder that cannot be opened for listing is logged
// and answered as missing.
LibraryFolder list_folder_pdfs(const std::filesystem::path& folder);

// Stable, by the full Unicode lower case of the name compared as UTF-8 bytes: "A.pdf" and
// "a.pdf" keep their listing order, "a b.pdf" sorts before "a.pdf".
void sort_library_files(std::vector<LibraryFile>& files);

} // namespace lumivane::folders
