/*
 * Tests reading and writing the saved cookie jar: turning a session's cookies into JSON text,
 * sealing that text with a per-user key kept beside it, and loading it back into a fresh
 * HttpSession as a later run would. The fixture gives each test a temporary data folder, a
 * KeyFileStore on cookies.key in it, a session whose cookie store reads the fixture's adjustable
 * clock, and a log capture. Each test then checks files and modes on disk, the cookies sent back,
 * and the exact log lines. A test calls load before save_cookie_jar writes anything, because load
 * records the file on the session; the last tests swap system calls so that saves fail.
 */
#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/key_file_store.h"
#include "core/fs.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::LogCapture;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

namespace {

Url url(std::string_view text)
{
    // release_value is used without a check, so each URL written in these tests must parse.
    return Url::parse(text).release_value();
}

// Builds a UTC midnight on the given day plus whole hours; at(2030, 1, 1) is the fixture's
// starting clock, 2030-01-01T00:00:00Z.
http::Seconds at(int year, unsigned month, unsigned day, int hour = 0)
{
    using namespace std::chrono;
    return http::Seconds(sys_days(std::chrono::year(year) / month / day)) + hours(hour);
}

mode_t mode_of(const std::filesystem::path& path)
{
    // The stat result is not checked: if the path is missing, info stays zeroed and the mode reads
    // as 0, which no expectation here accepts.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Masking with 0777 keeps only the permission bits, so an owner-only file compares equal to
    // 0600 and an owner-only folder to 0700.
    return info.st_mode & 0777;
}

// A host-only record for www.example.com, path "/", expiring at `expires`.
std::string record(std::string_view raw, std::string_view expires = R"({"AtUtc": "2031-01-01T00:00:00Z"})", std::string_view extra = "")
{
    // Doubled braces are literal braces in fmt's format string. `extra` lands just before the
    // closing brace, so it must begin with a comma to add a key. The default expiry in 2031 lies
    // after the fixture's clock, so a record that uses it is kept on load.
    return fmt::format(R"({{"raw_cookie": "{}", "path": ["/", true], "domain": {{"HostOnly": "www.example.com"}}, "expires": {}{}}})", raw, expires, extra);
}

class CookieJarFileTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so `now` already holds its value when fresh_session
    // hands the clock to the store, and cookie_file and key_store are derived from data_folder.
    CookieJarFileTest()
        : data_folder(folder.path() / "com.lumivane.desktop")
        , cookie_file(data_folder / "cookies.json")
        , key_store(std::make_shared<KeyFileStore>(data_folder / "cookies.key"))
        , session(fresh_session())
    {
    }

    std::shared_ptr<HttpSession> fresh_session()
    {
        // The clock lambda captures `this` and reads `now` at every call, so a test that advances
        // `now` moves the store's present. Each call makes a new session with an empty store,
        // standing for a new run of the program.
        return HttpSession::create(std::make_shared<http::CookieStore>([this] { return now; })).release_value();
    }

    // Stores the Set-Cookie values as if they came, in this order, in a response from `from`.
    void receive(std::string_view from, std::vector<std::string_view> fields) { session->cookie_jar->store_response_cookies(url(from), fields); }

    std::string sent_to(HttpSession& to_session, std::string_view request_url)
    {
        return to_session.cookie_jar->cookie_header(url(request_url)).value_or("<none>");
    }

    // The file's JSON text, opened with the user's key.
    std::string saved_text()
    {
        // The key exists only after a save has made it. The EXPECTs report a failure without
        // stopping the test, and an empty string comes back so later searches in the text simply
        // fail.
        auto key = key_store->find_key();
        EXPECT_TRUE(!key.is_error() && key.value().has_value());
        auto plain = unprotect(read_file(cookie_file), *key.value());
        EXPECT_FALSE(plain.is_error()) << plain.error().message();
        return plain.is_error() ? "" : plain.value();
    }

    // Loads cookies.json from data_folder into `into` with the fixture's key store, the same call
    // a new run makes at start.
    void load(HttpSession& into) { load_cookie_jar(into, data_folder, key_store); }

    // Starts at 2030-01-01T00:00:00Z; tests add to it to make cookies expire.
    http::Seconds now { at(2030, 1, 1) };
    TempFolder folder;
    std::filesystem::path data_folder;
    std::filesystem::path cookie_file;
    std::shared_ptr<KeyFileStore> key_store;
    std::shared_ptr<HttpSession> session;
    // Captures log lines at the info level, so the tests can expect exact messages.
    LogCapture logs { "info" };
};

} // namespace

