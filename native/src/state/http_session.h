#pragma once

// The service session shared by every HTTP call: the one client, the cookie store it
// reads and fills, and where the store is saved.

#include "keys/key_store.h"
#include "core/locked.h"
#include "core/result.h"
#include "http/cookie_store.h"
#include "http/http_client.h"
#include "state/jar_loading.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace lumivane {

struct HttpSession {
    HttpSession(http::HttpClient client, std::shared_ptr<http::CookieStore> cookie_jar);

    // An empty jar and a client holding the same jar, with the application's user agent.
    static Result<std::shared_ptr<HttpSession>> create(std::shared_ptr<http::CookieStore> jar = std::make_shared<http::CookieStore>());

    const http::HttpClient client;
    const std::shared_ptr<http::CookieStore> cookie_jar;
    // The path of "cookies.json"; set once, when the jar is loaded, and only then saved.
    Locked<std::optional<std::filesystem::path>> cookie_file;
    // The key store that protects "cookies.json"; set together with cookie_file.
    Locked<std::shared_ptr<auth::KeyStore>> cookie_key_store;
    // Open unless the start-up task is loading "cookies.json" into the jar.
    JarLoading jar_loading;
};

} // namespace lumivane
