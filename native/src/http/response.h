#pragma once

#include "core/result.h"
#include "http/headers.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumivane::http {

// The text of every reply whose body does not decode as the JSON the caller expects.
inline constexpr std::string_view DECODE_ERROR = "error decoding response body";

// The final reply of a request, after redirects: complete once its head has arrived.
struct Response {
    int status { 0 };
    Headers headers; // in the order received, the final reply's only
    // The whole body, or the client's description of why it could not be read to its end.
    // Empty when the request did not want it.
    Result<std::string> body { std::string() };
    std::string url; // the URL that gave this reply

    bool is_success() const { return status >= 200 && status <= 299; }
};

// The body as one JSON value with nothing after it, in which the named members of a
// top-level object appear at most once. A body that could not be read fails with the
// client's text; every other failure reads DECODE_ERROR.
Result<nlohmann::ordered_json> decode_json_body(const Response& response, std::initializer_list<std::string_view> single_members);

} // namespace lumivane::http
