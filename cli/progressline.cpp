#include "cli/progressline.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace cli {

ProgressSample sampleProgress(const alg::Progress& progress) {
    return {progress.jobtotal.load(), progress.jobdone.load(), progress.filetotal.load(),
            progress.filedone.load()};
}

std::string formatBytes(std::int64_t bytes) {
    if (bytes > -1000 && bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Move up while the figure would print as 1000.0 or more.
    while (unit + 1 < units.size() && std::fabs(value) >= 999.95) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string formatRate(double bytesPerSecond) {
    return formatBytes(std::llround(bytesPerSecond)) + "/s";
}

std::string progressLine(const ProgressSample& sample, double bytesPerSecond) {
    return std::to_string(sample.jobdone) + "/" + std::to_string(sample.jobtotal) + " files  " +
           formatBytes(sample.filedone) + " of " + formatBytes(sample.filetotal) + "  " +
           formatRate(bytesPerSecond);
}

}  // namespace cli
