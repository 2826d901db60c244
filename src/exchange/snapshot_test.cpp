/*
 * Checks the record helpers against real tables opened in numbered work areas. The tests cover
 * reading and restoring the selection, stamping by area number, refusal of an unsuitable table,
 * the treatment of NIL, the key elements of a difference and the writing of a difference. Most of
 * them put recognisable values into a record or array first, so that a field wrongly overwritten
 * or wrongly kept shows up.
 */
#include "exchange/snapshot.h"

#include <gtest/gtest.h>

#include "exchange/exchange_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

class SnapshotTest : public testing::ExchangeTest {};

TEST_F(SnapshotTest, GetReturnsFieldsInOrderAndRestoresTheSelectedArea) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")},
                                           {"NOTIZ", Value::memo("erste Zeile")}});
    use(1, "best");
    // Selects an area other than the one read, so the check below can tell a restored selection
    // from one left on area 1.
    table::areas().select(7);
    Value snap = SATZGET(1, rec);
    EXPECT_EQ(table::areas().selected(), 7);
    EXPECT_EQ(table::areas().table(1)->recNo(), rec);
    ASSERT_EQ(int(snap.arrayLen()), table::areas().table(1)->fieldCount());
    EXPECT_EQ(snap.at(1).num(), 123456);
    // Only the start is compared because a character field comes back padded to its width.
    EXPECT_EQ(snap.at(table::areas().table(1)->fieldPos("NAME")).str().substr(0, 5), "Meier");
    EXPECT_EQ(snap.at(table::areas().table(1)->fieldPos("NOTIZ")).str(), "erste Zeile");
    // Behind the last record: the empty values of every field.
    Value empty = SATZGET(1, rec + 5);
    EXPECT_EQ(empty.at(1).num(), 0);
    EXPECT_TRUE(isEmpty(empty.at(2)));
}

TEST_F(SnapshotTest, PutStampsByWorkAreaNumber) {
    // The same T-file, opened in different areas: stamped in 11 and 21 (and 1, 3), copied
    // whole in 2, copied without its tracking fields and unstamped in 10.
    struct Case {
        int area;
        bool stamped;
        bool trackingCopied;
    };
    // The same table is used in every case, so differences in the outcome come from the area
    // number alone.
    const Case cases[] = {{11, true, false}, {1, true, false}, {3, true, false},
                          {10, false, false}, {2, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        // Closes the area of the previous case, so the table is open only in the area under test.
        table::areas().closeAll();
        table::Table& t = use(c.area, "tvv");
        ASSERT_TRUE(t.appendBlank());
        // A mark at position 1 that stamping must keep, that area 10 must not touch and that area
        // 2 must overwrite with blanks.
        t.put("TTFLAG", Value("x"));
        ArrayData values(std::size_t(t.fieldCount()));
        values[0] = Value(4711);
        // A foreign user number in the array: it may reach the record only in area 2, where the
        // tracking fields are copied like the others.
        values[std::size_t(t.fieldPos("TTUSER") - 1)] = Value("77");
        SATZPUT(c.area, t.recNo(), Value::array(values), "0");
        EXPECT_EQ(t.get("AUFTRNR").num(), 4711);
        if (c.stamped) {
            EXPECT_EQ(t.get("TTUSER").str(), "3 ");
            // System 3 puts the "0" at position 3, next to the "x" that was there before. The test
            // sets neither clock nor system number itself, so the expected stamp depends on the
            // values in force when it starts.
            EXPECT_EQ(t.get("TTFLAG").str(), "x 0                 ");
            EXPECT_EQ(t.get("TTDATUM").date(), makeDate(2024, 3, 14));
            EXPECT_EQ(t.get("TTZEIT").str(), "10:00:00");
        } else {
            // Area 2 copies the (empty) TTFLAG element too; area 10 leaves the field alone.
            EXPECT_EQ(t.get("TTFLAG").str().substr(0, 3), c.trackingCopied ? "   " : "x  ");
            EXPECT_EQ(t.get("TTUSER").str(), c.trackingCopied ? "77" : "  ");
        }
    }
}

TEST_F(SnapshotTest, PutRefusesATableWithoutTrackingFieldsInAStampingArea) {
    std::uint32_t rec = addRecord("vv", {{"AUFTRNR", Value(1)}});
    table::Table& t = use(11, "vv");  // the base table by mistake in the T-file area
    ArrayData values(std::size_t(t.fieldCount()));
    values[0] = Value(99);
    // The field names are checked before any put, so the 99 must not reach AUFTRNR.
    EXPECT_THROW(SATZPUT(11, rec, Value::array(values), "0"), RuntimeError);
    t.goTo(rec);
    EXPECT_EQ(t.get("AUFTRNR").num(), 1);  // nothing written
}

TEST_F(SnapshotTest, PutNilWritesEmptyValuesOfNumbersTextsAndDatesOnly) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(5)}, {"NAME", Value("X")},
                                           {"NOTIZ", Value::memo("bleibt")}});
    table::Table& t = use(4, "best");
    t.goTo(rec);
    // Position 0 means that no such field was found. The date field is required, the logical one
    // is checked only if the table has it.
    int datePos = 0, logicalPos = 0;
    for (int i = 1; i <= t.fieldCount(); ++i) {
        if (t.field(i).type == 'D' && !datePos) datePos = i;
        if (t.field(i).type == 'L' && !logicalPos) logicalPos = i;
    }
    ASSERT_GT(datePos, 0);
    // Gives the date a value first; an empty one could not show that NIL cleared it. The logical
    // field is set to true for the opposite reason, to show that NIL keeps it.
    t.put(datePos, Value(makeDate(2020, 1, 2)));
    if (logicalPos) t.put(logicalPos, Value(true));
    // An array built from a size alone holds only NIL, so each field gets the NIL treatment of its
    // type.
    SATZPUT(4, rec, Value::array(ArrayData(std::size_t(t.fieldCount()))), "");
    EXPECT_EQ(t.get("AUFTRNR").num(), 0);
    EXPECT_EQ(t.get("NAME").str(), std::string(t.field(t.fieldPos("NAME")).len, ' '));
    EXPECT_TRUE(t.get(datePos).date().empty());
    EXPECT_EQ(t.get("NOTIZ").str(), "bleibt");
    if (logicalPos) {
        EXPECT_TRUE(t.get(logicalPos).logical());
    }
}

