/*
 * Wraps a libcurl URL handle and reads scheme, host and path once at construction so their
 * accessors return references; the other parts are read from the handle on each call. The host is
 * normalised to lower-case ASCII, through ICU's UTS #46 conversion when it is not ASCII, and
 * port() hides a port equal to the scheme's default, so authority() gives one spelling per origin.
 * parse and resolve each build a fresh handle, fill it with curl_url_set and give it to the
 * private constructor, which owns it from then on.
 */
#include "core/url.h"

#include <curl/curl.h>
#include <unicode/uidna.h>

#include <algorithm>

namespace lumivane {

namespace {

// With this flag libcurl also parses schemes it cannot fetch itself.
constexpr unsigned PARSE_FLAGS = CURLU_NON_SUPPORT_SCHEME;

std::string lower_ascii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<std::string> default_port(std::string_view scheme)
{
    // A scheme not listed here has no default, so any explicit port it carries is kept.
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return std::nullopt;
}

// The host's ASCII form by UTS #46 with the options browsers use (the engine's URL parser
// among them); nothing when the name has none. libcurl's own conversion depends on the
// process's locale, so it is not used.
std::optional<std::string> ascii_host(std::string host)
{
    // An ASCII host skips ICU and is only lower-cased: "Example.COM" becomes "example.com".
    if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return lower_ascii(std::move(host));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status), &uidna_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // The output buffer is sized from the input; if the ASCII form did not fit, ICU would report a
    // failure and the host would read as absent.
    std::string ascii(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()), ascii.data(),
        static_cast<int32_t>(ascii.size()), &info, &status);
    // Any conversion error reported in `info`, or an empty result, answers nothing, which the
    // constructor treats as no host.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0)
        return std::nullopt;
    ascii.resize(static_cast<size_t>(length));
    return ascii;
}

} // namespace

void Url::Deleter::operator()(CURLU* handle) const
{
    curl_url_cleanup(handle);
}

Url::Url(std::unique_ptr<CURLU, Deleter> handle)
    : m_handle(std::move(handle))
{
    m_scheme = lower_ascii(part(CURLUPART_SCHEME).value_or(""));
    // The engine, the network and cookie domains know an internationalised name only in
    // its ASCII form, so that is the form compared everywhere. A name that has no ASCII
    // form cannot be reached and counts as no host.
    if (auto host = part(CURLUPART_HOST); host && !host->empty())
        m_host = ascii_host(std::move(*host));
    // A handle without a path reads as "/".
    m_path = part(CURLUPART_PATH).value_or("/");
}

// The copy duplicates the handle so each Url owns its own, and copies the cached parts rather than
// reading them again.
Url::Url(const Url& other)
    : m_handle(curl_url_dup(other.m_handle.get()))
    , m_scheme(other.m_scheme)
    , m_host(other.m_host)
    , m_path(other.m_path)
{
}

Url& Url::operator=(const Url& other)
{
    if (this != &other) {
        m_handle.reset(curl_url_dup(other.m_handle.get()));
        m_scheme = other.m_scheme;
        m_host = other.m_host;
        m_path = other.m_path;
    }
    return *this;
}

Url::~Url() = default;

Result<Url> Url::parse(std::string_view text)
{
    std::unique_ptr<CURLU, Deleter> handle(curl_url());
    if (!handle)
        return Error("out of memory");
    // curl_url_set takes a C string, so an embedded NUL would cut the text short; such text is
    // refused instead of parsed partly.
    std::string owned(text);
    if (owned.find('\0') != std::string::npos)
        return Error("invalid URL");
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), PARSE_FLAGS);
    if (code != CURLUE_OK)
        return Error(curl_url_strerror(code));
    return Url(std::move(handle));
}

std::optional<std::string> Url::part(int which) const
{
    char* value = nullptr;
    // libcurl hands back a heap copy of the part; it is copied into a std::string and freed with
    // curl_free, and a failed or empty read answers nothing.
    if (curl_url_get(m_handle.get(), static_cast<CURLUPart>(which), &value, 0) != CURLUE_OK || !value)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

std::optional<std::string> Url::port() const
{
    auto port = part(CURLUPART_PORT);
    if (!port)
        return std::nullopt;
    if (port == default_port(scheme()))
        return std::nullopt;
    return port;
}

std::optional<std::string> Url::query() const
{
    return part(CURLUPART_QUERY);
}

std::optional<std::string> Url::fragment() const
{
    return part(CURLUPART_FRAGMENT);
}

std::optional<std::string> Url::authority() const
{
    auto host_text = host();
    if (!host_text)
        return std::nullopt;
    if (auto port_text = port())
        return *host_text + ":" + *port_text;
    return host_text;
}

Result<Url> Url::resolve(std::string_view reference) const
{
    std::unique_ptr<CURLU, Deleter> handle(curl_url_dup(m_handle.get()));
    if (!handle)
        return Error("out of memory");
    std::string owned(reference);
    // Setting a URL on a handle that already holds one makes libcurl resolve a relative reference
    // against it, while an absolute reference replaces it.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), PARSE_FLAGS);
    if (code != CURLUE_OK)
        return Error(curl_url_strerror(code));
    return Url(std::move(handle));
}

std::string Url::to_string() const
{
    // An empty string when libcurl cannot produce the whole URL.
    return part(CURLUPART_URL).value_or("");
}

std::optional<std::string> parse_authority(std::string_view text)
{
    auto url = Url::parse(text);
    if (url.is_error())
        return std::nullopt;
    return url.value().authority();
}

} // namespace lumivane
