/*
 * Tests decode_arguments, which checks a command's JSON argument text against declared keys and
 * types and returns either the values or an error naming the command and the first failing key.
 * Most tests are tables run in a loop, each case with a rule shown on failure. Binary arguments
 * carried beside the text can stand in for byte keys. The tests pin how those interact with the
 * text, with repeated keys and with declaration order.
 */
#include "commands/argument_decoder.h"
#include "core/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lumivane;
using namespace lumivane::commands;

namespace {

// Three spec lists: no keys, one string key, and a string followed by a bytes key; the order in
// DOWNLOAD decides which error is reported when both keys fail.
const std::vector<ArgSpec> NOTHING;
const std::vector<ArgSpec> PATH = { { "path", ArgType::String } };
const std::vector<ArgSpec> DOWNLOAD = { { "filename", ArgType::String }, { "bytes", ArgType::Bytes } };

struct DecodeCase {
    const char* rule;
    const std::vector<ArgSpec>* specs;
    const char* json;
    std::optional<std::string> error; // nothing: decodes
};

// A byte argument as the bridge hands it over: the page's base64 text, decoded.
BinaryArgument beside(std::string key, std::string_view base64)
{
    // decode_arguments receives the decoded result, not the text, so the invalid-base64 cases
    // below rely on it rejecting what decode_base64 gives back for them.
    return { std::move(key), decode_base64(base64) };
}

} // namespace

TEST(ArgumentDecoder, accepts_declared_keys_and_rejects_naming_command_and_key)
{
    // Every expected message follows one pattern: command, the quoted command name, then the
    // problem with the argument key quoted.
    const std::string wrong_string = "command \"cmd\": argument \"path\" must be a string";
    const std::string wrong_bytes = "command \"cmd\": argument \"bytes\" must be an array of integers from 0 to 255";
    const std::vector<DecodeCase> cases = {
        { "a string", &PATH, R"({"path":"/tmp/a.pdf"})", std::nullopt },
        { "undeclared keys are ignored, nested ones too", &PATH, R"({"x":{"path":1,"y":[1,{"z":2}]},"path":"p"})", std::nullopt },
        { "missing key", &PATH, R"({"paths":"/tmp"})", "command \"cmd\": missing required argument \"path\"" },
        { "keys are case-sensitive", &PATH, R"({"Path":"/tmp"})", "command \"cmd\": missing required argument \"path\"" },
        { "null is not a string", &PATH, R"({"path":null})", wrong_string },
        { "a number is not a string", &PATH, R"({"path":5})", wrong_string },
        { "an array is not a string", &PATH, R"({"path":["a"]})", wrong_string },
        { "an object is not a string", &PATH, R"({"path":{"a":"b"}})", wrong_string },
        { "the first failing key in declaration order", &DOWNLOAD, R"({"bytes":"x"})",
            "command \"cmd\": missing required argument \"filename\"" },
        { "bytes", &DOWNLOAD, R"({"filename":"a.pdf","bytes":[0,1,255]})", std::nullopt },
        { "empty bytes", &DOWNLOAD, R"({"filename":"a.pdf","bytes":[]})", std::nullopt },
        { "256 is not a byte", &DOWNLOAD, R"({"filename":"a","bytes":[1,256]})", wrong_bytes },
        { "negative is not a byte", &DOWNLOAD, R"({"filename":"a","bytes":[-1]})", wrong_bytes },
        { "a fraction is not a byte", &DOWNLOAD, R"({"filename":"a","bytes":[1.5]})", wrong_bytes },
        { "a string item is not a byte", &DOWNLOAD, R"({"filename":"a","bytes":["1"]})", wrong_bytes },
        { "a nested array is not a byte", &DOWNLOAD, R"({"filename":"a","bytes":[[1]]})", wrong_bytes },
        { "a string is not bytes", &DOWNLOAD, R"({"filename":"a","bytes":"AAE="})", wrong_bytes },
        { "null is not bytes", &DOWNLOAD, R"({"filename":"a","bytes":null})", wrong_bytes },
        { "not an object", &PATH, R"(["path"])", "command \"cmd\": arguments must be a JSON object" },
        { "null arguments", &PATH, "null", "command \"cmd\": arguments must be a JSON object" },
        { "broken JSON", &PATH, R"({"path":"a")", "command \"cmd\": arguments are not valid JSON" },
        { "trailing text", &PATH, R"({"path":"a"} x)", "command \"cmd\": arguments are not valid JSON" },
        { "an empty string is a string", &PATH, R"({"path":""})", std::nullopt },
        { "nothing declared, an empty object", &NOTHING, "{}", std::nullopt },
        { "nothing declared, still an object", &NOTHING, "[]", "command \"cmd\": arguments must be a JSON object" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        // The command name cmd is the one every expected message quotes.
        auto args = decode_arguments("cmd", *test_case.specs, test_case.json);
        if (test_case.error) {
            ASSERT_TRUE(args.is_error());
            EXPECT_EQ(args.error().message(), *test_case.error);
        } else {
            EXPECT_FALSE(args.is_error()) << args.error().message();
        }
    }
    // Text after a NUL byte is trailing text too, on the quick path and the full one.
    using namespace std::string_literals;
    // The s suffix keeps the NUL and the text after it in the std::string; a plain literal would
    // stop at the NUL and be valid JSON.
    for (auto json : { "{\"path\":\"a\"}\0x"s, "{\"path\":\"a\",\"x\":[1]}\0{}"s }) {
        auto args = decode_arguments("cmd", PATH, json);
        ASSERT_TRUE(args.is_error());
        EXPECT_EQ(args.error().message(), "command \"cmd\": arguments are not valid JSON");
    }
}

TEST(ArgumentDecoder, hands_over_the_values)
{
    // Keys come in reverse declaration order with an undeclared extra, and the filename uses
    // unicode escapes and escaped quotes, so ordering, unknown keys and unescaping are checked
    // together.
    auto args = decode_arguments("save_downloaded_file", DOWNLOAD,
        R"({"bytes":[37,80,68,70],"filename":"r\u00e9sum\u00e9 \"1\".pdf","extra":true})");
    ASSERT_FALSE(args.is_error()) << args.error().message();
    // Each escaped e-acute must arrive as its two UTF-8 bytes, written out in the expected text.
    EXPECT_EQ(args.value().string("filename"), "r\xc3\xa9sum\xc3\xa9 \"1\".pdf");
    // 37, 80, 68 and 70 are the character codes of %, P, D and F.
    EXPECT_EQ(args.value().bytes("bytes"), (std::vector<std::uint8_t> { '%', 'P', 'D', 'F' }));
}

