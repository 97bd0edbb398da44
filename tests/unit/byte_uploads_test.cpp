#include "commands/byte_uploads.h"

#include <gtest/gtest.h>

using lumivane::commands::BinaryArgument;
using lumivane::commands::ByteUploads;

namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

std::vector<std::pair<std::string, std::string>> as_pairs(const std::vector<BinaryArgument>& binary)
{
    std::vector<std::pair<std::string, std::string>> pairs;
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

TEST(ByteUploads, a_key_whose_upload_never_started_is_left_out)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    EXPECT_EQ(as_pairs(uploads.take({ { "other", "d:9" }, { "bytes", "d:1" }, { "again", "d:1" } })),
        Named({ { "bytes", "AAAA" } }));
}

TEST(ByteUploads, what_a_call_does_not_name_is_dropped_with_it)
{
    ByteUploads uploads;
    uploads.append("d:1", "AAAA");
    uploads.append("d:2", "BBBB");
    EXPECT_EQ(as_pairs(uploads.take({ { "bytes", "d:2" } })), Named({ { "bytes", "BBBB" } }));
    EXPECT_EQ(uploads.size(), 0u);
    EXPECT_TRUE(uploads.take({ { "bytes", "d:1" } }).empty());

    uploads.append("d:3", "CCCC");
    EXPECT_TRUE(uploads.take({}).empty());
    EXPECT_EQ(uploads.size(), 0u);
}
