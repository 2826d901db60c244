#include "data/repair.h"

#include <gtest/gtest.h>

#include <fstream>

#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "data/catalogue.h"
#include "data/packing.h"
#include "maintenance/common.h"
#include "maintenance/dataservices_testhelper.h"
#include "maintenance/localruns.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class RepairTest : public qvrx::testing::ServicesTest {
protected:
    // Appends records with the given key values (the first field of the table's key); the
    // ones listed in `deleted` (1-based) are marked deleted.
    void fill(const char* name, const char* keyField, const std::vector<Value>& keys, std::vector<int> deleted = {}) {
        auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            t->appendBlank();
            t->put(keyField, keys[i]);
            if (std::find(deleted.begin(), deleted.end(), int(i + 1)) != deleted.end()) t->deleteRecord();
        }
        t->close();
    }
    // Builds the catalogue's indexes of a table, as after a check run.
    void index(const char* name) {
        auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
        for (const auto& ix : data::indexesOf(name)) {
            table::IndexOptions opt;
            opt.descending = ix.descending;
            t->createIndex(table::resolveTableName(std::string("C:\\XOTR\\") + ix.file, ".ntx"), table::Expr(ix.key), opt);
        }
        t->close();
    }
    std::uint32_t records(const char* name) {
        auto t = table::Table::open(tablePath(name), table::OpenMode::Shared);
        std::uint32_t n = t->lastRec();
        t->close();
        return n;
    }
    // The transfer table to repair: `count` records, record i with order number 100 + i, the
    // name "N" + i and a tracking flag "F" + i.
    void sourceTable(int count) {
        fs::create_directories(xotr() / "REP");
        for (const char* ext : {".dbf", ".dbt"})
            fs::copy_file(table::resolveTableName("C:\\XOTR\\tbest", ext), xotr() / "REP" / (std::string("tbest") + ext),
                          fs::copy_options::overwrite_existing);
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\REP\\tbest", ".dbf"), table::OpenMode::Exclusive);
        for (int i = 1; i <= count; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(100 + i));
            t->put("NAME", Value("N" + std::to_string(i)));
            t->put("TTFLAG", Value("F" + std::to_string(i)));
            t->put("TTUSER", Value("3"));
        }
        t->close();
    }
    struct Row {
        double auftrnr;
        std::string name, flag;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> target() {
        auto t = table::Table::open(table::resolveTableName(kRepairTarget, ".dbf"), table::OpenMode::Shared);
        std::vector<Row> out;
        for (t->goTop(); !t->eof(); t->skip())
            out.push_back({t->get("AUFTRNR").num(), rTrim(t->get("NAME").str()), rTrim(t->get("TTFLAG").str())});
        t->close();
        return out;
    }
    static std::string rTrim(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Runs REPTBEST to its end; the screen rows seen at the final prompt come back.
    std::vector<std::string> runRepair() {
        std::vector<std::string> seen;
        term::console().clearScreen();
        term::keyboard().setKeyHandler(-40, [&](int) {
            for (int r = 0; r < 25; ++r) seen.push_back(row(r));
        });
        key(term::gkey::fn(11));
        key(term::gkey::Enter);
        os::ProgramEndCapture capture;
        EXPECT_THROW(REPTBEST(), os::ProgramEnded);
        EXPECT_EQ(capture.calls(), 1);
        return seen;
    }
    static bool shows(const std::vector<std::string>& rows, const std::string& text) {
        for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RepairTest, ReorgPacksTheFourTablesAndRebuildsTheirIndexes) {
    fill("best", "AUFTRNR", {Value(3), Value(1), Value(2)}, {2});
    fill("vv", "AUFTRNR", {Value(5), Value(6)}, {1, 2});
    fill("auftr", "AUFTRNR", {Value(7), Value(8)});
    fill("vers", "VERSKZ", {Value("K1"), Value("K2"), Value("K3")}, {3});
    table::areas().select(4);
    REORG();
    EXPECT_EQ(at(3, 5, 43), "WICHTIG: SCHALTEN SIE IHREN DRUCKER EIN !!!");
    EXPECT_EQ(at(5, 5, 32), "BITTE NICHT STÖREN - ICH ARBEITE");
    EXPECT_TRUE(table::sets::deletedHidden());
    // "vers" stays open, exclusive, without index, in the selected area.
    EXPECT_EQ(table::areas().alias(4), "VERS");
    EXPECT_TRUE(table::areas().table(4)->exclusive());
    EXPECT_EQ(table::areas().table(4)->orderCount(), 0);
    table::areas().closeAll();
    EXPECT_EQ(records("best"), 2u);
    EXPECT_EQ(records("vv"), 0u);
    EXPECT_EQ(records("auftr"), 2u);  // nothing deleted: unchanged
    EXPECT_EQ(records("vers"), 2u);
    // The indexes fit the packed tables.
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr", "C:\\XOTR\\xname"}}));
    EXPECT_EQ(table::areas().table(1)->verifyIndexes(), "");
    EXPECT_TRUE(table::areas().table(1)->seek(Value("     3")));
    table::areas().select(2);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
    EXPECT_EQ(table::areas().table(2)->verifyIndexes(), "");
}

// A write-back of the text-mode editors is one write step: killed after it deleted a loaded line
// and appended new ones, the next opening takes it back, so the runs that pack the order lines
// whole besides the check run (REORG, and the local-copy run, whose tables are the data
// directory's here) keep the lines as they stood before it and pack only what was deleted before.
// A journal of its own that a write-back of an earlier version left is set aside and named with
// its order (the user checks its lines and stock); the lines are packed all the same.
TEST_F(RepairTest, RunsThatPackTheOrderLinesAfterABrokenOffWriteBackKeepTheLinesAsBefore) {
    registerOrderLineRoutines();
    std::vector<std::string> said, boxes;
    const auto previous = maintenance::setMessageHook([&](const std::string& text) { said.push_back(text); });
    const auto previousWatcher = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    const fs::path oldJournal = xotr() / "RJ00000720.JNL", setAside = xotr() / "RJ00000720.ALT";
    struct Row {
        bool reorg;       // REORG, or the local-copy run
        bool oldJournal;  // an earlier version's journal, or a write step killed
    };
    for (const Row& row : {Row{true, false}, Row{false, false}, Row{true, true}, Row{false, true}}) {
        SCOPED_TRACE(std::string(row.reorg ? "REORG" : "INEUXC") +
                     (row.oldJournal ? ", Protokoll einer früheren Version" : ", Schritt abgebrochen"));
        said.clear();
        boxes.clear();
        term::console().clearScreen();
        fill("best", "AUFTRNR", {Value(3), Value(4)}, {2});
        fill("auftr", "AUFTRNR", {Value(7), Value(8), Value(9)}, {2});
        index("auftr");
        if (row.oldJournal) {
            std::ofstream(oldJournal) << "O 7 20 0 3\nR 1\nA 4\n";
            key(term::gkey::Enter);  // the box that names the order
        } else {
            // Order 7's line deleted and two new ones appended, killed before the step is done.
            ASSERT_TRUE(table::killrun::killedBefore(4, table::killrun::Steps::Engine, [] {
                auto lines = table::Table::open(tablePath("auftr"), table::OpenMode::Shared);
                table::WriteStep step(os::resolvePath("C:\\XOTR\\"), "Rechnungszeilen zu Auftrag 7 speichern");
                lines->goTo(1);
                lines->lock();
                lines->deleteRecord();
                lines->commit();
                for (int n = 0; n < 2; ++n) {
                    lines->appendBlank();
                    lines->put("AUFTRNR", Value(7));
                    lines->commit();
                }
                step.commit();
            }));
        }
        if (row.reorg) REORG();
        else INEUXC();
        table::areas().closeAll();
        // Nothing waits: the lines are packed, and only the earlier version's journal is named.
        const std::string text = data::linesNotPackedText(row.reorg ? "bei dieser Reorganisation" : "in diesem Prüflauf");
        const std::string first = text.substr(0, text.find(';'));
        EXPECT_EQ(at(7, 5, int(first.size())), std::string(first.size(), ' '));
        EXPECT_EQ(said, std::vector<std::string>{});
        EXPECT_EQ(boxes, row.oldJournal ? std::vector<std::string>{"Auftrag 7: eine abgebrochene Speicherung der Zeilen "
                                                                   "konnte nicht abgeschlossen werden - bitte Zeilen und "
                                                                   "Bestand prüfen!"}
                                        : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(oldJournal));
        EXPECT_EQ(fs::exists(setAside), row.oldJournal);
        fs::remove(setAside);
        // The lines as they stood before the write-back, the one deleted before packed away.
        EXPECT_EQ(numbers("auftr"), (std::vector<double>{7, 9}));
        EXPECT_EQ(numbers("best"), (std::vector<double>{3}));
        // Emptied for the next row.
        for (const char* name : {"best", "auftr"}) {
            auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
            t->zap();
            t->close();
        }
    }
    term::setBoxWatcher(previousWatcher);
    maintenance::setMessageHook(previous);
}

TEST_F(RepairTest, ReorgWaitsForATableHeldElsewhereAndNoEndsTheProgram) {
    auto other = table::Table::open(tablePath("vv"), table::OpenMode::Shared);  // another workstation
    os::ProgramEndCapture capture;
    EXPECT_THROW(REORG(), os::ProgramEnded);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "Datei C:\\XOTR\\vv kann nicht geöffnet werden!");
    other->close();
}

TEST_F(RepairTest, TriplesBecomeWholeCaseTransfers) {
    struct Case {
        int records;
        std::vector<Row> rows;
        bool leftOut;
    } cases[] = {
        {6, {{102, "", ""}, {102, "N2", "F2"}, {102, "N2", "F2"}, {105, "", ""}, {105, "N5", "F5"}, {105, "N5", "F5"}}, false},
        // One record left over: it has no after state and is not sent.
        {7, {{102, "", ""}, {102, "N2", "F2"}, {102, "N2", "F2"}, {105, "", ""}, {105, "N5", "F5"}, {105, "N5", "F5"}}, true},
        // Two left over: the after state is there, the difference is missing.
        {8,
         {{102, "", ""}, {102, "N2", "F2"}, {102, "N2", "F2"}, {105, "", ""}, {105, "N5", "F5"}, {105, "N5", "F5"},
          {108, "", ""}, {108, "N8", "F8"}, {108, "N8", "F8"}},
         false},
        {0, {}, false},
    };
    for (const auto& c : cases) {
        sourceTable(c.records);
        auto seen = runRepair();
        EXPECT_EQ(target(), c.rows) << c.records;
        EXPECT_TRUE(shows(seen, " Es ist vollbracht ")) << c.records;
        EXPECT_EQ(shows(seen, incompleteTripleText(7)), c.leftOut) << c.records;
        EXPECT_FALSE(table::areas().used(1));
        EXPECT_FALSE(table::areas().used(2));
        // The stamp of the source travels unchanged (no new stamp in work area 2).
        if (!c.rows.empty()) {
            auto t = table::Table::open(table::resolveTableName(kRepairTarget, ".dbf"));
            t->goTo(2);
            EXPECT_EQ(rTrim(t->get("TTUSER").str()), "3");
            t->close();
        }
    }
}

TEST_F(RepairTest, WithoutSourceTableNothingHappens) {
    REPTBEST();
    EXPECT_FALSE(os::exists(std::string(kRepairTarget) + ".dbf"));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_TRUE(routines::implemented("REPTBEST"));
    EXPECT_TRUE(routines::implemented("REORG"));
}

}  // namespace
}  // namespace qvrx
