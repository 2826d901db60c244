// The sections' history as it is written and read back: only the sections that changed are
// written, in the records they held (others taken where a section shrank, new ones appended), and
// a program killed at any step of a write (a sample of the steps through the kill harness, every
// one with QVRX_KILL_ALL=1) leaves every section either as it was or as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "exchange/sectionhistory.h"
#include "platform/core/text.h"
#include "platform/table/killrun_testhelper.h"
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

namespace killrun = table::killrun;

// A process that opens the history and makes `change` (not counted), then writes it: the table
// steps of the write are counted, the closing after it is not.
void changeAndWrite(const std::function<void(SectionHistory&)>& change) {
    std::unique_ptr<SectionHistory> h;
    killrun::uncounted([&] {
        h = SectionHistory::open(kFolder);
        change(*h);
    });
    h->write();
    killrun::uncounted([&] { h.reset(); });
}
// That process killed at the `step`-th table step of the write. False when the write ended
// before that step.
bool writeKilledAt(int step, const std::function<void(SectionHistory&)>& change) {
    return killrun::killedBefore(step, killrun::Steps::Engine, [&] { changeAndWrite(change); });
}
// How many table steps the write makes, in that process run whole (what it writes stays).
int stepsOfTheWrite(const std::function<void(SectionHistory&)>& change) {
    return int(killrun::stepsOf(killrun::Steps::Engine, [&] { changeAndWrite(change); }));
}
// The steps a walk kills at out of `total`: a sample (the seed printed), all with QVRX_KILL_ALL=1.
std::vector<int> stepsToKill(int total, const std::string& what) {
    return killrun::stepsToTry(total, std::max(2, total / 8), 3, what);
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
        const auto changed = [&](SectionHistory& h) {
            earlier(h);
            change(h);
        };
        // The write run whole: the sections as written.
        fromKept();
        const int steps = stepsOfTheWrite(changed);
        int sawBefore = 0, sawWritten = 0;
        EXPECT_EQ(readBack(), written);
        sawWritten += readBack() == written;
        for (const int step : stepsToKill(steps, afterAnother ? "nach einem ersten" : "erstes")) {
            fromKept();
            ASSERT_TRUE(writeKilledAt(step, changed)) << "killed at step " << step;
            const auto now = readBack();
            EXPECT_TRUE(now == before || now == written) << "killed at step " << step;
            sawBefore += now == before;
            sawWritten += now == written;
            // Opened again: the same.
            EXPECT_EQ(readBack(), now) << "killed at step " << step;
        }
        EXPECT_GT(sawBefore, 0);
        EXPECT_GT(sawWritten, 1);
    }
}


