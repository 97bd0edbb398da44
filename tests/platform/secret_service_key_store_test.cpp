#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/key_file_store.h"
#include "state/http_session.h"
#include "secret_service_key_store.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace lumivane;
using namespace lumivane::platform;
using test_support::TempFolder;

namespace {

bool same_key(const auth::SecretKey& a, const auth::SecretKey& b)
{
    return std::equal(a.data(), a.data() + a.size(), b.data());
}

// Only under with_test_keyring.sh (or with no bus at all) may a test talk to a Secret
// Service: anywhere else it could reach the user's own keyring.
bool environment_is(const char* marker)
{
    return std::getenv(marker) != nullptr;
}

} // namespace

TEST(WithKeyring, connecting_makes_one_key_that_every_later_store_finds)
{
    if (!environment_is("LUMIVANE_TEST_KEYRING"))
        GTEST_SKIP() << "runs only on the private test keyring";
    auto first = SecretServiceKeyStore::connect();
    ASSERT_FALSE(first.is_error()) << first.error().message();
    auto key = first.value()->find_key();
    ASSERT_FALSE(key.is_error()) << key.error().message();
    ASSERT_TRUE(key.value().has_value());

    auto again = SecretServiceKeyStore::connect().release_value();
    EXPECT_TRUE(same_key(again->ensure_key().release_value(), *key.value()));
    EXPECT_TRUE(same_key(again->find_key().release_value().value(), *key.value()));
}

TEST(WithKeyring, the_application_chooses_the_secret_service_and_writes_no_key_file)
{
    if (!environment_is("LUMIVANE_TEST_KEYRING"))
        GTEST_SKIP() << "runs only on the private test keyring";
    TempFolder folder;
    auto stores = choose_cookie_key_store(folder.path());
    EXPECT_NE(dynamic_cast<SecretServiceKeyStore*>(stores.current.get()), nullptr);
    ASSERT_FALSE(stores.current->ensure_key().is_error());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / auth::KEY_FILE_NAME));
    // The key file of an earlier run without the Secret Service is still read.
    ASSERT_EQ(stores.others.size(), 1u);
    auto* key_file = dynamic_cast<auth::KeyFileStore*>(stores.others[0].get());
    ASSERT_NE(key_file, nullptr);
    EXPECT_EQ(key_file->file(), folder.path() / auth::KEY_FILE_NAME);
}

TEST(WithoutSecretService, connecting_fails_and_the_key_file_is_chosen)
{
    if (!environment_is("LUMIVANE_TEST_NO_BUS"))
        GTEST_SKIP() << "runs only without a session bus";
    auto connected = SecretServiceKeyStore::connect();
    ASSERT_TRUE(connected.is_error());
    EXPECT_TRUE(connected.error().message().starts_with("the Secret Service could not look up the key: ")) << connected.error().message();

    TempFolder folder;
    auto stores = choose_cookie_key_store(folder.path());
    auto* file_store = dynamic_cast<auth::KeyFileStore*>(stores.current.get());
    ASSERT_NE(file_store, nullptr);
    EXPECT_EQ(file_store->file(), folder.path() / "cookies.key");
    // An earlier run's key in the Secret Service is looked for, and its absence said.
    ASSERT_EQ(stores.others.size(), 1u);
    auto earlier = stores.others[0]->find_key();
    ASSERT_TRUE(earlier.is_error());
    EXPECT_TRUE(earlier.error().message().starts_with("the Secret Service could not look up the key: ")) << earlier.error().message();
}

