// Two steps that wait for each other, both beginning their second wait at the same instant (each
// holds its first thing, and the test lets both go on together). Workstation PC-A's step writes
// order 10 first; PC-B's step holds something PC-A then waits for and waits in turn for order 10.
// What PC-A waits for is another record, a table to open alone, or a new record of a table.
// Exactly one of them gives way at once — the one whose step began last, PC-A's and PC-B's in
// turn — and is taken back whole, telling its clerk why; the other gets what it waited for and
// commits. The tables then hold, byte for byte, what the one that committed alone would have
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "data/stepwait_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

namespace fs = std::filesystem;
namespace killrun = table::killrun;

// What PC-B's step holds and PC-A's step then waits for.
enum class Held {
    // Order 20: PC-B writes it, PC-A then locks it (SATZSPERREN).
    Record,
    // The letters' table: PC-B opens it within its step and writes into it, PC-A then opens it
    // alone (DBAUFMACHEN … "E").
    OpenTable,
    // The letters' table: PC-B opens it alone within its step and writes into it, PC-A then opens
    // it beside others (DBAUFMACHEN).
    TableAlone,
    // The letters' table's place for a new record: PC-B's step holds it, PC-A then appends a
    // letter (SATZAPPEND).
    Append,
};

class StepDeadlockTest : public qvrx::testing::StepWorkstationsTest {
protected:
    void SetUp() override {
        StepWorkstationsTest::SetUp();
        for (const auto& [file, orders] : {std::pair{orders(), std::vector<int>{10, 20}}, std::pair{letters(), std::vector<int>{10}}}) {
            table::Table::create(file, {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
            auto t = table::Table::open(file, table::OpenMode::Exclusive);
            for (int nr : orders) {
                t->appendBlank();
                t->put("AUFTRNR", Value(nr));
                t->put("NAME", Value("frei"));
            }
            t->close();
        }
        lettersBefore_ = bytes(letters());
    }
    static fs::path orders() { return table::resolveTableName("C:\\XOTR\\best", ".dbf"); }
    static fs::path letters() { return table::resolveTableName("C:\\XOTR\\vv", ".dbf"); }
    static fs::path gaveWayFile(const std::string& station) { return orders().parent_path() / ("nachgegeben-" + station); }

    static std::string bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A table file as compared: all of it but the day of its last change (header bytes 1 to 3).
    static std::string compared(const fs::path& file) {
        std::string b = bytes(file);
        if (b.size() > 4) b.erase(1, 3);
        return b;
    }

    // Writes `name` into record `rec` of `t`, under its lock where `t` is shared.
    static void writeName(table::Table& t, std::uint32_t rec, const std::string& name) {
        t.goTo(rec);
        if (!t.exclusive() && !t.isLocked(rec) && !t.addLock(rec)) throw std::runtime_error("nicht zu sperren");
        t.put("NAME", Value(name));
        t.commit();
    }

    // PC-B's step: gives the test a sign once begun; holds what PC-A waits for (by `held`), gives
    // the test a sign again, then waits for
    // order 10 (SATZSPERREN, the bounded wait inside a step) and writes its name into it.
    static void stepOfB(Held held) {
        table::Table& best = *table::areas().table(1);
        table::WriteStep step(best.path().parent_path(), "Aufträge von PC-B");
        killrun::Workstation::sign();  // begun
        os::File appendHeld;
        if (held == Held::Record) writeName(best, 2, "PC-B");
        if (held == Held::OpenTable || held == Held::TableAlone) {
            table::areas().select(2);
            DBAUFMACHEN("vv", std::nullopt, held == Held::TableAlone ? std::optional<std::string_view>("E") : std::nullopt);
            writeName(*table::areas().table(2), 1, "PC-B");
            table::areas().select(1);
        }
        // A lock taken outside the engine's view is the step's only where the routine says it
        // owns it for the step (and gives it back with it).
        struct Owned {
            bool on = false;
            ~Owned() {
                if (on) table::WriteStep::Wait::disowns(letters(), os::lockmap::kAppendByte);
            }
        } owned;
        if (held == Held::Append) {
            // As a step holds it in the middle of its own append.
            std::error_code ec;
            if (!appendHeld.open(letters(), os::Access::ReadWrite, os::Share::Shared, os::Disposition::OpenExisting, ec) ||
                !appendHeld.tryLock(os::lockmap::kAppendByte, 1, os::LockKind::Exclusive))
                throw std::runtime_error("Platz für einen neuen Brief nicht zu halten");
            table::WriteStep::Wait::owns(letters(), os::lockmap::kAppendByte);
            owned.on = true;
        }
        killrun::Workstation::sign();
        best.goTo(1);
        SATZSPERREN();
        writeName(best, 1, "PC-B");
        step.commit();
    }
    // PC-A's step: gives the test a sign once begun; writes order 10, gives the test a sign again,
    // then waits for what PC-B holds (by
    // `held`) and writes its name there.
    static void stepOfA(Held held) {
        table::Table& best = *table::areas().table(1);
        table::WriteStep step(best.path().parent_path(), "Aufträge von PC-A");
        killrun::Workstation::sign();  // begun
        writeName(best, 1, "PC-A");
        killrun::Workstation::sign();
        if (held == Held::Record) {
            best.goTo(2);
            SATZSPERREN();
            writeName(best, 2, "PC-A");
        }
        if (held == Held::OpenTable || held == Held::TableAlone) {
            table::areas().select(2);
            DBAUFMACHEN("vv", std::nullopt, held == Held::OpenTable ? std::optional<std::string_view>("E") : std::nullopt);
            writeName(*table::areas().table(2), 1, "PC-A");
        }
        if (held == Held::Append) {
            table::areas().select(2);
            SATZAPPEND();
            writeName(*table::areas().table(2), table::areas().table(2)->recNo(), "PC-A");
        }
        table::areas().select(1);
        step.commit();
    }

    // A workstation whose step is PC-A's or PC-B's. A give-up's text is left in a file and the
    // action fails; the letters' table is closed when the action ends, either way.
    static std::unique_ptr<killrun::Workstation> station(const std::string& name, Held held) {
        return std::make_unique<killrun::Workstation>(
            [name] {
                os::setComputerName(name);
                // The wait's pauses last as long as in the program (a test's clock lets them pass at once).
                opener_detail::setPauseObserver(
                    [](std::int64_t hundredths) { std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10)); });
                table::areas().select(1);
                if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
                    throw std::runtime_error("best nicht zu öffnen");
            },
            std::vector<std::function<void()>>{[name, held] {
                table::Table& best = *table::areas().table(1);
                const auto letGo = [&best] {
                    best.unlockAll();
                    table::areas().close(2);
                };
                try {
                    if (held == Held::Append && name == "PC-A") {
                        table::areas().select(2);
                        if (!table::areas().use("C:\\XOTR\\vv", {.mode = table::OpenMode::Shared}))
                            throw std::runtime_error("vv nicht zu öffnen");
                        table::areas().select(1);
                    }
                    if (name == "PC-A") stepOfA(held);
                    else stepOfB(held);
                    letGo();
                } catch (const StepGaveUp& e) {
                    letGo();
                    std::ofstream(gaveWayFile(name)) << e.text();
                    throw std::runtime_error("nachgegeben");
                }
            }});
    }

