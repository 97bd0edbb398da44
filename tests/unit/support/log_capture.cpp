/*
 * Routes the process logger into an in-memory string stream shared with a custom spdlog sink, then
 * splits that text into lines for tests to search. The constructor installs the sink with the
 * parsed filter. The destructor installs an errors-only sink over a throwaway stream, so later
 * logging no longer reaches this capture's stream.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>

namespace lumivane::test_support {

namespace {

// Writes formatted lines into a stream that it keeps alive.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The shared pointer keeps the stream alive even if the logger holds on to the sink longer
    // than the capture exists.
    explicit StreamSink(std::shared_ptr<std::ostringstream> stream)
        : m_stream(std::move(stream))
    {
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        m_stream->write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
    }
    void flush_() override { m_stream->flush(); }

private:
    std::shared_ptr<std::ostringstream> m_stream;
};

} // namespace

LogCapture::LogCapture(std::string_view filter)
    : m_stream(std::make_shared<std::ostringstream>())
{
    log::install_with_sink(log::parse_filter(filter).filter, std::make_shared<StreamSink>(m_stream));
}

LogCapture::~LogCapture()
{
    log::install_with_sink(log::Filter::errors_only(), std::make_shared<StreamSink>(std::make_shared<std::ostringstream>()));
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    std::istringstream input(m_stream->str());
    for (std::string line; std::getline(input, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        // Everything after the first "] " is kept; a line without one is kept whole.
        auto end = line.find("] ");
        result.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return result;
}

bool LogCapture::contains(std::string_view message) const
{
    auto all = messages();
    // Matches a whole message exactly, not a part of one.
    return std::find(all.begin(), all.end(), message) != all.end();
}

std::vector<std::string> LogCapture::lines_holding_any_of(std::initializer_list<std::string_view> texts) const
{
    std::vector<std::string> holding;
    for (const auto& line : lines()) {
        if (std::any_of(texts.begin(), texts.end(), [&](std::string_view text) { return line.find(text) != std::string::npos; }))
            holding.push_back(line);
    }
    return holding;
}

void LogCapture::clear()
{
    // Empties the text; the sink keeps writing to the same stream.
    m_stream->str("");
}

} // namespace lumivane::test_support
