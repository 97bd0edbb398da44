// load_library over one folder of 10,000 entries against
// `find DIR -maxdepth 1 -name '*.pdf' -printf '%s\n'` on the same folder, in one run.
// Target: the median of load_library (with the page's JSON) at most find's.

#include "result_line.h"

#include "folders/library_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace lumivane;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 25;

// 10,000 entries: 6,000 PDFs, 500 upper-case .PDF, 3,000 text files, 400 folders and 100
// folders whose names end in ".pdf" (they cost a metadata query and are not listed).
void fill(const stdfs::path& folder)
{
    auto file = [&](const std::string& name, size_t size) {
        std::ofstream out(folder / name, std::ios::binary);
        out << std::string(size, 'x');
    };
    for (int i = 0; i < 6000; ++i)
        file("document-" + std::to_string(i) + ".pdf", static_cast<size_t>(i % 97));
    for (int i = 0; i < 500; ++i)
        file("SCAN-" + std::to_string(i) + ".PDF", 10);
    for (int i = 0; i < 3000; ++i)
        file("notes-" + std::to_string(i) + ".txt", 5);
    for (int i = 0; i < 400; ++i)
        stdfs::create_directory(folder / ("folder-" + std::to_string(i)));
    for (int i = 0; i < 100; ++i)
        stdfs::create_directory(folder / ("folder-" + std::to_string(i) + ".pdf"));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename F>
double median_ms(F&& run)
{
    run(); // warm the caches
    std::vector<double> times;
    for (int i = 0; i < ROUNDS; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

} // namespace

int main()
{
    char pattern[] = "/tmp/lumivane-bench-XXXXXX";
    stdfs::path folder = ::mkdtemp(pattern);
    fill(folder);

    AppState state(nullptr, std::make_shared<FolderStore>());
    state.folder_store->paths.set({ folder });
    size_t listed = 0;
    size_t json_bytes = 0;
    double ours = median_ms([&] {
        auto view = folders::load_library(state, [] { return Result<std::vector<folders::CloudDocument>>(Error("unused")); });
        listed = view.folders[0].files.size();
        json_bytes = folders::to_json(view).dump().size();
    });

    std::string command = "find '" + folder.string() + "' -maxdepth 1 -name '*.pdf' -printf '%s\\n'";
    size_t found = 0;
    double theirs = median_ms([&] {
        FILE* pipe = ::popen(command.c_str(), "r");
        found = 0;
        char line[64];
        while (std::fgets(line, sizeof line, pipe))
            ++found;
        ::pclose(pipe);
    });

    stdfs::remove_all(folder);
    std::printf("entries: 10000, listed by load_library: %zu (JSON %zu bytes), printed by find: %zu\n", listed, json_bytes, found);
    std::printf("load_library + JSON: %.2f ms (median of %d)\n", ours, ROUNDS);
    std::printf("find -printf:        %.2f ms (median of %d)\n", theirs, ROUNDS);
    std::printf("ratio: %.2f (target <= 1.00): %s\n", ours / theirs, ours / theirs <= 1.0 ? "PASS" : "FAIL");
    bool pass = bench::report({ "library_listing_bench", "load_library of 10,000 entries", "ms", ours, "find -printf", theirs, bench::Bound::AtMost, 1.0 });
    return pass ? 0 : 1;
}