// The Secret Service answers in one session and not in the next (another desktop, a remote
// login), or the other way round: the saved session loads in each run, and each run saves
// with its own store.
TEST(WithKeyring, a_session_saved_with_either_store_loads_with_the_other)
{
    if (!environment_is("LUMIVANE_TEST_KEYRING"))
        GTEST_SKIP() << "runs only on the private test keyring";
    TempFolder folder;
    auto data = folder.path() / "com.lumivane.desktop";
    auto key_file = std::make_shared<auth::KeyFileStore>(data / auth::KEY_FILE_NAME);
    std::shared_ptr<auth::KeyStore> secret_service = SecretServiceKeyStore::connect().release_value();
    struct Run {
        const char* situation;
        auth::KeyStores stores;
    };
    const Run runs[] = {
        { "no Secret Service", { key_file, { SecretServiceKeyStore::when_asked() } } },
        { "the Secret Service answers", { secret_service, { key_file } } },
        { "the Secret Service is gone again", { key_file, { SecretServiceKeyStore::when_asked() } } },
        { "and back", { secret_service, { key_file } } },
    };
    auto cookie_file = data / auth::COOKIE_FILE_NAME;
    auto base = Url::parse("https://www.example.com/").release_value();
    test_support::LogCapture logs("info");
    int run_number = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.situation);
        auto session = HttpSession::create().release_value();
        logs.clear();
        auth::load_cookie_jar(*session, data, run.stores.current, run.stores.others);
        if (run_number > 0) {
            EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] restored 1 cookies from " + cookie_file.string() }));
            EXPECT_EQ(session->cookie_jar->cookie_header(base).value_or(""), "sid=run" + std::to_string(run_number - 1));
        }
        session->cookie_jar->clear();
        std::string sid = "sid=run" + std::to_string(run_number) + "; Max-Age=3600";
        session->cookie_jar->store_response_cookies(base, { sid });
        auth::save_cookie_jar(*session);

        // Sealed with the key of this run's own store.
        auto key = run.stores.current->find_key().release_value();
        ASSERT_TRUE(key.has_value());
        auto plain = auth::unprotect(test_support::read_file(cookie_file), *key);
        ASSERT_FALSE(plain.is_error()) << plain.error().message();
        EXPECT_NE(plain.value().find("run" + std::to_string(run_number)), std::string::npos);
        ++run_number;
    }
}

namespace {

// Every Secret Service call that could show the user a prompt, as this process sends it on
// the session bus that libsecret uses.
class PromptWatch {
public:
    PromptWatch()
        : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    {
        if (m_bus)
            m_filter = g_dbus_connection_add_filter(m_bus, on_message, this, nullptr);
    }
    ~PromptWatch()
    {
        if (m_bus) {
            g_dbus_connection_remove_filter(m_bus, m_filter);
            g_object_unref(m_bus);
        }
    }

    std::vector<std::string> asked() const
    {
        std::lock_guard guard(m_mutex);
        return m_asked;
    }

private:
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        std::string interface = g_dbus_message_get_interface(message) ? g_dbus_message_get_interface(message) : "";
        std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
        if (interface == "org.freedesktop.Secret.Prompt" || member == "Unlock" || member == "CreateCollection") {
            auto& watch = *static_cast<PromptWatch*>(self);
            std::lock_guard guard(watch.m_mutex);
            watch.m_asked.push_back(interface + "." + member);
        }
        return message;
    }

    GDBusConnection* m_bus;
    guint m_filter { 0 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

// Owns "org.freedesktop.secrets" on a connection of its own and never answers a call: with
// Dies::OnFirstCall it leaves the bus instead when the first call arrives.
class SilentSecretService {
public:
    enum class Dies { Never, OnFirstCall };

    explicit SilentSecretService(Dies dies)
        : m_dies(dies)
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_connection = g_dbus_connection_new_for_address_sync(address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!m_connection)
            return;
        g_dbus_connection_add_filter(m_connection, on_message, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        m_owns_name = answer == 1;
    }
    ~SilentSecretService()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }

    bool owns_name() const { return m_owns_name; }
    int calls_heard() const { return m_calls; }

private:
    // On the connection's worker thread: calls to the service are dropped unanswered.
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        auto& service = *static_cast<SilentSecretService*>(self);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        if (++service.m_calls == 1 && service.m_dies == Dies::OnFirstCall)
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(message);
        return nullptr;
    }

    Dies m_dies;
    GDBusConnection* m_connection { nullptr };
    bool m_owns_name { false };
    std::atomic<int> m_calls { 0 };
};

} // namespace

