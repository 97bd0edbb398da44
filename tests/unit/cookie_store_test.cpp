/*
 * Tests the in-memory cookie store: how Set-Cookie values from a response become stored cookies,
 * which cookies go into a request's Cookie header, and how the store's clock decides expiry. The
 * fixture gives the store a clock lambda that reads the `now` member, so tests move time by
 * changing it, and wraps the calls so each check compares one header string. The last test covers
 * the free helpers default_path and domain_matches.
 */
#include "http/cookie_store.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::http;

namespace {

Url url(std::string_view text)
{
    return Url::parse(text).release_value();
}

class CookieStoreTest : public ::testing::Test {
protected:
    // The lambda captures `this` and reads `now` at each call. `now` is declared before `store`,
    // so it is set when the store is built.
    CookieStoreTest()
        : store([this] { return now; })
    {
    }

    void receive(std::string_view from, std::vector<std::string_view> fields) { store.store_response_cookies(url(from), fields); }
    std::string sent_to(std::string_view to) { return store.cookie_header(url(to)).value_or("<none>"); }
    const Cookie& only_cookie()
    {
        EXPECT_EQ(store.size(), 1u);
        // Copies the cookies into `held` so the returned reference outlives the call. The
        // reference stays valid only until the next only_cookie call replaces `held`.
        held = store.all();
        return held.at(0);
    }

    // The store starts at 2030-01-01T00:00:00 UTC.
    Seconds now { std::chrono::sys_days(std::chrono::year(2030) / 1 / 1) };
    CookieStore store;
    std::vector<Cookie> held;
};

} // namespace

