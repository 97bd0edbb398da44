// libcurl's URL API for the navigation guard, loaded the first time a URL is parsed.
//
// Linking libcurl into the module maps it, with OpenSSL, GnuTLS, p11-kit and the rest of
// its dependencies, into every content process at start, about 4.5 MB of resident pages,
// although the application's own pages are decided from their scheme alone. The module
// therefore defines the few functions of the URL API that core/url.cpp calls and resolves
// libcurl's own ones on first use. When libcurl cannot be loaded, no URL parses and every
// address but the application's own pages is refused.

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

constexpr const char* LIBRARY = "libcurl.so.4";

struct UrlApi {
    decltype(&::curl_url) create { nullptr };
    decltype(&::curl_url_cleanup) cleanup { nullptr };
    decltype(&::curl_url_dup) dup { nullptr };
    decltype(&::curl_url_get) get { nullptr };
    decltype(&::curl_url_set) set { nullptr };
    decltype(&::curl_url_strerror) strerror { nullptr };
    decltype(&::curl_free) release { nullptr };

    bool complete() const { return create && cleanup && dup && get && set && strerror && release; }
};

template <typename Function>
void resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

UrlApi load()
{
    // Kept for the process's life: URLs parsed through it may live as long.
    void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    UrlApi api;
    if (!library)
        return api;
    resolve(library, "curl_url", api.create);
    resolve(library, "curl_url_cleanup", api.cleanup);
    resolve(library, "curl_url_dup", api.dup);
    resolve(library, "curl_url_get", api.get);
    resolve(library, "curl_url_set", api.set);
    resolve(library, "curl_url_strerror", api.strerror);
    resolve(library, "curl_free", api.release);
    return api.complete() ? api : UrlApi {};
}

const UrlApi& url_api()
{
    static const UrlApi api = load();
    return api;
}

} // namespace

extern "C" {

CURLU* curl_url()
{
    const auto& api = url_api();
    return api.create ? api.create() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
    // A handle exists only if the library was loaded.
    if (handle)
        url_api().cleanup(handle);
}

CURLU* curl_url_dup(CURLU* handle)
{
    return handle ? url_api().dup(handle) : nullptr;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    return handle ? url_api().get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    return handle ? url_api().set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code)
{
    const auto& api = url_api();
    return api.strerror ? api.strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* pointer)
{
    // Only libcurl's own allocations come here, so the library is loaded.
    if (pointer)
        url_api().release(pointer);
}

}
