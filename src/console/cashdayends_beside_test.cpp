// The cash-book list stores a day-end (storeListedCashDayEnd) while another workstation enters a
// cash entry on a day before it, in the entry's write step (the entry written, the day-ends from
// its day on moved): the list's store, stopped before each of its engine steps, lets the entry
// run up to the end of its writes there; the entry then commits or is killed inside its step,
// before or after the list goes on. Whatever the order, every day-end the office holds afterwards
// is the first day-end and what the live entries after it up to its day brought, as counted here
// from the entries that stand; a day whose figures were not sure when the list stored it gets no
// day-end. QVRX_KILL_ALL changes nothing here: every step of the store is walked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "billing/killstate_testhelper.h"
#include "console/cashdayends.h"
#include "console/cashdayends_testhelper.h"
#include "console/console_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/file.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {
namespace dayendsbeside {

namespace killrun = table::killrun;
namespace killstate = testing::killstate;

constexpr double kFactor = 1.95583;

Date d(int day) { return makeDate(2024, 3, day); }

// Where the entry's process stands when it gives its sign: waiting for a record the list holds,
// or with its writes made inside its step.
constexpr char kWaits = 'w', kWritten = 's';
int tellFd = -1;  // the entry's process tells by it which of the two it is

// The cash book in work area 1, as the entry program has it; with `dayEnds` the day-ends in work
// area 3 as well, as the list has them.
void openCash(bool dayEnds) {
    EUROV();
    table::areas().select(1);
    DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
    if (!dayEnds) return;
    table::areas().select(3);
    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
}

// The cash entry at the other workstation: a receipt of 7.00 on 11.03. appended (its record
// locked, before its step as the entry mask has it), then in one step written and the day-ends
// from its day on moved (CashEntryChange); there it gives its sign and waits. `kill`: killed
// there, inside its step; else the step is committed.
void enterSeven(bool kill) {
    table::areas().select(1);
    table::Table& t = areaTable(1, "KASSE");
    SATZAPPEND();
    const CashEntryChange change(t);
    // A wait for a day-end the list holds tells the test, which lets the list go on.
    data::setStepWaitNotice([](const std::string& text) {
        if (text.empty()) return;
        [[maybe_unused]] auto w = ::write(tellFd, &kWaits, 1);
        killrun::Workstation::sign();
    });
    auto step = exchange::beginDataStep("Kassenbucheintrag speichern");
    t.put("DATUM", Value(d(11)));
    t.put("EINNEU", Value(7.0));
    t.put("EINN", Value(roundHalfAway(7.0 * kFactor, 2)));
    t.put("BELEG", Value(7));
    t.commit();
    change.done(t);
    [[maybe_unused]] auto w = ::write(tellFd, &kWritten, 1);
    killrun::Workstation::sign();
    if (kill) killrun::killHere();
    step->commit();
    t.unlockAll();
}

// The list's store of 12.03.: the balance it listed counted from the tables as its walk reads
// them, then stored by the day-end store the list calls.
void listTheTwelfth() {
    openCash(true);
    table::Table& entries = areaTable(1, "DRBUCH");
    table::Table& dayEnds = areaTable(3, "DRBUCH");
    const std::optional<double> listed = countedCashBalance(dayEnds, entries, d(12));
    if (!listed) throw std::runtime_error("kein Tagesabschluss davor");
    table::areas().select(3);
    storeListedCashDayEnd(entries, d(12), *listed);
    table::areas().closeAll();
}

class CashDayEndsBesideTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        // 10.03. closed at 500.00; a receipt of 111.00 on 11.03.; 12.03. not closed yet.
        addIndexed("KBBETRAG", "xkbbetr",
                   {{"DATUM", Value(d(10))}, {"BETRAGEU", Value(500.0)}, {"BETRAG", Value(roundHalfAway(500 * kFactor, 2))}});
        addIndexed("KBBUCH", "xkbbuch",
                   {{"DATUM", Value(d(11))}, {"EINNEU", Value(111.0)}, {"EINN", Value(roundHalfAway(111 * kFactor, 2))},
                    {"BELEG", Value(1)}});
    }
    void TearDown() override {
        table::areas().closeAll();
        MaintenanceFixture::TearDown();
    }
    // The live day-ends: the euro and the DM amount.
    std::map<Date, std::pair<double, double>> dayEnds() {
        std::map<Date, std::pair<double, double>> out;
        table::Table& t = open("KBBETRAG");
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted()) out[t.get("DATUM").date()] = {t.get("BETRAGEU").numOr(0), t.get("BETRAG").numOr(0)};
        closeTables();
        return out;
    }
};