TEST_F(SnapshotTest, DiffCopiesTheKeyFieldsOfEachKind) {
    use(2, "vv");
    table::areas().select(2);
    const int count = table::areas().table(2)->fieldCount();
    // The table supplies only the field count; the arrays need not match its field types. Indexes
    // here start at 0, so a[13] is element 14 and a[22] is element 23.
    auto arr = [&](double order, const char* bb) {
        ArrayData a(std::size_t(count), Value("a"));
        a[0] = Value(order);
        a[1] = Value("K");
        a[2] = Value("01");
        a[13] = Value("1");
        a[22] = Value(bb);
        return Value::array(a);
    };
    struct Case {
        Value kind;
        std::string text;
        std::vector<int> keys;
    };
    // The "vv" and "auftr" cases show that the text alone can choose the keys, in lower case too.
    // The last case shows that kind 3 without "TT" adds nothing to element 1.
    const Case cases[] = {{Value(5), "5", {1}},          {Value(2), "", {1, 23}},    {Value("2"), "", {1, 23}},
                          {Value(9), "vv", {1, 23}},     {Value(3), "TT", {1, 14, 2, 3}},
                          {Value(13), "auftr", {1, 14, 2, 3}}, {Value(3), "", {1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Built anew for each case because SATZDIFF writes into the old array. Both arrays are
        // equal, so an element that is not NIL can only come from the key copies.
        Value before = arr(1, "01");
        Value after = arr(1, "01");
        // No field has the number -1, so the value shows that nDiff was not written.
        int nDiff = -1;
        Value d = SATZDIFF(c.kind, before, after, c.text, 0, &nDiff);
        EXPECT_EQ(nDiff, -1);  // nothing differs: left alone
        for (int i = 1; i <= count; ++i) {
            bool key = std::find(c.keys.begin(), c.keys.end(), i) != c.keys.end();
            EXPECT_EQ(!d.at(std::size_t(i)).isNil(), key) << i;
        }
    }
    Value before = arr(1, "01");
    Value after = arr(2, "02");
    after.at(5) = Value("b");
    int nDiff = 0;
    Value d = SATZDIFF(Value(2), before, after, "VV", 0, &nDiff);
    // Elements 1, 5 and 23 differ, and the last of them is reported.
    EXPECT_EQ(nDiff, 23);
    EXPECT_EQ(d.at(5).str(), "b");
    EXPECT_EQ(before.at(1).num(), 2);  // keys copied into the before array too
    EXPECT_EQ(before.at(23).str(), "02");
    EXPECT_TRUE(d.at(6).isNil());
}

TEST_F(SnapshotTest, FieldPutWritesOnlyElementsThatAreNotNil) {
    std::uint32_t rec = addRecord("vers", {{"VERSKZ", Value("AOK01")}, {"NAME1", Value("AOK")},
                                           {"STRASSE", Value("Weg 1")}});
    table::Table& t = use(5, "vers");
    ArrayData d(std::size_t(t.fieldCount()));
    d[std::size_t(t.fieldPos("STRASSE") - 1)] = Value("Neuer Weg 2");
    FELDPUT(5, rec, Value::array(d));
    t.goTo(rec);
    EXPECT_EQ(t.get("STRASSE").str().substr(0, 11), "Neuer Weg 2");
    // NAME1 had a NIL element; SATZPUT would have blanked the field, FELDPUT must keep it.
    EXPECT_EQ(t.get("NAME1").str().substr(0, 3), "AOK");
}

}  // namespace
}  // namespace qvrx
