// Names that come from outside and become paths, decided without writing anything: the
// download name the editor proposes, the arguments of a launch that may name a PDF, and a
// local path's upload name. The input's lines are a command line (the first is the program
// path); an argument that starts with "~/" names an entry of a scratch folder holding
// a.pdf, Report.PDF, a folder scans.pdf, a link link.pdf, a dangling link gone.pdf and
// notes.txt. The first line is also the proposed download name and the local path. Writing
// the download under its name is file_names' job.
//
// Checked: a sanitised download name is the proposed one with its NUL, "/", "\" and ":"
// bytes taken out and every other byte kept in order, or "download" when what is left is
// white space (fuzz::check_sanitised_download_name); it is never empty, nor is any
// numbered form of it a dot marker or holding a separator; the PDF argument is the first
// after the program path that ends in ".pdf" in any letter case and exists; an upload name
// is one plain path component.

#include "auth/upload.h"
#include "core/utf8.h"
#include "folders/downloads.h"
#include "folders/pdf_argument.h"
#include "support/download_name_rule.h"
#include "support/fuzz_support.h"

#include <cctype>
#include <sys/stat.h>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

const std::filesystem::path& entries_folder()
{
    static const std::filesystem::path folder = [] {
        auto path = fuzz::scratch_folder() / "entries";
        std::filesystem::create_directories(path / "scans.pdf");
        fuzz::write_bytes(path / "a.pdf", "%PDF-1.7");
        fuzz::write_bytes(path / "Report.PDF", "%PDF-1.7");
        fuzz::write_bytes(path / "notes.txt", "");
        std::filesystem::create_symlink("a.pdf", path / "link.pdf");
        std::filesystem::create_symlink("missing.pdf", path / "gone.pdf");
        return path;
    }();
    return folder;
}

bool is_dot_marker(std::string_view name)
{
    return name == "." || name == "..";
}

bool ends_in_pdf_any_case(std::string_view text)
{
    if (text.size() < 4)
        return false;
    std::string tail(text.substr(text.size() - 4));
    for (auto& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".pdf";
}

bool exists(const std::string& argument)
{
    struct stat info {};
    return argument.find('\0') == std::string::npos && ::stat(argument.c_str(), &info) == 0;
}

void check_download_name(std::string_view proposed)
{
    auto name = folders::sanitize_download_name(proposed);
    fuzz::check_sanitised_download_name(proposed, name);
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find_first_of(std::string_view("\0/\\:", 4)) == std::string::npos);
    for (int number : { 1, 2, folders::MAX_DOWNLOAD_NUMBER }) {
        auto numbered = folders::numbered_download_name(name, number);
        FUZZ_CHECK(!is_dot_marker(numbered) && numbered.find('/') == std::string::npos);
        FUZZ_CHECK(numbered.find(" (" + std::to_string(number) + ")") != std::string::npos);
    }
}

void check_pdf_argument(const std::vector<std::string>& arguments)
{
    std::optional<std::filesystem::path> expected;
    for (size_t i = 1; i < arguments.size() && !expected; ++i) {
        if (ends_in_pdf_any_case(arguments[i]) && exists(arguments[i]))
            expected = arguments[i];
    }
    FUZZ_CHECK(folders::find_pdf_arg(arguments) == expected);
}

void check_upload_name(std::string_view local_path)
{
    auto name = auth::upload_file_name(std::filesystem::path(std::string(local_path)));
    FUZZ_CHECK(!name.empty() && !is_dot_marker(name));
    FUZZ_CHECK(name.find('/') == std::string::npos && utf8::is_valid(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto lines = fuzz::split(as_text(data, size), '\n');
    check_download_name(lines.front());
    check_upload_name(lines.front());

    std::vector<std::string> arguments;
    for (auto line : lines) {
        if (line.starts_with("~/"))
            arguments.push_back((entries_folder() / std::string(line.substr(2))).string());
        else
            arguments.emplace_back(line);
    }
    check_pdf_argument(arguments);
    return 0;
}
