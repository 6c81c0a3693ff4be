/*
 * Converts instants to UTC text and back by way of Unix seconds and the C calendar functions,
 * while the stored value counts from 2001. Writing clamps a value it can't show; reading refuses
 * malformed text before any calendar conversion runs.
 */
#include "Support/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lumbra {

Date Date::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(since).count());
}

std::string Date::iso8601() const {
    // Dates come from outside (the socket carries any double), so clamp to the years
    // 0001...9999 that four digits can show; this also keeps the conversion defined.
    constexpr double earliest = -62135596800.0;  // 0001-01-01T00:00:00Z
    constexpr double latest = 253402300799.0;    // 9999-12-31T23:59:59Z
    // Rounds down, not toward zero, so an instant before 1970 stays in its own second: -0.5
    // becomes -1, shown as 1969-12-31T23:59:59Z.
    double unix = std::floor(unixSeconds());
    if (!(unix >= earliest)) unix = earliest;  // NaN too
    if (unix > latest) unix = latest;
    std::time_t whole = static_cast<std::time_t>(unix);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<Date> Date::parseISO8601(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t count, int& out) {
        // Checked before any character is read, so short text fails here instead of being read
        // past its end.
        if (at + count > text.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    int year, month, day, hour, minute, second;
    if (!digits(0, 4, year) || !is(4, '-') || !digits(5, 2, month) || !is(7, '-') || !digits(8, 2, day) ||
        !is(10, 'T') || !digits(11, 2, hour) || !is(13, ':') || !digits(14, 2, minute) || !is(16, ':') ||
        !digits(17, 2, second))
        return std::nullopt;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes the table. February gains a day in leap years:
    // 2000 has a 29th, 1900 doesn't.
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + ((month == 2 && leap) ? 1 : 0) ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int offset = 0;
    // The exact lengths refuse fractions and trailing text. "Z" leaves the offset at 0.
    if (text.size() == 20 && is(19, 'Z')) {
    } else if (text.size() == 25 && (is(19, '+') || is(19, '-')) && is(22, ':')) {
        int offsetHours, offsetMinutes;
        if (!digits(20, 2, offsetHours) || !digits(23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = (offsetHours * 60 + offsetMinutes) * 60 * (is(19, '-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Reads the fields as UTC whatever the local time zone. A second of 60 carries over: 23:59:60
    // becomes 00:00:00 of the next day.
    std::time_t unix = timegm(&parts);
    // Local time runs ahead of UTC by the offset, so it is subtracted: 12:00:00+02:00 has offset
    // 7200 and gives 10:00:00Z.
    return fromUnix(static_cast<double>(unix - offset));
}

}  // namespace lumbra
