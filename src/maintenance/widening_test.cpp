/*
 * Checks the widening of a table on real table files in a folder of its own, and the array
 * comparison by a list of value pairs. The fixture builds a four-field table with two records and
 * leaves it open in the selected work area, as ERWEITERUNG requires. The tests then hand over
 * field definitions and look at three things: the selected alias, the files left in the folder,
 * and the layout and records after reopening. Because a widening leaves a side table selected, the
 * tests close all areas or use the table again before going on. A derived fixture repeats this for
 * a T-file that lags behind its table.
 */
#include "maintenance/widening.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "maintenance/maintenance_testhelper.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using V = Value;

Value arr(std::vector<Value> v) { return Value::array(std::move(v)); }

TEST(AcompareTest, Cases) {
    struct Case {
        const char* what;
        Value a, b;
        bool equal;
    };
    // The unequal pairs differ in one respect each: element count, value type, one number, nesting
    // depth or text length. "AB" against "A" matters because the xBase = operator may accept a
    // matching beginning as equal; here it has to count as different.
    const std::vector<Case> cases{
        {"same text and nested numbers", arr({V("ZBTXT1"), arr({V(1.0), V(2.0)})}), arr({V("ZBTXT1"), arr({V(1.0), V(2.0)})}), true},
        {"extra element", arr({V("A"), V(1.0)}), arr({V("A"), V(1.0), V(2.0)}), false},
        {"number against digit text", arr({V(1.0)}), arr({V("1")}), false},
        {"two empty arrays", arr({}), arr({}), true},
        {"other length of a field", arr({V("X"), V("C"), V(50.0), V(0.0)}), arr({V("X"), V("C"), V(70.0), V(0.0)}), false},
        {"nested difference", arr({arr({V(1.0), V(3.0)})}), arr({arr({V(1.0), V(2.0)})}), false},
        {"texts of other length", arr({V("AB")}), arr({V("A")}), false},
        {"logical and date", arr({V(true), V(Date{2460000})}), arr({V(true), V(Date{2460000})}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(ACOMPARE(c.a, c.b), c.equal) << c.what;
}

class WideningTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        std::filesystem::create_directories(xotr());
        // ERWEITERUNG and use() get the bare name "texte", so the default directory has to be the
        // folder that exists() looks in.
        os::setDefaultDirectory("C:\\XOTR\\");
        create("texte", {{"NAME", 'C', 10, 0}, {"TEXT", 'C', 50, 0}, {"NOTIZ", 'M', 10, 0}, {"BETRAG", 'N', 8, 2}});
        // The first record fills all four fields, memo and decimals included, so a lost or shifted
        // column shows up after the copy. The second leaves NOTIZ and BETRAG unset.
        add("texte", {{{"NAME", V("eins")}, {"TEXT", V("erster Text")}, {"NOTIZ", V::memo("Notiz 1")}, {"BETRAG", V(12.5)}},
                      {{"NAME", V("zwei")}, {"TEXT", V("zweiter Text")}}});
        table::UseOptions opt;
        table::areas().use("texte", opt);
    }
    Value def(const char* name, const char* type, int len, int dec) {
        return arr({V(name), V(type), V(double(len)), V(double(dec))});
    }
    static bool exists(const std::string& n) { return os::exists("C:\\XOTR\\" + n); }
};

TEST_F(WideningTest, NothingToDoLeavesTheTableOpen) {
    ERWEITERUNG("texte", arr({}));
    // Both definitions equal the present ones, so this call has as little to do as the empty list
    // before it.
    ERWEITERUNG("texte", arr({def("TEXT", "C", 50, 0), def("BETRAG", "N", 8, 2)}));
    ASSERT_TRUE(table::areas().used());
    EXPECT_EQ(table::areas().alias(), "TEXTE");
    EXPECT_FALSE(exists("texte_.dbf"));
}

TEST_F(WideningTest, ChangedFieldKeepsItsPlaceNewFieldsAppendedOnce) {
    // One changed field, one new field named twice and one lower-case name: 4 old fields + NEU +
    // KLEIN make the 6 expected below. A duplicate appended twice would give 7.
    ERWEITERUNG("texte", arr({def("TEXT", "C", 70, 0), def("NEU", "C", 5, 0), def("NEU", "C", 5, 0), def("klein", "C", 3, 0)}));
    // The last entry was new: the side table carries 000.
    EXPECT_TRUE(exists("texte000.dbf"));
    EXPECT_TRUE(exists("texte_.dbf"));
    EXPECT_TRUE(exists("texte_.dbt"));
    table::areas().closeAll();
    auto t = open("texte", table::OpenMode::Shared);
    ASSERT_EQ(t->fieldCount(), 6);
    // Field numbers start at 1, so TEXT is still second and the first appended field is number 5.
    EXPECT_EQ(t->field(2).name, "TEXT");
    EXPECT_EQ(t->field(2).len, 70);
    EXPECT_EQ(t->field(5).name, "NEU");
    EXPECT_EQ(t->field(6).name, "KLEIN");  // a lower-case name never matches: appended
    ASSERT_EQ(t->lastRec(), 2u);
    t->goTo(1);
    // Only the first 11 characters are compared, because a character field comes back padded with
    // blanks to its length, now 70.
    EXPECT_EQ(t->get("TEXT").str().substr(0, 11), "erster Text");
    EXPECT_EQ(t->get("NOTIZ").str(), "Notiz 1");
    EXPECT_DOUBLE_EQ(t->get("BETRAG").num(), 12.5);
    EXPECT_TRUE(isEmpty(t->get("NEU")));
}

TEST_F(WideningTest, DigitsAreThePositionOfTheLastEntry) {
    // BETRAG is the fourth field of the table and stands last in the list, hence 004; the new
    // field ahead of it has no influence on the digits.
    ERWEITERUNG("texte", arr({def("NEU", "C", 5, 0), def("BETRAG", "N", 10, 2)}));
    EXPECT_TRUE(exists("texte004.dbf"));
    EXPECT_EQ(table::areas().alias(), "TEXTE004");
}

TEST_F(WideningTest, TransferTableRebuiltWithTrackingFields) {
    // ALT exists only in the T-file. The rebuilt layout comes from the table, so ALT and its value
    // "weg" disappear, while the three records and their tracking values must survive.
    create("ttexte", {{"NAME", 'C', 10, 0}, {"TEXT", 'C', 50, 0}, {"ALT", 'C', 4, 0}, {"NOTIZ", 'M', 10, 0}, {"BETRAG", 'N', 8, 2},
                      {"TTDATUM", 'D', 8, 0}, {"TTZEIT", 'C', 8, 0}, {"TTUSER", 'C', 2, 0}, {"TTFLAG", 'C', 20, 0}});
    add("ttexte", {{{"NAME", V("eins")}, {"ALT", V("weg")}, {"TTFLAG", V("0100")}}, {{"NAME", V("eins")}}, {{"NAME", V("eins")}}});
    ERWEITERUNG("texte", arr({def("ZUSATZ", "C", 9, 0)}));
    // The T-file is rebuilt after the table, so its side table is the one left selected.
    EXPECT_EQ(table::areas().alias(), "TTEXTE000");
    EXPECT_TRUE(exists("ttexte_.dbf"));
    table::areas().closeAll();
    auto t = open("ttexte", table::OpenMode::Shared);
    std::vector<std::string> names;
    for (const auto& f : t->structure()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "TEXT", "NOTIZ", "BETRAG", "ZUSATZ", "TTDATUM", "TTZEIT", "TTUSER", "TTFLAG"}));
    ASSERT_EQ(t->lastRec(), 3u);
    t->goTo(1);
    EXPECT_EQ(t->get("TTFLAG").str().substr(0, 4), "0100");
}

