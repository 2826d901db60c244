#include "platform/core/dates.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/settings.h"

namespace qvrx {
namespace {

// Start-up settings of the program: "dd.mm.yyyy", century on, window = this year - 99, on a fake
// clock standing at 12.06.2026.
class DatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings::setDateFormat("dd.mm.yyyy");
        settings::setCentury(true);
        settings::setEpoch(0);
        clock::setFake(makeDate(2026, 6, 12), 0);
    }
    void TearDown() override {
        settings::setDateFormat("dd.mm.yyyy");
        settings::setEpoch(0);
        clock::useRealClock();
    }
};

TEST_F(DatesTest, PartsAndValidity) {
    const Date d = makeDate(2024, 3, 5);
    EXPECT_EQ(year(d), 2024);
    EXPECT_EQ(month(d), 3);
    EXPECT_EQ(day(d), 5);
    EXPECT_TRUE(makeDate(2024, 2, 29).jd > 0);
    EXPECT_TRUE(makeDate(2025, 2, 29).empty());
    EXPECT_TRUE(makeDate(1900, 2, 29).empty());
    EXPECT_FALSE(makeDate(2000, 2, 29).empty());
    EXPECT_TRUE(makeDate(2024, 13, 1).empty());
    EXPECT_TRUE(makeDate(2024, 4, 31).empty());
    EXPECT_TRUE(makeDate(0, 1, 1).empty());
    EXPECT_EQ(year(Date{}), 0);
    EXPECT_EQ(month(Date{}), 0);
    EXPECT_EQ(day(Date{}), 0);
    // Round trip over a wide range of days.
    for (int y : {1, 1582, 1899, 1900, 1999, 2000, 2024, 9999})
        for (int m = 1; m <= 12; ++m) {
            const Date x = makeDate(y, m, daysInMonth(y, m));
            const Ymd v = toYmd(x);
            EXPECT_EQ(v.year, y);
            EXPECT_EQ(v.month, m);
            EXPECT_EQ(v.day, daysInMonth(y, m));
        }
}

TEST_F(DatesTest, WeekdaysAndNames) {
    struct Case {
        Date d;
        int dow;
        const char* name;
    } cases[] = {
        {makeDate(2000, 1, 1), 7, "Samstag"},  {makeDate(2024, 3, 3), 1, "Sonntag"},
        {makeDate(2024, 3, 4), 2, "Montag"},   {makeDate(2024, 3, 5), 3, "Dienstag"},
        {makeDate(2024, 3, 6), 4, "Mittwoch"}, {makeDate(2024, 3, 7), 5, "Donnerstag"},
        {makeDate(2024, 3, 8), 6, "Freitag"},  {Date{}, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dow(c.d), c.dow);
        EXPECT_EQ(cdow(c.d), c.name);
    }
    EXPECT_EQ(cmonth(makeDate(2024, 3, 1)), "März");
    EXPECT_EQ(cmonth(makeDate(2024, 12, 1)), "Dezember");
    EXPECT_EQ(cmonth(Date{}), "");
}

TEST_F(DatesTest, Arithmetic) {
    const Date d = makeDate(2024, 2, 20);
    EXPECT_EQ(addDays(d, 14), makeDate(2024, 3, 5));
    EXPECT_EQ(addDays(d, -90), makeDate(2023, 11, 22));
    EXPECT_EQ(dayDifference(makeDate(2025, 1, 1), makeDate(2024, 1, 1)), 366);
    EXPECT_TRUE(addDays(Date{}, 5).empty());
    EXPECT_LT(Date{}, d);  // the empty date is before every date
}

TEST_F(DatesTest, DToCUnderCenturyOnAndOff) {
    EXPECT_EQ(dtoc(makeDate(2025, 3, 5)), "05.03.2025");
    EXPECT_EQ(dtoc(Date{}), "  .  .    ");
    settings::setCentury(false);
    EXPECT_EQ(dtoc(makeDate(2025, 3, 5)), "05.03.25");
    EXPECT_EQ(dtoc(Date{}), "  .  .  ");
    settings::setDateFormat("dd.mm.yyyy");
    EXPECT_TRUE(settings::century());
    settings::setDateFormat("dd.mm.yy");
    EXPECT_FALSE(settings::century());
    EXPECT_EQ(dtoc(makeDate(1999, 12, 31)), "31.12.99");
}

