#pragma once

// One measurement as a JSON line on stdout, beside the benchmark's own text, for
// scripts/bench to collect into its table. The ratio is always ours / anchor; the target
// bounds that ratio from above or below.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace lumivane::bench {

enum class Bound { AtMost, AtLeast };

struct Measurement {
    std::string benchmark;
    std::string measurement;
    std::string unit;
    double ours;
    std::string anchor; // what ours is held against: another program, or the fixed target
    double anchor_value;
    Bound bound;
    double target;
};

// Prints the line and answers whether the target is met.
inline bool report(const Measurement& m)
{
    double ratio = m.ours / m.anchor_value;
    bool pass = m.bound == Bound::AtMost ? ratio <= m.target : ratio >= m.target;
    nlohmann::ordered_json line = {
        { "benchmark", m.benchmark },
        { "measurement", m.measurement },
        { "unit", m.unit },
        { "ours", m.ours },
        { "anchor", m.anchor },
        { "anchor_value", m.anchor_value },
        { "ratio", ratio },
        { "bound", m.bound == Bound::AtMost ? "at_most" : "at_least" },
        { "target", m.target },
        { "pass", pass },
    };
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
    return pass;
}

} // namespace lumivane::bench
