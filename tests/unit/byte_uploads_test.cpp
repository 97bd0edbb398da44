#include "commands/byte_uploads.h"

#include <gtest/gtest.h>

#include <optional>

using lumivane::commands::BinaryArgument;
using lumivane::commands::ByteUploads;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Named = std::vector<std::pair<std::string, std::optional<Bytes>>>;

Named as_pairs(const std::vector<BinaryArgument>& binary)
{
    Named pairs;
    for (const auto& argument : binary)
        pairs.emplace_back(argument.key, argument.bytes);
    return pairs;
}

// The texts below: "AAAA" is three zero bytes, "/w==" the byte 255, "BBBB" and "CCCC" three
// bytes of 0x04, 0x10, 0x41 and 0x08, 0x20, 0x82.
const Bytes ZEROS = { 0, 0, 0 };
const Bytes BS = { 0x04, 0x10, 0x41 };
const Bytes CS = { 0x08, 0x20, 0x82 };

} // namespace

TEST(ByteUploads, a_call_gets_each_named_upload_with_its_parts_joined_in_order)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "");
    uploads.append("d:1", "/w==");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:1" }, { "empty", "d:2" } })),
        Named({ { "bytes", Bytes { 0, 0, 0, 255 } }, { "empty", Bytes {} } }));
    EXPECT_EQ(uploads.size(), 0u);
}

TEST(ByteUploads, a_key_whose_upload_is_not_held_is_left_out)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    EXPECT_EQ(as_pairs(uploads.take({ { "other", "d:9" }, { "bytes", "d:1" }, { "again", "d:1" } })),
        Named({ { "bytes", ZEROS } }));
    EXPECT_TRUE(uploads.take({ { "bytes", "d:1" } }).empty()) << "taken once only";
}

TEST(ByteUploads, an_upload_still_coming_in_outlives_other_calls)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "BBBB");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:2" } })), Named({ { "bytes", BS } }));
    EXPECT_TRUE(uploads.take({}).empty());
    uploads.append("d:1", "CCCC");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:1" } })), Named({ { "bytes", Bytes { 0, 0, 0, 0x08, 0x20, 0x82 } } }));
}

TEST(ByteUploads, a_dropped_upload_is_gone_and_a_new_page_ends_the_last_ones)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "BBBB");
    uploads.drop("d:1");
    uploads.drop("d:7");
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads.take({ { "bytes", "d:1" } }).empty());

    // The page that started "d:2" went away without its call.
    uploads.append("e:1", "CCCC");
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads.take({ { "bytes", "d:2" } }).empty());
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "e:1" } })), Named({ { "bytes", CS } }));
}

// Parts may be cut anywhere by a page that does not keep to whole groups; what counts is
// whether the joined text is base64.
TEST(ByteUploads, parts_are_judged_as_their_joined_text)
{
    struct Case {
        const char* rule;
        std::vector<const char*> parts;
        std::optional<Bytes> expected;
    };
    const std::vector<Case> cases = {
        { "a group cut in two", { "AA", "AA", "/w", "==" }, Bytes { 0, 0, 0, 255 } },
        { "padding before the last part", { "/w==", "AAAA" }, std::nullopt },
        { "padding then an empty part", { "/w==", "" }, Bytes { 255 } },
        { "a group left unfinished", { "AAAA", "AA" }, std::nullopt },
        { "a stray character in a later part", { "AAAA", "AA-A" }, std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        ByteUploads uploads;
        for (const char* part : test_case.parts)
            uploads.append("d:1", part);
        EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:1" } })), Named({ { "bytes", test_case.expected } }));
    }
}