TEST_F(CashDayEndsBesideTest, ADayEndTheListStoresBesideAnEntryStepHoldsTheEntriesThatStand) {
    const std::filesystem::path data = table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf").parent_path();
    const std::filesystem::path saved = driveC() / "VORHER";
    killstate::backup(data, saved);
    const auto restore = [&] {
        table::areas().closeAll();
        killstate::restore(data, saved);
    };
    // A killed entry leaves its pipe closed behind it.
    struct IgnorePipe {
        void (*was)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, was); }
    } ignorePipe;

    // The points the list stands at: 0, where the list runs whole (its reading included) while
    // the entry stands inside its step, and before each of its engine steps, the last one past
    // its end (it has ended before the entry begins).
    restore();
    const long steps = killrun::stepsOf(killrun::Steps::Engine, listTheTwelfth);
    ASSERT_GT(steps, 0);
    // Whether the list, where it stands, is inside a change of an index (its lock held): an engine
    // holds it only for the change itself, and a workstation stopped there would keep every other
    // from opening the index, which no program does. There the list is let go on first.
    const auto insideAnIndexChange = [] {
        for (const char* index : {"xkbbuch", "xkbbetr"}) {
            os::File f;
            std::error_code ec;
            if (f.open(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"), os::Access::ReadOnly,
                       os::Share::None, os::Disposition::OpenExisting, ec) &&
                f.isLockedByOther(os::lockmap::kIndexUpdateByte, 1, os::LockKind::Exclusive))
                return true;
        }
        return false;
    };

    int stored = 0, notStored = 0, walked = 0;
    for (const bool kill : {false, true}) {
        for (const bool listFirst : {true, false}) {
            for (long n = 0; n <= steps + 1; ++n) {
                const std::string name = std::string(kill ? "Eintrag abgebrochen" : "Eintrag gespeichert") +
                                         (listFirst ? ", die Liste geht vorher weiter" : ", die Liste geht danach weiter") +
                                         ", Liste vor Schritt " + std::to_string(n);
                SCOPED_TRACE(name);
                restore();
                int tell[2];
                ASSERT_EQ(::pipe(tell), 0);
                tellFd = tell[1];
                bool listRan = false;
                {
                    killrun::Workstation entry(
                        [] {
                            exchange::exchangeUi().notice = [](const std::string&) {};
                            openCash(false);
                        },
                        {[] { enterSeven(false); }, [] { enterSeven(true); }});
                    ASSERT_TRUE(entry.opened());
                    std::unique_ptr<killrun::PausedRun> list;
                    if (n > 0) {
                        list = std::make_unique<killrun::PausedRun>(n, killrun::Steps::Engine, listTheTwelfth);
                        bool paused = list->paused();
                        if (paused && insideAnIndexChange()) {
                            list->goOn();
                            paused = false;
                        }
                        if (!paused) {
                            // Ended (or let go) before the entry begins.
                            EXPECT_FALSE(list->killed());
                            list.reset();
                            listRan = true;
                        }
                    }
                    {
                        ASSERT_TRUE(entry.start(kill ? 1 : 0));
                        bool listDone = listRan;
                        const auto listGoesOn = [&] {
                            if (listDone) return;
                            listDone = true;
                            if (list) {
                                list->goOn();
                                EXPECT_FALSE(list->killed());
                            } else {
                                EXPECT_FALSE(killrun::killedWithin(listTheTwelfth));
                            }
                        };
                        while (entry.reached()) {
                            char where = 0;
                            ASSERT_EQ(::read(tell[0], &where, 1), 1);
                            if (where == kWaits || listFirst) listGoesOn();
                            entry.goOn();
                        }
                        // A killed entry ends at its sign; one that committed ends whole.
                        EXPECT_EQ(entry.finish(), !kill);
                        listGoesOn();
                    }
                }
                ::close(tell[0]);
                ::close(tell[1]);
                ++walked;
                // After the next opening (a killed entry's step taken back): each day-end holds
                // 500.00 and the live entries after 10.03. up to its day.
                const auto entries = testing::cashEntriesByDay();
                EXPECT_EQ(entries.count(d(11)) ? entries.at(d(11)) : 0.0, kill ? 111.0 : 118.0);
                const auto ends = dayEnds();
                table::WriteStep::takenBack();
                ASSERT_TRUE(ends.count(d(10)));
                for (const auto& [day, amounts] : ends) {
                    double held = 500.0;
                    for (const auto& [on, amount] : entries)
                        if (d(10) < on && !(day < on)) held += amount;
                    held = roundHalfAway(held, 2);
                    EXPECT_EQ(amounts, std::make_pair(held, roundHalfAway(held * kFactor, 2))) << dtoc(day);
                }
                ++(ends.count(d(12)) ? stored : notStored);
            }
        }
    }
    // Some orders let the list store its day-end, some not.
    EXPECT_GT(walked, 8);
    EXPECT_GT(stored, 0);
    EXPECT_GT(notStored, 0);
    restore();
}

}  // namespace dayendsbeside
}  // namespace
}  // namespace qvrx