TEST_F(WideningTest, SecondWideningKeepsTheFirstBackup) {
    ERWEITERUNG("texte", arr({def("NEU", "C", 5, 0)}));
    // The first widening left its side table selected; without this the second would not find
    // texte in the current area.
    table::areas().use("texte");
    ERWEITERUNG("texte", arr({def("NEU2", "C", 5, 0)}));
    table::areas().closeAll();
    auto backup = open("texte_", table::OpenMode::Shared);
    // Four fields prove that the second widening did not replace the backup; a fresh one would
    // have five, NEU included.
    EXPECT_EQ(backup->fieldCount(), 4);  // the layout before the first widening
    auto t = open("texte", table::OpenMode::Shared);
    EXPECT_EQ(t->fieldCount(), 6);
    EXPECT_EQ(t->lastRec(), 2u);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// A T-file left in its table's older layout (a widening of a version before this one killed
// between the table and its T-file): the next start alone with the data, and a widening that
// finds the table up to date, give it every field of its table and keep its triples; before, it
// kept the old layout for good and every save dropped the new field from what it sent.
class TransferFileFollowsTest : public WideningTest {};

TEST_F(TransferFileFollowsTest, AtTheNextStartAndAtAWideningThatFindsTheTableUpToDate) {
    // Two ways to the same result: the folder-wide repair with no table open, and a widening whose
    // only definition the table already has.
    const std::vector<std::function<void()>> ways = {
        [] { finishBrokenWidenings("C:\\XOTR\\"); },
        [&] {
            table::areas().use("texte");
            ERWEITERUNG("texte", arr({def("NEU", "C", 5, 0)}));
            EXPECT_EQ(table::areas().alias(), "TEXTE");  // the table stays open as it is
            table::areas().closeAll();
        },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        table::areas().closeAll();
        // Clears what SetUp and the previous pass left, so that the second way starts from the
        // same files and cannot pass on the first one's result. Removing a file that does not
        // exist is no error.
        for (const char* t : {"texte", "ttexte", "texte_", "texte000", "ttexte_", "ttexte000"})
            for (const char* ext : {".dbf", ".dbt"}) std::filesystem::remove(table::resolveTableName(std::string("C:\\XOTR\\") + t, ext));
        // The table already has NEU and the T-file created next does not, which is the
        // half-finished state to be repaired.
        create("texte", {{"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}, {"NEU", 'C', 5, 0}});
        create("ttexte", {{"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}, {"TTDATUM", 'D', 8, 0}, {"TTZEIT", 'C', 8, 0},
                          {"TTUSER", 'C', 2, 0}, {"TTFLAG", 'C', 20, 0}});
        add("ttexte", {{{"NAME", V("eins")}, {"TTFLAG", V("0100")}}, {{"NAME", V("eins")}}, {{"NAME", V("eins")}}});
        ways[i]();
        table::areas().closeAll();
        auto t = open("ttexte", table::OpenMode::Shared);
        std::vector<std::string> names;
        for (const auto& f : t->structure()) names.push_back(f.name);
        // NEU has to land before the tracking fields, in the table's own order, not at the end of
        // the T-file.
        EXPECT_EQ(names, (std::vector<std::string>{"NAME", "NOTIZ", "NEU", "TTDATUM", "TTZEIT", "TTUSER", "TTFLAG"}));
        ASSERT_EQ(t->lastRec(), 3u);
        t->goTo(1);
        EXPECT_EQ(t->get("TTFLAG").str().substr(0, 4), "0100");
        t->close();
        // No file with # in its name may stay behind in the folder once the T-file is rebuilt.
        EXPECT_TRUE(os::listDirectory("C:\\XOTR\\*#*.*").empty());
    }
}

}  // namespace
}  // namespace qvrx
