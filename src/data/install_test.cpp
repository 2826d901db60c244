/*
 * Runs the installer on the fixture's drive C and checks what ends up on disk: when an
 * installation is made, the structure of its tables, their first records, the keys of the index
 * files, and that a start cut short is completed by the next one. Some tests go through
 * installIfMissing(), which does nothing once a settings table or its repair copy is there; others
 * call createInstallation() directly. The results are read back through the table engine, through
 * helpers that read an index file by its path, and through a separate Python reader, so the engine
 * is not the only witness of its own files.
 */
#include "data/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "data/schema.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

class InstallTest : public qvrx::testing::DriveCTest {};

TEST_F(InstallTest, NeededOnlyWhenTableAndRepairCopyAreMissing) {
    EXPECT_TRUE(installationNeeded());
    std::filesystem::create_directories(xotr());
    std::ofstream(xotr() / "mwstdat_orig.dbf") << "x";
    EXPECT_FALSE(installationNeeded());
    EXPECT_FALSE(installIfMissing());
    // The missing table shows that nothing was made, which the false return value alone would not
    // prove.
    EXPECT_FALSE(std::filesystem::exists(xotr() / "best.dbf"));
    // The copy goes first, so that the next answer rests on the settings table alone.
    std::filesystem::remove(xotr() / "mwstdat_orig.dbf");
    std::ofstream(xotr() / "mwstdat.dbf") << "x";  // found without regard to case
    EXPECT_FALSE(installationNeeded());
}

TEST_F(InstallTest, FromNothingEveryTableOpensWithItsStructure) {
    ASSERT_TRUE(installIfMissing());
    EXPECT_FALSE(installationNeeded());
    for (const auto& name : installationTables()) {
        SCOPED_TRACE(name);
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(t);
        const Structure& want = tableStructure(name);
        // Stops the test on a mismatch, because the loop below uses the table's field count to
        // index `want` and a longer table would read past its end.
        ASSERT_EQ(t->fieldCount(), int(want.size()));
        for (int i = 0; i < t->fieldCount(); ++i) {
            // The engine counts fields from 1, the structure from 0.
            EXPECT_EQ(t->field(i + 1).name, want[i].name);
            EXPECT_EQ(t->field(i + 1).type, want[i].type);
            EXPECT_EQ(t->field(i + 1).len, want[i].len);
        }
        if (hasMemo(want)) {
            EXPECT_TRUE(os::exists("C:\\XOTR\\" + name + ".dbt"));
        }
    }
}

TEST_F(InstallTest, RecordsOfTheNewInstallation) {
    createInstallation();
    auto open = [](const std::string& n) {
        return table::Table::open(table::resolveTableName("C:\\XOTR\\" + n, ".dbf"), table::OpenMode::Shared);
    };
    auto mw = open("MWSTDAT");
    ASSERT_EQ(mw->lastRec(), 1u);
    // Just the path is compared, since a character field comes back padded with blanks to its
    // width; "C:\XOTR\" has eight characters.
    EXPECT_EQ(mw->get("DATVER").str().substr(0, 8), "C:\\XOTR\\");
    EXPECT_EQ(mw->get("DMEU").str(), "E");
    EXPECT_DOUBLE_EQ(mw->get("FAKTOR").num(), 1.95583);
    EXPECT_DOUBLE_EQ(mw->get("SCHL_VOLL").num(), 19.0);
    // A blank code word is the field's full width in blanks, not an empty string.
    EXPECT_EQ(mw->get("ZCODEWORT").str(), std::string(11, ' '));
    EXPECT_EQ(mw->get("F10").str().substr(0, 4), "LPTA");
    auto dr = open("drubef");
    EXPECT_EQ(dr->lastRec(), 2u);
    EXPECT_EQ(dr->get("HPNORM").str().substr(0, 1), "E");
    auto arb = open("arb");
    ASSERT_EQ(arb->lastRec(), 1u);
    EXPECT_EQ(arb->get("TEXT11").str(), std::string(20, ' '));
    EXPECT_EQ(open("qvrtexte")->lastRec(), 1u);
    EXPECT_EQ(open("bl_sfa")->lastRec(), unsigned(kFormSheetRows));
    EXPECT_EQ(open("best")->lastRec(), 0u);
}

