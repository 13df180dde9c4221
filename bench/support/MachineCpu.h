#pragma once
// How busy the machine's processors were over a stretch of time, from /proc/stat: a run that keeps
// every core busy cannot go faster by running more at once, whatever its parts could do alone.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace BenchSupport {

class MachineCpu {
  public:
    MachineCpu() : start_(Read()) {}

    // "CPU busy 97% of 2 cores" since construction.
    std::string BusyText() const {
        Ticks now = Read();
        double total = static_cast<double>(now.total - start_.total);
        double busy = total - static_cast<double>(now.idle - start_.idle);
        char text[64];
        std::snprintf(text, sizeof text, "CPU busy %.0f%% of %ld cores", total > 0 ? 100 * busy / total : 0.0,
                      sysconf(_SC_NPROCESSORS_ONLN));
        return text;
    }

  private:
    struct Ticks {
        unsigned long long total = 0;
        unsigned long long idle = 0;  // idle and waiting for I/O
    };

    static Ticks Read() {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        stat >> cpu;
        Ticks ticks;
        unsigned long long value = 0;
        for (int field = 0; field < 8 && stat >> value; ++field) {
            ticks.total += value;
            if (field == 3 || field == 4) {
                ticks.idle += value;
            }
        }
        return ticks;
    }

    Ticks start_;
};

}  // namespace BenchSupport
