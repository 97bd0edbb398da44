/*
 * Tests the helpers that derive a shared cookie domain from the base and editor URLs. url_host
 * yields a lower-case host without its port, or an empty text when the URL does not parse.
 * shared_cookie_domain returns "." plus the common parent when both hosts match after their first
 * label, and otherwise falls back to the base host.
 */
#include "cookie_bridge/cookie_domain.h"

#include <gtest/gtest.h>

using namespace lumivane::cookie_bridge;

TEST(CookieDomain, url_host_is_lower_case_without_port)
{
    EXPECT_EQ(url_host("https://WWW.Example.com:8443/en"), "www.example.com");
    EXPECT_EQ(url_host("http://127.0.0.1:9000"), "127.0.0.1");
    // IPv6 hosts keep their brackets.
    EXPECT_EQ(url_host("http://[::1]:80/"), "[::1]");
    EXPECT_EQ(url_host("not a url"), "");
    EXPECT_EQ(url_host(""), "");
}

TEST(CookieDomain, shared_parent_after_the_first_label_or_the_base_host)
{
    struct Case {
        const char* base;
        const char* editor;
        const char* expected;
    };
    const Case cases[] = {
        { "https://www.lumivane.example", "https://editor.lumivane.example", ".lumivane.example" },
        { "https://www.lumivane.example:8443", "https://editor.lumivane.example", ".lumivane.example" },
        { "https://www.lumivane.example", "https://www.lumivane.example:9000", "www.lumivane.example" },
        { "https://www.one.example", "https://editor.two.example", "www.one.example" },
        { "http://127.0.0.1:9000", "http://127.0.0.1:9001", "127.0.0.1" },
        { "http://localhost:9000", "http://editor.localhost", "localhost" },
        { "http://service", "http://editor", "service" },
        { "not a url", "https://editor.lumivane.example", "" },
        { "https://www.lumivane.example", "not a url", "www.lumivane.example" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " / " + c.editor);
        EXPECT_EQ(shared_cookie_domain(c.base, c.editor), c.expected);
    }
}
