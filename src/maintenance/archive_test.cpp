/*
 * Drives the article merge and the two splits through the check run's question and compares the
 * tables they leave behind. A test lays down small tables, posts "A" or "B" as the typed answer,
 * runs the check run, then reopens the results and reads the order numbers, split by deletion
 * mark. The split tests cover a normal run, a missing precondition, a run broken off half-way and
 * a repeated answer, because a split decides from the files on disk whether it is done. Only the
 * range limits are tested by direct calls.
 */
#include "maintenance/archive.h"

#include <gtest/gtest.h>

#include "data/schema.h"
#include "maintenance/checkrun.h"
#include "platform/core/error.h"
#include "maintenance/maintenance_testhelper.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using V = Value;

// Strips trailing blanks only. For a text that is empty or all blanks find_last_not_of gives npos,
// and npos + 1 wraps to 0, so erase(0) leaves an empty string.
std::string trimmed(const Value& v) {
    std::string s = v.strOr();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(ArchiveRangesTest, Bounds) {
    struct Case {
        double n;
        bool archived;
        int history;
    };
    // The values sit on both sides of the range edges: 99999 is archived and 100000 is not, 130000
    // opens history range 13 and 199999 still belongs to 19. 900000 is in neither range, so the
    // split's deletion of high orders has to come from a separate condition.
    for (const auto& c : std::vector<Case>{{999, false, 0},     {1000, true, 0},     {99999, true, 0},
                                           {100000, false, 0},  {129999, false, 0},  {130000, false, 13},
                                           {139999, false, 13}, {140000, false, 14}, {189999, false, 18},
                                           {199999, false, 19}, {200000, true, 0},   {259999, true, 0},
                                           {260000, false, 0},  {900000, false, 0}}) {
        EXPECT_EQ(maintenance::inArchiveRange(c.n), c.archived) << c.n;
        EXPECT_EQ(maintenance::historyRange(c.n), c.history) << c.n;
    }
}

class ArchiveTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        install();
    }
    // Leftover input is cleared first so that the posted key is what the question reads. Tests
    // that want the main run without a question call INEUX(false) directly.
    void answer(const char* key) {
        term::input().clear();
        term::input().postText(key);
        INEUX();
    }
    // What a finished archive split leaves: the folder with its archive tables.
    void archiveSplitDoneBefore() {
        // The archive tables stay empty, since their presence alone is the done-mark. With it in
        // place "B" goes straight to the history split and needs no case 250001 in best.
        std::filesystem::create_directories(xotr() / "bis2005");
        for (const char* name : {"best", "vv", "auftr"})
            create(std::string("bis2005\\") + name + "_2005", data::tableStructure(name));
    }
    // Walks the physical record numbers from 1 to lastRec, so records marked deleted are still
    // visited, and returns the numbers in file order. Comparisons with the result therefore check
    // the order of the rows as well as their content.
    std::vector<double> orders(const std::string& table, bool deleted) {
        auto t = open(table, table::OpenMode::Shared);
        std::vector<double> out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (t->deleted() == deleted) out.push_back(t->get("AUFTRNR").num());
        }
        return out;
    }
};

