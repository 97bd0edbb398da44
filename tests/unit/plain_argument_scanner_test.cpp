/*
 * Checks scan_plain_arguments, a fast path that reads a JSON object for declared string and
 * byte-array arguments. It returns nothing whenever the text needs the full parse_arguments. For
 * each case it accepts, the values must match the full parser's key by key, so an accepted input
 * answers just as the parser would. Every other case must come back empty.
 */
#include "commands/plain_argument_scanner.h"

#include "commands/argument_decoder.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumivane;
using namespace lumivane::commands;

namespace {

// An empty spec list, used to check that {} is read with nothing to extract.
const std::vector<ArgSpec> NOTHING_DECLARED;
const std::vector<ArgSpec> PATH = { { "path", ArgType::String } };
const std::vector<ArgSpec> DOWNLOAD = { { "filename", ArgType::String }, { "bytes", ArgType::Bytes } };

// StepsAside means the scanner returns no value and leaves the text to the full parser, whether
// that text is valid JSON or not.
enum class Scans { Yes, StepsAside };

struct ScanCase {
    const char* rule;
    const std::vector<ArgSpec>* specs;
    std::string json;
    Scans scans;
};

// The scanner's answer must be the full parser's, key by key.
void expect_same_as_parser(const std::vector<ArgSpec>& specs, Args& scanned, const std::string& json)
{
    // A parser error here means the scanner accepted text the parser rejects, which fails the case
    // before any value is compared.
    auto parsed = parse_arguments("cmd", specs, json);
    ASSERT_FALSE(parsed.is_error()) << "the scanner accepted what the parser rejects: " << parsed.error().message();
    for (const auto& spec : specs) {
        // Only String and Bytes occur in these specs, so anything that is not String is compared
        // as bytes.
        if (spec.type == ArgType::String)
            EXPECT_EQ(scanned.string(spec.key), parsed.value().string(spec.key)) << spec.key;
        else
            EXPECT_EQ(scanned.bytes(spec.key), parsed.value().bytes(spec.key)) << spec.key;
    }
}

} // namespace

TEST(PlainArgumentScanner, reads_the_plain_shape_and_steps_aside_for_everything_else)
{
    // Accepted shapes cover blanks, escapes, skipped undeclared values and repeated keys. A byte
    // array that holds anything but plain integers 0 to 255, written without sign, leading zero,
    // fraction or exponent, steps aside, as does any syntax fault or wrong type.
    const std::vector<ScanCase> cases = {
        { "a download as the page sends it", &DOWNLOAD, R"({"filename":"a.pdf","bytes":[37,80,68,70,0,9,10,99,100,255]})", Scans::Yes },
        { "blanks everywhere JSON allows them", &DOWNLOAD, " {\n\t\"bytes\" : [ 1 ,\r\n2 , 3 ] , \"filename\" : \"x\" }\n ", Scans::Yes },
        { "empty array and empty name", &DOWNLOAD, R"({"filename":"","bytes":[]})", Scans::Yes },
        { "escapes and UTF-8 decoded as the parser does", &DOWNLOAD,
            "{\"filename\":\"r\\u00e9sum\\u00e9 \\\"1\\\" \xc3\xa9\\\\.pdf\",\"bytes\":[0]}", Scans::Yes },
        { "an escaped key", &PATH, R"({"p\u0061th":"a"})", Scans::Yes },
        { "undeclared values of every kind are skipped", &PATH,
            R"({"a":{"path":1,"b":[1,{"c":"]}"}]},"d":-1.5e3,"e":true,"f":null,"g":"\"","path":"p","h":[]})", Scans::Yes },
        { "a repeated key counts as written last", &DOWNLOAD, R"({"filename":"a","bytes":[1,2],"filename":"b","bytes":[7]})", Scans::Yes },
        { "nothing declared", &NOTHING_DECLARED, "{}", Scans::Yes },

        { "-0 is left to the parser", &DOWNLOAD, R"({"filename":"a","bytes":[-0]})", Scans::StepsAside },
        { "an exponent is left to the parser", &DOWNLOAD, R"({"filename":"a","bytes":[1e2]})", Scans::StepsAside },
        { "a fraction", &DOWNLOAD, R"({"filename":"a","bytes":[1.0]})", Scans::StepsAside },
        { "a leading zero", &DOWNLOAD, R"({"filename":"a","bytes":[01]})", Scans::StepsAside },
        { "256", &DOWNLOAD, R"({"filename":"a","bytes":[256]})", Scans::StepsAside },
        { "four digits", &DOWNLOAD, R"({"filename":"a","bytes":[1000]})", Scans::StepsAside },
        { "a trailing comma in the array", &DOWNLOAD, R"({"filename":"a","bytes":[1,]})", Scans::StepsAside },
        { "a missing comma in the array", &DOWNLOAD, R"({"filename":"a","bytes":[1 2]})", Scans::StepsAside },
        { "an unclosed array", &DOWNLOAD, R"({"filename":"a","bytes":[1,2)", Scans::StepsAside },
        { "a wrong type", &DOWNLOAD, R"({"filename":1,"bytes":[1]})", Scans::StepsAside },
        { "a missing key", &DOWNLOAD, R"({"bytes":[1]})", Scans::StepsAside },
        { "a control character in a string", &PATH, "{\"path\":\"a\x01\"}", Scans::StepsAside },
        { "a bad escape", &PATH, R"({"path":"a\q"})", Scans::StepsAside },
        { "invalid UTF-8", &PATH, "{\"path\":\"\xff\"}", Scans::StepsAside },
        { "a broken undeclared value", &PATH, R"({"x":tru,"path":"a"})", Scans::StepsAside },
        { "an unbalanced undeclared value", &PATH, R"({"x":[1,"path":"a"})", Scans::StepsAside },
        { "a trailing comma in the object", &PATH, R"({"path":"a",})", Scans::StepsAside },
        { "trailing text", &PATH, R"({"path":"a"} x)", Scans::StepsAside },
        { "not an object", &PATH, R"(["path"])", Scans::StepsAside },
        { "a byte order mark", &PATH, "\xef\xbb\xbf{\"path\":\"a\"}", Scans::StepsAside },
        { "empty text", &PATH, "", Scans::StepsAside },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        auto scanned = scan_plain_arguments(*test_case.specs, test_case.json);
        if (test_case.scans == Scans::StepsAside) {
            EXPECT_FALSE(scanned.has_value());
            continue;
        }
        ASSERT_TRUE(scanned.has_value());
        expect_same_as_parser(*test_case.specs, *scanned, test_case.json);
    }
}

TEST(PlainArgumentScanner, every_byte_value_reads_back)
{
    std::string json = R"({"filename":"all.pdf","bytes":[)";
    std::vector<std::uint8_t> expected;
    // Three rounds of 0 to 255 give 768 values; the middle round uses spaced commas so both
    // separator spellings are read, and no comma goes before the very first value.
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            if (!expected.empty())
                json += round == 1 ? " , " : ",";
            json += std::to_string(value);
            expected.push_back(static_cast<std::uint8_t>(value));
        }
    }
    json += "]}";
    auto scanned = scan_plain_arguments(DOWNLOAD, json);
    ASSERT_TRUE(scanned.has_value());
    EXPECT_EQ(scanned->bytes("bytes"), expected);
    EXPECT_EQ(scanned->string("filename"), "all.pdf");
}
