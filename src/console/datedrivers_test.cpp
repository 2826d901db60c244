// The date-keyed drivers on a small test program over the appointment table: its key prompt
// reads a date into nr and seeks the day, its mask stores the date (recalling the record, which a
// create appends marked deleted, as every store does), its display reads the
// answer and deletes on "j" in the delete function; all three record their calls.
#include "console/datedrivers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/calendar.h"
#include "console/console_testhelper.h"
#include "masterdata/appointments.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using term::gkey::fn;

using consoletest::calls;

std::string dateText(const Value& v) { return v.isDate() ? dtoc(v.date()) : v.strOr(); }

MaintenanceProgram testProgram(const char* driver) {
    return MaintenanceProgram{"",         "6.3  ",    "Test-Datum", 8,      "Keine Eintragungen zu diesem Datum !!!",
                              "Eintragung schon vorhanden !!!", "tstdkey", "tstdmask", "tstdshow", driver,
                              [] {
                                  table::areas().select(1);
                                  DBAUFMACHEN("term", "xterm");
                              }};
}

class DateDriverTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        calls().clear();
        routines::add("TSTDKEY", [](Args&) {
            vars::set("nr", Value(Date{}));
            variableGet(5, 20, "nr");
            readFields();
            const Value nr = vars::get("nr");
            calls().push_back("key:" + dateText(nr) + ":" + maintenanceText("funk"));
            if (!isLeaveDate(nr)) areaTable(0, "TSTDKEY").seek(Value(termDateKey(nr.date())), false);
            return Value();
        });
        routines::add("TSTDMASK", [](Args&) {
            table::Table& t = areaTable(0, "TSTDMASK");
            calls().push_back("mask:" + maintenanceText("funk"));
            t.put("DATUM", vars::get("nr"));
            if (textEquals(maintenanceText("funk"), "1")) t.put("BERATER", Value("7"));
            SATZRECALL();
            t.commit();
            return Value();
        });
        routines::add("TSTDSHOW", [](Args&) {
            table::Table& t = areaTable(0, "TSTDSHOW");
            calls().push_back("show:" + maintenanceText("funk") + ":" + t.get("BERATER").strOr());
            variableGet(14, 40, "antw");
            readFields();
            if (textEquals(maintenanceText("funk"), "3") && textEquals(maintenanceText("antw"), "j")) SATZDELETE();
            return Value();
        });
    }
    static void run(const char* driver) {
        PrivateScope scope;
        runMaintenanceProgram(testProgram(driver));
    }
    // The undeleted appointments of a date, in the order of the index: their advisers.
    std::string advisersOn(Date d) {
        table::Table& t = open("TERM");
        std::string advisers;
        for (t.goTop(); !t.eof(); t.skip())
            if (t.get("DATUM").date() == d) advisers += t.get("BERATER").strOr();
        closeTables();
        return advisers;
    }
    static Date march(int day) { return makeDate(2024, 3, day); }
};

// F10 types the leaving date in every function; typed by hand any 11 November of 1100 to 1199
// leaves as well, while 11.11.2011 is a date like any other.
TEST_F(DateDriverTest, LeavingDateEndsTheKeyLoopInEveryFunctionAndF10TypesIt) {
    struct Case {
        const char* function;
        std::function<void()> date;
        bool leaves;
    };
    const std::vector<Case> cases = {
        {"1", [] { key(fn(10)); }, true},        {"2", [] { key(fn(10)); }, true},
        {"L", [] { key(fn(10)); }, true},        {"2", [] { type("11.11.1111"); }, true},
        {"L", [] { type("11.11.1150"); }, true}, {"2", [] { type("11.11.2011"); }, false},
    };
    for (const char* driver : {"BBSTAMM", "BEWEGBU", "BEWEGBUB"}) {
        for (const Case& c : cases) {
            calls().clear();
            type(c.function);
            c.date();
            if (!c.leaves) {
                type("\r");  // the message of a date without records
                key(fn(10));
            }
            type("!");  // the menu again: leave
            run(driver);
            ASSERT_FALSE(calls().empty()) << driver << " " << c.function;
            EXPECT_EQ(calls().back().substr(0, 12), "key:11.11.11") << driver << " " << c.function;
            EXPECT_EQ(calls().size(), c.leaves ? 1u : 2u) << driver << " " << c.function;
            if (!c.leaves) {
                EXPECT_EQ(calls()[0], "key:11.11.2011:2") << driver;
            }
            EXPECT_EQ(term::input().size(), 0u) << driver << " " << c.function;
        }
    }
    EXPECT_FALSE(isLeaveDate(Value(Date{})));
    EXPECT_FALSE(isLeaveDate(Value(makeDate(1111, 11, 12))));
    EXPECT_TRUE(isLeaveDate(Value(makeDate(1199, 11, 11))));
}

