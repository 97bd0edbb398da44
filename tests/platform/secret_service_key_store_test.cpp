#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/key_file_store.h"
#include "state/http_session.h"
#include "secret_service_key_store.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
