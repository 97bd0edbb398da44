/*
 * Tests sealing and opening the cookie jar text with a secret key, and the KeyFileStore that keeps
 * that key in a file. The sealing tests use fixed keys built in memory. The key store tests work
 * in a temporary folder and check the owner-only 32-byte file, how a file of the wrong length is
 * moved aside, and that a crash in the middle of writing the key leaves a state the next run
 * recovers from.
 */
#include "auth/cookie_protection.h"
#include "auth/key_file_store.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include "core/fs.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivane::auth;
using lumivane::test_support::read_file;
using lumivane::test_support::TempFolder;
using lumivane::test_support::write_file;

namespace {

SecretKey key_of(unsigned char fill)
{
    // Every byte gets the same value, so key_of(1) and key_of(2) are two distinct keys.
    SecretKey::Bytes bytes;
    bytes.fill(fill);
    return SecretKey(bytes);
}

} // namespace

TEST(CookieProtection, sealed_text_opens_only_with_its_key_and_only_untouched)
{
    const std::string plain = "[\n  {\"raw_cookie\": \"sid=secret\"}\n]\n";
    auto sealed = protect(plain, key_of(1)).release_value();
    EXPECT_TRUE(is_protected(sealed));
    EXPECT_FALSE(is_plain_json(sealed));
    EXPECT_EQ(sealed.find("secret"), std::string::npos);
    EXPECT_EQ(unprotect(sealed, key_of(1)).release_value(), plain);
    EXPECT_NE(protect(plain, key_of(1)).release_value(), sealed); // a fresh nonce every time

    EXPECT_EQ(unprotect(sealed, key_of(2)).error().message(), "the protected cookie jar cannot be opened with this user's key");
    auto tampered = sealed;
    // Flipping one bit of the last byte must make opening fail.
    tampered.back() ^= 1;
    EXPECT_TRUE(unprotect(tampered, key_of(1)).is_error());
    // The marker plus ten bytes is too short to open, and this case has its own message.
    EXPECT_EQ(unprotect(sealed.substr(0, PROTECTED_MARKER.size() + 10), key_of(1)).error().message(), "the protected cookie jar is truncated");
    EXPECT_EQ(unprotect("{}", key_of(1)).error().message(), "the file is neither JSON nor a protected cookie jar");
}

TEST(CookieProtection, plain_json_is_told_by_its_opening_bracket)
{
    EXPECT_TRUE(is_plain_json("[]"));
    // Spaces, carriage returns, line feeds and tabs are skipped before the bracket is looked for.
    // Empty text, and text that begins with anything other than a bracket, are not plain JSON.
    EXPECT_TRUE(is_plain_json(" \r\n\t[{}]"));
    EXPECT_FALSE(is_plain_json(""));
    EXPECT_FALSE(is_plain_json("{}"));
    EXPECT_FALSE(is_plain_json("x["));
}

TEST(KeyFileStore, makes_one_private_key_and_keeps_it)
{
    TempFolder folder;
    KeyFileStore store(folder.path() / "cookies.key");
    // A store on a missing file finds no key, and that is not an error.
    EXPECT_FALSE(store.find_key().release_value().has_value());

    auto made = store.ensure_key().release_value();
    auto bytes = read_file(folder.path() / "cookies.key");
    ASSERT_EQ(bytes.size(), 32u);
    // read_file gives chars and the key gives unsigned bytes, so the lambda compares them as
    // unsigned char.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), made.data(), made.data() + 32, [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "cookies.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another store on the same file (the next run) finds the same key.
    auto found = KeyFileStore(folder.path() / "cookies.key").ensure_key().release_value();
    EXPECT_TRUE(std::equal(found.data(), found.data() + 32, made.data()));
    // A freshly generated key differs from the stored one.
    EXPECT_FALSE(std::equal(found.data(), found.data() + 32, SecretKey::generate().data()));
}

// A key file that holds no key would otherwise keep every later save from sealing the jar:
// it is moved aside, and the next save makes a new key.
TEST(KeyFileStore, a_file_that_holds_no_key_is_moved_aside_and_a_new_key_is_made)
{
    TempFolder folder;
    auto file = folder.path() / "cookies.key";
    auto aside = folder.path() / "cookies.key.broken";
    // One byte short, one byte over, empty, and well short of 32 bytes are all handled the same
    // way.
    for (const std::string& content : { std::string(31, 'k'), std::string(33, 'k'), std::string(), std::string(10, 'k') }) {
        SCOPED_TRACE(content.size());
        write_file(file, content);
        lumivane::test_support::LogCapture logs("warn");
        KeyFileStore store(file);
        auto found = store.find_key();
        ASSERT_FALSE(found.is_error()) << found.error().message();
        EXPECT_FALSE(found.value().has_value());
        EXPECT_FALSE(std::filesystem::exists(file));
        // The aside file keeps the old content, and each round replaces the previous aside file.
        EXPECT_EQ(read_file(aside), content);
        EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] the key file " + file.string() + " does not hold a key; moved it aside to "
                                       + aside.string() + ", and a new key is made at the next save" }));

        auto made = store.ensure_key();
        ASSERT_FALSE(made.is_error()) << made.error().message();
        EXPECT_EQ(read_file(file).size(), 32u);
        auto again = KeyFileStore(file).find_key().release_value();
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(std::equal(again->data(), again->data() + 32, made.value().data()));
        // Removes the new key so the next round begins without one.
        std::filesystem::remove(file);
    }
}

namespace {

// Writes half of what it is given, then ends the process as a crash would.
ssize_t crash_halfway(int fd, const void* data, size_t size)
{
    (void)::write(fd, data, size / 2);
    ::_exit(0);
}

} // namespace

TEST(KeyFileStore, a_crash_while_the_key_is_made_leaves_no_short_key_behind)
{
    TempFolder folder;
    auto file = folder.path() / "cookies.key";
    // The child swaps in crash_halfway, so the key store's write puts half the key in the file and
    // ends the process. Exit status 0 shows the write was reached; exit 1 marks a return from
    // ensure_key without it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lumivane::fs::SystemCalls calls = lumivane::fs::real_system_calls();
        calls.write = crash_halfway;
        lumivane::fs::ScopedSystemCalls seam(calls);
        (void)KeyFileStore(file).ensure_key();
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child never reached the write";

    // The next run makes its key and keeps it.
    auto made = KeyFileStore(file).ensure_key();
    ASSERT_FALSE(made.is_error()) << made.error().message();
    EXPECT_EQ(read_file(file).size(), 32u);
    auto found = KeyFileStore(file).find_key().release_value();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(std::equal(found->data(), found->data() + 32, made.value().data()));
}