TEST_F(CookieJarFileTest, the_text_lists_lasting_cookies_pretty_printed_in_record_order)
{
    // sid has Max-Age 3600, so from the midnight clock it expires at 2030-01-01T01:00:00Z. pref
    // names a mixed-case domain with a leading dot and has no Path, so it becomes a Suffix cookie
    // for example.com on the default path /account. session has no expiry and gone expired in
    // 2015, so neither is in the golden text.
    receive("https://www.example.com/account/settings", {
                                                            "sid=abc%3D; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=3600",
                                                            "pref=dark; Domain=.Example.com; Expires=Wed, 01 Jan 2031 00:00:00 GMT",
                                                            "session=only-this-run",
                                                            "gone=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT",
                                                        });
    // raw_cookie is written again with the leading dot dropped and the attributes reordered. path
    // pairs the path with whether it came from a Path attribute. The text uses two-space
    // indentation and ends with a newline.
    const char* golden = R"([
  {
    "raw_cookie": "sid=abc%3D; HttpOnly; SameSite=Lax; Secure; Path=/; Max-Age=3600",
    "path": [
      "/",
      true
    ],
    "domain": {
      "HostOnly": "www.example.com"
    },
    "expires": {
      "AtUtc": "2030-01-01T01:00:00Z"
    }
  },
  {
    "raw_cookie": "pref=dark; Domain=Example.com; Expires=Wed, 01 Jan 2031 00:00:00 GMT",
    "path": [
      "/account",
      false
    ],
    "domain": {
      "Suffix": "example.com"
    },
    "expires": {
      "AtUtc": "2031-01-01T00:00:00Z"
    }
  }
]
)";
    EXPECT_EQ(cookie_jar_text(session->cookie_jar->all(), now), golden);
    // An empty list still gives a JSON array with its trailing newline.
    EXPECT_EQ(cookie_jar_text({}, now), "[]\n");
}

TEST_F(CookieJarFileTest, a_saved_jar_is_sealed_private_and_comes_back_in_a_new_run)
{
    // Loading first records cookie_file on the session; without that, the save below writes
    // nothing.
    load(*session);
    // temp has no expiry, so only sid and pref last, and the next run restores 2.
    receive("https://www.example.com/", { "sid=abc; Path=/; Secure; HttpOnly; Max-Age=3600", "pref=dark; Domain=example.com; Max-Age=60", "temp=1" });
    save_cookie_jar(*session);

    auto content = read_file(cookie_file);
    // The sealed file starts with the marker and shows no cookie name, and the plain-JSON check
    // does not take it for JSON.
    EXPECT_TRUE(content.starts_with(PROTECTED_MARKER));
    EXPECT_EQ(content.find("sid"), std::string::npos);
    EXPECT_FALSE(is_plain_json(content));
    // The file and the key are expected owner-only, and the folder owner-only as well.
    EXPECT_EQ(mode_of(cookie_file), 0600u);
    EXPECT_EQ(mode_of(data_folder), 0700u);
    EXPECT_EQ(mode_of(data_folder / "cookies.key"), 0600u);

    auto next_run = fresh_session();
    logs.clear();
    load(*next_run);
    EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] restored 2 cookies from " + cookie_file.string() }));
    // sid is host-only and Secure, and pref is a domain cookie. The https host gets both, while a
    // sibling host and plain http get only pref.
    EXPECT_EQ(sent_to(*next_run, "https://www.example.com/"), "sid=abc; pref=dark");
    EXPECT_EQ(sent_to(*next_run, "https://shop.example.com/"), "pref=dark");
    EXPECT_EQ(sent_to(*next_run, "http://www.example.com/"), "pref=dark");
    EXPECT_EQ(count_cookies(*next_run->cookie_jar), 2u);
}

TEST_F(CookieJarFileTest, no_file_at_first_start_loads_nothing_quietly_and_the_first_save_creates_it)
{
    // A missing file is no error: nothing is logged, yet the path is recorded and the folder is
    // made, ready for the save.
    load(*session);
    EXPECT_TRUE(logs.messages().empty());
    EXPECT_EQ(session->cookie_file.copy(), cookie_file);
    EXPECT_TRUE(std::filesystem::is_directory(data_folder));
    EXPECT_EQ(session->cookie_jar->size(), 0u);

    save_cookie_jar(*session);
    // The first save made the key and the file, and the file holds an empty array.
    EXPECT_EQ(saved_text(), "[]\n");
}