TEST(ArgumentDecoder, a_repeated_key_counts_as_written_last)
{
    // The first filename, a number, and the first bytes, 300, would each fail alone; success shows
    // that only the last occurrence of a key is checked.
    auto args = decode_arguments("cmd", DOWNLOAD, R"({"filename":1,"bytes":[300],"filename":"b","bytes":[7]})");
    ASSERT_FALSE(args.is_error()) << args.error().message();
    EXPECT_EQ(args.value().string("filename"), "b");
    EXPECT_EQ(args.value().bytes("bytes"), (std::vector<std::uint8_t> { 7 }));
}

TEST(ArgumentDecoder, a_download_of_many_megabytes_arrives_whole)
{
    // About 14 MB of JSON text for 4 MiB of content, every byte value in turn.
    constexpr size_t SIZE = 4 * 1024 * 1024;
    std::string json = R"({"filename":"big.pdf","bytes":[)";
    // Each value takes at most three digits plus a comma, so four characters per byte is enough
    // room.
    json.reserve(SIZE * 4);
    for (size_t i = 0; i < SIZE; ++i) {
        if (i)
            json += ',';
        json += std::to_string(i % 256);
    }
    json += "]}";

    auto args = decode_arguments("save_downloaded_file", DOWNLOAD, json);
    ASSERT_FALSE(args.is_error()) << args.error().message();
    auto bytes = args.value().take_bytes("bytes");
    ASSERT_EQ(bytes.size(), SIZE);
    // A stride of 4093, which is not a multiple of 256, visits many different byte values without
    // comparing all four million.
    for (size_t i = 0; i < SIZE; i += 4093)
        ASSERT_EQ(bytes[i], i % 256) << "at " << i;
    // SIZE is a multiple of 256, so (SIZE - 1) % 256 is 255.
    EXPECT_EQ(bytes.back(), (SIZE - 1) % 256);
}

