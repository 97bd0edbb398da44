#pragma once

// A request under construction. Building never throws: a header value that cannot be sent
// turns the request into an error, which sending reports without contacting the server;
// further building steps leave such a request unchanged.

#include "core/result.h"
#include "http/headers.h"
#include "http/multipart.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumivane::http {

using Body = std::variant<std::monostate, std::string, MultipartForm>;

// Which final replies the caller reads the body of, by status. A body that is not wanted is
// never kept and never waited for: the reply is complete once its head has arrived.
class ReplyBody {
public:
    static const ReplyBody Read; // every status
    static const ReplyBody ReadOnSuccess; // 200 to 299
    static const ReplyBody Skip; // none

    // Exactly these statuses (at most MAX_STATUSES of them).
    static constexpr ReplyBody of_statuses(std::initializer_list<int> statuses)
    {
        ReplyBody wanted;
        for (int status : statuses) {
            if (wanted.m_count < MAX_STATUSES)
                wanted.m_ranges[wanted.m_count++] = { status, status };
        }
        return wanted;
    }

    constexpr bool wants(int status) const
    {
        for (size_t at = 0; at < m_count; ++at) {
            if (status >= m_ranges[at].first && status <= m_ranges[at].last)
                return true;
        }
        return false;
    }

private:
    static constexpr size_t MAX_STATUSES = 4;
    struct Range {
        int first { 0 };
        int last { -1 };
    };

    constexpr ReplyBody() = default;
    constexpr explicit ReplyBody(Range range)
        : m_ranges { range }
        , m_count(1)
    {
    }

    std::array<Range, MAX_STATUSES> m_ranges {};
    size_t m_count { 0 };
};

inline constexpr ReplyBody ReplyBody::Read { ReplyBody::Range { 0, 999 } };
inline constexpr ReplyBody ReplyBody::ReadOnSuccess { ReplyBody::Range { 200, 299 } };
inline constexpr ReplyBody ReplyBody::Skip {};

class Request {
public:
    Request(std::string method, std::string url);
    static Request get(std::string url) { return Request("GET", std::move(url)); }
    static Request post(std::string url) { return Request("POST", std::move(url)); }

    // Appends a field; one of the same name that is already there stays beside it.
    Request& header(std::string_view name, std::string_view value) &;
    Request&& header(std::string_view name, std::string_view value) && { return std::move(header(name, value)); }

    // Puts the whole set on the request, replacing fields of the same names.
    Request& headers(const Headers& set) &;
    Request&& headers(const Headers& set) && { return std::move(headers(set)); }

    // A JSON text as the body, with Content-Type "application/json" unless one is set.
    Request& json(std::string text) &;
    Request&& json(std::string text) && { return std::move(json(std::move(text))); }

    // A multipart form as the body, with its Content-Type.
    Request& multipart(MultipartForm form) &;
    Request&& multipart(MultipartForm form) && { return std::move(multipart(std::move(form))); }

    // Read unless told otherwise.
    Request& reply_body(ReplyBody wanted) &
    {
        m_reply_body = wanted;
        return *this;
    }
    Request&& reply_body(ReplyBody wanted) && { return std::move(reply_body(wanted)); }

    const std::string& method() const { return m_method; }
    const std::string& url() const { return m_url; }
    const Headers& header_list() const { return m_headers; }
    const Body& body() const { return m_body; }
    bool has_body() const { return !std::holds_alternative<std::monostate>(m_body); }
    ReplyBody reply_body() const { return m_reply_body; }

    // The error that building ran into, if any.
    const std::optional<Error>& failure() const { return m_failure; }

private:
    std::string m_method;
    std::string m_url;
    Headers m_headers;
    Body m_body;
    ReplyBody m_reply_body { ReplyBody::Read };
    std::optional<Error> m_failure;
};

} // namespace lumivane::http