TEST_F(ArchiveTest, ArticleMergeLabelsEveryRowWithItsOffice) {
    const auto art = data::tableStructure("art");
    std::filesystem::create_directories(xotr() / "artikel");
    create("artikel\\art", art);
    // The first row has no BEZ2 and must receive the office label; the second brings its own text
    // "fest", which the merge has to keep.
    add("artikel\\art", {{{"ART_LEI", V("000200")}, {"BEZ", V("Sarg Eiche")}}, {{"ART_LEI", V("000100")}, {"BEZ2", V("fest")}}});
    const char* offices[] = {"do", "du", "e", "ge", "he", "ms"};
    for (const char* o : offices) {
        std::filesystem::create_directories(xotr() / "artikel" / o);
        // Office tables may have another layout: fields are matched by name.
        create(std::string("artikel\\") + o + "\\artfil", {{"ART_LEI", 'C', 6, 0}, {"BEZ", 'C', 45, 0}, {"BEZ2", 'C', 20, 0}, {"SONST", 'C', 3, 0}});
        add(std::string("artikel\\") + o + "\\artfil", {{{"ART_LEI", V("000100")}, {"BEZ", V(o)}}});
    }
    add("artikel\\e\\artfil", {{{"ART_LEI", V("000050")}, {"BEZ2", V("eigen")}}});

    for (int run = 0; run < 2; ++run) {  // a second run rebuilds both results
        answer("A");
        auto all = open("artikel\\artneu\\art_alle", table::OpenMode::Shared);
        // Two rows of the head office, one from each of the six branch offices and the extra row
        // of office "e" make 9. A second run that appended instead of rebuilding would give 18.
        ASSERT_EQ(all->lastRec(), 9u);
        std::vector<std::string> labels;
        for (std::uint32_t r = 1; r <= 9; ++r) {
            all->goTo(r);
            labels.push_back(trimmed(all->get("BEZ2")));
        }
        // The rows stand in gathering order: head office first, then the offices in the order of
        // the list above. "eigen" follows "3-Darar" because it is the second row of the third
        // office.
        EXPECT_EQ(labels, (std::vector<std::string>{"0-Zentrale", "fest", "1-Zadazavi", "2-Zidudodo", "3-Darar", "eigen",
                                                    "4-Vadiriruzezov", "5-Duror", "6-Zuzezizavo"}));
        auto sorted = open("artikel\\artneu\\art_asort", table::OpenMode::Shared);
        ASSERT_EQ(sorted->lastRec(), 9u);
        std::vector<std::string> keys;
        for (std::uint32_t r = 1; r <= 9; ++r) {
            sorted->goTo(r);
            keys.push_back(trimmed(sorted->get("ART_LEI")) + "/" + trimmed(sorted->get("BEZ2")));
        }
        // Article number decides first, so 000050 leads although it came from a branch. Within
        // 000100 the label decides, and "fest" comes last because digits sort before letters.
        EXPECT_EQ(keys, (std::vector<std::string>{"000050/eigen", "000100/1-Zadazavi", "000100/2-Zidudodo", "000100/3-Darar",
                                                  "000100/4-Vadiriruzezov", "000100/5-Duror", "000100/6-Zuzezizavo",
                                                  "000100/fest", "000200/0-Zentrale"}));
    }
    EXPECT_EQ(orders("best", false).size(), 0u);  // the main run did not follow
}

TEST_F(ArchiveTest, ArchiveSplitMovesTheOldRangesAndDeletesTheHighOrders) {
    // Both edges of the archive ranges are present, along with numbers just outside them. 250001
    // has to be among them, or the split would refuse to start.
    const std::vector<double> all{999, 1000, 99999, 100000, 199999, 200000, 250001, 259999, 260000, 900000};
    std::vector<std::map<std::string, Value>> rows;
    for (double n : all) rows.push_back({{"AUFTRNR", V(n)}, {"NAME", V("Fall " + std::to_string(int(n)))}});
    add("best", rows);
    // 900001 lies above 899999 but in no archive range, so it must be marked deleted without
    // reaching vv_2005.
    add("vv", {{{"AUFTRNR", V(1000.0)}}, {{"AUFTRNR", V(999.0)}}, {{"AUFTRNR", V(900001.0)}}});
    add("auftr", {{{"AUFTRNR", V(250001.0)}}, {{"AUFTRNR", V(260000.0)}}});
    // The catalogue index of best must know the new cases.
    INEUX(false);

    answer("B");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(orders("bis2005\\best_2019", false), all);
    EXPECT_TRUE(os::exists("C:\\XOTR\\bis2005\\best_2019.dbt") || data::tableStructure("best").end() ==
                std::find_if(data::tableStructure("best").begin(), data::tableStructure("best").end(),
                             [](const data::FieldDef& f) { return f.type == 'M'; }));
    // 100000 and 199999 fall in the gap between the two archive ranges and are not copied. Neither
    // is 900000, which after packing survives only in the full copy best_2019.
    EXPECT_EQ(orders("bis2005\\best_2005", false), (std::vector<double>{1000, 99999, 200000, 250001, 259999}));
    EXPECT_EQ(orders("bis2005\\vv_2005", false), (std::vector<double>{1000}));
    EXPECT_EQ(orders("bis2005\\auftr_2005", false), (std::vector<double>{250001}));
    // The deleted set is the five archived orders plus 900000; the four others stay live.
    EXPECT_EQ(orders("best", true), (std::vector<double>{1000, 99999, 200000, 250001, 259999, 900000}));
    EXPECT_EQ(orders("best", false), (std::vector<double>{999, 100000, 199999, 260000}));
    EXPECT_EQ(orders("vv", true), (std::vector<double>{1000, 900001}));
    EXPECT_EQ(orders("auftr", true), (std::vector<double>{250001}));

    // A second "B" changes nothing; the next main run packs the marked records away.
    answer("B");
    // Still 5 rows, not 10: the archive tables found in the folder stop the second answer from
    // copying again.
    EXPECT_EQ(orders("bis2005\\best_2005", false).size(), 5u);
    INEUX(false);
    EXPECT_EQ(orders("best", false), (std::vector<double>{999, 100000, 199999, 260000}));
    EXPECT_EQ(orders("best", true).size(), 0u);
}