    // The tables as the step of `winner` alone leaves them (written here, outside any step), and
    // then as before again.
    std::pair<std::string, std::string> leftBy(const std::string& winner, Held held) {
        {
            auto best = table::Table::open(orders(), table::OpenMode::Shared);
            writeName(*best, 1, winner);
            if (held == Held::Record) writeName(*best, 2, winner);
            best->unlockAll();
            best->close();
            auto vv = table::Table::open(letters(), table::OpenMode::Exclusive);
            if (held == Held::OpenTable || held == Held::TableAlone) writeName(*vv, 1, winner);
            if (held == Held::Append && winner == "PC-A") {
                vv->appendBlank();
                writeName(*vv, vv->recNo(), winner);
            }
            vv->close();
        }
        std::pair<std::string, std::string> left{compared(orders()), compared(letters())};
        setFree();
        return left;
    }
    // Both tables as before a round (the workstations hold the orders' table open, shared).
    void setFree() {
        auto t = table::Table::open(orders(), table::OpenMode::Shared);
        for (std::uint32_t rec : {1u, 2u}) writeName(*t, rec, "frei");
        t->unlockAll();
        t->close();
        std::ofstream(letters(), std::ios::binary | std::ios::trunc) << lettersBefore_;
    }

    std::string lettersBefore_;
};

