#pragma once

// The process's levelled logger. Each line names a target (the emitting module's path),
// and a filter read once from LUMIVANE_LOG decides which lines are written:
//   "info"                              every target at info and above
//   "lumivane_desktop_lib::auth=debug"  that target and its sub-targets at debug
//   "warn,lumivane_desktop_lib=info/nav" directives, then a text that messages must contain
// Without a filter only error lines are written. LUMIVANE_LOG_STYLE picks colour:
// "auto" (when standard error is a terminal), "always" or "never".

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace lumivane::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view ROOT = "lumivane_desktop_lib";
inline constexpr std::string_view AUTH = "lumivane_desktop_lib::auth";
inline constexpr std::string_view CONFIG = "lumivane_desktop_lib::config";
inline constexpr std::string_view COMMANDS = "lumivane_desktop_lib::commands";
inline constexpr std::string_view COOKIE_BRIDGE = "lumivane_desktop_lib::cookie_bridge";
inline constexpr std::string_view FOLDERS = "lumivane_desktop_lib::folders";

struct Directive {
    std::string target; // empty: every target
    Level level { Level::Error };
};

class Filter {
public:
    Filter() = default;
    Filter(std::vector<Directive> directives, std::optional<std::string> text);

    // Only error lines: the filter in force when no variable is set.
    static Filter errors_only();

    bool enabled(std::string_view target, Level level) const;
    bool accepts_message(std::string_view message) const;

private:
    std::vector<Directive> m_directives;
    std::optional<std::string> m_text;
};

struct ParsedFilter {
    Filter filter;
    std::vector<std::string> problems; // one text per directive that could not be read
};

ParsedFilter parse_filter(std::string_view spec);

enum class Style { Auto, Always, Never };

// Unknown or missing style texts fall back to Auto.
Style parse_style(std::optional<std::string_view> text);

// Installs the logger writing to standard error.
void install(Filter filter, Style style);

// Installs the logger writing to the given sink (tests capture lines this way).
void install_with_sink(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink);

// Reads LUMIVANE_LOG and LUMIVANE_LOG_STYLE and installs the logger; unreadable
// directives are reported on standard error and ignored.
void init_from_environment();

bool enabled(std::string_view target, Level level);

void write(std::string_view target, Level level, std::string_view message);

template<typename... Args>
void log(std::string_view target, Level level, fmt::format_string<Args...> format, Args&&... args)
{
    if (!enabled(target, level))
        return;
    write(target, level, fmt::format(format, std::forward<Args>(args)...));
}

template<typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(target, Level::Error, format, std::forward<Args>(args)...);
}

template<typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(target, Level::Warn, format, std::forward<Args>(args)...);
}

template<typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(target, Level::Info, format, std::forward<Args>(args)...);
}

template<typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(target, Level::Debug, format, std::forward<Args>(args)...);
}

} // namespace lumivane::log
