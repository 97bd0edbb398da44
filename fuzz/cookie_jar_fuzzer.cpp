// "cookies.json" as the real loader reads it from disk and the jar is saved and loaded
// again, through real files; the input's first byte picks the content's form (see
// fuzz::jar_content). Reading the content alone, much faster, is cookie_jar_text's job.
//
// Checked: a load that fails leaves the jar as it was; a load that succeeds holds one
// cookie per domain, path and name of the content's records, those of the reader and those
// a plain JSON reading of the text finds unexpired alike; a damaged seal never loads;
// the saved file is private; and the jar saved and loaded again holds the same lasting
// cookies, filed the same way.

#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/stored_cookie.h"
#include "runtime/logging.h"
#include "support/cookie_checks.h"
#include "support/cookie_jar_inputs.h"
#include "support/fuzz_support.h"
#include "support/jar_reading.h"

#include <spdlog/sinks/null_sink.h>

#include <sys/stat.h>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

struct Fixture {
    Fixture()
        : data_folder(fuzz::scratch_folder() / "com.lumivane.desktop")
        , session(HttpSession::create(std::make_shared<http::CookieStore>(fuzz::fixed_now)).release_value())
        , key_store(std::make_shared<fuzz::FixedKeyStore>())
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

void check_save_and_reload(Fixture& f, const std::vector<http::Cookie>& loaded)
{
    auth::save_cookie_jar(*f.session);
    auto file = f.data_folder / auth::COOKIE_FILE_NAME;
    struct stat info {};
    FUZZ_CHECK(::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600);

    auto lasting = fuzz::lasting(loaded);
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
    auto [form, rest, content] = fuzz::jar_content(as_text(data, size));
    fuzz::write_bytes(f.data_folder / auth::COOKIE_FILE_NAME, content);

    fuzz::FixedKeyStore key_store;
    auto expected = auth::read_cookie_jar_content(content, { &key_store }, fuzz::fixed_now());
    auto loaded = load_into_fresh_jar(f);
    if (form == 'T')
        FUZZ_CHECK_DETAIL(holds_only_sentinel(*f.session->cookie_jar), "a damaged seal was opened");
    if (expected.is_error()) {
        FUZZ_CHECK(holds_only_sentinel(*f.session->cookie_jar));
        return 0;
    }
    FUZZ_CHECK(loaded.size() == fuzz::distinct_filings(expected.value()));
    // The text's records as a plain JSON reading sees them, each filing once: a record the
    // loader lost would leave its filing out.
    auto text = form == 'S' ? rest : std::string_view(content);
    auto plain = fuzz::read_jar_plainly(text, fuzz::fixed_now());
    FUZZ_CHECK_DETAIL(plain.records, "a text of no well-formed records was loaded");
    FUZZ_CHECK(fuzz::cookie_filings(loaded) == fuzz::record_filings(*plain.records));
    check_save_and_reload(f, loaded);
    return 0;
}
