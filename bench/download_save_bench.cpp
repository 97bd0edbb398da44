// save_downloaded_file of a 50 MB download as the page sends it: a JSON object whose
// "bytes" is an array of one decimal number per byte. Measured from the dispatcher's call
// to the written file: argument decoding, the folder, the exclusive write.
// Targets: at most 2 s, and at most 3 x the file size of extra memory on the native side
// (the JSON text itself is the page's message and is counted before the call).

#include "process_memory.h"
#include "result_line.h"

#include "commands/documents.h"
#include "commands/invoke_handler.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

using namespace lumivane;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Decimal megabytes: 50,000,000 bytes. The written file must hold exactly this many, and the
// memory ratio divides by it.
constexpr size_t SIZE = 50u * 1000u * 1000u;
// Each run rebuilds the message. The reported time is the fastest run, and the reported memory is
// the largest extra seen in any run.
constexpr int RUNS = 3;

// The one thing save_downloaded_file asks of the window system is the Downloads folder.
class DownloadsOnlyShell final : public Shell {
public:
    explicit DownloadsOnlyShell(stdfs::path downloads)
        : m_downloads(std::move(downloads))
    {
    }

    std::shared_ptr<MainWindow> main_window() override { return nullptr; }
    Result<void> build_main_window(MainWindowSettings) override { return {}; }
    Result<void> set_application_menu(const MenuBar&, std::function<void(std::string_view)>) override { return {}; }
    // Work posted to the UI thread runs at once on the caller's thread, so nothing waits on an
    // event loop.
    void run_on_ui_thread(std::function<void()> work) override { work(); }
    void show_file_dialog(FileDialogRequest, OneShotSender<std::optional<stdfs::path>>) override { }
    void open_with_default_handler(const std::string&, OpenerAnswer answer) override { answer({}); }
    void open_path(const stdfs::path&, OpenerAnswer answer) override { answer({}); }
    std::vector<std::string> content_types_among(const stdfs::path&, const std::vector<std::string>&) override { return {}; }
    Result<void> reveal_in_file_manager(const stdfs::path&) override { return {}; }
    std::optional<stdfs::path> app_data_dir() override { return std::nullopt; }
    // This member and the constructor's path are all the command gets from the shell. The other
    // members answer empty, null or nothing.
    std::optional<stdfs::path> downloads_dir() override { return m_downloads; }
    std::optional<stdfs::path> home_dir() override { return std::nullopt; }

private:
    stdfs::path m_downloads;
};

// Builds the page's message for size bytes. Seed 7 gives every run the same byte values.
std::string page_message(size_t size)
{
    std::mt19937 random(7);
    std::string json = R"({"filename":"Exported report.pdf","bytes":[)";
    // Each element takes at most four characters, up to three digits and a comma (e.g. "255,"),
    // and "]}" adds two, so the text never has to grow.
    json.reserve(json.size() + size * 4 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            json += ',';
        json += std::to_string(random() % 256);
    }
    json += "]}";
    return json;
}

// Shared between the responder and main, guarded by the mutex. The done flag lets the wait return
// even when the answer came before the wait began.
struct Answer {
    std::mutex mutex;
    std::condition_variable settled;
    bool done { false };
    std::string failure;
    std::string path;
};

} // namespace

int main()
{
    auto home = stdfs::temp_directory_path() / ("lumivane-download-bench-" + std::to_string(::getpid()));
    DownloadsOnlyShell shell(home / "Downloads");
    TaskRuntime runtime;
    AppHandle app { std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>()), &shell, &runtime };
    auto commands = commands::CommandIndex::create(commands::document_commands()).release_value();

    double best = 1e9;
    long peak_extra_kib = 0;
    for (int run = 0; run < RUNS; ++run) {
        // The message is built before the resident size is read, so its text counts as memory
        // already there, not as extra.
        std::string message = page_message(SIZE);
        long before = bench::resident_kib("VmRSS:");
        // Clearing the peak here makes VmHWM, read after the call, cover only the call.
        bench::reset_peak();
        auto answer = std::make_shared<Answer>();
        auto start = Clock::now();
        // The message is moved in, so the dispatcher holds the only copy of the JSON text.
        commands::invoke_handler(app, commands, { "save_downloaded_file", std::move(message) },
            commands::Responder([answer](commands::Answer result) {
                std::lock_guard guard(answer->mutex);
                answer->done = true;
                if (result.is_error())
                    answer->failure = result.error().message();
                else
                    answer->path = result.value().get<std::string>();
                answer->settled.notify_all();
            }));
        {
            std::unique_lock lock(answer->mutex);
            answer->settled.wait(lock, [&] { return answer->done; });
        }
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        // The peak is read as soon as the answer arrives, before the size check and the removal.
        long peak = bench::resident_kib("VmHWM:");
        if (!answer->failure.empty()) {
            std::fprintf(stderr, "save_downloaded_file failed: %s\n", answer->failure.c_str());
            return 2;
        }
        std::error_code error;
        // On error, file_size yields the largest uintmax_t, which never equals SIZE, so a missing
        // file also fails here.
        if (stdfs::file_size(answer->path, error) != SIZE) {
            std::fprintf(stderr, "the written file does not hold %zu bytes\n", SIZE);
            return 2;
        }
        stdfs::remove(answer->path);
        best = std::min(best, took);
        peak_extra_kib = std::max(peak_extra_kib, peak - before);
    }
    stdfs::remove_all(home);

    // Extra KiB turned into a multiple of the download. For example, 100,000 KiB gives 102,400,000
    // / 50,000,000 = 2.05.
    double memory = static_cast<double>(peak_extra_kib) * 1024.0 / static_cast<double>(SIZE);
    std::printf("download: %zu MB as a JSON array of numbers, runs: %d\n", SIZE / 1000000, RUNS);
    std::printf("save_downloaded_file, call to written file: %.3f s (target <= 2 s)\n", best);
    std::printf("peak extra memory: %.1f MB = %.2f x download size (target <= 3)\n", static_cast<double>(peak_extra_kib) / 1024.0, memory);
    std::printf("%s\n", best <= 2.0 && memory <= 3.0 ? "PASS" : "FAIL");
    // The anchor is 2.0 s and the bound is a ratio of 1.0, so this passes exactly when best is at
    // most 2 s.
    bool pass = bench::report({ "download_save_bench", "save_downloaded_file of 50 MB", "s", best, "fixed target", 2.0, bench::Bound::AtMost, 1.0 });
    // Both figures are in decimal MB, so the ratio matches the memory multiple printed above.
    pass &= bench::report({ "download_save_bench", "peak extra memory", "MB", static_cast<double>(peak_extra_kib) * 1024.0 / 1e6,
        "download size", static_cast<double>(SIZE) / 1e6, bench::Bound::AtMost, 3.0 });
    // The exit status comes from the two reports: 0 when both pass, 1 otherwise. Status 2 is kept
    // for a failed save.
    return pass ? 0 : 1;
}
