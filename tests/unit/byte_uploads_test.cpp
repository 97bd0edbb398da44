/*
 * Tests ByteUploads, which holds binary arguments a page hands over as sealed memory files until a
 * command call claims them. add checks the seals and the announced length before holding a file
 * under an id. take resolves a call's argument keys to held ids and consumes them, and it fails
 * the whole call if any key cannot be resolved. drop releases an id. Limits on count and total
 * size evict the oldest held upload, and evictions are remembered until an id from a new page
 * clears everything held and dropped.
 */
#include "commands/byte_uploads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>

using lumivane::FileDescriptor;
using lumivane::commands::BinaryArgument;
using lumivane::commands::ByteUploads;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Named = std::vector<std::pair<std::string, std::optional<Bytes>>>;

// The seals an upload must carry in full so that its size and contents can no longer change after
// it is handed over.
constexpr int EVERY_SEAL = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A memory file holding `bytes`, sealed with `seals`, as the byte channel hands it over.
FileDescriptor memory_file(const Bytes& bytes, int seals = EVERY_SEAL)
{
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
    // void.
    FileDescriptor file(memfd_create("byte-uploads-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_GE(file.get(), 0);
    EXPECT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (seals) {
        EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, seals), 0);
    }
    return file;
}

void add(ByteUploads& uploads, const std::string& id, const Bytes& bytes)
{
    auto held = uploads.add(id, memory_file(bytes), bytes.size());
    ASSERT_FALSE(held.is_error()) << held.error().message();
}

Named as_pairs(const std::vector<BinaryArgument>& binary)
{
    Named pairs;
    for (const auto& argument : binary)
        pairs.emplace_back(argument.key, argument.bytes);
    return pairs;
}

const Bytes ZEROS = { 0, 0, 0 };
const Bytes BS = { 0x04, 0x10, 0x41 };
const Bytes CS = { 0x08, 0x20, 0x82 };

// The message for a key that resolves to no held upload; it names the command and the failing
// argument key.
const char* NOT_WHOLE = "command \"cmd\": the bytes of argument \"bytes\" did not arrive whole";

} // namespace

TEST(ByteUploads, a_call_gets_each_named_upload_exactly)
{
    ByteUploads uploads;
    Bytes every_value(256 * 3);
    for (size_t i = 0; i < every_value.size(); ++i)
        every_value[i] = static_cast<std::uint8_t>(i);
    add(uploads, "d:1", every_value);
    add(uploads, "d:2", {});
    // Each pair maps an argument key to an upload id. The result pairs keys with bytes, and an
    // empty upload yields empty bytes rather than no value.
    auto taken = uploads.take("cmd", { { "bytes", "d:1" }, { "empty", "d:2" } });
    ASSERT_FALSE(taken.is_error()) << taken.error().message();
    EXPECT_EQ(as_pairs(taken.value()), Named({ { "bytes", every_value }, { "empty", Bytes {} } }));
    EXPECT_EQ(uploads.size(), 0u);
}

TEST(ByteUploads, a_key_whose_upload_is_not_held_fails_the_call_and_takes_the_others_away)
{
    ByteUploads uploads;
    add(uploads, "d:1", ZEROS);
    add(uploads, "d:2", BS);
    auto missing = uploads.take("cmd", { { "bytes", "d:9" }, { "other", "d:1" } });
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), NOT_WHOLE);
    // Two uploads were held: d:1 is consumed by the failed call along with the missing d:9, and
    // only d:2 is left.
    EXPECT_EQ(uploads.size(), 1u) << "the failed call's own upload is gone too";

    // The same id under two keys: the first key consumes it, so the second key, "bytes", finds
    // nothing and the error names it.
    auto twice = uploads.take("cmd", { { "first", "d:2" }, { "bytes", "d:2" } });
    ASSERT_TRUE(twice.is_error()) << "taken once only";
    EXPECT_EQ(twice.error().message(), NOT_WHOLE);
    EXPECT_EQ(uploads.size(), 0u);
}

TEST(ByteUploads, an_upload_not_sealed_or_not_of_its_length_is_refused)
{
    struct Case {
        const char* rule;
        int seals;
        std::uint64_t length;
        const char* error;
    };
    // A missing write or grow seal reports "not sealed". A file length that differs from the
    // announced length, in either direction, reports "did not arrive whole".
    const std::vector<Case> cases = {
        { "not sealed", 0, 3, "the bytes were not sealed" },
        { "still writable", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, 3, "the bytes were not sealed" },
        { "still growing", F_SEAL_SHRINK | F_SEAL_WRITE | F_SEAL_SEAL, 3, "the bytes were not sealed" },
        { "shorter than announced", EVERY_SEAL, 4, "the bytes did not arrive whole" },
        { "longer than announced", EVERY_SEAL, 2, "the bytes did not arrive whole" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        ByteUploads uploads;
        auto held = uploads.add("d:1", memory_file(ZEROS, test_case.seals), test_case.length);
        ASSERT_TRUE(held.is_error());
        EXPECT_EQ(held.error().message(), test_case.error);
        EXPECT_EQ(uploads.size(), 0u);
    }

    // A plain file cannot carry seals at all.
    char path[] = "/tmp/byte-uploads-XXXXXX";
    // The file is unlinked at once, so only the descriptor keeps it alive. Its length 0 matches
    // the announced length, so the refusal comes from the seals.
    FileDescriptor plain(mkstemp(path));
    ::unlink(path);
    ByteUploads uploads;
    EXPECT_TRUE(uploads.add("d:1", std::move(plain), 0).is_error());
}

TEST(ByteUploads, a_dropped_upload_is_gone_and_a_new_page_ends_the_last_ones)
{
    ByteUploads uploads;
    add(uploads, "d:1", ZEROS);
    add(uploads, "d:2", BS);
    uploads.drop("d:1");
    // Dropping an id that is not held changes nothing.
    uploads.drop("d:7");
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads.take("cmd", { { "bytes", "d:1" } }).is_error());

    // The page that handed over "d:2" went away without its call.
    add(uploads, "e:1", CS);
    // An id from a new page releases everything held for the previous page, so d:2 is gone and
    // only e:1 remains.
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads.take("cmd", { { "bytes", "d:2" } }).is_error());
    auto taken = uploads.take("cmd", { { "bytes", "e:1" } });
    ASSERT_FALSE(taken.is_error());
    EXPECT_EQ(as_pairs(taken.value()), Named({ { "bytes", CS } }));
}