std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A section of 90 lines "A1".."A90" written, then its first 20 changed to "B1".."B20" by the same
// holder, whose journal (emptied keeping its length after the first write) is then written over
// the first write's records: that write cut short at every page boundary and at bytes spread over
// it leaves the section as it was (the journal is passed over: the table was not touched yet),
// never with some "B" lines and the rest of before; the journal written whole gives all of them.
TEST_F(SectionHistoryTest, AJournalWriteCutShortAtAnyByteNeverBringsBackRecordsOfTheWriteBefore) {
    std::vector<std::string> first, second;
    for (int i = 1; i <= 90; ++i) first.push_back("A" + std::to_string(i));
    second = first;
    for (int i = 1; i <= 20; ++i) second[std::size_t(i - 1)] = "B" + std::to_string(i);
    const std::filesystem::path journal = xotr() / "abschnjn.dbf";
    const std::filesystem::path kept = driveC() / "kept";
    table::areas().closeAll();
    std::filesystem::create_directories(xotr());
    std::filesystem::copy(xotr(), kept, std::filesystem::copy_options::recursive);
    // The journal's bytes just before the holder's second write writes its records (killed before
    // its first step) and just after (killed before its second: the count not written yet).
    std::string journalAt[2];
    for (const int step : {1, 2}) {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept, xotr(), std::filesystem::copy_options::recursive);
        ASSERT_TRUE(writeKilledAt(step, [&](SectionHistory& h) {
            h.setHolding(kFirst, lines(first), exchange::sectionHistoryLayout());
            h.write();
            h.setHolding(kFirst, lines(second), exchange::sectionHistoryLayout());
        }));
        journalAt[step - 1] = fileBytes(journal);
    }
    const std::string before = journalAt[0], after = journalAt[1];
    const std::string table = fileBytes(xotr() / "abschnit.dbf");
    const std::size_t headerLen = std::size_t(static_cast<unsigned char>(before.at(8)) |
                                              (static_cast<unsigned char>(before.at(9)) << 8));
    const std::size_t recLen = std::size_t(static_cast<unsigned char>(before.at(10)) |
                                           (static_cast<unsigned char>(before.at(11)) << 8));
    const std::size_t end = headerLen + 21 * recLen + 1;  // the count's record, 20 records, end mark
    ASSERT_GE(after.size(), end);
    ASSERT_GT(before.size(), end);  // the first write's records lie behind
    std::vector<std::size_t> cuts;
    for (std::size_t at = 4096; at < end; at += 4096) cuts.push_back(at);
    std::uint32_t seed = 4711;
    for (int k = 0; k < 16; ++k) {
        seed = seed * 1103515245u + 12345u;
        cuts.push_back(headerLen + 1 + (seed >> 8) % (end - headerLen - 1));
    }
    cuts.push_back(end);
    for (const std::size_t cut : cuts) {
        table::areas().closeAll();
        std::string image = before;
        image.replace(headerLen, cut - headerLen, after, headerLen, cut - headerLen);
        std::ofstream(journal, std::ios::binary | std::ios::trunc).write(image.data(), std::streamsize(image.size()));
        std::ofstream(xotr() / "abschnit.dbf", std::ios::binary | std::ios::trunc)
            .write(table.data(), std::streamsize(table.size()));
        std::filesystem::remove(xotr() / "xabschn.ntx");
        auto h = SectionHistory::open(kFolder);
        ASSERT_TRUE(h);
        EXPECT_EQ(textsOf(h->holding(kFirst)), first) << "geschnitten bei Byte " << cut;
    }
    // Whole, with its count: the journal is taken up and gives the section as written.
    table::areas().closeAll();
    std::string whole = after;
    whole.replace(4, 4, std::string("\x15\0\0\0", 4));  // 21 records
    std::ofstream(journal, std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(whole.size()));
    std::ofstream(xotr() / "abschnit.dbf", std::ios::binary | std::ios::trunc).write(table.data(), std::streamsize(table.size()));
    auto h = SectionHistory::open(kFolder);
    ASSERT_TRUE(h);
    EXPECT_EQ(textsOf(h->holding(kFirst)), second);
}

// Everything the history holds of the three sections, as its readers ask for it: each save with
// the save its writer held, its lines and the lines its writer held, the lines held here, the
// folded start with the save of each line, and the lines of the folded saves asked for.
struct Held {
    std::vector<std::string> saves;
    std::vector<std::string> holding, start, folded;
    bool operator==(const Held&) const = default;
};
void PrintTo(const Held& h, std::ostream* out) {
    *out << "{";
    for (const auto* list : {&h.saves, &h.holding, &h.start, &h.folded}) {
        *out << "[";
        for (const auto& t : *list) *out << t << " | ";
        *out << "]";
    }
    *out << "}";
}
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + ";";
    return out;
}
std::map<std::string, Held> held(SectionHistory& h, const std::vector<Stamp>& foldedAsked) {
    std::map<std::string, Held> out;
    for (const auto& key : {kFirst, kSecond, kOther}) {
        Held s;
        for (const auto& [stamp, entry] : h.saves(key))
            s.saves.push_back(stamp.moment() + "/" + std::to_string(stamp.system) + " auf " + entry->held.moment() + " " +
                              joined(textsOf(&entry->rows)) + (entry->base ? " vorher " + joined(textsOf(&*entry->base)) : ""));
        s.holding = textsOf(h.holding(key));
        if (const auto* start = h.start(key)) {
            s.start.push_back(start->upTo.moment());
            for (std::size_t i = 0; i < start->rows.size(); ++i)
                s.start.push_back(textsOf(&start->rows)[i] + " von " +
                                  (i < start->origins.size() ? start->origins[i].moment() : std::string("?")));
        }
        for (const auto& stamp : foldedAsked) s.folded.push_back(joined(textsOf(h.foldedSave(key, stamp))));
        out[key] = s;
    }
    return out;
}

const table::Structure& layout() { return exchange::sectionHistoryLayout(); }

