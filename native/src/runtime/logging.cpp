/*
 * Parses log filter specs into directives plus an optional message text, and sends log lines
 * through one process-wide Installed object to spdlog. The free functions enabled and write pass
 * through to that object, which guards its filter, sink and per-target loggers with one mutex.
 * install replaces the filter and sink and drops the cached loggers. Until install runs there is
 * no sink, so enabled answers false and write drops every line. init_from_environment reads
 * LUMIVANE_LOG and LUMIVANE_LOG_STYLE and installs a stderr sink.
 */
#include "runtime/logging.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace lumivane::log {

namespace {

// Level names match case-insensitively by lowering ASCII letters only: "WARN" and "Warn" give
// Warn, while "warning" or an empty text give nothing.
std::optional<Level> parse_level(std::string_view text)
{
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::map<std::string, Level, std::less<>> names {
        { "off", Level::Off }, { "error", Level::Error }, { "warn", Level::Warn },
        { "info", Level::Info }, { "debug", Level::Debug }, { "trace", Level::Trace },
    };
    auto found = names.find(lower);
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

// Only spaces and tabs are stripped; any other whitespace stays and later makes the item invalid.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A target name is non-empty and made only of ASCII letters, digits, '_' and ':'; "a::b" passes,
// "a-b" does not.
bool is_target_name(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

// A directive names a target when the target equals it or lies below it ("a::b" under "a").
bool covers(std::string_view directive_target, std::string_view target)
{
    // An empty directive target covers every target.
    if (directive_target.empty())
        return true;
    if (target.substr(0, directive_target.size()) != directive_target)
        return false;
    // A shared prefix is not enough: directive "a" and target "ab" share "a", but the next
    // characters are "b", not "::", so "ab" is not covered.
    return target.size() == directive_target.size() || target.substr(directive_target.size(), 2) == "::";
}

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Error:
        return spdlog::level::err;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Info:
        return spdlog::level::info;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Trace:
        return spdlog::level::trace;
    case Level::Off:
        break;
    }
    // Off, and any value the switch does not name, map to spdlog's off.
    return spdlog::level::off;
}

// Upper-case level names padded to five characters, as "INFO " or "WARN ".
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        std::string_view name;
        switch (message.level) {
        case spdlog::level::err:
            name = "ERROR";
            break;
        case spdlog::level::warn:
            name = "WARN ";
            break;
        case spdlog::level::info:
            name = "INFO ";
            break;
        case spdlog::level::debug:
            name = "DEBUG";
            break;
        // Every level not named above prints as TRACE.
        default:
            name = "TRACE";
            break;
        }
        dest.append(name.data(), name.data() + name.size());
    }

    // The flag holds no state, so a clone is simply a fresh instance.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter()
{
    // Times are taken in UTC to match the literal Z in the pattern; %^ and %$ bound the colored
    // span around the level, and %n is the logger's name, which is the target.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*');
    formatter->set_pattern("[%Y-%m-%dT%H:%M:%SZ %^%*%$ %n] %v");
    return formatter;
}

// The one installed logger of the process: the filter and a logger per target,
// all writing to one sink.
class Installed {
public:
    void install(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink)
    {
        std::lock_guard guard(m_mutex);
        if (sink) {
            sink->set_formatter(line_formatter());
            // The sink lets every level through, so Filter alone decides what is written.
            sink->set_level(spdlog::level::trace);
        }
        m_filter = std::move(filter);
        m_sink = std::move(sink);
        // The cached loggers hold the previous sink, so they are dropped and rebuilt on the next
        // write.
        m_loggers.clear();
    }

    bool enabled(std::string_view target, Level level)
    {
        std::lock_guard guard(m_mutex);
        // Without a sink nothing is enabled, whatever the filter says.
        return m_sink && m_filter.enabled(target, level);
    }

    void write(std::string_view target, Level level, std::string_view message)
    {
        std::shared_ptr<spdlog::logger> logger;
        {
            std::lock_guard guard(m_mutex);
            // Only the text filter applies here; the level is checked only by enabled.
            if (!m_sink || !m_filter.accepts_message(message))
                return;
            auto found = m_loggers.find(target);
            if (found == m_loggers.end()) {
                // Loggers are made lazily, one per target name, with level trace for the same
                // reason as the sink.
                auto created = std::make_shared<spdlog::logger>(std::string(target), m_sink);
                created->set_level(spdlog::level::trace);
                found = m_loggers.emplace(std::string(target), std::move(created)).first;
            }
            // The copied shared pointer keeps the logger alive after the lock is released, even if
            // install clears the map in the meantime; the sink write and flush then run without
            // holding the mutex.
            logger = found->second;
        }
        logger->log(to_spdlog(level), "{}", message);
        logger->flush();
    }

private:
    std::mutex m_mutex;
    // Before install the filter admits errors, but without a sink nothing is written.
    Filter m_filter { Filter::errors_only() };
    std::shared_ptr<spdlog::sinks::sink> m_sink;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> m_loggers;
};

