// Every file the program writes, made to fail at each step of the write: afterwards the
// files that were there are byte-for-byte as they were, nothing half-written is left
// beside them, the command (or its log) tells the failure, and once the fault is gone the
// same command writes what it could not write before.

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "commands/auth.h"
#include "core/system_error.h"
#include "folders/folders_file.h"
#include "support/answer_probe.h"
#include "support/failing_writes.h"
#include "support/folder_snapshot.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/service_app.h"
#include "support/session_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;
using Strings = std::vector<std::string>;

namespace {

// What a writer's command showed of the attempt: its answer and the warnings it logged.
struct Report {
    std::string answer; // "rejected: " and the text, or the resolved JSON
    Strings warnings;

    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& report)
{
    out << report.answer << " |";
    for (const auto& warning : report.warnings)
        out << " " << warning;
    return out;
}

std::string answer_text(const AnswerProbe& probe)
{
    return probe.rejected() ? "rejected: " + probe.error() : probe.value().dump();
}

// One of the program's writers, driven through its command.
class Writer {
public:
    virtual ~Writer() = default;
    // The folder the write lands in; it exists and is empty until prepare().
    virtual path folder() = 0;
    // Puts the files there that a failed write must leave alone.
    virtual void prepare() = 0;
    // Runs the command once.
    virtual Report attempt() = 0;
    // What attempt() shows when the write fails with the system's text `failure`.
    virtual Report failed(const std::string& failure) = 0;
    virtual Report succeeded() = 0;
    // The folder holds what the successful attempt wrote.
    virtual void expect_written() = 0;
    // A download only ever creates a file: nothing is renamed.
    virtual bool renames() const { return true; }
};

constexpr const char* SESSION_COOKIE = "lumivane_session=second; Path=/; Max-Age=3600";

// "cookies.json", saved by a password sign-in, which goes on as if the save had worked.
class CookieJarWriter : public Writer {
public:
    path folder() override { return m_app.data_folder(); }
    void prepare() override
    {
        m_app.give_cookie("lumivane_session=first; Path=/; Max-Age=3600");
        auth::save_cookie_jar(m_app.session()); // with the key file beside it
        script_the_sign_in();
    }
    Report attempt() override
    {
        LogCapture log("warn"); // warnings and worse only
        const auto& table = commands::auth_commands();
        auto login = std::find_if(table.begin(), table.end(), [](const auto& c) { return c.name == "login"; });
        commands::Args args;
        args.set_string("email", "a@b.example");
        args.set_string("password", "secret");
        AnswerProbe probe;
        login->body(m_app.app(), args, probe.responder());
        EXPECT_TRUE(probe.wait());
        return { answer_text(probe), log.messages() };
    }
    Report failed(const std::string& failure) override
    {
        return { succeeded().answer, { "[auth] could not save cookie jar: " + failure } };
    }
    Report succeeded() override { return { nlohmann::json::parse(R"({"ok":true,"message":null,"isSubscribed":false})").dump(), {} }; }
    void expect_written() override { EXPECT_EQ(m_app.saved_cookies(), Strings { "lumivane_session=second" }); }

protected:
    void script_the_sign_in()
    {
        m_app.give_cookie("XSRF-TOKEN=tok; Path=/");
        m_app.server().reply("/login", ScriptedReply::json(200, "{}").header("Set-Cookie", SESSION_COOKIE));
    }