// One section with several saves (a section with years of history), and a second one.
void writeLongHistory(SectionHistory& h) {
    Stamp before;
    for (int i = 0; i < 6; ++i) {
        const Stamp save = stampAt("0" + std::to_string(i) + ":00:00", 1 + i % 2);
        h.add(kFirst, save, before, lines({"Sarg " + std::to_string(i), "Urne", "Kissen"}), layout());
        before = save;
    }
    h.setHolding(kFirst, lines({"Sarg 5", "Urne", "Kissen"}), layout());
    h.add(kSecond, stampAt("09:00:00", 1), Stamp{}, lines({"Grab", "Stein", "Blumen"}), layout());
    h.setHolding(kSecond, lines({"Grab", "Stein", "Blumen"}), layout());
    h.write();
}

// The changes one holder makes one after the other, each written before the next: a save more
// and a line of the lines held changed (most of the section's records unchanged), the lines a
// writer held, the lines held shrinking and growing, the oldest saves folded into the start
// (their records gone, the start and an office's newest folded save new), a section new, and a
// section made changed with nothing different.
const std::vector<std::pair<std::string, std::function<void(SectionHistory&)>>>& changes() {
    static const std::vector<std::pair<std::string, std::function<void(SectionHistory&)>>> steps = {
        {"eine Sicherung mehr, eine Zeile geaendert",
         [](SectionHistory& h) {
             h.add(kFirst, stampAt("06:00:00", 18), stampAt("05:00:00", 2), lines({"Sarg 6", "Urne", "Kissen"}), layout());
             h.setHolding(kFirst, lines({"Sarg 6", "Urne", "Kissen"}), layout());
         }},
        {"vorher gehaltene Zeilen",
         [](SectionHistory& h) {
             h.setBase(kFirst, stampAt("06:00:00", 18), lines({"Sarg 5", "Urne"}), layout());
         }},
        {"weniger Zeilen gehalten",
         [](SectionHistory& h) { h.setHolding(kSecond, lines({"Grab"}), layout()); }},
        {"mehr Zeilen gehalten",
         [](SectionHistory& h) { h.setHolding(kSecond, lines({"Grab", "Kranz", "Blumen", "Schleife"}), layout()); }},
        {"die aeltesten Sicherungen gefaltet",
         [](SectionHistory& h) {
             h.shorten(kFirst, stampAt("02:00:00", 1), lines({"Sarg 2", "Urne", "Kissen"}),
                       {stampAt("02:00:00", 1), stampAt("00:00:00", 1), stampAt("00:00:00", 1)},
                       {stampAt("00:00:00", 1), stampAt("01:00:00", 2), stampAt("02:00:00", 1)},
                       {{stampAt("03:00:00", 2), lines({"Sarg 2", "Urne", "Kissen"})}});
         }},
        {"ein neuer Abschnitt",
         [](SectionHistory& h) { h.add(kOther, stampAt("11:00:01", 18), Stamp{}, lines({"Karte"}), layout()); }},
        {"noch einmal gefaltet, nichts anders",
         [](SectionHistory& h) {
             h.shorten(kFirst, stampAt("02:00:00", 1), lines({"Sarg 2", "Urne", "Kissen"}),
                       {stampAt("02:00:00", 1), stampAt("00:00:00", 1), stampAt("00:00:00", 1)}, {}, {});
         }},
    };
    return steps;
}
const std::vector<Stamp> kFoldedAsked = {stampAt("01:00:00", 2), stampAt("02:00:00", 1)};

// After each write the table, opened again, gives exactly what the history held: the records
// written and those a write passed over because they did not change. The same whether one
// holder writes every change (it knows what each record holds from its own writes) or each
// change is made by a holder that opened the table anew (from what it read).
TEST_F(SectionHistoryTest, OpenedAgainAfterEachWriteTheTableGivesWhatTheHistoryHeld) {
    for (const bool oneHolder : {true, false}) {
        SCOPED_TRACE(oneHolder ? "ein Halter fuer alle Schritte" : "jeder Schritt neu geoeffnet");
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        auto h = SectionHistory::open(kFolder);
        ASSERT_TRUE(h);
        writeLongHistory(*h);
        for (const auto& [name, step] : changes()) {
            SCOPED_TRACE(name);
            if (!oneHolder) {
                h.reset();
                h = SectionHistory::open(kFolder);
                ASSERT_TRUE(h);
            }
            step(*h);
            h->write();
            const auto inMemory = held(*h, kFoldedAsked);
            h.reset();
            table::areas().closeAll();
            h = SectionHistory::open(kFolder);
            ASSERT_TRUE(h);
            EXPECT_EQ(held(*h, kFoldedAsked), inMemory);
        }
        // What the steps left, told independently of the writes.
        const auto last = held(*h, kFoldedAsked);
        EXPECT_EQ(last.at(kFirst).saves.size(), 4u);
        EXPECT_EQ(last.at(kFirst).holding, (std::vector<std::string>{"Sarg 6", "Urne", "Kissen"}));
        EXPECT_EQ(last.at(kFirst).start, (std::vector<std::string>{stampAt("02:00:00", 1).moment(),
                                                                   "Sarg 2 von " + stampAt("02:00:00", 1).moment(),
                                                                   "Urne von " + stampAt("00:00:00", 1).moment(),
                                                                   "Kissen von " + stampAt("00:00:00", 1).moment()}));
        EXPECT_EQ(last.at(kFirst).folded, (std::vector<std::string>{"Sarg 1;Urne;Kissen;", "Sarg 2;Urne;Kissen;"}));
        EXPECT_EQ(last.at(kSecond).holding, (std::vector<std::string>{"Grab", "Kranz", "Blumen", "Schleife"}));
        EXPECT_EQ(last.at(kOther).saves.size(), 1u);
    }
}

