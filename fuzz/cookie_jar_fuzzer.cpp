// "cookies.json" as the real loader reads it from disk, in three forms chosen by the
// input's first byte:
//
//   'S'  the rest is JSON text, sealed with the user's key before it is written
//   'T'  the same, with one byte of the sealed form changed
//   else the rest is the file's content as it stands (plain JSON, sealed or foreign)
//
// Checked: a load that fails leaves the jar as it was; a load that succeeds holds one
// cookie per domain, path and name of the reader's records; a damaged seal never loads;
// and the jar saved and loaded again holds the same lasting cookies, filed the same way.

#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/stored_cookie.h"
#include "runtime/logging.h"
#include "support/cookie_checks.h"
#include "support/fuzz_support.h"

#include <spdlog/sinks/null_sink.h>

#include <set>
#include <sys/stat.h>
#include <tuple>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

http::Seconds fixed_now()
{
    using namespace std::chrono;
    return http::Seconds(sys_days(year(2030) / January / 1));
}

class FixedKeyStore final : public auth::KeyStore {
public:
    Result<std::optional<auth::SecretKey>> find_key() override { return std::optional<auth::SecretKey>(key()); }
    Result<auth::SecretKey> ensure_key() override { return key(); }

    static const auth::SecretKey& key()
    {
        static const auth::SecretKey fixed = [] {
            auth::SecretKey::Bytes bytes {};
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>(i * 7 + 1);
            return auth::SecretKey(bytes);
        }();
        return fixed;
    }
};

struct Fixture {
    Fixture()
        : data_folder(fuzz::scratch_folder() / "com.lumivane.desktop")
        , session(HttpSession::create(std::make_shared<http::CookieStore>(fixed_now)).release_value())
        , key_store(std::make_shared<FixedKeyStore>())
    {
        std::filesystem::create_directories(data_folder);
        // Warnings and restore lines are formatted as in the program, then dropped.
        log::install_with_sink(log::Filter({ log::Directive { "", log::Level::Info } }, std::nullopt),
            std::make_shared<spdlog::sinks::null_sink_mt>());
    }

    std::filesystem::path data_folder;
    std::shared_ptr<HttpSession> session;
    std::shared_ptr<auth::KeyStore> key_store;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// A cookie no file holds, so a load that keeps the jar as it was is told from one that
// replaced it.
http::Cookie sentinel()
{
    http::Cookie cookie;
    cookie.received = http::parse_set_cookie("sentinel=kept").release_value();
    cookie.domain = "sentinel.invalid";
    cookie.path = "/";
    return cookie;
}

bool holds_only_sentinel(const http::CookieStore& jar)
{
    auto all = jar.all();
    return all.size() == 1 && all[0].name() == "sentinel" && all[0].domain == "sentinel.invalid";
}

std::vector<http::Cookie> load_into_fresh_jar(Fixture& f)
{
    f.session->cookie_jar->replace_all({ sentinel() });
    auth::load_cookie_jar(*f.session, f.data_folder, f.key_store);
    return f.session->cookie_jar->all();
}

size_t distinct_filings(const std::vector<http::Cookie>& cookies)
{
    std::set<std::tuple<std::string, std::string, std::string>> keys;
    for (const auto& cookie : cookies)
        keys.emplace(cookie.domain, cookie.path, cookie.name());
    return keys.size();
}

// The reader's outcome for the content, as the loader must reach it: plain JSON directly,
// the sealed form through the key.
Result<std::vector<http::Cookie>> expected_cookies(std::string_view content)
{
    if (auth::is_plain_json(content))
        return auth::read_cookie_jar_text(content, fixed_now());
    if (!auth::is_protected(content))
        return Error("foreign");
    auto plain = TRY(auth::unprotect(content, FixedKeyStore::key()));
    return auth::read_cookie_jar_text(plain, fixed_now());
}

void check_save_and_reload(Fixture& f, const std::vector<http::Cookie>& loaded)
{
    auth::save_cookie_jar(*f.session);
    auto file = f.data_folder / auth::COOKIE_FILE_NAME;
    struct stat info {};
    FUZZ_CHECK(::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600);

    std::vector<http::Cookie> lasting;
    for (const auto& cookie : loaded) {
        if (cookie.expiry && *cookie.expiry > fixed_now())
            lasting.push_back(cookie);
    }
    auto reloaded = load_into_fresh_jar(f);
    FUZZ_CHECK_DETAIL(!holds_only_sentinel(*f.session->cookie_jar) || lasting.empty(), "the saved jar did not load");
    FUZZ_CHECK(reloaded.size() == lasting.size());
    for (size_t i = 0; i < lasting.size(); ++i)
        fuzz::check_same_after_reload(lasting[i], reloaded[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto& f = fixture();
    auto input = as_text(data, size);
    char form = input.empty() ? '\0' : input.front();
    auto rest = input.empty() ? input : input.substr(1);

    std::string content(rest);
    if (form == 'S' || form == 'T') {
        auto sealed = auth::protect(rest, FixedKeyStore::key());
        FUZZ_CHECK(!sealed.is_error());
        content = sealed.release_value();
        auto opened = auth::unprotect(content, FixedKeyStore::key());
        FUZZ_CHECK(!opened.is_error() && opened.value() == rest);
        if (form == 'T') {
            size_t position = rest.empty() ? 0 : static_cast<unsigned char>(rest.front()) * 131 % content.size();
            content[position] = static_cast<char>(content[position] ^ 0x01);
        }
    }
    fuzz::write_bytes(f.data_folder / auth::COOKIE_FILE_NAME, content);

    auto expected = expected_cookies(content);
    auto loaded = load_into_fresh_jar(f);
    if (form == 'T')
        FUZZ_CHECK_DETAIL(holds_only_sentinel(*f.session->cookie_jar), "a damaged seal was opened");
    if (expected.is_error()) {
        FUZZ_CHECK(holds_only_sentinel(*f.session->cookie_jar));
        return 0;
    }
    FUZZ_CHECK(loaded.size() == distinct_filings(expected.value()));
    check_save_and_reload(f, loaded);
    return 0;
}