// A first start killed at a sample of the installation's steps (QVRX_KILL_ALL=1: every one):
// the next start makes the installation whole, file for file as one never killed (before, a kill
// after the empty settings table was made left an installation that never got its settings
// record and was never made again).
TEST_F(InstallTest, AFirstStartKilledAnywhereIsMadeWholeByTheNextStart) {
    namespace kr = table::killrun;
    // Left out of both snapshots, so a difference in this file does not count.
    const auto skip = [](const std::string& n) { return n == "stempel.und"; };
    // Counting the steps runs one complete installation, and the snapshot below takes its files as
    // the model for every later round. It must be taken before the loop removes the directory.
    const long total = kr::stepsOf(kr::Steps::Both, [] { installIfMissing(); });
    ASSERT_GT(total, 0);
    const kr::Snapshot whole = kr::snapshot(xotr(), skip);
    // The lower bound matters when there are fewer than ten steps, where total / 10 would be 0; 57
    // steps give 5.
    for (const int n : kr::stepsToTry(int(total), std::max(1, int(total) / 10), 6, "Installation")) {
        SCOPED_TRACE("killed before step " + std::to_string(n) + " of " + std::to_string(total));
        // Each round starts from nothing. With the settings table of the round before still there,
        // installIfMissing() would return at once and no step would be reached.
        std::filesystem::remove_all(xotr());
        ASSERT_TRUE(kr::killedBefore(n, kr::Steps::Both, [] { installIfMissing(); }));
        installIfMissing();
        auto mw = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(mw);
        EXPECT_EQ(mw->lastRec(), 1u);
        // Closed before the directory is compared and, in the next round, removed.
        mw->close();
        EXPECT_EQ(kr::differences(whole, kr::snapshot(xotr(), skip)), "");
    }
}

TEST_F(InstallTest, IndexFilesCarryTheCatalogueKeys) {
    createInstallation();
    // Pins the size of the catalogue: an index added or dropped there needs this number changed
    // too, and an empty catalogue cannot pass the loops below unnoticed.
    ASSERT_EQ(catalogueIndexes().size(), 28u);
    for (const auto& ix : catalogueIndexes()) {
        SCOPED_TRACE(ix.file);
        auto p = table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx");
        ASSERT_TRUE(std::filesystem::exists(p));
        EXPECT_EQ(qvrx::testing::ntxKeyText(p), ix.key);
        EXPECT_EQ(qvrx::testing::ntxDescending(p), ix.descending);
    }
    // And the engine opens them on their tables.
    for (const auto& ix : catalogueIndexes()) {
        SCOPED_TRACE(ix.file);
        // Opened anew for each index, so the one added below is the table's only order and
        // orderKey() speaks of it.
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + ix.table, ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(t);
        t->addIndex(table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"));
        EXPECT_EQ(t->orderKey(), ix.key);
    }
}

TEST_F(InstallTest, AnotherDbfReaderReadsEveryTable) {
    createInstallation();
    // The script reads every field of every record. A table that fails is printed and counted, and
    // the run goes on to the next, so one run names all the bad ones; finding no table at all is a
    // failure too. Both spellings of the extension are searched because file names here are
    // case-sensitive.
    const char* script = R"PY(
import sys, glob, os, dbf
bad = 0
count = 0
for p in sorted(glob.glob(os.path.join(sys.argv[1], '*.dbf')) + glob.glob(os.path.join(sys.argv[1], '*.DBF'))):
    try:
        t = dbf.Table(p)
        t.open(dbf.READ_ONLY)
        n = len(t)
        for r in t:
            for f in t.field_names:
                r[f]
        t.close()
        count += 1
    except Exception as e:
        print('FAIL', p, e)
        bad += 1
print('tables', count)
sys.exit(1 if bad or count == 0 else 0)
)PY";
    std::string out;
    int rc = qvrx::testing::runProgram({"/usr/bin/python3", "-c", script, xotr().string()}, &out);
    EXPECT_EQ(rc, 0) << out;
    // Every table of the installation, the letter places and the letter footers of the offices,
    // the places of the statement's cover letter and of the dunning letters.
    EXPECT_NE(out.find("tables " + std::to_string(installationTables().size() + 4)), std::string::npos) << out;
}

}  // namespace
}  // namespace qvrx::data