// A write costs what changed: one line changed in the lines held costs as many steps of the
// table engine in a section of many saves as in a section of one, and a write where nothing
// differs from what the table holds costs none.
TEST_F(SectionHistoryTest, AWriteCostsTheRecordsThatChangedNotTheSizeOfTheSection) {
    const auto stepsOfOneLineChanged = [&](int saves) {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        auto h = SectionHistory::open(kFolder);
        Stamp before;
        for (int i = 0; i < saves; ++i) {
            const Stamp save = stampAt("0" + std::to_string(i) + ":00:00", 1);
            h->add(kFirst, save, before, lines({"Sarg", "Urne", "Kissen", "Karte"}), layout());
            before = save;
        }
        h->setHolding(kFirst, lines({"Sarg", "Urne", "Kissen", "Karte"}), layout());
        h->write();
        h->setHolding(kFirst, lines({"Sarg", "Urne", "Kranz", "Karte"}), layout());
        // The journal made at the first write of a holder: made by the write before.
        killrun::StepLog log(killrun::Steps::Engine);
        h->write();
        return int(log.count());
    };
    const int small = stepsOfOneLineChanged(1);
    RecordProperty("steps", small);
    EXPECT_GT(small, 0);
    EXPECT_EQ(stepsOfOneLineChanged(9), small);

    // Made changed with nothing different: no step at all, the table and journal as they were.
    auto h = SectionHistory::open(kFolder);
    h->shorten(kSecond, stampAt("01:00:00", 1), lines({"Grab"}), {stampAt("01:00:00", 1)}, {}, {});
    h->write();
    h->shorten(kSecond, stampAt("01:00:00", 1), lines({"Grab"}), {stampAt("01:00:00", 1)}, {}, {});
    killrun::StepLog log(killrun::Steps::Engine);
    h->write();
    EXPECT_EQ(log.count(), 0);
}

