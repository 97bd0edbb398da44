#pragma once

// Installs the process logger with a filter and collects its lines for assertions.

#include "runtime/logging.h"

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
    void clear();

private:
    std::shared_ptr<std::ostringstream> m_stream;
};

} // namespace lumivane::test_support
