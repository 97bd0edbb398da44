/*
 * Answers a request on the local origin from the compiled-in asset table: candidate_keys turns the
 * path into four keys, serve_asset asks the finder for each in turn, and the first hit is
 * Brotli-decompressed and typed by its key's extension. Nothing is cached, so every request
 * decompresses its asset again.
 */
#include "app/local_assets.h"

#include "core/percent_encoding.h"
#include "core/utf8.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <memory>

namespace lumivane::assets {

namespace {

struct DecoderDeleter {
    // Lets unique_ptr free the decoder on every return path of brotli_decompress.
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::string percent_decode(std::string_view text)
{
    return utf8::make_valid(lumivane::percent_decode(text));
}

std::vector<std::string> candidate_keys(std::string_view request_path)
{
    std::string_view path = request_path;
    if (path.ends_with('/'))
        path.remove_suffix(1);
    // Decoding comes after the slash is dropped, so an encoded slash survives: "/docs%2F" gives
    // the name "docs/".
    std::string decoded = percent_decode(path);
    std::string_view name = decoded;
    // An empty path, the request for "/" or "", stands for index.html.
    if (name.empty())
        name = "index.html";
    else if (name.starts_with('/'))
        name.remove_prefix(1);
    // Each key is written once at its final length.
    auto key_for = [&](std::string_view suffix) {
        std::string key;
        key.reserve(1 + name.size() + suffix.size());
        key.append("/").append(name).append(suffix);
        return key;
    };
    std::vector<std::string> keys;
    keys.reserve(4);
    // "/guide/" gives "/guide", "/guide.html", "/guide/index.html", then "/index.html", so any
    // path falls back to the index when the table holds it.
    keys.push_back(key_for(""));
    keys.push_back(key_for(".html"));
    keys.push_back(key_for("/index.html"));
    keys.emplace_back("/index.html");
    return keys;
}

std::string_view content_type_for(std::string_view key)
{
    // Only the last extension counts and the match is case-sensitive: "/a.HTML" is
    // application/octet-stream.
    if (key.ends_with(".html"))
        return "text/html";
    if (key.ends_with(".css"))
        return "text/css";
    if (key.ends_with(".js"))
        return "text/javascript";
    if (key.ends_with(".png"))
        return "image/png";
    return "application/octet-stream";
}

Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return Error("could not start the Brotli decoder");
    std::string out;
    size_t available_in = size;
    const std::uint8_t* next_in = data;
    // All the input is given at once, so needing more output is the only result that goes round
    // the loop again.
    for (;;) {
        // No output buffer of our own: the decoded bytes are taken straight from the
        // decoder's window, which spares a copy and a large buffer on the stack.
        size_t available_out = 0;
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        // Every byte the decoder holds is drained before the result is looked at, so the last
        // chunk is kept on success.
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
            size_t taken = 0;
            const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &taken);
            out.append(reinterpret_cast<const char*>(chunk), taken);
        }
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Error("the compressed asset is truncated");
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return Error(fmt::format("the compressed asset is damaged: {}",
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
    }
}

Result<ServedAsset> serve_asset(std::string_view request_path, const AssetFinder& find)
{
    for (auto& key : candidate_keys(request_path)) {
        const CompressedAsset* asset = find(key);
        if (!asset)
            continue;
        // A damaged entry ends the request at once instead of trying the next candidate.
        auto body = brotli_decompress(asset->brotli, asset->size);
        if (body.is_error())
            return body.release_error();
        std::string_view type = content_type_for(key);
        return ServedAsset { std::move(key), type, body.release_value() };
    }
    return Error(fmt::format("no asset answers {}", request_path));
}

} // namespace lumivane::assets
