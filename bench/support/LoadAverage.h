#pragma once
// The machine's load average, printed beside every figure: a ratio taken while other work runs on
// the machine misleads (a slow contender or a slow server makes us look fast).

#include <cstdio>
#include <cstdlib>
#include <string>

namespace BenchSupport {

inline std::string LoadAverageText() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) {
        return "load average unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

}  // namespace BenchSupport