// A Secret Service that owns its name but never answers, or one that leaves the bus in the
// middle of the call: the key file is chosen within the bound, the reason is what loading a
// jar that only the Secret Service could open says, and nothing prompts.
TEST(SilentSecretService, the_key_file_is_chosen_within_the_bound_when_the_service_never_answers_or_dies_mid_call)
{
    if (!environment_is("LUMIVANE_TEST_PRIVATE_BUS"))
        GTEST_SKIP() << "runs only on a private session bus";
    struct Case {
        const char* situation;
        SilentSecretService::Dies dies;
        const char* reason_starts;
        bool waits_the_bound_out;
    };
    const Case cases[] = {
        { "never answers", SilentSecretService::Dies::Never, "the Secret Service did not answer within 1 seconds", true },
        { "dies mid-call", SilentSecretService::Dies::OnFirstCall, "the Secret Service could not look up the key: ", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        SilentSecretService service(c.dies);
        ASSERT_TRUE(service.owns_name());
        PromptWatch prompts;
        TempFolder folder;
        const auto bound = std::chrono::seconds(1);
        auto started = std::chrono::steady_clock::now();
        auto stores = choose_cookie_key_store(folder.path(), bound);
        auto took = std::chrono::steady_clock::now() - started;
        // The bound, with slack for a loaded machine; libsecret's own time-out is 25 s.
        EXPECT_LT(took, bound + std::chrono::seconds(4))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (c.waits_the_bound_out) {
            EXPECT_GE(took, bound);
        }
        auto* file_store = dynamic_cast<auth::KeyFileStore*>(stores.current.get());
        ASSERT_NE(file_store, nullptr);
        EXPECT_GE(service.calls_heard(), 1);
        ASSERT_EQ(stores.others.size(), 1u);
        // The Secret Service is not asked again in this run: its reason is the answer.
        started = std::chrono::steady_clock::now();
        auto earlier = stores.others[0]->find_key();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
        ASSERT_TRUE(earlier.is_error());
        EXPECT_TRUE(earlier.error().message().starts_with(c.reason_starts)) << earlier.error().message();
        EXPECT_EQ(prompts.asked(), std::vector<std::string> {});
    }
}

// A keyring whose collection is locked counts as no Secret Service for the run: nothing is
// unlocked, the key file keeps the key, and a jar sealed with the keyring's key says why it
// cannot be opened.
TEST(LockedKeyring, a_locked_collection_is_not_unlocked_and_the_warning_says_it_is_locked)
{
    if (!environment_is("LUMIVANE_TEST_KEYRING"))
        GTEST_SKIP() << "runs only on the private test keyring";
    TempFolder folder;
    auto data = folder.path() / "com.lumivane.desktop";
    auto base = Url::parse("https://www.example.com/").release_value();
    {
        // An earlier run sealed the jar with the keyring's key.
        auto stores = choose_cookie_key_store(data);
        ASSERT_NE(dynamic_cast<SecretServiceKeyStore*>(stores.current.get()), nullptr);
        auto session = HttpSession::create().release_value();
        auth::load_cookie_jar(*session, data, stores.current, stores.others);
        session->cookie_jar->store_response_cookies(base, { "sid=kept; Max-Age=3600" });
        auth::save_cookie_jar(*session);
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* locked = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "Lock", g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/aliases/default'],)"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(locked, nullptr);
    g_variant_unref(locked);
    g_object_unref(bus);

    PromptWatch prompts;
    test_support::LogCapture logs("info");
    auto stores = choose_cookie_key_store(data);
    auto* file_store = dynamic_cast<auth::KeyFileStore*>(stores.current.get());
    ASSERT_NE(file_store, nullptr);
    auto session = HttpSession::create().release_value();
    auth::load_cookie_jar(*session, data, stores.current, stores.others);
    EXPECT_EQ(logs.messages(), (std::vector<std::string> { "[auth] could not load cookie jar from " + (data / auth::COOKIE_FILE_NAME).string()
                                   + ": the Secret Service's collection is locked; it is not unlocked without asking the user" }));
    EXPECT_EQ(prompts.asked(), std::vector<std::string> {});
    EXPECT_FALSE(session->cookie_jar->cookie_header(base).has_value());
}
