/*
 * Checks the bulk operations on tables and the handling of work areas against real files in a
 * temporary directory. The bulk tests share one five-record source table, whose last record is
 * marked deleted, and one number condition; expected counts depend on whether deleted records are
 * hidden at that moment. The work area tests go through areas(), which gives each thread its own
 * set, and close everything after each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/error.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"
#include "platform/table/workareas.h"

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

class BulkTest : public TempDirTest {
protected:
    // Creates the table anew and returns it open for exclusive use. The numbers sit on both sides
    // of the limits in nrBetween, and record 5 (Bär, 750000) is marked deleted.
    std::unique_ptr<Table> source() {
        Table::create(dir / "src.dbf", {{"NR", 'N', 6, 0}, {"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}, {"ALT", 'C', 3, 0}});
        auto t = Table::open(dir / "src.dbf", OpenMode::Exclusive);
        int nrs[] = {700001, 5, 899999, 900000, 750000};
        const char* names[] = {"Örtel", "Abel", "Zahn", "Ueberle", "Bär"};
        for (int i = 0; i < 5; ++i) {
            t->appendBlank();
            t->put("NR", nrs[i]);
            t->put("NAME", names[i]);
            t->put("NOTIZ", std::string("Notiz ") + names[i]);
        }
        t->goTo(5);
        t->deleteRecord();
        return t;
    }
    // Matches records 1, 3 and 5 of the source: 700001, 899999 and 750000. 900000 just misses the
    // upper limit.
    static Expr nrBetween() {
        return Expr("nr > 699999 .and. nr < 900000", [] {
            // Reads from the context table and not from a fixed one, so the same condition serves
            // copyTo, evalFor and appendFrom, where the context is the source.
            double n = contextTable()->get("NR").num();
            return Value(n > 699999 && n < 900000);
        });
    }
    // Lists the names in the table's current order, with a star behind those marked deleted.
    // Hidden records don't appear.
    static std::vector<std::string> names(Table& t) {
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) out.push_back(trimmed(t.get("NAME")) + (t.deleted() ? "*" : ""));
        return out;
    }
};

TEST_F(BulkTest, CopyStructureAndCopyToWithMemos) {
    auto s = source();
    s->copyStructure(dir / "leer.dbf");
    auto e = Table::open(dir / "leer.dbf");
    EXPECT_EQ(e->structure(), s->structure());
    EXPECT_EQ(e->lastRec(), 0u);
    sets::setDeletedHidden(true);
    // Four of five: the deleted Bär is hidden from the walk.
    EXPECT_EQ(s->copyTo(dir / "kopie.dbf"), 4u);
    auto c = Table::open(dir / "kopie.dbf");
    EXPECT_EQ(names(*c), (std::vector<std::string>{"Örtel", "Abel", "Zahn", "Ueberle"}));
    c->goTo(3);
    EXPECT_EQ(c->get("NOTIZ").str(), "Notiz Zahn");
    CopyOptions opt;
    opt.fields = {"name", "nr"};
    opt.condition = nrBetween();
    // Records 1, 3 and 5 meet the condition, but 5 is hidden, which leaves two.
    EXPECT_EQ(s->copyTo(dir / "teil.dbf", opt), 2u);
    auto p = Table::open(dir / "teil.dbf");
    EXPECT_EQ(p->fieldCount(), 2);
    EXPECT_EQ(p->structure()[0].name, "NAME");
    EXPECT_EQ(names(*p), (std::vector<std::string>{"Örtel", "Zahn"}));
    // NEXT n from the current record
    s->goTo(2);
    CopyOptions next;
    next.next = 2;
    EXPECT_EQ(s->copyTo(dir / "next.dbf", next), 2u);
    auto n = Table::open(dir / "next.dbf");
    EXPECT_EQ(names(*n), (std::vector<std::string>{"Abel", "Zahn"}));
}

TEST_F(BulkTest, StructureExtendedAndCreateFrom) {
    auto s = source();
    s->copyStructureExtended(dir / "stru.dbf");
    {
        auto e = Table::open(dir / "stru.dbf", OpenMode::Exclusive);
        EXPECT_EQ(e->lastRec(), 4u);
        e->goTo(2);
        EXPECT_EQ(trimmed(e->get("FIELD_NAME")), "NAME");
        EXPECT_EQ(e->get("FIELD_LEN").num(), 10);
        e->appendBlank();
        e->put("FIELD_NAME", "NEU");
        e->put("FIELD_TYPE", "D");
        e->put("FIELD_LEN", 8);
        // Row 4 describes ALT. Deleting it, together with the row added for NEU, must show in the
        // structure built below.
        e->goTo(4);
        e->deleteRecord();
    }
    Table::createFrom(dir / "neu.dbf", dir / "stru.dbf");
    auto n = Table::open(dir / "neu.dbf");
    // NEU gets 0 decimals although FIELD_DEC was never filled in, because the blank number reads
    // as 0.
    EXPECT_EQ(n->structure(), (Structure{{"NR", 'N', 6, 0}, {"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}, {"NEU", 'D', 8, 0}}));
}

TEST_F(BulkTest, SortToInCollationOrder) {
    auto s = source();
    EXPECT_EQ(s->sortTo(dir / "sortiert.dbf", fieldKey("NAME")), 5u);
    auto t = Table::open(dir / "sortiert.dbf");
    // Ö sorts among the O names, while by byte value it would come after Z. Deleted records aren't
    // hidden here, so Bär is sorted too and keeps its mark.
    EXPECT_EQ(names(*t), (std::vector<std::string>{"Abel", "Bär*", "Örtel", "Ueberle", "Zahn"}));
    EXPECT_EQ(s->sortTo(dir / "ab.dbf", fieldKey("NAME"), true), 5u);
    auto d = Table::open(dir / "ab.dbf");
    EXPECT_EQ(names(*d), (std::vector<std::string>{"Zahn", "Ueberle", "Örtel", "Bär*", "Abel"}));
    d->goTo(1);
    // The memo text must follow its record to the new position.
    EXPECT_EQ(d->get("NOTIZ").str(), "Notiz Zahn");
}

TEST_F(BulkTest, AppendFromByFieldNameWithCondition) {
    // The source is open exclusively, so it must be closed before appendFrom can open it.
    source()->close();
    Table::create(dir / "ziel.dbf", {{"NAME", 'C', 3, 0}, {"NR", 'N', 6, 0}, {"NOTIZ", 'M', 10, 0}, {"NEU", 'D', 8, 0}});
    auto t = Table::open(dir / "ziel.dbf", OpenMode::Shared);
    t->createIndex(dir / "xnr.ntx", fieldKey("NR"));
    EXPECT_EQ(t->appendFrom(dir / "src.dbf", nrBetween()), 3u);  // the deleted one comes along, marked
    // The names come in the order of the NR index (700001, 750000, 899999), not in the order of
    // appending, where Zahn came before Bär.
    EXPECT_EQ(names(*t), (std::vector<std::string>{"Ört", "Bär*", "Zah"}));  // cut to the field
    EXPECT_TRUE(t->seek(750000.0));
    EXPECT_EQ(t->get("NOTIZ").str(), "Notiz Bär");
    // The entries for the appended records must agree with the field values filled in after each
    // blank append.
    EXPECT_EQ(t->verifyIndexes(), "");
    sets::setDeletedHidden(true);
    EXPECT_EQ(t->appendFrom(dir / "src.dbf"), 4u);  // hidden records stay behind
    // 3 from the first run and 4 from the second; lastRec counts the record marked deleted as
    // well.
    EXPECT_EQ(t->lastRec(), 7u);
}

TEST_F(BulkTest, ReplaceForOverVisibleRecords) {
    auto s = source();
    sets::setDeletedHidden(true);
    std::uint32_t n = s->evalFor([](Table& t) { t.put("ALT", "X"); }, nrBetween());
    EXPECT_EQ(n, 2u);
    // Shown again so that the check covers all five records: Bär meets the number condition but
    // was hidden during the walk, so its ALT must still be empty.
    sets::setDeletedHidden(false);
    std::vector<std::string> alt;
    for (s->goTop(); !s->eof(); s->skip()) alt.push_back(trimmed(s->get("ALT")));
    EXPECT_EQ(alt, (std::vector<std::string>{"X", "", "X", "", ""}));
}

class WorkAreasTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Lets the tests open tables by bare name, without directory or extension.
        os::setDefaultDirectory(dir.string());
        Table::create(dir / "best.dbf", {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 10, 0}});
        Table::create(dir / "VV.DBF", {{"AUFTRNR", 'N', 6, 0}, {"BB", 'C', 2, 0}});
    }
    void TearDown() override {
        // Closes the tables before the base class does its own clean-up.
        areas().closeAll();
        TempDirTest::TearDown();
    }
};

TEST_F(WorkAreasTest, UseSelectAliasAndFieldAccess) {
    auto& a = areas();
    a.select(1);
    ASSERT_TRUE(a.use("best"));
    EXPECT_EQ(a.alias(), "BEST");
    a.table()->appendBlank();
    a.table()->put("AUFTRNR", 4711);
    a.select(2);
    ASSERT_TRUE(a.use("vv", {.alias = "Briefe"}));
    EXPECT_EQ(a.areaOf("briefe"), 2);
    EXPECT_EQ(a.areaOf("BEST"), 1);
    // A text of digits is taken as the area number itself.
    EXPECT_EQ(a.areaOf("1"), 1);
    EXPECT_EQ(a.field("best", "auftrnr").num(), 4711);
    EXPECT_EQ(a.field("1", "AUFTRNR").num(), 4711);
    a.setField("best", "NAME", "Meier");
    EXPECT_EQ(trimmed(a.table(1)->get("NAME")), "Meier");
    EXPECT_EQ(a.nextFree(), 3);
    // select returns the area that was selected before, here 2, and the next line shows that the
    // change to 1 took place.
    EXPECT_EQ(a.select("best"), 2);
    EXPECT_EQ(a.selected(), 1);
    EXPECT_EQ(contextTable(), a.table(1));
    EXPECT_THROW(a.select("nix"), RuntimeError);
    EXPECT_THROW(a.field("nix", "NAME"), RuntimeError);
    // the same alias in a second area is refused
    a.select(3);
    EXPECT_THROW(a.use("best"), RuntimeError);
    // opening into an area closes what was there
    a.select(2);
    // The same file may be open in two areas as long as the aliases differ. Area 2 held Briefe,
    // which is closed by this, so its alias is then found in no area (0).
    ASSERT_TRUE(a.use("best", {.alias = "zweit"}));
    EXPECT_EQ(a.areaOf("briefe"), 0);
    a.close(2);
    EXPECT_FALSE(a.used(2));
    a.closeAll();
    EXPECT_FALSE(a.used(1));
    EXPECT_EQ(a.selected(), 1);
}

TEST_F(WorkAreasTest, ExclusiveUseFailsWithNetErrWhileOpenElsewhere) {
    auto& a = areas();
    ASSERT_TRUE(a.use("best"));
    a.select(2);
    // A table in use elsewhere is reported by a false result and netErr, not by an exception, and
    // the area stays empty.
    EXPECT_FALSE(a.use("best", {.alias = "b2", .mode = OpenMode::Exclusive}));
    EXPECT_TRUE(netErr());
    EXPECT_FALSE(a.used(2));
}

TEST_F(WorkAreasTest, EveryThreadHasItsOwnAreas) {
    auto& a = areas();
    ASSERT_TRUE(a.use("best"));
    a.table()->appendBlank();
    a.table()->put("AUFTRNR", 1);
    // Writes the record out so that the second thread, with a handle of its own, can read it.
    a.table()->commit();
    bool otherEmpty = false;
    double seen = -1;
    std::thread th([&] {
        auto& b = areas();
        otherEmpty = !b.used(1);
        b.use("best");  // shared in a second thread
        seen = b.table()->get("AUFTRNR").num();
        EXPECT_FALSE(b.table()->lock(1));  // the main thread's append lock holds
        b.closeAll();
    });
    // The results are read only after the join, when the thread has finished writing them. Its
    // closeAll must not have touched area 1 of this thread.
    th.join();
    EXPECT_TRUE(otherEmpty);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(a.used(1));
}

}  // namespace