// Each change of the steps above (most of them writing some of a section's records) killed at
// every step of its write, from a copy of the folder taken at that moment: the next open shows
// the sections as before the write or as written, never a mixture, and the same again when
// opened once more. And the same write broken off by an error at each step, then written again
// by the same holder (as a merge broken off does): the sections as written.
TEST_F(SectionHistoryTest, AWriteOfTheChangedRecordsKilledOrBrokenOffAtAnyStepEndsAsBeforeOrAsWritten) {
    const std::filesystem::path kept = driveC() / "kept";
    const auto fromKept = [&] {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept, xotr(), std::filesystem::copy_options::recursive);
    };
    const auto reopened = [&] {
        table::areas().closeAll();
        auto h = SectionHistory::open(kFolder);
        EXPECT_TRUE(h);
        return h ? held(*h, kFoldedAsked) : std::map<std::string, Held>{};
    };
    {
        auto h = SectionHistory::open(kFolder);
        writeLongHistory(*h);
    }
    for (std::size_t n = 0; n < changes().size(); ++n) {
        const auto& [name, step] = changes()[n];
        SCOPED_TRACE(name);
        // The folder as the steps before left it.
        table::areas().closeAll();
        std::filesystem::remove_all(kept);
        std::filesystem::copy(xotr(), kept, std::filesystem::copy_options::recursive);
        std::map<std::string, Held> before, written;
        {
            auto h = SectionHistory::open(kFolder);
            before = held(*h, kFoldedAsked);
            step(*h);
            h->write();
            written = held(*h, kFoldedAsked);
        }
        const bool nothingDiffers = name.starts_with("noch einmal");
        EXPECT_EQ(before == written, nothingDiffers);
        // The write run whole, its steps counted: the sections as written.
        fromKept();
        const int steps = stepsOfTheWrite(step);
        int sawBefore = 0, sawWritten = 0;
        {
            const auto now = reopened();
            EXPECT_EQ(now, written);
            sawWritten += now == written;
        }
        for (const int at : stepsToKill(steps, name)) {
            fromKept();
            ASSERT_TRUE(writeKilledAt(at, step)) << "killed at step " << at;
            const auto now = reopened();
            EXPECT_TRUE(now == before || now == written) << "killed at step " << at;
            sawBefore += now == before;
            sawWritten += now == written;
            EXPECT_EQ(reopened(), now) << "killed at step " << at;

            // Broken off by an error at the same step, then written again by the same holder.
            fromKept();
            {
                auto h = SectionHistory::open(kFolder);
                step(*h);
                try {
                    killrun::failingAt(at, killrun::Steps::Engine, [&] { h->write(); });
                    ADD_FAILURE() << "no error at step " << at;
                } catch (const std::runtime_error&) {
                }
                h->write();
                EXPECT_EQ(held(*h, kFoldedAsked), written) << "broken off at step " << at;
            }
            EXPECT_EQ(reopened(), written) << "broken off at step " << at;
        }
        EXPECT_GT(sawWritten, 0);
        if (!nothingDiffers) {
            EXPECT_GT(sawBefore, 0);
        }
        // The folder as this step left it, for the next.
        fromKept();
        auto h = SectionHistory::open(kFolder);
        step(*h);
    }
}

// A journal an earlier version left, holding the sections it wrote whole, is written at the next
// open as it was (each section as the journal holds it, its records not in the journal gone);
// one whose records are not all there is passed over; one without a count (renamed whole) is whole.
TEST_F(SectionHistoryTest, AJournalOfWholeSectionsAnEarlierVersionLeftIsWrittenAtTheNextOpen) {
    writeBefore();
    struct Case {
        std::string name;
        std::string count;  // the first record's text, none: no first record
        bool applied;
    };
    const std::vector<Case> cases = {
        {"vollstaendig", "SAETZE 3", true},
        {"unvollstaendig", "SAETZE 4", false},
        {"ohne Zahl", "", true},
    };
    const std::filesystem::path kept = driveC() / "kept";
    table::areas().closeAll();
    std::filesystem::copy(xotr(), kept, std::filesystem::copy_options::recursive);
    const auto before = readBack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept, xotr(), std::filesystem::copy_options::recursive);
        {
            // The first section written whole by the earlier version: its save gone, one line held.
            auto t = table::Table::open(table::resolveTableName(kFolder + "abschnit", ".dbf"), table::OpenMode::Shared, true);
            const table::Structure structure = t->structure();
            t->close();
            const auto path = xotr() / "abschnjn.dbf";
            table::Table::create(path, structure);
            auto j = table::Table::open(path, table::OpenMode::Exclusive);
            if (!c.count.empty()) {
                ASSERT_TRUE(j->appendBlank());
                j->put("HSTEMPEL", Value(c.count));
            }
            const std::vector<Value> rows = lines({"Deckel", "Griffe"});
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ASSERT_TRUE(j->appendBlank());
                j->put("HSCHLUESS", Value(kFirst));
                j->put("HNR", Value(double(901 + i)));
                for (std::size_t f = 0; f < layout().size(); ++f)
                    if (!rows[i].at(f + 1).isNil()) j->put(layout()[f].name, rows[i].at(f + 1));
            }
            ASSERT_TRUE(j->appendBlank());
            j->put("HSCHLUESS", Value(kOther));
            j->put("HNR", Value(900.0));
            j->close();
        }
        const auto now = readBack();
        if (!c.applied) {
            EXPECT_EQ(now, before);
            continue;
        }
        EXPECT_EQ(now.at(kFirst).saves.size(), 0u);
        EXPECT_EQ(now.at(kFirst).holding, (std::vector<std::string>{"Deckel", "Griffe"}));
        EXPECT_EQ(now.at(kSecond), before.at(kSecond));
        EXPECT_EQ(now.at(kOther), before.at(kOther));
        EXPECT_FALSE(std::filesystem::exists(xotr() / "abschnjn.dbf"));
        EXPECT_EQ(readBack(), now);
    }
}

}  // namespace
}  // namespace qvrx
