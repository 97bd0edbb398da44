#pragma once

// This process's resident memory from /proc/self/status, and a reset of its peak, so that a
// benchmark can measure the peak extra memory of one step.

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumivane::bench {

// A field of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak); -1 when missing.
inline long resident_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}

// From now on "VmHWM:" reports the peak since this call.
inline void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace lumivane::bench