TEST_F(CookieJarFileTest, a_plain_json_file_is_read_and_written_back_sealed)
{
    std::filesystem::create_directories(data_folder);
    // Whitespace before the opening bracket still counts as plain JSON.
    write_file(cookie_file, "\n  [" + record("sid=plain; Path=/") + "]\n");
    load(*session);
    EXPECT_EQ(sent_to(*session, "https://www.example.com/"), "sid=plain");
    save_cookie_jar(*session);
    // The save seals the file even though it was read plain, and it keeps the record's raw_cookie
    // text as it was.
    EXPECT_TRUE(read_file(cookie_file).starts_with(PROTECTED_MARKER));
    EXPECT_NE(saved_text().find("\"raw_cookie\": \"sid=plain; Path=/\""), std::string::npos);
}

TEST_F(CookieJarFileTest, load_rules)
{
    struct Case {
        const char* rule;
        std::string content;
        std::string expected_log; // its start
        const char* cookies_sent;
    };
    // Each failure message is this prefix followed by the reason.
    const std::string prefix = "[auth] could not load cookie jar from " + cookie_file.string() + ": ";
    const auto restored = [&](int count) { return fmt::format("[auth] restored {} cookies from {}", count, cookie_file.string()); };
    // Each case writes the file, loads it into a fresh session and expects one log line starting
    // with expected_log. With the clock at 2030-01-01T00:00:00Z, dead (one second earlier) and now
    // (exactly the clock) are both dropped, which leaves old. The offset case reads
    // 05:00:00.25+04:00 as 01:00:00.25Z, still ahead of the clock. The missing-key case shows that
    // one bad record discards the valid record beside it. For text after the array, only the
    // prefix without its reason is checked.
    const Case cases[] = {
        { "an empty array", "[]", restored(0), "<none>" },
        { "an expired record is dropped and not counted",
            "[" + record("old=1") + "," + record("dead=1", R"({"AtUtc": "2029-12-31T23:59:59Z"})") + "," + record("now=1", R"({"AtUtc": "2030-01-01T00:00:00Z"})") + "]", restored(1), "old=1" },
        { "SessionEnd is kept", "[" + record("run=1", R"("SessionEnd")") + "]", restored(1), "run=1" },
        { "an offset and a fraction are read", "[" + record("zone=1", R"({"AtUtc": "2030-01-01T05:00:00.25+04:00"})") + "]", restored(1), "zone=1" },
        { "the later of two equal records wins", "[" + record("sid=first") + "," + record("sid=second") + "]", restored(1), "sid=second" },
        { "unknown keys are ignored", "[" + record("x=1", R"({"AtUtc": "2031-01-01T00:00:00Z"})", R"(, "note": 1)") + "]", restored(1), "x=1" },
        { "a missing key fails the whole load",
            R"([{"raw_cookie": "a=1", "path": ["/", true], "expires": "SessionEnd"}, )" + record("b=1") + "]", prefix + "missing field `domain`", "<none>" },
        { "a repeated key fails the whole load", "[" + record("a=1", R"("SessionEnd")", R"(, "path": ["/", false])") + "]", prefix + "duplicate field `path`", "<none>" },
        { "invalid UTF-8", "[" + record("a=\xff") + "]", prefix + "stream did not contain valid UTF-8", "<none>" },
        { "not an array", "[1]", prefix + "invalid type: expected a cookie record object", "<none>" },
        { "a raw cookie that is no cookie", "[" + record("=") + "]", prefix + "invalid `raw_cookie`: cookie has neither a name nor a value", "<none>" },
        { "a domain of another form", R"([{"raw_cookie": "a=1", "path": ["/", true], "domain": {"Host": "x"}, "expires": "SessionEnd"}])",
            prefix + "invalid value for `domain`: expected HostOnly, Suffix, NotPresent or Empty", "<none>" },
        { "an unreadable date", "[" + record("a=1", R"({"AtUtc": "tomorrow"})") + "]",
            prefix + "invalid value for `expires`: expected AtUtc with an RFC 3339 date-time, or SessionEnd", "<none>" },
        { "text after the array", "[] []", prefix.substr(0, prefix.size() - 2), "<none>" },
        { "neither JSON nor sealed", "{}", prefix + "the file is neither JSON nor a protected cookie jar", "<none>" },
    };
    std::filesystem::create_directories(data_folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Every case starts from an empty jar, so no earlier case's cookies reach the header
        // check.
        auto run = fresh_session();
        write_file(cookie_file, c.content);
        logs.clear();
        load(*run);
        EXPECT_EQ(sent_to(*run, "https://www.example.com/"), c.cookies_sent);
        // The path is recorded on the session whether the load succeeds or fails.
        EXPECT_EQ(run->cookie_file.copy(), cookie_file);
        auto messages = logs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with(c.expected_log)) << messages[0];
    }
}

