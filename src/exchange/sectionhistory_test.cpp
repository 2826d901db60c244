// The sections' history as it is written and read back: only the sections that changed are
// written, in the records they held (others taken where a section shrank, new ones appended), and
// a program killed at any step of a write leaves every section either as it was or as written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/data_testhelper.h"
#include "exchange/sectionhistory.h"
#include "platform/core/text.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using exchange::SectionHistory;
using exchange::Stamp;

const std::string kFolder = "C:\\XOTR\\";
const std::string kFirst = "0100000/0", kSecond = "0100000/2", kOther = "0200000/0";

// Lines of a section in the history's layout, one per text.
std::vector<Value> lines(const std::vector<std::string>& texts) {
    const table::Structure& layout = exchange::sectionHistoryLayout();
    std::vector<Value> out;
    int zeile = 0;
    for (const auto& text : texts) {
        ArrayData row(layout.size());
        for (std::size_t f = 0; f < layout.size(); ++f) {
            if (layout[f].name == "AUFTRNR") row[f] = Value(100000.0);
            if (layout[f].name == "ZEILE") row[f] = Value(std::to_string(++zeile));
            if (layout[f].name == "BEZEICH") row[f] = Value(text);
        }
        out.push_back(Value::array(std::move(row)));
    }
    return out;
}

std::vector<std::string> textsOf(const std::vector<Value>* rows) {
    std::vector<std::string> out;
    if (!rows) return out;
    const table::Structure& layout = exchange::sectionHistoryLayout();
    for (const auto& r : rows->empty() ? std::vector<Value>{} : *rows)
        for (std::size_t f = 0; f < layout.size(); ++f)
            if (layout[f].name == "BEZEICH") out.push_back(rTrim(r.at(f + 1).strOr()));
    return out;
}

Stamp stampAt(const std::string& time, int system) { return Stamp{"20250303", time, system, ""}; }

// What the tests look at: per section the saves (stamp and texts) and the lines held here.
struct Shown {
    std::vector<std::pair<std::string, std::vector<std::string>>> saves;
    std::vector<std::string> holding;
    bool operator==(const Shown&) const = default;
};
std::map<std::string, Shown> shown(SectionHistory& h) {
    std::map<std::string, Shown> out;
    for (const auto& key : {kFirst, kSecond, kOther}) {
        Shown s;
        for (const auto& [stamp, entry] : h.saves(key)) s.saves.emplace_back(stamp.moment(), textsOf(&entry->rows));
        s.holding = textsOf(h.holding(key));
        out[key] = s;
    }
    return out;
}

class SectionHistoryTest : public testing::DriveCTest {
protected:
    // The history before the change: the first section saved with three lines and holding them,
    // the second holding one line.
    void writeBefore() {
        auto h = SectionHistory::open(kFolder);
        ASSERT_TRUE(h);
        h->add(kFirst, stampAt("10:00:00", 1), Stamp{}, lines({"Sarg", "Urne", "Kissen"}), exchange::sectionHistoryLayout());
        h->setHolding(kFirst, lines({"Sarg", "Urne", "Kissen"}), exchange::sectionHistoryLayout());
        h->setHolding(kSecond, lines({"Grab"}), exchange::sectionHistoryLayout());
        h->write();
    }
    // The change: the first section holds one line now (its records left over go), the second
    // three (they take those records, before its own in the table), and another order's section
    // comes new.
    static void change(SectionHistory& h) {
        h.setHolding(kFirst, lines({"Sarg"}), exchange::sectionHistoryLayout());
        h.setHolding(kSecond, lines({"Grab", "Stein", "Blumen"}), exchange::sectionHistoryLayout());
        h.add(kSecond, stampAt("11:00:00", 18), stampAt("10:00:00", 1), lines({"Grab", "Stein", "Blumen"}),
              exchange::sectionHistoryLayout());
        h.add(kOther, stampAt("11:00:01", 18), Stamp{}, lines({"Karte"}), exchange::sectionHistoryLayout());
    }
    std::map<std::string, Shown> readBack() {
        table::areas().closeAll();
        auto h = SectionHistory::open(kFolder);
        EXPECT_TRUE(h);
        return h ? shown(*h) : std::map<std::string, Shown>{};
    }
};