TEST_F(CookieStoreTest, a_host_only_cookie_goes_to_its_host_alone_and_a_domain_cookie_to_subdomains)
{
    receive("https://www.example.com/", { "host=1", "dom=2; Domain=example.com" });
    struct Case {
        const char* to;
        const char* expected;
    };
    // Host matching ignores case, and dom reaches deeper subdomains. badexample.com only ends in
    // the same letters without being a subdomain, so it gets nothing.
    const Case cases[] = {
        { "https://www.example.com/", "host=1; dom=2" },
        { "https://WWW.Example.com/x", "host=1; dom=2" },
        { "https://example.com/", "dom=2" },
        { "https://a.b.example.com/", "dom=2" },
        { "https://sub.www.example.com/", "dom=2" },
        { "https://badexample.com/", "<none>" },
        { "https://example.org/", "<none>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent_to(c.to), c.expected) << c.to;

    auto cookies = store.all();
    EXPECT_EQ(cookies[0].domain_kind, DomainKind::HostOnly);
    EXPECT_EQ(cookies[0].domain, "www.example.com");
    EXPECT_EQ(cookies[1].domain_kind, DomainKind::Suffix);
    EXPECT_EQ(cookies[1].domain, "example.com");
}

TEST_F(CookieStoreTest, domains_that_do_not_cover_the_host_or_are_public_suffixes_are_refused)
{
    // Each pair is refused: a domain outside the host, a domain deeper than the host, three public
    // suffixes, and a domain that is part of an IP address.
    const char* refused[][2] = {
        { "https://www.example.com/", "a=1; Domain=other.com" },
        { "https://www.example.com/", "a=1; Domain=sub.www.example.com" },
        { "https://www.example.com/", "a=1; Domain=com" },
        { "https://www.example.co.uk/", "a=1; Domain=co.uk" },
        { "https://user.github.io/", "a=1; Domain=github.io" },
        { "https://127.0.0.1/", "a=1; Domain=0.0.1" },
    };
    for (auto& [from, field] : refused) {
        receive(from, { field });
        EXPECT_EQ(store.size(), 0u) << from << " " << field;
    }
    // A public suffix that is the host itself makes a host-only cookie.
    receive("https://github.io/", { "a=1; Domain=GitHub.io" });
    // The store keeps the cookie as host-only, so the subdomain user.github.io does not receive
    // it.
    EXPECT_EQ(only_cookie().domain_kind, DomainKind::HostOnly);
    EXPECT_EQ(sent_to("https://user.github.io/"), "<none>");
}

TEST_F(CookieStoreTest, the_path_is_the_attribute_or_the_default_path_of_the_request)
{
    struct Case {
        const char* from;
        const char* field;
        const char* path;
        bool from_attribute;
    };
    // Without a usable Path, the default is the request path up to its last slash. /docs/list/item
    // gives /docs/list, /docs gives /, and an empty path gives /. A Path that does not start with
    // a slash is ignored, so /docs/x gives /docs.
    const Case cases[] = {
        { "https://a.example/docs/list/item?q=1", "a=1", "/docs/list", false },
        { "https://a.example/docs", "a=1", "/", false },
        { "https://a.example", "a=1", "/", false },
        { "https://a.example/docs/x", "a=1; Path=relative", "/docs", false },
        { "https://a.example/docs/x", "a=1; Path=/en", "/en", true },
    };
    for (const auto& c : cases) {
        store.clear();
        receive(c.from, { c.field });
        EXPECT_EQ(only_cookie().path, c.path) << c.from << " " << c.field;
        EXPECT_EQ(only_cookie().path_from_attribute, c.from_attribute) << c.from << " " << c.field;
    }
}

TEST_F(CookieStoreTest, an_empty_last_path_or_domain_counts_like_any_other_last_attribute)
{
    struct Case {
        const char* field;
        const char* path;
        bool path_from_attribute;
        DomainKind domain_kind;
        const char* domain;
    };
    // The last Path or Domain attribute counts even when it is empty. An empty path falls back to
    // /docs, the default for /docs/page. An empty Domain, or a lone dot, makes the cookie
    // host-only. An empty attribute followed by a real one takes the real one.
    const Case cases[] = {
        { "foo=bar; path=/dog; path=", "/docs", false, DomainKind::HostOnly, "www.example.org" },
        { "foo=bar; path=; path=/dog", "/dog", true, DomainKind::HostOnly, "www.example.org" },
        { "foo=bar; Domain=example.org; Domain=", "/docs", false, DomainKind::HostOnly, "www.example.org" },
        { "foo=bar; Domain=example.org; Domain=.", "/docs", false, DomainKind::HostOnly, "www.example.org" },
        { "foo=bar; Domain=; Domain=example.org", "/docs", false, DomainKind::Suffix, "example.org" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        store.clear();
        receive("https://www.example.org/docs/page", { c.field });
        const auto& cookie = only_cookie();
        EXPECT_EQ(cookie.path, c.path);
        EXPECT_EQ(cookie.path_from_attribute, c.path_from_attribute);
        EXPECT_EQ(cookie.domain_kind, c.domain_kind);
        EXPECT_EQ(cookie.domain, c.domain);
    }
    // A host-only cookie stays away from the other hosts of the domain it first named.
    store.clear();
    receive("https://www.example.org/", { "foo=bar; Domain=example.org; Domain=" });
    EXPECT_EQ(sent_to("https://www.example.org/"), "foo=bar");
    EXPECT_EQ(sent_to("https://example.org/"), "<none>");
}

TEST_F(CookieStoreTest, a_cookie_lives_at_most_400_days_from_when_it_is_received)
{
    // 400 days is 34,560,000 seconds, so Max-Age 34560000 lands on the cap and 34559999 one second
    // before it.
    const auto cap = now + std::chrono::days(400);
    struct Case {
        const char* field;
        Seconds expiry;
    };
    // Three years and far Expires dates are cut to the cap. A June 2030 date lies inside it and is
    // kept. With both attributes, Max-Age sets the clock plus 60 seconds.
    const Case cases[] = {
        { "a=1; Max-Age=94608000", cap }, // three years
        { "a=1; Max-Age=34560000", cap }, // exactly 400 days
        { "a=1; Max-Age=34559999", cap - std::chrono::seconds(1) },
        { "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", cap },
        { "a=1; Expires=Sat, 01 Jan 2033 00:00:00 GMT", cap },
        { "a=1; Expires=Sat, 01 Jun 2030 00:00:00 GMT", Seconds(std::chrono::sys_days(std::chrono::year(2030) / 6 / 1)) },
        { "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT; Max-Age=60", now + std::chrono::seconds(60) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        store.clear();
        receive("https://a.example/", { c.field });
        EXPECT_EQ(only_cookie().expiry, c.expiry);
    }
}

TEST_F(CookieStoreTest, paths_match_at_segment_boundaries)
{
    receive("https://a.example/", { "a=1; Path=/docs" });
    EXPECT_EQ(sent_to("https://a.example/docs"), "a=1");
    EXPECT_EQ(sent_to("https://a.example/docs/"), "a=1");
    EXPECT_EQ(sent_to("https://a.example/docs/deep/page"), "a=1");
    EXPECT_EQ(sent_to("https://a.example/docsearch"), "<none>");
    EXPECT_EQ(sent_to("https://a.example/"), "<none>");
    EXPECT_EQ(sent_to("https://a.example/Docs"), "<none>");
}

TEST_F(CookieStoreTest, max_age_wins_over_expires_and_the_clock_decides_expiry)
{
    // keep has an Expires in the past but Max-Age 60, so it is stored. dated expires ten minutes
    // after the clock, and session has no expiry.
    receive("https://a.example/", { "keep=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT; Max-Age=60", "dated=1; Expires=Tue, 01 Jan 2030 00:10:00 GMT", "session=1" });
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.all()[0].expiry, now + std::chrono::seconds(60));
    // A cookie without an expiry holds an empty optional.
    EXPECT_FALSE(store.all()[2].expiry);

    now += std::chrono::seconds(60); // keep expires exactly now
    // An expiry equal to the clock counts as passed, so keep is no longer sent.
    EXPECT_EQ(sent_to("https://a.example/"), "dated=1; session=1");
    // The clock is now 11 minutes past the start, beyond dated's expiry.
    now += std::chrono::minutes(10);
    EXPECT_EQ(sent_to("https://a.example/"), "session=1");
}

TEST_F(CookieStoreTest, an_expired_cookie_removes_the_stored_one)
{
    receive("https://a.example/", { "sid=1; Max-Age=3600", "other=2" });
    // Max-Age=0 gives an expiry at the clock, which removes the stored sid of the same name.
    receive("https://a.example/", { "sid=gone; Max-Age=0" });
    EXPECT_EQ(sent_to("https://a.example/"), "other=2");
    receive("https://a.example/", { "other=gone; Expires=Thu, 01 Jan 2015 00:00:00 GMT" });
    EXPECT_EQ(store.size(), 0u);
}

TEST_F(CookieStoreTest, secure_cookies_come_only_from_and_go_only_to_https)
{
    // A Secure cookie that arrives over plain http is dropped.
    receive("http://a.example/", { "s=1; Secure" });
    EXPECT_EQ(store.size(), 0u);
    receive("https://a.example/", { "s=1; Secure", "plain=2" });
    EXPECT_EQ(sent_to("https://a.example/"), "s=1; plain=2");
    EXPECT_EQ(sent_to("http://a.example/"), "plain=2");
    // An insecure origin cannot shadow the secure cookie.
    receive("http://a.example/", { "s=evil" });
    // s=evil from http did not replace the Secure s, so the https header is unchanged.
    EXPECT_EQ(sent_to("https://a.example/"), "s=1; plain=2");
}

TEST_F(CookieStoreTest, name_prefixes_are_enforced)
{
    // __Secure-a lacks Secure, __Host-b names a Domain, and __Host-c lacks Path=/, so none is
    // stored. In the second batch, each meets its prefix's rule, even when sent from the /x/y
    // request path.
    receive("https://a.example/", { "__Secure-a=1", "__Host-b=1; Secure; Path=/; Domain=a.example", "__Host-c=1; Secure" });
    EXPECT_EQ(store.size(), 0u);
    receive("https://a.example/x/y", { "__Secure-a=1; Secure", "__Host-b=1; Secure; Path=/" });
    EXPECT_EQ(store.size(), 2u);
}

TEST_F(CookieStoreTest, cookies_are_ordered_by_path_length_then_age_and_replaced_by_domain_path_and_name)
{
    receive("https://a.example/", { "first=1", "deep=1; Path=/docs/api", "second=1", "mid=1; Path=/docs" });
    // Longer paths come first, so /docs/api comes before /docs and /docs before /. Among equal
    // paths, the older cookie comes first.
    EXPECT_EQ(sent_to("https://a.example/docs/api/x"), "deep=1; mid=1; first=1; second=1");

    // Replacing keeps the old place in line; another path is another cookie.
    receive("https://a.example/", { "first=new", "second=1; Path=/docs/api" });
    // first=new keeps first's place ahead of the original second. second with Path /docs/api is a
    // new cookie and follows deep, which is older.
    EXPECT_EQ(sent_to("https://a.example/docs/api/x"), "deep=1; second=1; mid=1; first=new; second=1");
    EXPECT_EQ(store.size(), 5u);

    // A host-only and a domain cookie of the same domain, path and name are one cookie.
    receive("https://a.example/", { "first=domain; Domain=a.example" });
    // The domain cookie for a.example replaces the host-only first with the same path and name, so
    // the count stays 5.
    EXPECT_EQ(store.size(), 5u);
}

// A sign-out clears the store: a reply to a request sent before it stores nothing, one sent
// after it stores as usual.
TEST_F(CookieStoreTest, a_reply_to_a_request_sent_before_a_clear_stores_nothing)
{
    // clearings() gives a token that changes with each clear. A reply that passes a token from
    // before the clear stores nothing.
    auto before = store.clearings();
    store.clear();
    store.store_response_cookies(url("https://a.example/"), { "late=1" }, before);
    EXPECT_EQ(sent_to("https://a.example/"), "<none>");
    auto after = store.clearings();
    EXPECT_NE(after, before);
    store.store_response_cookies(url("https://a.example/"), { "fresh=1" }, after);
    EXPECT_EQ(sent_to("https://a.example/"), "fresh=1");
}

TEST_F(CookieStoreTest, replace_all_keeps_the_later_of_two_equal_cookies)
{
    receive("https://a.example/", { "a=1", "b=2" });
    auto cookies = store.all();
    // A copy of a with another value is appended after the originals. replace_all keeps this later
    // record, and the header sends it after b=2.
    auto later = cookies[0];
    later.received.value = "later";
    cookies.push_back(later);
    store.replace_all(cookies);
    EXPECT_EQ(sent_to("https://a.example/"), "b=2; a=later");
}

TEST(CookieMatching, default_path_and_domain_match_rules)
{
    // A path that is empty or does not start with a slash gives /. Otherwise everything from the
    // last slash on is dropped, so /a/b/ gives /a/b.
    EXPECT_EQ(default_path(""), "/");
    EXPECT_EQ(default_path("x"), "/");
    EXPECT_EQ(default_path("/"), "/");
    EXPECT_EQ(default_path("/a/b/"), "/a/b");
    EXPECT_TRUE(domain_matches("127.0.0.1", "127.0.0.1"));
    EXPECT_FALSE(domain_matches("1.127.0.0.1", "127.0.0.1"));
    EXPECT_FALSE(domain_matches("example.com", "www.example.com"));
}
