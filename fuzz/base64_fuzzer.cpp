// Base64 text as the page bridge carries a call's bytes (core/base64.h), read strictly.
//
// Checked: text of bytes below 128 decodes exactly when libsodium's decoder (an independent
// implementation of the same RFC) accepts it, to the same bytes; text with a byte above 127
// never decodes (libsodium takes some of those for letters); whatever decodes encodes back
// to the same text; the input's own bytes, encoded by libsodium, come back whole; the text
// fed in pieces (cut where the input's bytes say) decodes as the whole text does.

#include "core/base64.h"
#include "support/fuzz_support.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using lumivane::Base64Decoder;
using lumivane::decode_base64;
using lumivane::fuzz::as_text;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> sodium_decoded(std::string_view text)
{
    Bytes bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string sodium_encoded(const std::uint8_t* data, size_t size)
{
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // its terminating NUL
    return text;
}

// Pieces of 1 to 16 characters, each length taken from the next character of the text.
std::optional<Bytes> decoded_in_pieces(std::string_view text)
{
    Base64Decoder decoder;
    for (size_t at = 0; at < text.size();) {
        size_t length = 1 + static_cast<unsigned char>(text[at]) % 16;
        decoder.append(text.substr(at, length));
        at += length;
    }
    return std::move(decoder).finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto text = as_text(data, size);
    auto decoded = decode_base64(text);
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    FUZZ_CHECK(decoded == (ascii ? sodium_decoded(text) : std::nullopt));
    FUZZ_CHECK(decoded_in_pieces(text) == decoded);
    if (decoded)
        FUZZ_CHECK(sodium_encoded(decoded->data(), decoded->size()) == text);
    FUZZ_CHECK(decode_base64(sodium_encoded(data, size)) == Bytes(data, data + size));
    return 0;
}
