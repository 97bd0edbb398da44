#include "secret_service_key_store.h"

#include <gio/gio.h>

#include "auth/key_file_store.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <string>

namespace lumivane::platform {

namespace {

constexpr const char* ATTRIBUTE_FILE = "file";
constexpr const char* COOKIE_FILE = "cookies.json";
constexpr const char* KEY_LABEL = "Lumivane Desktop cookie jar key";

const SecretSchema* key_schema()
{
    static const SecretSchema schema = {
        "com.lumivane.desktop.CookieJarKey",
        SECRET_SCHEMA_NONE,
        {
            { ATTRIBUTE_FILE, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

Error secret_service_error(std::string_view doing, GError* raw)
{
    ErrorPtr error(raw);
    return Error(std::string("the Secret Service could not ") + std::string(doing) + ": " + (error ? error->message : "no answer"));
}

} // namespace

Result<std::shared_ptr<SecretServiceKeyStore>> SecretServiceKeyStore::connect()
{
    std::shared_ptr<SecretServiceKeyStore> store(new SecretServiceKeyStore());
    TRY(store->ensure_key());
    return store;
}

std::shared_ptr<SecretServiceKeyStore> SecretServiceKeyStore::when_asked()
{
    return std::shared_ptr<SecretServiceKeyStore>(new SecretServiceKeyStore());
}

Result<std::optional<auth::SecretKey>> SecretServiceKeyStore::find_key()
{
    GError* raw_error = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(key_schema(), nullptr, &raw_error, ATTRIBUTE_FILE, COOKIE_FILE, nullptr));
    if (raw_error)
        return secret_service_error("look up the key", raw_error);
    if (!value)
        return std::optional<auth::SecretKey>();
    gsize size = 0;
    const gchar* bytes = secret_value_get(value.get(), &size);
    if (size != auth::SECRET_KEY_SIZE)
        return Error("the Secret Service holds a damaged key for the cookie jar");
    auth::SecretKey::Bytes key_bytes;
    std::copy_n(reinterpret_cast<const unsigned char*>(bytes), key_bytes.size(), key_bytes.begin());
    auth::SecretKey key(key_bytes);
    sodium_memzero(key_bytes.data(), key_bytes.size());
    return std::optional<auth::SecretKey>(std::move(key));
}

Result<auth::SecretKey> SecretServiceKeyStore::ensure_key()
{
    if (auto found = TRY(find_key()))
        return *found;
    auth::SecretKey key = auth::SecretKey::generate();
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()), "application/octet-stream"));
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_binary_sync(key_schema(), SECRET_COLLECTION_DEFAULT, KEY_LABEL, value.get(), nullptr, &raw_error,
        ATTRIBUTE_FILE, COOKIE_FILE, nullptr);
    if (!stored || raw_error)
        return secret_service_error("store the key", raw_error);
    return key;
}

namespace {

// Whether a Secret Service already runs on the session bus. Asking libsecret directly would
// start one through D-Bus activation, and a freshly started keyring asks the user to create
// a password before the window can even appear; without a running service the key file is
// used instead.
bool secret_service_is_running()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    gboolean has_owner = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &has_owner);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return has_owner;
}

} // namespace

auth::KeyStores choose_cookie_key_store(const std::filesystem::path& data_folder)
{
    auto key_file = std::make_shared<auth::KeyFileStore>(data_folder / auth::KEY_FILE_NAME);
    if (secret_service_is_running()) {
        auto secret_service = SecretServiceKeyStore::connect();
        if (!secret_service.is_error())
            return { secret_service.release_value(), { key_file } };
    }
    // The Secret Service is asked for an earlier run's key only when the key file cannot
    // open the saved jar, so a session without one starts no keyring for nothing.
    return { key_file, { SecretServiceKeyStore::when_asked() } };
}

} // namespace lumivane::platform
