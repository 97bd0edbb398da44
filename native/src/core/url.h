#pragma once

// An absolute URL, parsed by libcurl's URL API. Hosts are reported in lower-case ASCII
// (an internationalised name in its punycode form) and an explicit port equal to the
// scheme's default is treated as absent, so that two spellings of one origin compare equal.

#include "core/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct Curl_URL CURLU;

namespace lumivane {

class Url {
public:
    static Result<Url> parse(std::string_view text);

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept = default;
    Url& operator=(Url&&) noexcept = default;
    ~Url();

    const std::string& scheme() const { return m_scheme; } // lower case
    // Lower case, ASCII (punycode); IPv6 in brackets.
    const std::optional<std::string>& host() const { return m_host; }
    std::optional<std::string> port() const; // only a port that is not the scheme's default
    const std::string& path() const { return m_path; } // "/" at least for hierarchical URLs
    std::optional<std::string> query() const; // without "?"
    std::optional<std::string> fragment() const; // without "#"

    // Host, then ":" and the port when it is not the scheme's default; nothing without a host.
    std::optional<std::string> authority() const;

    // The URL that a reference (e.g. a Location header) names relative to this one.
    Result<Url> resolve(std::string_view reference) const;

    std::string to_string() const;

private:
    struct Deleter {
        void operator()(CURLU* handle) const;
    };
    explicit Url(std::unique_ptr<CURLU, Deleter> handle);

    std::optional<std::string> part(int which) const;

    std::unique_ptr<CURLU, Deleter> m_handle;
    // The parts asked for on every request and cookie lookup, read once: each reading
    // through libcurl copies the part onto the heap, and the handle never changes.
    std::string m_scheme;
    std::optional<std::string> m_host;
    std::string m_path;
};

// The authority of a URL given as text; nothing when it does not parse or has no host.
std::optional<std::string> parse_authority(std::string_view text);

} // namespace lumivane