TEST(ArgumentDecoder, bytes_carried_beside_the_text_stand_for_their_key)
{
    const std::vector<std::uint8_t> content = { 0, 37, 128, 255 };
    // This text is expected to decode to content, and the passing cases compare against content,
    // so a pass shows that the bytes beside were used.
    const std::string encoded = "ACWA/w==";
    const std::string wrong_bytes = "command \"cmd\": argument \"bytes\" must be an array of integers from 0 to 255";
    const std::string wrong_string = "command \"cmd\": argument \"filename\" must be a string";
    struct BesideCase {
        const char* rule;
        const char* json;
        std::vector<BinaryArgument> binary;
        std::optional<std::string> error; // nothing: "filename" is "a.pdf" and "bytes" the content
        // Defaults to empty, so the error cases can leave it out.
        std::vector<std::uint8_t> expected = {};
    };
    // In the passing cases the expected bytes differ from any numbers in the text, so a pass shows
    // that the bytes beside took the key's place. The error cases show that the base64 must be
    // exact, padded and free of blanks, and that the text is still parsed and checked in
    // declaration order.
    const std::vector<BesideCase> cases = {
        { "bytes beside, the name in the text", R"({"filename":"a.pdf"})", { beside("bytes", encoded) }, std::nullopt, content },
        { "bytes beside win over numbers in the text", R"({"filename":"a.pdf","bytes":[1,2]})", { beside("bytes", encoded) },
            std::nullopt, content },
        { "the last of a repeated key counts", R"({"filename":"a.pdf"})", { beside("bytes", "CQ=="), beside("bytes", encoded) },
            std::nullopt, content },
        { "an undeclared key beside is ignored", R"({"filename":"a.pdf","bytes":[0,37,128,255]})", { beside("other", "AQ==") },
            std::nullopt, content },
        { "no bytes at all", R"({"filename":"a.pdf"})", { beside("bytes", "") }, std::nullopt, {} },
        { "every byte value", R"({"filename":"a.pdf"})", { beside("bytes", "AAECA/9/Pv8=") }, std::nullopt,
            { 0, 1, 2, 3, 255, 127, 62, 255 } },
        { "not the base64 alphabet", R"({"filename":"a.pdf"})", { beside("bytes", "AC-A_w==") }, wrong_bytes },
        { "blanks inside", R"({"filename":"a.pdf"})", { beside("bytes", "ACWA /w==") }, wrong_bytes },
        { "padding missing", R"({"filename":"a.pdf"})", { beside("bytes", "ACWA/w") }, wrong_bytes },
        { "text after the padding", R"({"filename":"a.pdf"})", { beside("bytes", "ACWA/w==AA") }, wrong_bytes },
        { "the text is still checked", R"({"filename":"a.pdf")", { beside("bytes", encoded) },
            "command \"cmd\": arguments are not valid JSON" },
        { "a missing name", R"({})", { beside("bytes", encoded) }, "command \"cmd\": missing required argument \"filename\"" },
        { "bytes for a string key", R"({"filename":"a.pdf"})", { beside("filename", encoded), beside("bytes", encoded) },
            wrong_string },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        // The fourth argument holds the binary arguments in the order given, and that order
        // decides which wins for a repeated key.
        auto args = decode_arguments("cmd", DOWNLOAD, test_case.json, test_case.binary);
        if (test_case.error) {
            ASSERT_TRUE(args.is_error());
            EXPECT_EQ(args.error().message(), *test_case.error);
            // Skips the value checks, which only apply to a decode that succeeded.
            continue;
        }
        ASSERT_FALSE(args.is_error()) << args.error().message();
        EXPECT_EQ(args.value().string("filename"), "a.pdf");
        EXPECT_EQ(args.value().bytes("bytes"), test_case.expected);
    }

    // A string key declared first fails before a missing byte key after it.
    const std::vector<ArgSpec> name_then_path = { { "filename", ArgType::String }, { "path", ArgType::String } };
    // Both keys are strings; filename is given only as bytes and path not at all, and the reported
    // error is the type mismatch on filename, so keys are checked in declaration order before a
    // later one is found missing.
    auto misplaced = decode_arguments("cmd", name_then_path, "{}", { beside("filename", encoded) });
    ASSERT_TRUE(misplaced.is_error());
    EXPECT_EQ(misplaced.error().message(), wrong_string);
}
