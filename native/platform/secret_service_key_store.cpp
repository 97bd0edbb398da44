#include "secret_service_key_store.h"

#include <gio/gio.h>

#include "auth/key_file_store.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectDeleter>;
using ItemPtr = std::unique_ptr<SecretItem, ObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// The service's own words say why it refused; a key is never part of them.
Error secret_service_error(std::string_view doing, GError* raw)
{
    ErrorPtr error(raw);
    return Error(std::string("the Secret Service could not ") + std::string(doing) + ": " + (error ? error->message : "no answer"));
}

Error locked_error()
{
    return Error("the Secret Service's collection is locked; it is not unlocked without asking the user");
}

TablePtr key_attributes()
{
    TablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(ATTRIBUTE_FILE), const_cast<char*>(COOKIE_FILE));
    return attributes;
}

Result<auth::SecretKey> key_of(SecretValue* value)
{
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    if (size != auth::SECRET_KEY_SIZE)
        return Error("the Secret Service holds a damaged key for the cookie jar");
    auth::SecretKey::Bytes key_bytes;
    std::copy_n(reinterpret_cast<const unsigned char*>(bytes), key_bytes.size(), key_bytes.begin());
    auth::SecretKey key(key_bytes);
    sodium_memzero(key_bytes.data(), key_bytes.size());
    return key;
}

// Whether the key is asked for only or made and stored when there is none.
enum class Missing { Answer, Make };

// The Secret Service's answer, without any prompt: nothing is unlocked, no collection is
// made, and a locked collection or key counts as no Secret Service for this run. Each call
// opens a connection of its own, so a service that stalled an earlier call is not shared.
Result<std::optional<auth::SecretKey>> ask_without_prompt(Missing missing)
{
    GError* raw_error = nullptr;
    ServicePtr service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    if (!service)
        return secret_service_error("look up the key", raw_error);

    auto attributes = key_attributes();
    ItemList items(secret_service_search_sync(service.get(), key_schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw_error));
    if (raw_error)
        return secret_service_error("look up the key", raw_error);
    bool any_locked = false;
    for (GList* at = items.get(); at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            any_locked = true;
            continue;
        }
        if (!secret_item_load_secret_sync(item, nullptr, &raw_error))
            return secret_service_error("look up the key", raw_error);
        ValuePtr value(secret_item_get_secret(item));
        if (value)
            return std::optional<auth::SecretKey>(TRY(key_of(value.get())));
    }
    if (any_locked)
        return locked_error();
    if (missing == Missing::Answer)
        return std::optional<auth::SecretKey>();

    CollectionPtr collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
    if (raw_error)
        return secret_service_error("store the key", raw_error);
    // Making the default collection would ask the user for its password.
    if (!collection)
        return Error("the Secret Service has no default collection to keep the key in");
    if (secret_collection_get_locked(collection.get()))
        return locked_error();
    auth::SecretKey key = auth::SecretKey::generate();
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()), "application/octet-stream"));
    ItemPtr item(secret_item_create_sync(collection.get(), key_schema(), attributes.get(), KEY_LABEL, value.get(), SECRET_ITEM_CREATE_NONE,
        nullptr, &raw_error));
    if (!item)
        return secret_service_error("store the key", raw_error);
    return std::optional<auth::SecretKey>(std::move(key));
}

// The answer of ask_without_prompt within the bound. The asking runs on a thread of its own,
// which a Secret Service that never answers (or dies mid-call and leaves libsecret waiting)
// keeps for good; nobody waits for that thread, neither here nor at exit.
Result<std::optional<auth::SecretKey>> ask_within_bound(Missing missing, std::chrono::milliseconds bound)
{
    struct Slot {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result<std::optional<auth::SecretKey>>> answer;
    };
    auto slot = std::make_shared<Slot>();
    std::thread([slot, missing] {
        auto answer = ask_without_prompt(missing);
        std::lock_guard guard(slot->mutex);
        slot->answer.emplace(std::move(answer));
        slot->answered.notify_all();
    }).detach();
    std::unique_lock lock(slot->mutex);
    if (!slot->answered.wait_for(lock, bound, [&] { return slot->answer.has_value(); }))
        return Error("the Secret Service did not answer within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " seconds");
    return std::move(*slot->answer);
}

} // namespace

Result<std::shared_ptr<SecretServiceKeyStore>> SecretServiceKeyStore::connect(std::chrono::milliseconds bound)
{
    auto key = TRY(ask_within_bound(Missing::Make, bound));
    if (!key)
        return Error("the Secret Service could not store the key: no key was made");
    return std::shared_ptr<SecretServiceKeyStore>(new SecretServiceKeyStore(std::move(*key), std::nullopt, bound));
}

std::shared_ptr<SecretServiceKeyStore> SecretServiceKeyStore::when_asked(std::optional<Error> unavailable, std::chrono::milliseconds bound)
{
    return std::shared_ptr<SecretServiceKeyStore>(new SecretServiceKeyStore(std::nullopt, std::move(unavailable), bound));
}

SecretServiceKeyStore::SecretServiceKeyStore(std::optional<auth::SecretKey> key, std::optional<Error> unavailable, std::chrono::milliseconds bound)
    : m_key(std::move(key))
    , m_unavailable(std::move(unavailable))
    , m_bound(bound)
{
}

Result<std::optional<auth::SecretKey>> SecretServiceKeyStore::find_key()
{
    if (m_key)
        return m_key;
    if (m_unavailable)
        return *m_unavailable;
    return ask_within_bound(Missing::Answer, m_bound);
}

Result<auth::SecretKey> SecretServiceKeyStore::ensure_key()
{
    if (m_key)
        return *m_key;
    if (m_unavailable)
        return *m_unavailable;
    auto key = TRY(ask_within_bound(Missing::Make, m_bound));
    if (!key)
        return Error("the Secret Service could not store the key: no key was made");
    return std::move(*key);
}

namespace {

// Whether a Secret Service already runs on the session bus. Asking libsecret directly would
// start one through D-Bus activation, and a freshly started keyring asks the user to create
// a password before the window can even appear; without a running service the key file is
// used instead.
bool secret_service_is_running(std::chrono::milliseconds bound)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(bound.count()), nullptr, nullptr);
    gboolean has_owner = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &has_owner);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return has_owner;
}

} // namespace

auth::KeyStores choose_cookie_key_store(const std::filesystem::path& data_folder, std::chrono::milliseconds bound)
{
    auto key_file = std::make_shared<auth::KeyFileStore>(data_folder / auth::KEY_FILE_NAME);
    if (!secret_service_is_running(bound)) {
        // The Secret Service is asked for an earlier run's key only when the key file cannot
        // open the saved jar, so a session without one starts no keyring for nothing.
        return { key_file, { SecretServiceKeyStore::when_asked(std::nullopt, bound) } };
    }
    auto secret_service = SecretServiceKeyStore::connect(bound);
    if (!secret_service.is_error())
        return { secret_service.release_value(), { key_file } };
    // Locked, silent or refusing: not asked again in this run, and the reason is what a
    // jar that only its key opens fails with.
    return { key_file, { SecretServiceKeyStore::when_asked(secret_service.error(), bound) } };
}

} // namespace lumivane::platform