    SessionApp m_app;
};

// The first save of a run that has no key yet: the key file must not be left half-written,
// or no later save could ever use it.
class FirstCookieJarWriter : public CookieJarWriter {
public:
    void prepare() override { script_the_sign_in(); }
    Report failed(const std::string& failure) override
    {
        return { succeeded().answer,
            { "[auth] could not save cookie jar: could not create the key file " + (folder() / auth::KEY_FILE_NAME).string() + ": " + failure } };
    }
};

// The create step of "cookies.json" has its own message.
class CookieJarCreateWriter : public CookieJarWriter {
public:
    Report failed(const std::string& failure) override
    {
        return { succeeded().answer, { "[auth] could not open cookie jar " + m_app.cookie_file().string() + ": " + failure } };
    }
};

// "folders.json", rewritten by remove_local_folder, whose answer stays null.
class FoldersFileWriter : public Writer {
public:
    path folder() override { return m_app.data().path(); }
    void prepare() override
    {
        m_app.state().folder_store->paths.set({ "/srv/kept", "/srv/dropped" });
        folders::save_folders(*m_app.state().folder_store);
    }
    Report attempt() override
    {
        LogCapture log("warn");
        auto probe = m_app.call("remove_local_folder", { { "path", "/srv/dropped" } });
        // The change stays in memory for the run, whatever the disk did.
        EXPECT_EQ(m_app.state().folder_store->paths.copy(), std::vector<path> { "/srv/kept" });
        return { answer_text(probe), log.messages() };
    }
    Report failed(const std::string& failure) override
    {
        return { "null", { "[folders] could not write " + (m_app.data() / "folders.json").string() + ": " + failure } };
    }
    Report succeeded() override { return { "null", {} }; }
    void expect_written() override { EXPECT_EQ(read_file(m_app.data() / "folders.json"), "[\n  \"/srv/kept\"\n]"); }

    ServiceApp m_app;
};

const std::string EDITED = "%PDF-1.7 the edited copy from the service";

// A service document written over its bound file (save in place) or to the chosen path
// (save as), both fetched from the service first.
class DocumentWriter : public Writer {
public:
    explicit DocumentWriter(bool save_as)
        : m_save_as(save_as)
    {
        m_app.give_token("tok");
        m_app.sign_in();
        m_app.server().reply("/api/document/u-1/download", ScriptedReply::text(200, EDITED));
        std::filesystem::create_directories(folder());
    }
    path folder() override { return m_app.files() / "Docs"; }
    void prepare() override
    {
        remember_upload(m_app.state(), "u-1", m_app.pdf("Docs/report.pdf", "%PDF the user's own"));
        if (m_save_as)
            m_app.pdf("Docs/copy.pdf", "%PDF an earlier copy");
    }
    Report attempt() override
    {
        LogCapture log("warn");
        if (m_save_as)
            m_app.shell().script_dialog_answer(target());
        auto probe = m_app.call(m_save_as ? "save_as_for_uuid" : "mirror_save_to_disk", { { "uuid", "u-1" } });
        return { answer_text(probe), log.messages() };
    }
    Report failed(const std::string& failure) override
    {
        // The page shows the rejection; a failed write shows no saved toast and may not be opened.
        EXPECT_TRUE(m_app.shell().window()->scripts().empty());
        EXPECT_TRUE(m_app.state().written_files.admit(target()).is_error());
        return { "rejected: " + failure, {} };
    }
    Report succeeded() override { return { "null", {} }; }
    void expect_written() override
    {
        EXPECT_EQ(read_file(target()), EDITED);
        EXPECT_EQ(m_app.shell().window()->scripts().size(), 1u); // the saved toast
        EXPECT_EQ(read_file(folder() / "report.pdf"), m_save_as ? "%PDF the user's own" : EDITED);
    }

private:
    path target() { return folder() / (m_save_as ? "copy.pdf" : "report.pdf"); }

