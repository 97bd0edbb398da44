#include "auth/cookie_jar_file.h"

#include "auth/cookie_protection.h"
#include "core/fs.h"
#include "core/path_names.h"
#include "core/read_file.h"
#include "runtime/logging.h"

#include <sys/stat.h>

namespace lumivane::auth {

namespace {

constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t FILE_MODE = 0600;

// Every key this user has is tried, so that a file sealed while another store held the
// key still opens. When none does, a store that could not be asked (a locked or silent
// Secret Service) is the likelier reason than a key that did not fit: the first of those
// failures says why, else the first key that failed.
Result<std::string> json_text_of(std::string content, const std::vector<KeyStore*>& key_stores)
{
    if (is_plain_json(content))
        return content;
    if (!is_protected(content))
        return Error(std::string(FOREIGN_CONTENT));
    if (key_stores.empty())
        return Error("no key store to open the protected cookie jar");
    std::optional<Error> store_failure;
    std::optional<Error> key_failure;
    for (KeyStore* store : key_stores) {
        auto key = store->find_key();
        if (key.is_error()) {
            store_failure = store_failure.value_or(key.error());
            continue;
        }
        if (!key.value())
            continue;
        auto plain = unprotect(content, *key.value());
        if (!plain.is_error())
            return plain;
        key_failure = key_failure.value_or(plain.error());
    }
    return store_failure.value_or(key_failure.value_or(Error("the key of the protected cookie jar is missing")));
}

void make_private_folder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), FOLDER_MODE);
}

} // namespace

Result<std::vector<http::Cookie>> read_cookie_jar_content(std::string content, const std::vector<KeyStore*>& key_stores,
    http::Seconds now)
{
    auto text = TRY(json_text_of(std::move(content), key_stores));
    return read_cookie_jar_text(text, now);
}

void load_cookie_jar(HttpSession& session, const std::filesystem::path& data_folder, std::shared_ptr<KeyStore> key_store,
    const std::vector<std::shared_ptr<KeyStore>>& other_key_stores)
{
    std::vector<KeyStore*> key_stores;
    if (key_store)
        key_stores.push_back(key_store.get());
    for (const auto& other : other_key_stores) {
        if (other)
            key_stores.push_back(other.get());
    }
    auto file = data_folder / COOKIE_FILE_NAME;
    make_private_folder(data_folder);

    ReadStep failed_step = ReadStep::Read;
    auto content = read_whole_file(file, &failed_step);
    // A file that cannot be opened (missing, access denied) leaves the jar as it is, quietly.
    if (!content.is_error() || failed_step == ReadStep::Read) {
        auto cookies = [&]() -> Result<std::vector<http::Cookie>> {
            auto bytes = TRY(std::move(content));
            return read_cookie_jar_content(std::move(bytes), key_stores, session.cookie_jar->now());
        }();
        if (cookies.is_error()) {
            log::warn(log::AUTH, "[auth] could not load cookie jar from {}: {}", path_text(file), cookies.error().message());
        } else {
            http::CookieList fresh;
            for (auto& cookie : cookies.value())
                fresh.insert(std::move(cookie));
            size_t count = session.cookie_jar->with_lock([&](http::CookieList& list) {
                list = std::move(fresh);
                return list.size();
            });
            log::info(log::AUTH, "[auth] restored {} cookies from {}", count, path_text(file));
        }
    }

    session.cookie_key_store.set(std::move(key_store));
    session.cookie_file.set(file);
}

void save_cookie_jar(HttpSession& session)
{
    auto file = session.cookie_file.copy();
    if (!file)
        return;
    // The key comes first: the Secret Service may have to ask the user to unlock it, and
    // no request should wait on the jar's lock meanwhile.
    auto key_store = session.cookie_key_store.copy();
    if (!key_store) {
        log::warn(log::AUTH, "[auth] could not save cookie jar: {}", "no key store to protect it");
        return;
    }
    auto key = key_store->ensure_key();
    if (key.is_error()) {
        log::warn(log::AUTH, "[auth] could not save cookie jar: {}", key.error().message());
        return;
    }

    auto now = session.cookie_jar->now();
    session.cookie_jar->with_lock([&](const http::CookieList& cookies) {
        auto sealed = protect(cookie_jar_text(cookies.all(), now), key.value());
        if (sealed.is_error()) {
            log::warn(log::AUTH, "[auth] could not save cookie jar: {}", sealed.error().message());
            return;
        }
        // An older file may carry a wider mode, which the replacement would keep.
        ::chmod(file->c_str(), FILE_MODE);
        fs::ReplaceStep failed_step;
        auto written = fs::replace_file(*file, sealed.value(), FILE_MODE, failed_step);
        if (written.is_error() && failed_step == fs::ReplaceStep::CreateTemporary)
            log::warn(log::AUTH, "[auth] could not open cookie jar {}: {}", path_text(*file), written.error().message());
        else if (written.is_error())
            log::warn(log::AUTH, "[auth] could not save cookie jar: {}", written.error().message());
    });
}

size_t count_cookies(const http::CookieStore& store)
{
    return store.size();
}

} // namespace lumivane::auth
