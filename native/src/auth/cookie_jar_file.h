#pragma once

// "cookies.json": the lasting cookies of the jar across runs, sealed with the per-user key
// (auth/cookie_protection.h). Loaded once by setup, saved after a successful sign-in and
// after sign-out. Saving replaces the file atomically, so a failed save leaves the
// previous file whole. The file is mode 0600 in a folder of mode 0700.

#include "keys/key_store.h"
#include "auth/stored_cookie.h"
#include "http/cookie_store.h"
#include "state/http_session.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace lumivane::auth {

inline constexpr std::string_view COOKIE_FILE_NAME = "cookies.json";

// The cookies of the file's content as the loader reads it: plain JSON text as it stands,
// the sealed form opened with the first of the stores' keys that opens it, anything else
// refused.
Result<std::vector<http::Cookie>> read_cookie_jar_content(std::string content, const std::vector<KeyStore*>& key_stores,
    http::Seconds now);

// Fills the jar from "cookies.json" in the data folder when the file can be read (a
// warning says why when it cannot), and records the file and the key store for later
// saves in every case. A sealed file is opened with the key store's key, or else with the
// key of any of `other_key_stores`. The folder is created when missing.
void load_cookie_jar(HttpSession& session, const std::filesystem::path& data_folder, std::shared_ptr<KeyStore> key_store,
    const std::vector<std::shared_ptr<KeyStore>>& other_key_stores = {});

// Writes the jar's unexpired cookies that have an expiry moment. Never fails towards the
// caller: failures are logged; nothing happens while no file is recorded.
void save_cookie_jar(HttpSession& session);

// Every cookie of the store, over all domains, paths and names.
size_t count_cookies(const http::CookieStore& store);

} // namespace lumivane::auth
