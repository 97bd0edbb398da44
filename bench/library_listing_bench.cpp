// load_library over one folder of 10,000 entries against
// `find DIR -maxdepth 1 -name '*.pdf' -printf '%s\n'` on the same folder, in one run.
// Target: the median of load_library (with the page's JSON) at most find's, the two run in
// turn, round after round; the quartiles of each are printed as the spread.

#include "result_line.h"

#include "folders/library_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace lumivane;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 41;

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

// The median of the runs and the spread around it: the first and third quartiles.
struct Figures {
    double median;
    double low;
    double high;
};

Figures figures_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double fraction) { return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)]; };
    return { at(0.5), at(0.25), at(0.75) };
}

double ms_of(const std::function<void()>& run)
{
    auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both runs in turn, round after round, so that a machine that is busier for a while weighs
// on both alike; each is warmed once first.
std::pair<Figures, Figures> interleaved_ms(const std::function<void()>& ours, const std::function<void()>& theirs)
{
    ours();
    theirs();
    std::vector<double> our_times, their_times;
    for (int i = 0; i < ROUNDS; ++i) {
        our_times.push_back(ms_of(ours));
        their_times.push_back(ms_of(theirs));
    }
    return { figures_of(our_times), figures_of(their_times) };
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
    auto list = [&] {
        auto view = folders::load_library(state, [] { return Result<std::vector<folders::CloudDocument>>(Error("unused")); });
        listed = view.folders[0].files.size();
        json_bytes = folders::to_json(view).dump().size();
    };
    std::string command = "find '" + folder.string() + "' -maxdepth 1 -name '*.pdf' -printf '%s\\n'";
    size_t found = 0;
    auto find = [&] {
        FILE* pipe = ::popen(command.c_str(), "r");
        found = 0;
        char line[64];
        while (std::fgets(line, sizeof line, pipe))
            ++found;
        ::pclose(pipe);
    };
    auto [ours, theirs] = interleaved_ms(list, find);

    stdfs::remove_all(folder);
    std::printf("entries: 10000, listed by load_library: %zu (JSON %zu bytes), printed by find: %zu\n", listed, json_bytes, found);
    std::printf("load_library + JSON: %.2f ms (median of %d runs; quartiles %.2f-%.2f ms)\n", ours.median, ROUNDS, ours.low, ours.high);
    std::printf("find -printf:        %.2f ms (median of %d runs; quartiles %.2f-%.2f ms)\n", theirs.median, ROUNDS, theirs.low, theirs.high);
    double ratio = ours.median / theirs.median;
    std::printf("ratio of the medians: %.2f (target <= 1.00): %s\n", ratio, ratio <= 1.0 ? "PASS" : "FAIL");
    bool pass = bench::report({ "library_listing_bench", "load_library of 10,000 entries", "ms", ours.median, "find -printf", theirs.median, bench::Bound::AtMost, 1.0 });
    return pass ? 0 : 1;
}
