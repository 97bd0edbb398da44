#include "auth/key_file_store.h"
#include "secret_service_key_store.h"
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
    auto store = choose_cookie_key_store(folder.path());
    EXPECT_NE(dynamic_cast<SecretServiceKeyStore*>(store.get()), nullptr);
    ASSERT_FALSE(store->ensure_key().is_error());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / auth::KEY_FILE_NAME));
}

TEST(WithoutSecretService, connecting_fails_and_the_key_file_is_chosen)
{
    if (!environment_is("LUMIVANE_TEST_NO_BUS"))
        GTEST_SKIP() << "runs only without a session bus";
    auto connected = SecretServiceKeyStore::connect();
    ASSERT_TRUE(connected.is_error());
    EXPECT_TRUE(connected.error().message().starts_with("the Secret Service could not look up the key: ")) << connected.error().message();

    TempFolder folder;
    auto store = choose_cookie_key_store(folder.path());
    auto* file_store = dynamic_cast<auth::KeyFileStore*>(store.get());
    ASSERT_NE(file_store, nullptr);
    EXPECT_EQ(file_store->file(), folder.path() / "cookies.key");
}