TEST_F(CookieJarFileTest, a_malformed_file_is_reported_by_the_position_of_the_fault_without_its_text)
{
    struct Case {
        const char* fault;
        std::string content;
        std::string position;
    };
    // Both inputs carry a recognisable cookie value. The message must give the position of the
    // parse error, and no captured line may contain the value.
    const Case cases[] = {
        { "a record cut short", "[\n  {\"raw_cookie\": \"sid=RECOGNISABLE-SECRET-42; Path=/", "at line 2, column 53" },
        { "a line feed inside the value", "[{\"raw_cookie\": \"sid=RECOGNISABLE-SECRET-42\n\"}]", "at line 2, column 0" },
    };
    std::filesystem::create_directories(data_folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        write_file(cookie_file, c.content);
        logs.clear();
        load(*fresh_session());
        auto messages = logs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("[auth] could not load cookie jar from " + cookie_file.string() + ": ")) << messages[0];
        EXPECT_NE(messages[0].find(c.position), std::string::npos) << messages[0];
        // Scans every line from logs.lines(), not only the messages, so the value shows up nowhere
        // in the captured output.
        for (const auto& line : logs.lines())
            EXPECT_EQ(line.find("RECOGNISABLE"), std::string::npos) << line;
    }
}

TEST_F(CookieJarFileTest, a_failed_load_leaves_the_jar_as_it_was)
{
    std::filesystem::create_directories(data_folder);
    // The file is not valid JSON, and the cookie received before the load must still be sent
    // afterwards.
    write_file(cookie_file, "[{]");
    receive("https://www.example.com/", { "live=1" });
    load(*session);
    EXPECT_EQ(sent_to(*session, "https://www.example.com/"), "live=1");
}

TEST_F(CookieJarFileTest, a_file_sealed_with_another_key_is_not_read)
{
    // Saves with the fixture's key, then removes that key and makes a new one in its place, as if
    // the key had been lost.
    load(*session);
    receive("https://www.example.com/", { "sid=1; Max-Age=60" });
    save_cookie_jar(*session);
    std::filesystem::remove(data_folder / "cookies.key");
    KeyFileStore(data_folder / "cookies.key").ensure_key().release_value();

    auto next_run = fresh_session();
    logs.clear();
    load(*next_run);
    // The sealed file is refused with this message, and nothing is restored.
    EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] could not load cookie jar from " + cookie_file.string() + ": the protected cookie jar cannot be opened with this user's key" }));
    EXPECT_EQ(next_run->cookie_jar->size(), 0u);
}

TEST_F(CookieJarFileTest, saving_keeps_only_cookies_with_a_future_expiry)
{
    std::filesystem::create_directories(data_folder);
    // run is a SessionEnd record from disk, and kept has the 2031 default expiry.
    write_file(cookie_file, "[" + record("run=1", R"("SessionEnd")") + "," + record("kept=1") + "]");
    load(*session);
    // temp has no expiry; short expires 10 seconds after the clock.
    receive("https://www.example.com/", { "temp=1", "short=1; Max-Age=10" });
    now += std::chrono::seconds(10); // "short" expires exactly now
    // The save keeps only cookies whose expiry lies after the clock. Session-only cookies, whether
    // from the file or from this run, are not written, and an expiry equal to the clock counts as
    // passed.
    save_cookie_jar(*session);
    auto text = saved_text();
    EXPECT_NE(text.find("kept=1"), std::string::npos);
    EXPECT_EQ(text.find("run=1"), std::string::npos);
    EXPECT_EQ(text.find("temp=1"), std::string::npos);
    EXPECT_EQ(text.find("short=1"), std::string::npos);
}