// The menu sees F10 as "!     " and leaves with it; the key prompts and screens see the leaving
// date; after the driver F10 is "!     " again.
TEST_F(DateDriverTest, F10IsRebound) {
    std::vector<std::string> bindings;
    auto keepBinding = [&bindings] {
        then([&bindings] { bindings.push_back(term::keyboard().functionText(10).value_or("")); });
    };
    keepBinding();  // in the menu
    type("2");
    keepBinding();  // in the key prompt
    key(fn(10));
    keepBinding();  // in the menu again
    key(fn(10));
    run("BEWEGBU");
    EXPECT_EQ(bindings, (std::vector<std::string>{"!     ", "11.11.1111", "!     "}));
    EXPECT_EQ(term::keyboard().functionText(10).value_or(""), "!     ");
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(DateDriverTest, OneRecordPerDateRefusesASecondRecordOfTheDate) {
    addAppointment(march(15), "Kasse", "1");
    std::vector<std::string> row7;
    type("1");
    type("15.03.2024");
    keepRow(7, row7);
    type("\r");
    type("16.03.2024");
    key(fn(10));
    type("!");
    run("BBSTAMM");
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_EQ(cut(row7[0], 5, 30), "Eintragung schon vorhanden !!!");
    EXPECT_EQ(advisersOn(march(15)), "1");
    EXPECT_EQ(advisersOn(march(16)), "7");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:15.03.2024:1", "key:16.03.2024:1", "mask:1",
                                                 "key:11.11.1111:1"}));
}

TEST_F(DateDriverTest, SeveralRecordsPerDateAppendOneMoreOnEveryCreate) {
    addAppointment(march(15), "a", "1");
    addAppointment(march(15), "b", "2");
    type("1");
    type("15.03.2024");
    key(fn(10));
    type("!");
    run("BEWEGBU");
    EXPECT_EQ(advisersOn(march(15)), "127");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:15.03.2024:1", "mask:1", "key:11.11.1111:1"}));
}

// The records of the date in index order; "n" at the display moves on without the mask, "j"
// opens it; the record of the next date is not shown.
TEST_F(DateDriverTest, ChangeWalksEveryRecordOfTheDateInIndexOrder) {
    addAppointment(march(15), "c", "3");
    addAppointment(march(15), "a", "1");
    addAppointment(march(16), "d", "1");
    addAppointment(march(15), "b", "2");
    type("2");
    type("15.03.2024");
    type("n");
    type("j");
    type("N");
    key(fn(10));
    type("!");
    run("BEWEGBUB");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:15.03.2024:2", "show:2:1", "show:2:2", "mask:2", "show:2:3",
                                                 "key:11.11.1111:2"}));
}

TEST_F(DateDriverTest, DeleteShowsEachRecordOfTheDateInTurn) {
    addAppointment(march(15), "a", "1");
    addAppointment(march(15), "b", "2");
    type("L");
    type("15.03.2024");
    type("j");
    type("n");
    key(fn(10));
    type("!");
    run("BEWEGBU");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:15.03.2024:3", "show:3:1", "show:3:2", "key:11.11.1111:3"}));
    EXPECT_EQ(advisersOn(march(15)), "2");
}

// A date without records: the message, then the date prompt again. An emptied date finds the
// records without a date; with none the blank record at the end of the table ends the walk.
TEST_F(DateDriverTest, DateWithoutRecordsShowsTheMessageAndAnEmptyDateEndsAtTheEndOfTheTable) {
    addAppointment(march(15), "a", "1");
    for (const char* driver : {"BBSTAMM", "BEWEGBU"}) {
        for (const char* function : {"2", "L"}) {
            calls().clear();
            std::vector<std::string> row7;
            type(function);
            type("16.03.2024");
            keepRow(7, row7);
            type("\r");
            type("\r");  // the date left empty
            type("\r");  // its message
            key(fn(10));
            type("!");
            run(driver);
            ASSERT_EQ(row7.size(), 1u) << driver;
            EXPECT_EQ(cut(row7[0], 5, 38), "Keine Eintragungen zu diesem Datum !!!") << driver;
            const std::string f = textEquals(function, "L") ? "3" : "2";
            EXPECT_EQ(calls(), (std::vector<std::string>{"key:16.03.2024:" + f, "key:  .  .    :" + f,
                                                         "key:11.11.1111:" + f}))
                << driver;
            EXPECT_EQ(term::input().size(), 0u) << driver;
        }
    }
    addAppointment(Date{}, "ohne", "4");
    calls().clear();
    type("2");
    type("\r");
    type("n");
    key(fn(10));
    type("!");
    run("BEWEGBU");
    EXPECT_EQ(calls(), (std::vector<std::string>{"key:  .  .    :2", "show:2:4", "key:11.11.1111:2"}));
}

}  // namespace
}  // namespace qvrx
