#pragma once

// Owning handles for GLib's C objects. GObjectPtr says at construction whether it takes
// over a reference the caller already owns (adopt, "transfer full") or takes a new one
// (ref, "transfer none"); both are explicit so that a forgotten reference shows at the call.

#include "core/result.h"

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace lumivane::shell {

template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;

    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    GObjectPtr(const GObjectPtr& other)
        : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr& operator=(const GObjectPtr& other)
    {
        if (this != &other)
            *this = ref(other.m_object);
        return *this;
    }
    ~GObjectPtr() { reset(nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Hands the reference to the caller.
    T* release() { return std::exchange(m_object, nullptr); }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }
    void reset(T* object)
    {
        if (auto* old = std::exchange(m_object, object))
            g_object_unref(old);
    }

    T* m_object { nullptr };
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// GLib's error as our own: its message text.
inline Error error_from(const GErrorPtr& error, std::string_view fallback = "unknown error")
{
    return Error(error ? std::string(error->message) : std::string(fallback));
}

} // namespace lumivane::shell
