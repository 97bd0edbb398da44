#pragma once

// A value or an error message, for every step that can fail. Errors are texts that
// reach the user unchanged, so they are written as sentences, not codes.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumivane {

class Error {
public:
    explicit Error(std::string message, std::optional<int> os_error = std::nullopt)
        : m_message(std::move(message))
        , m_os_error(os_error)
    {
    }

    // An error whose text is the system's description of errno followed by " (os error N)".
    static Error from_errno(int errnum);
    // The same for the errno the last failed call left.
    static Error from_last_errno();

    const std::string& message() const { return m_message; }
    std::optional<int> os_error() const { return m_os_error; }

private:
    std::string m_message;
    std::optional<int> m_os_error;
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    Result(Result&&) noexcept = default;
    Result& operator=(Result&&) noexcept = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T release_value() { return std::get<0>(std::move(m_storage)); }

    const Error& error() const { return std::get<1>(m_storage); }
    Error release_error() { return std::get<1>(std::move(m_storage)); }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    Result(Result&&) noexcept = default;
    Result& operator=(Result&&) noexcept = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return !is_error(); }
    void release_value() { }

    const Error& error() const { return *m_error; }
    Error release_error() { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

} // namespace lumivane

// Evaluates a Result expression; on error returns the error from the enclosing function,
// otherwise yields the value. A GCC/Clang statement expression; __extension__ keeps
// -Wpedantic quiet about it.
#define TRY(expression)                                \
    __extension__({                                    \
        auto _try_result = (expression);               \
        if (_try_result.is_error())                    \
            return _try_result.release_error();        \
        _try_result.release_value();                   \
    })