TEST_F(CookieJarFileTest, a_cookie_that_is_not_valid_utf8_lives_for_the_run_and_never_comes_back_as_other_bytes)
{
    // Only the first field is valid UTF-8 throughout. The test expects the others to be held for
    // this run but left out of the file.
    load(*session);
    const std::vector<std::string> fields = {
        "one=caf\xc3\xa9; Path=/; Max-Age=3600", // valid UTF-8: saved as it is
        "two=v\xff\xfe; Path=/; Max-Age=3600", // a value that is not UTF-8
        "n\xe9=1; Path=/; Max-Age=3600", // a name that is not UTF-8
        "three=1; Path=/\xff; Max-Age=3600", // a path that is not UTF-8
    };
    receive("https://www.example.com/", { fields.begin(), fields.end() });
    // three is not sent because its path does not cover the request path "/", yet the jar still
    // holds it, as the count of 4 below shows.
    EXPECT_EQ(sent_to(*session, "https://www.example.com/"), "one=caf\xc3\xa9; two=v\xff\xfe; n\xe9=1");
    save_cookie_jar(*session);

    auto text = saved_text();
    EXPECT_NE(text.find("one=caf\xc3\xa9"), std::string::npos);
    EXPECT_EQ(text.find("two="), std::string::npos);
    EXPECT_EQ(text.find("three="), std::string::npos);
    EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos); // no U+FFFD stands in for a byte

    auto next_run = fresh_session();
    load(*next_run);
    EXPECT_EQ(sent_to(*next_run, "https://www.example.com/"), "one=caf\xc3\xa9");
    // Only the valid cookie came back in the new run.
    EXPECT_EQ(count_cookies(*next_run->cookie_jar), 1u);
    // The run that received them still sends them.
    EXPECT_EQ(count_cookies(*session->cookie_jar), 4u);
}

// Found by fuzzing: a moment past 9999-12-31 was written with a five-digit year, and the
// next start refused the whole file.
TEST_F(CookieJarFileTest, an_expiry_beyond_the_latest_moment_is_capped_so_the_saved_file_loads_again)
{
    std::filesystem::create_directories(data_folder);
    // 23:59:59 at -01:00 is 00:59:59Z on the day after 9999-12-31, past the latest moment. The
    // load accepts it, and the save writes the capped 9999-12-31T23:59:59Z, which the next load
    // reads back.
    write_file(cookie_file, "[" + record("far=1", R"({"AtUtc": "9999-12-31T23:59:59-01:00"})") + "," + record("kept=1") + "]");
    load(*session);
    save_cookie_jar(*session);
    EXPECT_NE(saved_text().find(R"("AtUtc": "9999-12-31T23:59:59Z")"), std::string::npos);

    auto next_run = fresh_session();
    logs.clear();
    load(*next_run);
    EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] restored 2 cookies from " + cookie_file.string() }));
    EXPECT_EQ(sent_to(*next_run, "https://www.example.com/"), "far=1; kept=1");
}

TEST_F(CookieJarFileTest, nothing_is_written_while_no_file_is_recorded)
{
    // No load has run, so the session has no file path recorded. The save neither creates the
    // folder nor logs.
    receive("https://www.example.com/", { "sid=1; Max-Age=60" });
    save_cookie_jar(*session);
    EXPECT_FALSE(std::filesystem::exists(data_folder));
    EXPECT_TRUE(logs.messages().empty());
}

namespace {

// Replacement write and open calls that set errno to `failure` and return -1 without touching any
// file. `failure` is static because these are plain functions that cannot capture the case.
struct FailingSystemCalls {
    static inline int failure = ENOSPC;
    static ssize_t write(int, const void*, size_t)
    {
        errno = failure;
        return -1;
    }
    static int open(const char*, int, mode_t)
    {
        errno = failure;
        return -1;
    }
};

} // namespace

