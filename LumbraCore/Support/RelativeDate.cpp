/*
 * Words the distance between two dates through ICU: a calendar in the chosen zone counts whole
 * units from the earlier date to the later, and the formatter turns the first non-zero count into
 * English. Any ICU failure gives an empty string.
 */
#include "Support/RelativeDate.h"

#include <unicode/calendar.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace lumbra::RelativeDate {

std::string text(Date date, Date reference, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale english("en");
    std::unique_ptr<icu::TimeZone> zone(timeZone.empty() ? icu::TimeZone::createDefault()
                                                         : icu::TimeZone::createTimeZone(timeZone.c_str()));
    // The calendar takes ownership of the zone, hence the release.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), english, status));
    if (U_FAILURE(status)) return {};
    // Walks from the earlier date towards the later one, unit by unit, as the person's
    // calendar counts them; the first unit that differs names the distance.
    bool past = date < reference;
    // ICU counts time in milliseconds, so the seconds are scaled.
    UDate from = (past ? date : reference).unixSeconds() * 1000.0;
    UDate to = (past ? reference : date).unixSeconds() * 1000.0;
    calendar->setTime(from, status);
    const std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},   {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
    int amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (auto [field, relative] : units) {
        // Counts whole units and moves the calendar on by them. A zero count leaves it at the
        // start, so the next smaller unit still measures the full distance: for 10 days, year and
        // month give 0 and week gives 1.
        amount = calendar->fieldDifference(to, field, status);
        if (U_FAILURE(status)) return {};
        if (amount != 0) {
            unit = relative;
            break;
        }
    }
    icu::RelativeDateTimeFormatter formatter(english, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // The sign carries the direction: -1 week reads "last week". Equal dates end the loop with 0
    // seconds, which reads "now".
    formatter.format(past ? -amount : amount, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    return out.toUTF8String(utf8);
}

}  // namespace lumbra::RelativeDate