Installed& installed()
{
    // Built once on first use; the language gives one initialization even when first calls come
    // from several threads.
    static Installed instance;
    return instance;
}

} // namespace

Filter::Filter(std::vector<Directive> directives, std::optional<std::string> text)
    : m_directives(std::move(directives))
    , m_text(std::move(text))
{
}

Filter Filter::errors_only()
{
    // The empty target covers everything, so this admits errors from every target.
    return Filter({ Directive { "", Level::Error } }, std::nullopt);
}

bool Filter::enabled(std::string_view target, Level level) const
{
    // The most specific directive that covers the target decides; later ones win ties.
    const Directive* best = nullptr;
    // Example: with directives {"", Info} and {"net", Debug}, both cover target "net::http"; "net"
    // is longer, so Debug decides, and debug lines pass while trace lines do not.
    for (const auto& directive : m_directives) {
        if (!covers(directive.target, target))
            continue;
        if (!best || directive.target.size() >= best->target.size())
            best = &directive;
    }
    // With no covering directive, errors pass.
    Level allowed = best ? best->level : Level::Error;
    // Off as a requested level never passes; otherwise the levels' numeric values are compared,
    // and a level passes when its value does not exceed the allowed one.
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(allowed);
}

bool Filter::accepts_message(std::string_view message) const
{
    // With no text every message passes; otherwise the text must occur in the message,
    // case-sensitively.
    return !m_text || message.find(*m_text) != std::string_view::npos;
}

ParsedFilter parse_filter(std::string_view spec)
{
    ParsedFilter parsed;
    std::optional<std::string> text;
    // Everything after the first '/' is the message text, slashes included: "info/a/b" filters on
    // "a/b".
    if (auto slash = spec.find('/'); slash != std::string_view::npos) {
        text = std::string(spec.substr(slash + 1));
        spec = spec.substr(0, slash);
    }

    std::vector<Directive> directives;
    while (!spec.empty()) {
        auto comma = spec.find(',');
        // Items are split on commas and trimmed; empty items, as in ",,", are skipped.
        std::string_view item = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view {} : spec.substr(comma + 1);
        if (item.empty())
            continue;

        auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            // A bare word is tried as a level before it is tried as a target, so "debug" sets the
            // default level rather than naming a target called debug.
            if (auto level = parse_level(item)) {
                directives.push_back({ "", *level });
            } else if (is_target_name(item)) {
                // A bare target enables every level for it.
                directives.push_back({ std::string(item), Level::Trace });
            } else {
                parsed.problems.push_back(std::string(item));
            }
            continue;
        }

        std::string_view target = trim(item.substr(0, equals));
        auto level = parse_level(trim(item.substr(equals + 1)));
        // An item with a second '=' such as "a=b=c", a bad target or an unknown level is reported
        // as a problem and skipped, while the rest of the spec still applies.
        if (!is_target_name(target) || !level || item.find('=', equals + 1) != std::string_view::npos) {
            parsed.problems.push_back(std::string(item));
            continue;
        }
        directives.push_back({ std::string(target), *level });
    }

    // A variable that enables nothing readable still leaves errors on.
    if (directives.empty())
        directives.push_back({ "", Level::Error });
    parsed.filter = Filter(std::move(directives), std::move(text));
    return parsed;
}

Style parse_style(std::optional<std::string_view> text)
{
    // Comparing the optional to a literal is false for nullopt, so an unset variable gives Auto,
    // like any text other than these two.
    if (text == "always")
        return Style::Always;
    if (text == "never")
        return Style::Never;
    return Style::Auto;
}

void install(Filter filter, Style style)
{
    auto mode = style == Style::Always ? spdlog::color_mode::always
        : style == Style::Never        ? spdlog::color_mode::never
                                       : spdlog::color_mode::automatic;
    // Lines go to standard error through spdlog's multi-threaded colored sink.
    install_with_sink(std::move(filter), std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode));
}

void install_with_sink(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink)
{
    installed().install(std::move(filter), std::move(sink));
}

void init_from_environment()
{
    const char* spec = std::getenv("LUMIVANE_LOG");
    const char* style = std::getenv("LUMIVANE_LOG_STYLE");
    Filter filter = Filter::errors_only();
    // An unset LUMIVANE_LOG keeps errors only; bad directives are warned about with fprintf,
    // because no logger is installed yet at this point.
    if (spec) {
        auto parsed = parse_filter(spec);
        for (const auto& problem : parsed.problems)
            std::fprintf(stderr, "warning: invalid logging directive '%s', ignoring it\n", problem.c_str());
        filter = std::move(parsed.filter);
    }
    install(std::move(filter), parse_style(style ? std::optional<std::string_view>(style) : std::nullopt));
}

bool enabled(std::string_view target, Level level)
{
    return installed().enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message)
{
    installed().write(target, level, message);
}

} // namespace lumivane::log
