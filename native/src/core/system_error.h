#pragma once

#include <string>

namespace lumivane {

// The system's text for errno, followed by " (os error N)": how every system failure reads.
std::string system_error_text(int errnum);

} // namespace lumivane