TEST(ByteUploads, a_call_without_bytes_takes_nothing)
{
    ByteUploads uploads;
    add(uploads, "d:1", ZEROS);
    // An empty key list succeeds with no arguments and leaves the held uploads untouched.
    auto taken = uploads.take("cmd", {});
    ASSERT_FALSE(taken.is_error());
    EXPECT_TRUE(taken.value().empty());
    EXPECT_EQ(uploads.size(), 1u);
}

namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

// A sealed memory file of `length` zero bytes that takes no memory: the limits count what
// a page hands over, not what the machine spends on it.
FileDescriptor sparse_file(std::uint64_t length)
{
    FileDescriptor file(memfd_create("byte-uploads-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Sizing comes before sealing because F_SEAL_GROW would make ftruncate fail. Growing a file
    // this way allocates no pages.
    EXPECT_EQ(ftruncate(file.get(), static_cast<off_t>(length)), 0);
    EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, EVERY_SEAL), 0);
    return file;
}

// Reduces a take to either its error message or the word "taken", for compact comparisons.
std::string answer_of(ByteUploads& uploads, const std::string& id)
{
    auto taken = uploads.take("cmd", { { "bytes", id } });
    return taken.is_error() ? taken.error().message() : "taken";
}

// The error for a key whose upload was evicted by the limits, as distinct from one that was never
// held.
const char* DROPPED = "command \"cmd\": the bytes of argument \"bytes\" were dropped: the page left too many bytes "
                      "waiting for their calls";

} // namespace

TEST(ByteUploads, past_four_unclaimed_uploads_the_oldest_goes_and_its_call_is_told_each_time)
{
    ByteUploads uploads;
    for (int n = 1; n <= 6; ++n)
        add(uploads, "d:" + std::to_string(n), BS);
    // Six adds against a limit of four evict d:1 and d:2, oldest first.
    EXPECT_EQ(uploads.size(), 4u);
    EXPECT_EQ(answer_of(uploads, "d:1"), DROPPED);
    // An evicted id stays remembered as dropped, so asking for it again repeats DROPPED rather
    // than switching to NOT_WHOLE.
    EXPECT_EQ(answer_of(uploads, "d:1"), DROPPED) << "a second call for the same bytes";
    EXPECT_EQ(answer_of(uploads, "d:2"), DROPPED);
    for (const char* kept : { "d:3", "d:4", "d:5", "d:6" })
        EXPECT_EQ(answer_of(uploads, kept), "taken") << kept;

    // Taken uploads free their room: four more fit beside nothing.
    for (int n = 7; n <= 10; ++n)
        add(uploads, "d:" + std::to_string(n), CS);
    EXPECT_EQ(uploads.size(), 4u);
    EXPECT_EQ(answer_of(uploads, "d:7"), "taken");

    // A new page starts with nothing held and nothing dropped.
    add(uploads, "e:1", CS);
    EXPECT_EQ(uploads.size(), 1u);
    // The new page's id also forgets what was dropped, so d:1 now reads as simply not held.
    EXPECT_EQ(answer_of(uploads, "d:1"), NOT_WHOLE);
}

TEST(ByteUploads, past_a_gibibyte_unclaimed_the_oldest_goes_and_one_longer_is_refused)
{
    ByteUploads uploads;
    for (const char* id : { "d:1", "d:2", "d:3" })
        ASSERT_FALSE(uploads.add(id, sparse_file(400 * MIB), 400 * MIB).is_error()) << id;
    // 3 × 400 MiB is 1200 MiB, which is over the 1024 MiB total, so the oldest is evicted, leaving
    // 800 MiB in two uploads.
    EXPECT_EQ(uploads.size(), 2u);
    EXPECT_EQ(answer_of(uploads, "d:1"), DROPPED);

    // A single upload larger than the total limit is refused outright instead of evicting others
    // to make room.
    auto too_long = uploads.add("d:4", sparse_file(1024 * MIB + 1), 1024 * MIB + 1);
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(too_long.error().message(), "bytes refused: a page may hand over at most 1024 MiB at once");
    EXPECT_EQ(uploads.size(), 2u) << "a refused upload drops nothing";

    // A 500 MB download fits beside small uploads, and a second one drops the first.
    ByteUploads downloads;
    ASSERT_FALSE(downloads.add("d:1", sparse_file(500'000'000), 500'000'000).is_error());
    add(downloads, "d:2", BS);
    add(downloads, "d:3", CS);
    EXPECT_EQ(downloads.size(), 3u);
    // 500,000,000 + 600,000,000 + 6 bytes is 1,100,000,006, which is above 1024 MiB
    // (1,073,741,824), so d:1 goes. The remaining 600,000,006 bytes fit, so d:2 is kept.
    ASSERT_FALSE(downloads.add("d:4", sparse_file(600'000'000), 600'000'000).is_error());
    EXPECT_EQ(answer_of(downloads, "d:1"), DROPPED);
    EXPECT_EQ(answer_of(downloads, "d:2"), "taken");
}