TEST_F(CookieJarFileTest, a_failed_save_keeps_the_previous_file_whole)
{
    load(*session);
    receive("https://www.example.com/", { "sid=old; Max-Age=3600" });
    // The first save succeeds and gives a sealed file to compare against after each failed save.
    save_cookie_jar(*session);
    auto before = read_file(cookie_file);
    receive("https://www.example.com/", { "sid=new; Max-Age=3600" });

    struct Case {
        const char* step;
        bool fail_open;
        int failure;
        std::string expected_log;
    };
    // The write cases fail while the new content is written, and the open case fails when the file
    // is opened. Each expects a single log line with the system's error text and code.
    const Case cases[] = {
        { "write", false, ENOSPC, "[auth] could not save cookie jar: No space left on device (os error 28)" },
        { "write", false, EIO, "[auth] could not save cookie jar: Input/output error (os error 5)" },
        { "open", true, EACCES, "[auth] could not open cookie jar " + cookie_file.string() + ": Permission denied (os error 13)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_log);
        // Starts from the real calls and replaces one, so the rest of the save runs as usual.
        fs::SystemCalls calls = fs::real_system_calls();
        if (c.fail_open)
            calls.open = FailingSystemCalls::open;
        else
            calls.write = FailingSystemCalls::write;
        FailingSystemCalls::failure = c.failure;
        logs.clear();
        {
            // The seam lasts only for this block, so the real calls are back for the checks and
            // for the final save.
            fs::ScopedSystemCalls seam(calls);
            save_cookie_jar(*session);
        }
        EXPECT_EQ(logs.messages(), (std::vector<std::string> { c.expected_log }));
        // The file on disk is byte for byte the one from the earlier save.
        EXPECT_EQ(read_file(cookie_file), before);
        // The folder holds only cookies.json and cookies.key, so the failed save left no other
        // file behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_folder), std::filesystem::directory_iterator()), 2); // no temporary left
    }
    // With the real calls back, the same session saves, and the file now holds the newer sid.
    save_cookie_jar(*session);
    EXPECT_NE(saved_text().find("sid=new"), std::string::npos);
}

TEST_F(CookieJarFileTest, an_older_file_with_a_wider_mode_is_narrowed_on_save)
{
    std::filesystem::create_directories(data_folder);
    // Makes the file and the folder readable by others; the save must narrow both.
    write_file(cookie_file, "[]");
    ::chmod(cookie_file.c_str(), 0644);
    ::chmod(data_folder.c_str(), 0755);
    load(*session);
    save_cookie_jar(*session);
    EXPECT_EQ(mode_of(cookie_file), 0600u);
    EXPECT_EQ(mode_of(data_folder), 0700u);
}

TEST_F(CookieJarFileTest, content_is_read_plain_or_opened_with_the_key_and_anything_else_is_refused)
{
    std::filesystem::create_directories(data_folder);
    // Makes the fixture's key and seals the one-record text with it directly, without a save.
    auto key = key_store->ensure_key().release_value();
    const std::string text = "[" + record("sid=1") + "]";
    auto sealed = protect(text, key).release_value();
    struct Case {
        const char* rule;
        std::string content;
        std::vector<KeyStore*> keys;
        const char* error; // empty: reads sid=1
    };
    KeyFileStore other_user(folder.path() / "other.key");
    other_user.ensure_key().release_value();
    // The key stores are tried in the listed order, and an empty error means the case must read
    // the single sid=1 cookie. With the other user's store first, the fixture's key still opens
    // the file. With no store at all, a sealed file cannot be read.
    const Case cases[] = {
        { "plain JSON text", text, {}, "" },
        { "sealed, opened with the key", sealed, { key_store.get() }, "" },
        { "sealed, opened by the second store's key", sealed, { &other_user, key_store.get() }, "" },
        { "sealed, no key store", sealed, {}, "no key store to open the protected cookie jar" },
        { "sealed, another user's key", sealed, { &other_user }, "the protected cookie jar cannot be opened with this user's key" },
        { "neither form", "{}", { key_store.get() }, "the file is neither JSON nor a protected cookie jar" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto read = read_cookie_jar_content(c.content, c.keys, now);
        // A non-empty error text marks a case that is expected to fail with exactly that message.
        if (*c.error) {
            ASSERT_TRUE(read.is_error());
            EXPECT_EQ(read.error().message(), c.error);
            continue;
        }
        ASSERT_FALSE(read.is_error()) << read.error().message();
        ASSERT_EQ(read.value().size(), 1u);
        EXPECT_EQ(read.value()[0].name(), "sid");
        EXPECT_EQ(read.value()[0].value(), "1");
    }
}
