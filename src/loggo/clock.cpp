/*
 * Supplies the current time, from the system clock or a function set in its place, and writes time
 * points as local text. The replacement pointer is the only state threads share here, and it is
 * atomic.
 */
#include <atomic>
#include <cstdio>
#include <ctime>

#include "loggo/loggo.h"

namespace loggo {

namespace {

std::atomic<Clock> gClock{nullptr};

std::tm localParts(std::chrono::system_clock::time_point at) {
    // Rounds down, not towards zero: half a second before the epoch becomes -1, not 0.
    const std::time_t seconds = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

void setClock(Clock clock) {
    gClock.store(clock);
}

std::chrono::system_clock::time_point now() {
    // Loaded once, so that the pointer tested is the one called even if setClock runs in between.
    const Clock clock = gClock.load();
    return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

std::string localDate(std::chrono::system_clock::time_point at) {
    const std::tm parts = localParts(at);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    return text;
}

std::string localTime(std::chrono::system_clock::time_point at) {
    const std::tm parts = localParts(at);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string result = text;
    const long offsetMinutes = parts.tm_gmtoff / 60;
    if (offsetMinutes == 0) {
        return result + "Z";
    }
    // The sign is printed separately, so hours and minutes are taken from a positive number: an
    // offset of -12600 seconds is -210 minutes and prints as "-03:30".
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return result + text;
}

}  // namespace loggo
