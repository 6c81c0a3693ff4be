/*
 * Checks the wording of RelativeDate::text by passing a date and an explicit "now", so the results
 * don't depend on the clock or the machine's time zone.
 */
#include <gtest/gtest.h>

#include "Support/RelativeDate.h"

using namespace lumbra;

TEST(RelativeDate, NamesTheLargestCalendarUnitThatDiffers) {
    // Wednesday 2025-06-18 12:00:00 UTC.
    auto now = Date::fromUnix(1'750'248'000);
    struct Case {
        double offset;  // seconds from now
        const char* text;
    };
    // A unit is named once a whole one has passed: -21 days lands on 28 May, another month, yet
    // reads as weeks. 3 * 366 is 1098 days, just over the 1096 back to 18 June 2022.
    const Case cases[] = {
        {0, "now"},
        {-30, "30 seconds ago"},
        {-60, "1 minute ago"},
        {-5 * 60, "5 minutes ago"},
        {-3 * 3600, "3 hours ago"},
        {-13 * 3600, "13 hours ago"},  // a day has not passed yet
        {-30 * 3600, "yesterday"},
        {-2 * 86400, "2 days ago"},
        {-7 * 86400, "last week"},
        {-21 * 86400, "3 weeks ago"},
        {-40 * 86400, "last month"},
        {-400 * 86400, "last year"},
        {-3 * 366 * 86400, "3 years ago"},
        {2 * 3600, "in 2 hours"},
        {86400, "tomorrow"},
    };
    for (const auto& c : cases) EXPECT_EQ(RelativeDate::text(now.adding(c.offset), now, "UTC"), c.text) << c.offset;
    // Months are counted on the calendar: 31 days from 1 March reach 1 April.
    auto march = Date::fromUnix(1'740'787'200);  // 2025-03-01 00:00 UTC
    EXPECT_EQ(RelativeDate::text(march, march.adding(31 * 86400), "UTC"), "last month");
    // One day short of the month, so weeks are used: 30 / 7 gives 4.
    EXPECT_EQ(RelativeDate::text(march, march.adding(30 * 86400), "UTC"), "4 weeks ago");
}