// A split broken off at its full copies leaves nothing that counts as done: once the cause is
// mended, the next "B" splits.
TEST_F(ArchiveTest, ArchiveSplitBrokenOffAtTheCopiesRunsAgainOnTheNextAnswer) {
    add("best", {{{"AUFTRNR", V(1000.0)}}, {{"AUFTRNR", V(250001.0)}}, {{"AUFTRNR", V(300000.0)}}});
    add("vv", {{{"AUFTRNR", V(1000.0)}}});
    INEUX(false);
    // With vv.dbf out of the way its full copy fails, which breaks the split off before any live
    // record is marked. The missing best_2019 checked below shows that no copy of best is left
    // either.
    std::filesystem::rename(xotr() / "vv.dbf", xotr() / "vv.weg");

    answer("B");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Die Sicherungskopie von vv kann nicht angelegt werden -> Abbruch.");
    EXPECT_TRUE(orders("best", true).empty());
    EXPECT_FALSE(os::exists("C:\\XOTR\\bis2005\\best_2019.dbf"));

    std::filesystem::rename(xotr() / "vv.weg", xotr() / "vv.dbf");
    answer("B");
    // Messages add up over the answers of a test, so a count that is still 1 means the second run
    // reported nothing.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(orders("bis2005\\best_2019", false), (std::vector<double>{1000, 250001, 300000}));
    EXPECT_EQ(orders("bis2005\\best_2005", false), (std::vector<double>{1000, 250001}));
    EXPECT_EQ(orders("bis2005\\vv_2005", false), (std::vector<double>{1000}));
    // 300000 is in the full copy but stays live: it is outside the archive ranges and not above
    // 899999.
    EXPECT_EQ(orders("best", true), (std::vector<double>{1000, 250001}));
    EXPECT_EQ(orders("vv", true), (std::vector<double>{1000}));
}

// A folder "bis2005" left without its archive tables (by a run that ended half-way) does not
// count as a finished split either.
TEST_F(ArchiveTest, FolderWithoutArchiveTablesDoesNotCountAsDone) {
    add("best", {{{"AUFTRNR", V(250001.0)}}, {{"AUFTRNR", V(100000.0)}}});
    INEUX(false);
    std::filesystem::create_directories(xotr() / "bis2005");
    answer("B");
    EXPECT_EQ(orders("bis2005\\best_2005", false), (std::vector<double>{250001}));
    EXPECT_EQ(orders("best", true), (std::vector<double>{250001}));
}

TEST_F(ArchiveTest, WithoutCase250001NothingIsWritten) {
    // An order that would be archived, so only the missing case 250001 can be what holds the split
    // back.
    add("best", {{{"AUFTRNR", V(1000.0)}}});
    INEUX(false);
    std::filesystem::create_directories(xotr() / "TTFL");
    // Gives the history split something to work on; that F13BEST is absent afterwards proves it
    // was skipped together with the archive split.
    create("TTFL\\FBEST", data::tableStructure("FBEST"));
    answer("B");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Fall 250001 ist nicht in dieser Datei enthalten -> Abbruch.");
    EXPECT_FALSE(os::exists("C:\\XOTR\\bis2005"));
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\F13BEST.DBF"));
    EXPECT_EQ(orders("best", true).size(), 0u);
}

