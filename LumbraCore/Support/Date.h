#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

// An instant, held as seconds since 2001-01-01T00:00:00Z (a double), the form dates
// take on the agent socket and in relay frames. Compares exactly, fractions included.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixOffset = 978307200.0;

    constexpr Date() = default;
    static constexpr Date sinceReference(double seconds) { return Date(seconds); }
    static constexpr Date fromUnix(double seconds) { return Date(seconds - unixOffset); }
    static Date now();

    constexpr double secondsSinceReference() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + unixOffset; }
    Date adding(double seconds) const { return Date(seconds_ + seconds); }

    // "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped and the year
    // held within 0001...9999.
    std::string iso8601() const;
    // Reads the internet date-time form with whole seconds and "Z" or a "+HH:MM"
    // offset; absent for anything else.
    static std::optional<Date> parseISO8601(std::string_view text);

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date a, Date b) { return a.seconds_ <=> b.seconds_; }

private:
    explicit constexpr Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

}  // namespace lumbra
