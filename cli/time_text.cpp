/*
 * Formats a system clock time as UTC text by calendar arithmetic alone, without the C library's
 * time zone functions or their shared buffers.
 */
#include "cli/time_text.h"

#include <cstdio>

std::string UtcTimeText(std::chrono::system_clock::time_point time, bool milliseconds) {
    // Rounding down, not towards zero, keeps times before 1970 right: one millisecond before the
    // epoch falls on 1969-12-31 at 23:59:59.999.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
    const auto day = std::chrono::floor<std::chrono::days>(millis);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(millis - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string result = text;
    if (milliseconds) {
        // The buffer can be reused, as result already holds its own copy.
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(clock.subseconds().count()));
        result += text;
    }
    return result + "Z";
}
