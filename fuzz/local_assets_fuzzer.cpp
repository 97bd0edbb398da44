// The local origin's request paths: which keys of the compiled-in front end a path
// selects, and the asset it is answered with, here over a small table of our own.
//
// Checked: the candidate keys are the path's name (one trailing "/" dropped, then read
// with a plain percent-decoder, see fuzz::plain_percent_decode, and made valid UTF-8;
// "index.html" when empty) as "/name", "/name.html", "/name/index.html", then the start
// page "/index.html"; the finder is asked for the candidates in order and no further than the first it
// holds; the answer is that entry's bytes, decompressed, under its content type; a table
// without any of the candidates answers an error (asked for inputs of even length).

#include "app/local_assets.h"
#include "core/utf8.h"
#include "support/fuzz_support.h"
#include "support/plain_decoding.h"

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

struct Entry {
    std::string plain;
    std::vector<std::uint8_t> compressed;
    assets::CompressedAsset asset;
};

std::vector<std::uint8_t> compress(std::string_view plain)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
            reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()))
        std::abort();
    out.resize(size);
    return out;
}

const std::map<std::string, Entry, std::less<>>& table()
{
    static const auto entries = [] {
        std::map<std::string, Entry, std::less<>> made;
        for (std::string key : { "/index.html", "/login.html", "/login.css", "/inject.js", "/icon.png", "/docs/index.html",
                 "/a b.html", "/\xC3\xA9t\xC3\xA9.js", "/\xEF\xBF\xBD", "/data" }) {
            auto& entry = made[key];
            entry.plain = "content of " + key;
            entry.compressed = compress(entry.plain);
        }
        for (auto& [key, entry] : made)
            entry.asset = { key, entry.compressed.data(), entry.compressed.size() };
        return made;
    }();
    return entries;
}

// The keys a request path must select, read without the production code's own decoding.
std::array<std::string, 4> expected_keys(std::string_view path)
{
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string name = utf8::make_valid(fuzz::plain_percent_decode(path));
    if (name.empty())
        name = "index.html";
    else if (name.front() == '/')
        name.erase(0, 1);
    return { "/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html" };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto path = as_text(data, size);
    auto keys = assets::candidate_keys(path);
    auto expected = expected_keys(path);
    FUZZ_CHECK(std::equal(keys.begin(), keys.end(), expected.begin(), expected.end()));
    for (const auto& key : keys)
        FUZZ_CHECK(utf8::is_valid(key));

    // Each key asked for is compared with the candidate of its place as it comes, rather
    // than copied for later.
    size_t asked = 0;
    bool in_order = true;
    auto finder = [&](std::string_view key) -> const assets::CompressedAsset* {
        in_order = in_order && asked < keys.size() && key == keys[asked];
        ++asked;
        auto found = table().find(key);
        return found == table().end() ? nullptr : &found->second.asset;
    };
    // Through a reference, which fits in std::function's own storage; the lambda would not.
    auto served = assets::serve_asset(path, std::ref(finder));
    FUZZ_CHECK(!served.is_error());
    FUZZ_CHECK(in_order && asked >= 1 && asked <= keys.size());
    for (size_t i = 0; i + 1 < asked; ++i)
        FUZZ_CHECK(!table().contains(keys[i]));
    const auto& answer = served.value();
    FUZZ_CHECK(answer.key == keys[asked - 1]);
    FUZZ_CHECK(answer.body == table().find(answer.key)->second.plain);
    FUZZ_CHECK(answer.content_type == assets::content_type_for(answer.key));

    if (size % 2 == 1)
        return 0;
    auto none = assets::serve_asset(path, [](std::string_view) -> const assets::CompressedAsset* { return nullptr; });
    FUZZ_CHECK(none.is_error());
    return 0;
}
