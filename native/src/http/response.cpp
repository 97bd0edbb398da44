/*
 * Decodes a reply body as strict JSON: a read error passes through with its own text, while the
 * detail of any parse failure is replaced by DECODE_ERROR.
 */
#include "http/response.h"

#include "core/strict_json.h"

namespace lumivane::http {

Result<nlohmann::ordered_json> decode_json_body(const Response& response, std::initializer_list<std::string_view> single_members)
{
    if (response.body.is_error())
        return response.body.error();
    auto parsed = parse_json_with_single_members(response.body.value(), single_members);
    if (parsed.is_error())
        return Error(std::string(DECODE_ERROR));
    return parsed.release_value();
}

} // namespace lumivane::http
