#pragma once

// Installs the process logger with a filter and collects its lines for assertions.

#include "runtime/logging.h"

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::test_support {

class LogCapture {
public:
    // The filter uses the same syntax as LUMIVANE_LOG; "debug" by default.
    explicit LogCapture(std::string_view filter = "debug");
    ~LogCapture();

    // Every line written so far, without the time and level prefix: "target] message"
    // becomes "message"; see lines_with_prefix() for the full text.
    std::vector<std::string> messages() const;
    std::vector<std::string> lines() const;
    bool contains(std::string_view message) const;
    // The lines in which any of the texts appears anywhere: for secrets that no line may
    // hold, checked with the filter at "trace", where a stray one is likeliest.
    std::vector<std::string> lines_holding_any_of(std::initializer_list<std::string_view> texts) const;
    void clear();

private:
    std::shared_ptr<std::ostringstream> m_stream;
};

} // namespace lumivane::test_support