TEST_F(SectionHistoryTest, ASectionWrittenAgainKeepsItsLinesInTheirOrderWhereverItsRecordsStand) {
    writeBefore();
    {
        auto h = SectionHistory::open(kFolder);
        change(*h);
        h->write();
    }
    const auto after = readBack();
    EXPECT_EQ(after.at(kFirst).holding, (std::vector<std::string>{"Sarg"}));
    EXPECT_EQ(after.at(kFirst).saves.size(), 1u);
    EXPECT_EQ(after.at(kSecond).holding, (std::vector<std::string>{"Grab", "Stein", "Blumen"}));
    ASSERT_EQ(after.at(kSecond).saves.size(), 1u);
    EXPECT_EQ(after.at(kSecond).saves[0].second, (std::vector<std::string>{"Grab", "Stein", "Blumen"}));
    EXPECT_EQ(after.at(kOther).saves.size(), 1u);
    // The table holds no more live records than the sections need: the records the first
    // section left were taken by the others.
    auto t = table::Table::open(table::resolveTableName(kFolder + "abschnit", ".dbf"), table::OpenMode::Shared, true);
    int live = 0;
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        if (!t->deleted()) ++live;
    }
    EXPECT_EQ(live, 3 + 1 + 3 + 3 + 1);
    EXPECT_EQ(t->lastRec(), std::uint32_t(3 + 3 + 1 + 4));
}

int gStepsLeft = 0;
void killAtTheCountedStep(const char*) {
    if (--gStepsLeft == 0) ::kill(::getpid(), SIGKILL);
}

// Killed at every step of the write in turn: the next open shows every section as before or
// every section as written, never a mixture nor a section half written. The same for a write
// that follows another one of the same holder (a merge writes after every triple, through the
// journal the first write made and each write emptied).
TEST_F(SectionHistoryTest, AWriteKilledAtAnyStepLeavesTheSectionsAsTheyWereOrAsWritten) {
    writeBefore();
    const std::filesystem::path kept = driveC() / "kept";
    std::filesystem::copy(xotr(), kept, std::filesystem::copy_options::recursive);
    const auto fromKept = [&] {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept, xotr(), std::filesystem::copy_options::recursive);
    };
    for (const bool afterAnother : {false, true}) {
        SCOPED_TRACE(afterAnother ? "nach einem ersten Schreiben" : "erstes Schreiben");
        // The write before, by the same holder: the first section's holding shrinks to two lines.
        const auto earlier = [&](SectionHistory& h) {
            if (!afterAnother) return;
            h.setHolding(kFirst, lines({"Sarg", "Urne"}), exchange::sectionHistoryLayout());
            h.write();
        };
        fromKept();
        std::map<std::string, Shown> before, written;
        {
            auto h = SectionHistory::open(kFolder);
            earlier(*h);
            before = shown(*h);
            change(*h);
            h->write();
            written = shown(*h);
        }
        ASSERT_NE(before, written);
        bool killed = true;
        int sawBefore = 0, sawWritten = 0;
        for (int step = 1; killed && step < 500; ++step) {
            fromKept();
            const pid_t child = ::fork();
            if (child == 0) {
                gStepsLeft = step;
                auto h = SectionHistory::open(kFolder);
                earlier(*h);
                change(*h);
                table::faults::setStepHook(killAtTheCountedStep);
                h->write();
                table::faults::setStepHook(nullptr);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            killed = WIFSIGNALED(status);
            const auto now = readBack();
            EXPECT_TRUE(now == before || now == written) << "killed at step " << step;
            sawBefore += now == before;
            sawWritten += now == written;
            // Opened again: the same.
            EXPECT_EQ(readBack(), now) << "killed at step " << step;
        }
        EXPECT_FALSE(killed) << "the write did not end within the steps tried";
        EXPECT_GT(sawBefore, 0);
        EXPECT_GT(sawWritten, 1);
    }
}

}  // namespace
}  // namespace qvrx