// Short patterns are written on the stack, long ones (and parts below zero) the general way: a
// pattern with a long literal tail takes the general way and gives the same text before the tail.
TEST_F(DatesTest, ShortPatternsFormatAsTheGeneralWay) {
    const std::string tail(30, '-');
    const std::vector<std::string> patterns = {"dd.mm.yyyy", "dd.mm.yy", "yyyy-mm-dd", "mm/dd/yy", "d.m.y",
                                               "yyy",        "YYYY.MM.DD", "dd mm yyyyy", "DdMmYy", "x-x",
                                               "",           "dd.mm.yyyy dd.mm.yyyy ab"};
    std::vector<Date> dates = {Date{}, Date{1}, Date{-1000000}, Date{std::numeric_limits<std::int32_t>::max()},
                               Date{std::numeric_limits<std::int32_t>::min() + 40000}};
    for (std::int32_t jd = makeDate(1, 1, 1).jd - 400; jd <= makeDate(9999, 12, 31).jd + 400; jd += 331)
        dates.push_back(Date{jd});
    for (const std::string& p : patterns) {
        ASSERT_LE(p.size(), 24u);
        for (const Date d : dates) {
            const std::string general = formatDate(d, p + tail);
            ASSERT_GE(general.size(), tail.size());
            ASSERT_EQ(formatDate(d, p), general.substr(0, general.size() - tail.size())) << p << " " << d.jd;
        }
    }
    // And the program's pattern against the parts printed by printf: every day from 1900 to 2100,
    // every seventh day of the rest of the calendar.
    const std::int32_t from = makeDate(1900, 1, 1).jd, to = makeDate(2100, 12, 31).jd;
    for (std::int32_t jd = makeDate(1, 1, 1).jd; jd <= makeDate(9999, 12, 31).jd; jd += jd >= from && jd <= to ? 1 : 7) {
        const Ymd v = toYmd(Date{jd});
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", v.day, v.month, v.year);
        ASSERT_EQ(formatDate(Date{jd}, "dd.mm.yyyy"), buf);
    }
}

// A thread that runs the jobs given to it one after another, keeping its thread-local state.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run(nullptr);
        thread_.join();
    }
    // Runs the job on the worker and waits for it; an empty job ends the worker.
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        const bool last = !job;
        job_ = std::move(job);
        pending_ = true;
        changed_.notify_all();
        if (!last) changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return pending_; });
                if (!job_) return;
                job = std::move(job_);
            }
            job();
            std::lock_guard lock(mutex_);
            pending_ = false;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

// Each thread keeps the effective pattern: every change of the format or the century display,
// made on this thread or another, is seen by the next DToC() of every thread.
TEST_F(DatesTest, DToCFollowsEveryChangeOfTheFormatOnEveryThread) {
    struct Step {
        std::function<void()> change;
        const char* expected;  // DToC() of 05.03.2025 afterwards
    };
    const std::vector<Step> steps = {
        {[] {}, "05.03.2025"},
        {[] { settings::setCentury(false); }, "05.03.25"},
        {[] { settings::setCentury(true); }, "05.03.2025"},
        {[] { settings::setDateFormat("yyyy-mm-dd"); }, "2025-03-05"},
        {[] { settings::setCentury(false); }, "25-03-05"},
        {[] { settings::setDateFormat("mm/dd/yy"); }, "03/05/25"},
        {[] { settings::setCentury(true); }, "03/05/2025"},
        {[] { settings::setDateFormat("dd.mm.yyyy"); }, "05.03.2025"},
        {[] { settings::setDateFormat("dd.mm.yyyy"); }, "05.03.2025"},
        {[] { settings::setCentury(true); }, "05.03.2025"},
    };
    const Date d = makeDate(2025, 3, 5);
    Worker other;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The change made on this thread, then on the other one, each side asking after both.
        for (const bool here : {true, false}) {
            if (here) steps[i].change();
            else other.run(steps[i].change);
            EXPECT_EQ(dtoc(d), steps[i].expected) << i << (here ? " here" : " there");
            EXPECT_EQ(dtoc(d), formatDate(d, settings::dateFormat())) << i;
            std::string there;
            other.run([&] { there = dtoc(d); });
            EXPECT_EQ(there, steps[i].expected) << i << (here ? " here" : " there");
        }
    }
}