    bool m_save_as;
    ServiceApp m_app;
};

// A file the editor downloads, created under a free name in the Downloads folder.
class DownloadWriter : public Writer {
public:
    DownloadWriter()
    {
        std::filesystem::create_directories(folder());
        m_app.shell().set_downloads_dir(folder());
    }
    path folder() override { return m_app.files() / "Downloads"; }
    void prepare() override { m_app.pdf("Downloads/report.pdf", "%PDF downloaded yesterday"); }
    Report attempt() override
    {
        LogCapture log("warn");
        auto probe = m_app.call("save_downloaded_file", { { "filename", "report.pdf" }, { "bytes", { 37, 80, 68, 70 } } });
        return { answer_text(probe), log.messages() };
    }
    Report failed(const std::string& failure) override
    {
        return { "rejected: Could not write " + (folder() / "report (1).pdf").string() + ": " + failure, {} };
    }
    Report succeeded() override { return { nlohmann::json((folder() / "report (1).pdf").string()).dump(), {} }; }
    void expect_written() override { EXPECT_EQ(read_file(folder() / "report (1).pdf"), "%PDF"); }
    bool renames() const override { return false; }

private:
    ServiceApp m_app;
};

struct WriterCase {
    const char* name;
    std::function<std::unique_ptr<Writer>()> make;
};

std::vector<WriterCase> writers(bool create_step)
{
    return {
        { "folders.json", [] { return std::make_unique<FoldersFileWriter>(); } },
        { "save in place", [] { return std::make_unique<DocumentWriter>(false); } },
        { "save as", [] { return std::make_unique<DocumentWriter>(true); } },
        { "download", [] { return std::make_unique<DownloadWriter>(); } },
        // Last: the document commands' fixture must be the first to set the editor origin.
        { "cookies.json",
            [create_step]() -> std::unique_ptr<Writer> {
                if (create_step)
                    return std::make_unique<CookieJarCreateWriter>();
                return std::make_unique<CookieJarWriter>();
            } },
    };
}

// Runs the writer with the fault armed, checks what must hold after the failure, lifts the
// fault and checks that the next attempt writes.
void expect_failure_then_recovery(Writer& writer, const std::function<void()>& arm, const std::function<void()>& lift,
    const std::string& failure)
{
    writer.prepare();
    arm();
    auto before = snapshot_of(writer.folder());
    auto report = writer.attempt();
    EXPECT_EQ(report, writer.failed(failure));
    EXPECT_EQ(snapshot_of(writer.folder()), before);
    lift();
    EXPECT_EQ(writer.attempt(), writer.succeeded());
    writer.expect_written();
}

} // namespace

TEST(FaultInjectionWrites, each_step_of_a_write_that_fails_loses_nothing_and_is_reported)
{
    struct Fault {
        FaultPoint point;
        int failure;
    };
    const Fault faults[] = {
        { FaultPoint::Create, EDQUOT },
        { FaultPoint::Flush, EIO },
        { FaultPoint::Close, EDQUOT },
        { FaultPoint::Rename, EIO },
    };
    for (const auto& fault : faults) {
        for (const auto& writer_case : writers(fault.point == FaultPoint::Create)) {
            SCOPED_TRACE(std::string(writer_case.name) + ", " + fault_point_name(fault.point));
            auto writer = writer_case.make();
            if (fault.point == FaultPoint::Rename && !writer->renames())
                continue;
            std::optional<FailingCall> failing;
            expect_failure_then_recovery(
                *writer, [&] { failing.emplace(fault.point, fault.failure); }, [&] { failing.reset(); },
                system_error_text(fault.failure));
        }
    }
}

TEST(FaultInjectionWrites, a_full_disk_loses_nothing_and_is_reported)
{
    auto cases = writers(false);
    cases.push_back({ "cookies.json, the first save", [] { return std::make_unique<FirstCookieJarWriter>(); } });
    bool mounted_any = false;
    for (const auto& writer_case : cases) {
        SCOPED_TRACE(writer_case.name);
        auto writer = writer_case.make();
        // A real small disk where this system lets the test mount one; the injected full disk
        // otherwise. Declared after the writer: unmounted before its folders go.
        auto disk = FullDisk::mount_over(writer->folder());
        std::optional<FailingWrites> injected;
        mounted_any = mounted_any || disk;
        auto arm = [&] {
            if (disk)
                ASSERT_TRUE(disk->fill());
            else
                injected.emplace(2, ENOSPC); // part of even the smallest file gets written
        };
        auto lift = [&] {
            if (disk)
                disk->make_room();
            injected.reset();
        };
        expect_failure_then_recovery(*writer, arm, lift, "No space left on device (os error 28)");
    }
    if (!mounted_any)
        std::cout << "[ note ] no tmpfs could be mounted here: the full disk was injected\n";
}