TEST_F(StepDeadlockTest, OfTwoStepsWaitingForEachOtherExactlyOneGivesWayAndIsTakenBack) {
    struct Case {
        const char* name;
        Held held;
    };
    for (const Case& c : {Case{"ein Datensatz", Held::Record}, Case{"eine Tabelle allein zu öffnen", Held::OpenTable},
                          Case{"eine Tabelle, die dort allein gehalten wird", Held::TableAlone},
                          Case{"ein neuer Datensatz", Held::Append}}) {
        SCOPED_TRACE(std::string("PC-A wartet auf ") + c.name);
        const std::map<std::string, std::pair<std::string, std::string>> left{{"PC-A", leftBy("PC-A", c.held)},
                                                                             {"PC-B", leftBy("PC-B", c.held)}};
        auto a = station("PC-A", c.held);
        auto b = station("PC-B", c.held);
        ASSERT_TRUE(a->opened());
        ASSERT_TRUE(b->opened());
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("Runde " + std::to_string(round));
            // One step begins, then the other (PC-A's first in every other round).
            const bool aFirst = round % 2 == 0;
            killrun::Workstation& first = aFirst ? *a : *b;
            killrun::Workstation& second = aFirst ? *b : *a;
            ASSERT_TRUE(first.start(0));
            ASSERT_TRUE(first.reached());
            ASSERT_TRUE(second.start(0));
            ASSERT_TRUE(second.reached());
            first.goOn();
            second.goOn();
            // Both hold their first thing; both go on to the other's at once.
            ASSERT_TRUE(a->reached());
            ASSERT_TRUE(b->reached());
            a->goOn();
            b->goOn();
            const bool aDone = a->finish(), bDone = b->finish();
            ASSERT_NE(aDone, bDone) << "PC-A " << (aDone ? "gespeichert" : "aufgegeben") << ", PC-B "
                                    << (bDone ? "gespeichert" : "aufgegeben");
            const std::string winner = aDone ? "PC-A" : "PC-B", loser = aDone ? "PC-B" : "PC-A";
            // The step that began last gave way.
            EXPECT_EQ(winner, aFirst ? "PC-A" : "PC-B");
            // The winner's step stands whole; nothing of the loser's is kept.
            EXPECT_EQ(compared(orders()), left.at(winner).first);
            EXPECT_EQ(compared(letters()), left.at(winner).second);
            // The loser is told why, at once: the other step waits for it in turn; nothing was saved.
            std::ifstream in(gaveWayFile(loser));
            const std::string told((std::istreambuf_iterator<char>(in)), {});
            EXPECT_NE(told.find("wird an Arbeitsplatz " + winner), std::string::npos) << told;
            EXPECT_NE(told.find("wartet seinerseits auf diesen"), std::string::npos) << told;
            EXPECT_NE(told.find("davon wurde nichts gespeichert"), std::string::npos) << told;
            EXPECT_EQ(told.find("Sekunden"), std::string::npos) << told;
            fs::remove(gaveWayFile(loser));
            EXPECT_FALSE(fs::exists(gaveWayFile(winner)));
            // No wait's note is left behind.
            for (const auto& e : fs::directory_iterator(table::WriteStep::journalFolder(orders().parent_path())))
                EXPECT_NE(e.path().extension(), ".wait") << e.path();
            setFree();
        }
    }
}

}  // namespace
}  // namespace qvrx::data
