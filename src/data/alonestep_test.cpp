// A step of a routine that holds its tables alone: it never waits for a merge that holds the
// folder's log, an error puts it back whole (the tables, the files it made), a step inside a step
// of the same folder is part of it, and the pack in place keeps what a pack keeps.
#include "data/alonestep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "data/packing.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

class AloneStepTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        table::Table::create(file(), {{"NR", 'N', 6, 0}, {"NOTIZ", 'M', 10, 0}});
        auto t = table::Table::open(file(), table::OpenMode::Exclusive);
        for (int i = 1; i <= 5; ++i) {
            t->appendBlank();
            t->put("NR", Value(double(i)));
            t->put("NOTIZ", Value::memo("Notiz " + std::to_string(i)));
        }
        t->createIndex(table::resolveTableName("C:\\XOTR\\xnr", ".ntx"), table::Expr("NR"));
        t->close();
    }
    static std::filesystem::path file() { return table::resolveTableName("C:\\XOTR\\liste", ".dbf"); }
    static std::unique_ptr<table::Table> open() {
        auto t = table::Table::open(file(), table::OpenMode::Exclusive);
        t->addIndex(table::resolveTableName("C:\\XOTR\\xnr", ".ntx"));
        return t;
    }
    // The records as "nr:note", "*" after a deleted one, in record order; the index checked.
    static std::string rows() {
        auto t = open();
        std::string out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            out += std::to_string(long(t->get("NR").num())) + ":" + t->get("NOTIZ").str() + (t->deleted() ? "*" : "") + " ";
        }
        return out + t->verifyIndexes();
    }
};

// While another process (a merge) holds the log's writer byte, no step begins: the caller is
// told at once instead of waiting without a limit.
TEST_F(AloneStepTest, NoStepBeginsWhileAMergeHoldsTheLog) {
    const std::filesystem::path log = mergeUndoLogPath("C:\\XOTR\\");
    std::ofstream(log) << "";
    {
        qvrx::testing::OtherProcess merge(log, 0);
        ASSERT_TRUE(merge.locked());
        EXPECT_EQ(AloneStep::begin("C:\\XOTR\\"), nullptr);
    }
    auto step = AloneStep::begin("C:\\XOTR\\");
    EXPECT_NE(step, nullptr);
    EXPECT_NE(aloneStepBusyText().find("nichts geändert"), std::string::npos);
}

// An error inside a step puts it back whole: the records written, a file it made and one it
// replaced are as before; a step begun inside it is part of it.
TEST_F(AloneStepTest, AStepBrokenOffIsPutBackWhole) {
    const std::string before = rows();
    std::ofstream(xotr() / "MARKE.TXT") << "alt";
    try {
        auto step = AloneStep::begin("C:\\XOTR\\");
        ASSERT_NE(step, nullptr);
        auto t = open();
        step->watch(*t);
        t->goTo(2);
        t->put("NR", Value(20.0));
        t->appendBlank();
        t->put("NR", Value(6.0));
        t->commit();
        {
            auto inner = AloneStep::begin("C:\\XOTR\\");
            ASSERT_NE(inner, nullptr);
            inner->writeFile("C:\\XOTR\\MARKE.TXT", "neu");
            inner->writeFile("C:\\XOTR\\NEU.MRK", "da");
            inner->commit();  // part of the outer step: nothing stands yet
        }
        ASSERT_TRUE(step->pending());
        t->close();
        throw std::runtime_error("Abbruch");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(os::exists("C:\\XOTR\\NEU.MRK"));
    std::ifstream in(xotr() / "MARKE.TXT");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "alt");
}

// The pack in place keeps the live records with their notes in order, drops the deleted ones,
// keeps the index in step and never renames the table file.
TEST_F(AloneStepTest, ThePackInPlaceKeepsWhatAPackKeeps) {
    {
        auto t = open();
        for (const std::uint32_t r : {2u, 4u}) {
            t->goTo(r);
            t->deleteRecord();
        }
        t->commit();
    }
    const auto inode = [] {
        struct stat st {};
        return ::stat(file().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    ASSERT_NE(before, ino_t(0));
    {
        auto step = AloneStep::begin("C:\\XOTR\\");
        auto t = open();
        step->watch(*t);
        packInPlace(*t);
        step->commit();
        EXPECT_EQ(t->lastRec(), 3u);
        ASSERT_TRUE(t->seek(Value(5.0)));
        EXPECT_EQ(t->get("NOTIZ").str(), "Notiz 5");
    }
    EXPECT_EQ(inode(), before);  // written in place, not renamed over
    EXPECT_EQ(rows(), "1:Notiz 1 3:Notiz 3 5:Notiz 5 ");
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".pack"));
}

}  // namespace
}  // namespace qvrx::data