TEST_F(ArchiveTest, HistorySplitIntoRangeFilesKeepsExistingRecords) {
    archiveSplitDoneBefore();
    std::filesystem::create_directories(xotr() / "TTFL");
    const auto fbest = data::tableStructure("FBEST");
    create("TTFL\\FBEST", fbest);
    std::vector<std::map<std::string, Value>> rows;
    // 129999 and 200000 lie one step outside the history ranges and must land in no range file.
    for (double n : {129999.0, 130000.0, 139999.0, 145000.0, 199999.0, 200000.0}) rows.push_back({{"AUFTRNR", V(n)}});
    add("TTFL\\FBEST", rows);
    create("TTFL\\FVV", data::tableStructure("FVV"));
    add("TTFL\\FVV", {{{"AUFTRNR", V(150001.0)}}});
    // A per-range file that the change tracking wrote meanwhile.
    create("TTFL\\F14BEST", fbest);
    add("TTFL\\F14BEST", {{{"AUFTRNR", V(141414.0)}}});

    answer("B");
    EXPECT_EQ(orders("TTFL\\F13BEST", false), (std::vector<double>{130000, 139999}));
    // The record already there keeps its place and 145000 is appended behind it; a split that
    // created the file anew would lose 141414.
    EXPECT_EQ(orders("TTFL\\F14BEST", false), (std::vector<double>{141414, 145000}));
    EXPECT_EQ(orders("TTFL\\F19BEST", false), (std::vector<double>{199999}));
    // The table is opened here although no order falls into range 15, so the split has to create
    // range files that stay empty.
    EXPECT_EQ(orders("TTFL\\F15BEST", false).size(), 0u);
    EXPECT_EQ(orders("TTFL\\F15VV", false), (std::vector<double>{150001}));
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\F13AUFTR.DBF"));  // no old order-line history
    EXPECT_EQ(orders("TTFL\\FBEST", false).size(), 6u);         // the old files stay

    // Done: a second "B" does not split again.
    answer("B");
    EXPECT_EQ(orders("TTFL\\F14BEST", false).size(), 2u);
}

// Without the old case history the history split's done-mark is never written, so every "B"
// runs it again: the rows it wrote before are not added a second time.
TEST_F(ArchiveTest, RepeatedHistorySplitWithoutCaseHistoryAddsNoRowTwice) {
    archiveSplitDoneBefore();
    std::filesystem::create_directories(xotr() / "TTFL");
    create("TTFL\\FAUFTR", data::tableStructure("FAUFTR"));
    // Two equal rows in the old file are two rows in the range file too.
    add("TTFL\\FAUFTR", {{{"AUFTRNR", V(130001.0)}}, {{"AUFTRNR", V(130001.0)}}, {{"AUFTRNR", V(150000.0)}}});
    for (int run = 0; run < 3; ++run) answer("B");
    // Looking only for an equal row in the range file would drop the second 130001 in the first
    // run, and adding blindly would give six rows after three runs. Equal rows have to be counted.
    EXPECT_EQ(orders("TTFL\\F13AUFTR", false), (std::vector<double>{130001, 130001}));
    EXPECT_EQ(orders("TTFL\\F15AUFTR", false), (std::vector<double>{150000}));
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\F19BEST.DBF"));
}

// A history split that broke off (here at the busy old contract history) is done in full by the
// next "B": its done-mark appears only at the end, and rows already split are not added again.
TEST_F(ArchiveTest, HistorySplitBrokenOffIsRepeatedWithoutDuplicates) {
    archiveSplitDoneBefore();
    std::filesystem::create_directories(xotr() / "TTFL");
    create("TTFL\\FBEST", data::tableStructure("FBEST"));
    add("TTFL\\FBEST", {{{"AUFTRNR", V(130001.0)}}, {{"AUFTRNR", V(190001.0)}}});
    create("TTFL\\FVV", data::tableStructure("FVV"));
    add("TTFL\\FVV", {{{"AUFTRNR", V(150001.0)}}});
    {
        // Even a shared open by someone else is enough to make the split fail at this table, after
        // the case history was handled.
        auto busy = open("TTFL\\FVV", table::OpenMode::Shared);
        EXPECT_THROW(answer("B"), RuntimeError);
        // Closes what the broken run left open in the work areas, so that the next answer can open
        // the tables again.
        table::areas().closeAll();
    }
    // Order 190001 belongs in F19BEST, the very file that serves as done-mark. It must not carry
    // that name yet, or the next "B" would skip the contract history.
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\F19BEST.DBF"));
    answer("B");
    EXPECT_EQ(orders("TTFL\\F13BEST", false), (std::vector<double>{130001}));
    EXPECT_EQ(orders("TTFL\\F19BEST", false), (std::vector<double>{190001}));
    EXPECT_EQ(orders("TTFL\\F15VV", false), (std::vector<double>{150001}));
}

}  // namespace
}  // namespace qvrx
