/*
 * Builder steps check header fields before storing them and record the first error in m_failure.
 * Once it is set, every later step returns without change, so a request reports only its first
 * building error and keeps the state it had before that step.
 */
#include "http/request.h"

#include <fmt/format.h>

namespace lumivane::http {

namespace {

// The value is left out of the text: it may be a session secret.
std::optional<Error> check_field(std::string_view name, std::string_view value)
{
    if (!is_valid_header_name(name))
        return Error(fmt::format("builder error: invalid header name \"{}\"", name));
    if (!is_valid_header_value(value))
        return Error(fmt::format("builder error: invalid value for header \"{}\"", name));
    return std::nullopt;
}

} // namespace

Request::Request(std::string method, std::string url)
    : m_method(std::move(method))
    , m_url(std::move(url))
{
}

Request& Request::header(std::string_view name, std::string_view value) &
{
    if (m_failure)
        return *this;
    // m_failure is empty at this point, so assigning the check's result sets it only on a bad
    // field.
    if ((m_failure = check_field(name, value)))
        return *this;
    m_headers.append(std::string(name), std::string(value));
    return *this;
}

Request& Request::headers(const Headers& set) &
{
    if (m_failure)
        return *this;
    // All fields are checked before any is changed, so a bad field leaves the headers as they
    // were.
    for (const auto& field : set) {
        if ((m_failure = check_field(field.name, field.value)))
            return *this;
    }
    // Removing every name first and appending afterwards keeps both fields when the set holds two
    // of one name; removing per field would drop the first one again.
    for (const auto& field : set)
        m_headers.remove(field.name);
    for (const auto& field : set)
        m_headers.append(field.name, field.value);
    return *this;
}

Request& Request::json(std::string text) &
{
    if (m_failure)
        return *this;
    // An existing Content-Type wins here, while multipart overwrites one, since the form's
    // boundary must match its body.
    if (!m_headers.contains("Content-Type"))
        m_headers.append("Content-Type", "application/json");
    m_body = std::move(text);
    return *this;
}

Request& Request::multipart(MultipartForm form) &
{
    if (m_failure)
        return *this;
    m_headers.set("Content-Type", form.content_type());
    m_body = std::move(form);
    return *this;
}

} // namespace lumivane::http