TEST_F(DatesTest, CToDTable) {
    // The clock says 2026, so the window is 1927..2026.
    struct Case {
        const char* text;
        Date expected;
    } cases[] = {
        {"05.03.2025", makeDate(2025, 3, 5)},
        {"5. 3.2025", makeDate(2025, 3, 5)},      // blank-padded day and month
        {" 5. 3.2025", makeDate(2025, 3, 5)},
        {"1.5.2026", makeDate(2026, 5, 1)},       // "1.5." with the year appended
        {"05.03.2025xyz", makeDate(2025, 3, 5)},
        {"05-03-2025", makeDate(2025, 3, 5)},     // any separator
        {"12.05.24", makeDate(2024, 5, 12)},      // century window
        {"12.05.26", makeDate(2026, 5, 12)},      // this year is the last of the window
        {"12.05.27", makeDate(1927, 5, 12)},      // the first year of the window
        {"01.01.99", makeDate(1999, 1, 1)},
        {"01.01.00", makeDate(2000, 1, 1)},
        {"29.02.2025", Date{}},                   // no leap year
        {"29.02.2024", makeDate(2024, 2, 29)},
        {"31.04.2024", Date{}},
        {"  .  .    ", Date{}},
        {"", Date{}},
        {"abc", Date{}},
        {"15.3", Date{}},
        {"00.01.2024", Date{}},
        {"01.13.2024", Date{}},
        {"1.5.99999", Date{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ctod(c.text), c.expected) << c.text;
}

TEST_F(DatesTest, FixedEpochAndOtherOrder) {
    settings::setEpoch(1950);
    EXPECT_EQ(ctod("01.01.49"), makeDate(2049, 1, 1));
    EXPECT_EQ(ctod("01.01.50"), makeDate(1950, 1, 1));
    settings::setEpoch(0);
    EXPECT_EQ(settings::epoch(), 1927);
    settings::setDateFormat("yyyy-mm-dd");
    EXPECT_EQ(dtoc(makeDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(ctod("2024-03-05"), makeDate(2024, 3, 5));
}

TEST_F(DatesTest, DToSAndSToD) {
    EXPECT_EQ(dtos(makeDate(2024, 3, 5)), "20240305");
    EXPECT_EQ(dtos(Date{}), "        ");
    EXPECT_EQ(stod("20240305"), makeDate(2024, 3, 5));
    EXPECT_TRUE(stod("        ").empty());
    EXPECT_TRUE(stod("20240230").empty());
    EXPECT_TRUE(stod("2024030").empty());
}

TEST_F(DatesTest, ClockServiceAndTime) {
    clock::setFake(makeDate(2024, 12, 31), (23 * 3600 + 59 * 60 + 58) * 100 + 50);
    EXPECT_EQ(today(), makeDate(2024, 12, 31));
    EXPECT_EQ(timeString(), "23:59:58");
    EXPECT_DOUBLE_EQ(secondsOfDay(), 86398.5);
    clock::pause(200);  // a pause only moves the fake clock, across midnight
    EXPECT_EQ(today(), makeDate(2025, 1, 1));
    EXPECT_EQ(timeString(), "00:00:00");
    EXPECT_EQ(clock::hundredthsOfDay(), 50);
    clock::advance(360000);
    EXPECT_EQ(timeString(), "01:00:00");
    EXPECT_TRUE(clock::isFake());
    clock::useRealClock();
    EXPECT_FALSE(clock::isFake());
    EXPECT_GT(year(today()), 2000);
}

}  // namespace
}  // namespace qvrx
