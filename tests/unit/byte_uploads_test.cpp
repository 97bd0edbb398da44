#include "commands/byte_uploads.h"

#include <gtest/gtest.h>

using lumivane::commands::BinaryArgument;
using lumivane::commands::ByteUploads;

namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

Named as_pairs(const std::vector<BinaryArgument>& binary)
{
    Named pairs;
    for (const auto& argument : binary)
        pairs.emplace_back(argument.key, argument.base64);
    return pairs;
}

} // namespace

TEST(ByteUploads, a_call_gets_each_named_upload_with_its_parts_joined_in_order)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "");
    uploads.append("d:1", "/w==");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:1" }, { "empty", "d:2" } })),
        Named({ { "bytes", "AAAA/w==" }, { "empty", "" } }));
    EXPECT_EQ(uploads.size(), 0u);
}

TEST(ByteUploads, a_key_whose_upload_is_not_held_is_left_out)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    EXPECT_EQ(as_pairs(uploads.take({ { "other", "d:9" }, { "bytes", "d:1" }, { "again", "d:1" } })),
        Named({ { "bytes", "AAAA" } }));
    EXPECT_TRUE(uploads.take({ { "bytes", "d:1" } }).empty()) << "taken once only";
}

TEST(ByteUploads, an_upload_still_coming_in_outlives_other_calls)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "BBBB");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:2" } })), Named({ { "bytes", "BBBB" } }));
    EXPECT_TRUE(uploads.take({}).empty());
    uploads.append("d:1", "CCCC");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:1" } })), Named({ { "bytes", "AAAACCCC" } }));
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
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "e:1" } })), Named({ { "bytes", "CCCC" } }));
}
