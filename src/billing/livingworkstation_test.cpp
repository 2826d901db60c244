// Routines that write shared tables, killed (or broken off by a write error) at sampled engine
// steps while a second workstation lives beside them: a process of its own with the letters open
// before the step begins, which then saves the same letter (adding an amount through its own
// tracked save) and a letter of another case. Afterwards the office holds what the two runs made
// one after the other hold: no value of the living workstation lost or counted twice, every triple
// and change-log row of its saves present, every index finding every record. QVRX_KILL_ALL=1
// walks every step.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/killstate_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "orders/batchpayments.h"
#include "orders/routines.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "exchange/trackedsave.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace killrun = table::killrun;
namespace killstate = testing::killstate;
using killstate::describe;

constexpr int kLetters = 2;
constexpr int kBatch = 14;

// How the routine's step ends before its n-th engine step.
enum class End { Kill, Error };

class LivingWorkstationTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
        settings().nTracking.set(1);
        os::setUserName("anna");
        os::setComputerName("FILIALE-PC");
        registerOrderRoutines();
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("b_b_gh", Value("bez_betrag"));
        // Case 4711's two letters, the first paid 10.00 already, and a letter of case 4712.
        auto vv = created(xotr() / "vv.dbf", "vv");
        for (auto [order, bb, paid] : {std::tuple{4711, "01", 10.0}, {4711, "02", 0.0}, {4712, "01", 0.0}}) {
            vv->appendBlank();
            vv->put("AUFTRNR", Value(order));
            vv->put("BB", Value(bb));
            vv->put("VERSKZ", Value("AOK"));
            vv->put("ABRNAME", Value("AOK Bayern"));
            vv->put("BEZ_BETREU", Value(paid));
            vv->put("BEZ_BETRAG", Value(paid * 2));
        }
        vv->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        vv->close();
        table::areas().closeAll();
    }
    void TearDown() override {
        table::areas().closeAll();
        settings().cSystem.release();
        settings().nTracking.release();
        os::setUserName(std::nullopt);
        os::setComputerName(std::nullopt);
        InvoiceTest::TearDown();
    }

    // The letters open in their work area, as a workstation has them.
    static void openLetters() {
        table::areas().select(kLetters);
        if (!table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}))
            throw std::runtime_error("Briefe nicht zu öffnen");
    }

    // A letter's save at a workstation: locked, `eur` added to its paid amount (twice that in the
    // other currency), stored and recorded for the other offices in one step.
    static void saveLetter(double order, const char* bb, double eur) {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        if (!vv.seek(Value(str(order, 6, 0) + bb), false)) throw std::runtime_error("Brief nicht gefunden");
        const std::uint32_t rec = vv.recNo();
        if (!vv.addLock(rec)) throw std::runtime_error("Brief gesperrt");
        vv.goTo(rec);
        auto step = exchange::beginRecordSave(kLetters);
        const Value before = SATZGET(kLetters, rec);
        vv.put("BEZ_BETREU", Value(vv.get("BEZ_BETREU").numOr(0) + eur));
        vv.put("BEZ_BETRAG", Value(vv.get("BEZ_BETRAG").numOr(0) + 2 * eur));
        vv.commit();
        if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
        step->commit();
        vv.unlock(rec);
    }
    // The living workstation's two saves: 7.00 to letter 4711/01, which the batch pays as well,
    // and 3.00 to letter 4712/01, which it does not.
    static void livingSaves() {
        saveLetter(4711, "01", 7);
        saveLetter(4712, "01", 3);
    }

    // The payment batch: three rows, two of them for letter 4711/01 (20.00 and 5.00), one for
    // 4711/02 (30.00), typed into the batch (prepareBatch), then posted (postBatch).
    void prepareBatch() {
        openLetters();
        const std::string batchFile = "C:\\XOTR\\ver2kill";
        fs::remove(xotr() / "ver2kill.dbf");
        table::Table::create(table::resolveTableName(batchFile, ".dbf"), table::areas().table(kLetters)->structure());
        table::areas().select(kBatch);
        if (!table::areas().use(batchFile, {.mode = table::OpenMode::Exclusive}))
            throw std::runtime_error("Stapel nicht zu öffnen");
        table::Table& b = *table::areas().table(kBatch);
        for (auto [bb, eur] : {std::pair{"01", 20.0}, {"02", 30.0}, {"01", 5.0}}) {
            b.appendBlank();
            b.put("AUFTRNR", Value(4711));
            b.put("BB", Value(bb));
            b.put("BEZ_AM", Value(ctod("10.03.2026")));
            b.put("BEZ_BETREU", Value(eur));
            b.put("BEZ_BETRAG", Value(eur * 2));
        }
        b.commit();
    }
    static void postBatch() {
        const auto r = batch_detail::postPaymentRows();
        if (r.rows != 3) throw std::runtime_error("Stapel nicht ganz gebucht");
    }

    // What the user and the other offices get: the letters with their paid amounts, the transfer
    // triples, the change log's rows and the stamp store by the fields that say what they are
    // (without the stamps a later run takes anew), how many stamps the triples carry, and whether
    // the letters' and the stamp store's indexes find every record.
    killstate::State state() {
        table::areas().closeAll();
        killstate::State out;
        const std::vector<std::string> names = {"AUFTRNR", "BB",     "BEZ_BETREU", "BEZ_BETRAG", "BEZ_AM",
                                                "TTFLAG",  "TABELLE", "SCHLUESSEL", "FELD"};
        auto dump = [&](const fs::path& file, const std::string& key) {
            if (!fs::exists(file)) return;
            auto t = table::Table::open(file, table::OpenMode::Shared, true);
            std::vector<std::string>& rows = out[key];
            int stamped = 0;
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::string row = t->deleted() ? "D" : "-";
                for (const auto& n : names)
                    if (t->fieldPos(n) > 0) {
                        const Value v = t->get(n);
                        row += "|" + (v.isString() ? rTrim(v.str())
                                      : v.isDate()  ? allTrim(dtos(v.date()))
                                                    : allTrim(str(v.numOr(0), 10, 2)));
                    }
                // A record a take-up emptied and marked deleted is nobody's record.
                if (row.find_first_not_of("D|0.") == std::string::npos) continue;
                if (t->fieldPos("TTZEIT") > 0 && !allTrim(t->get("TTZEIT").strOr()).empty()) ++stamped;
                rows.push_back(row);
            }
            // The stamp store is kept by key and read through its index: the order its records
            // stand in says nothing (its counter record is appended by whichever save comes first).
            if (key == "stempel") std::sort(rows.begin(), rows.end());
            if (rows.empty()) out.erase(key);
            else if (t->fieldPos("TTZEIT") > 0) out[key + " gestempelt"] = {std::to_string(stamped)};
        };
        for (const char* t : {"vv", "tvv", "stempel"}) dump(xotr() / (std::string(t) + ".dbf"), t);
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF") dump(e.path(), "TTFL/" + e.path().filename().string());
        // The paid amounts by letter, counted here.
        auto vv = table::Table::open(xotr() / "vv.dbf", table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
            vv->goTo(r);
            if (vv->deleted()) continue;
            out["Bezahlt"].push_back(allTrim(str(vv->get("AUFTRNR").numOr(0), 6, 0)) + "/" + vv->get("BB").str() + " " +
                                     allTrim(str(vv->get("BEZ_BETREU").numOr(0), 10, 2)));
        }
        vv->addIndex(xotr() / "xvvauf.ntx");
        out["Index Briefe"] = {vv->verifyIndexes()};
        vv.reset();
        if (fs::exists(xotr() / "stempel.dbf") && fs::exists(xotr() / "xstempel.ntx")) {
            auto s = table::Table::open(xotr() / "stempel.dbf", table::OpenMode::Shared, true);
            s->addIndex(xotr() / "xstempel.ntx");
            out["Index Stempel"] = {s->verifyIndexes()};
        }
        out["Journale"] = killstate::journalsLeft(xotr());
        return out;
    }

    // A routine: what the clerk types before it (its steps not counted), and the routine itself.
    struct Routine {
        std::string name;
        std::function<void()> prepare, run;
    };
    void walk(const Routine& r, const std::vector<std::string>& paidWhole, End how);
    void walkBeside(End how);
};

// The routine ended before its n-th engine step (killed, or broken off by a write error there)
// while the living workstation had the letters open, the living workstation's saves after it,
// the routine done again when it left nothing: the office holds what the two runs made one after
// the other hold, in the order they took.
void LivingWorkstationTest::walk(const Routine& r, const std::vector<std::string>& paidWhole, End how) {
    const auto routine = [&r] {
        killrun::uncounted(r.prepare);
        r.run();
        killrun::uncounted([] { table::areas().closeAll(); });
    };
    const fs::path saved = driveC() / "vorher";
    killstate::backup(xotr(), saved);
    // The two runs one after the other, either way round.
    const long total = killrun::stepsOf(killrun::Steps::Engine, routine);
    ASSERT_GT(total, 5);
    openLetters();
    livingSaves();
    const auto routineThenLiving = state();
    killstate::restore(xotr(), saved);
    openLetters();
    livingSaves();
    table::areas().closeAll();
    ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, routine), 0);
    const auto livingThenRoutine = state();
    // Every value of both counted once, computed here.
    ASSERT_EQ(routineThenLiving.at("Bezahlt"), paidWhole);
    ASSERT_EQ(livingThenRoutine.at("Bezahlt"), paidWhole);

    const std::string what = r.name + (how == End::Kill ? ", Abbruch" : ", Schreibfehler");
    int stood = 0, doneAgain = 0;  // the ends the walk met: the routine whole, or never begun
    for (int n : killrun::stepsToTry(int(total) + 1, std::max(1, int(total) / 8), 4, what)) {
        SCOPED_TRACE(what + " vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        killstate::restore(xotr(), saved);
        bool ended = false;  // the routine ended whole
        {
            // The clerk there answers the notice that the other's interrupted step was taken back.
            killrun::Workstation living(
                [] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    openLetters();
                },
                {[] { livingSaves(); }});
            ASSERT_TRUE(living.opened());
            if (how == End::Kill) {
                ended = !killrun::killedBefore(n, killrun::Steps::Engine, routine);
            } else {
                try {
                    r.prepare();
                    killrun::failingAt(n, killrun::Steps::Engine, r.run);
                    ended = true;
                } catch (const std::exception&) {
                }
                table::areas().closeAll();
            }
            EXPECT_TRUE(living.run(0));
        }
        // A routine that left nothing is done again, as the clerk does (a step this workstation
        // took up in reading is the notice it would show once).
        const auto after = state();
        table::WriteStep::takenBack();
        const bool routineStands = describe(after) == describe(routineThenLiving);
        ++(routineStands ? stood : doneAgain);
        if (!routineStands) {
            EXPECT_FALSE(ended) << "ganz gelaufen, doch nicht wie nacheinander:\n" << describe(after);
            ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, routine), 0);
            const auto again = state();
            EXPECT_EQ(describe(again), describe(livingThenRoutine))
                << "nach dem Abbruch und den Speicherungen des anderen Arbeitsplatzes:\n"
                << describe(after) << "wieder gebucht:\n"
                << describe(again);
        }
    }
    // The first step and the one past the last are always tried: never begun, and whole.
    EXPECT_GT(stood, 0);
    EXPECT_GT(doneAgain, 0);
    killstate::restore(xotr(), saved);
}

TEST_F(LivingWorkstationTest, ThePaymentBatchEndedInsideItsStepLosesNothingOfALivingWorkstationAndCountsNothingTwice) {
    // 4711/01: 10.00 before, 20.00 + 5.00 by the batch, 7.00 by the living workstation; 4711/02:
    // 30.00 by the batch; 4712/01: 3.00 by the living workstation.
    const std::vector<std::string> paid = {"4711/01 42.00", "4711/02 30.00", "4712/01 3.00"};
    const Routine batch{"Zahlungen buchen", [this] { prepareBatch(); }, [] { postBatch(); }};
    for (End how : {End::Kill, End::Error}) walk(batch, paid, how);
}


// The case deletion's step: the letters of case 4711 locked, their deletion marks recorded as
// saves of their own, the letters deleted, the step committed. `pause` is called once the marks
// are recorded, before the letters go (the living workstation saves beside the step there).
void deleteCaseStep(const std::function<void()>& pause) {
    table::areas().select(kLetters);
    table::Table& vv = *table::areas().table(kLetters);
    auto step = exchange::beginDataStep("Auftrag 4711 löschen");
    const std::vector<std::uint32_t> letters = {1, 2};
    for (std::uint32_t rec : letters)
        if (!vv.addLock(rec)) throw std::runtime_error("Brief gesperrt");
    deleteOrderRows(4711, letters, {}, [&] {
        pause();
        for (std::uint32_t rec : letters) {
            vv.goTo(rec);
            vv.deleteRecord();
        }
        vv.commit();
    });
    step->commit();
    vv.unlockAll();
}

// The case deletion ended before its n-th engine step (killed, or broken off by a write error
// there) while the living workstation saves letter 4712/01 beside it, after the step recorded
// its marks and before it commits (or after it ended, when it ended before getting there): the
// office holds what the two runs made one after the other hold.
void LivingWorkstationTest::walkBeside(End how) {
    const auto routine = [](const std::function<void()>& pause) {
        killrun::uncounted([] { openLetters(); });
        deleteCaseStep(pause);
        killrun::uncounted([] { table::areas().closeAll(); });
    };
    const auto saveBeside = [] { saveLetter(4712, "01", 3); };
    const fs::path saved = driveC() / "vorher";
    killstate::backup(xotr(), saved);
    const long total = killrun::stepsOf(killrun::Steps::Engine, [&] { routine([] {}); });
    ASSERT_GT(total, 5);
    openLetters();
    saveBeside();
    const auto deletionThenLiving = state();
    killstate::restore(xotr(), saved);
    openLetters();
    saveBeside();
    table::areas().closeAll();
    ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, [&] { routine([] {}); }), 0);
    const auto livingThenDeletion = state();
    // Case 4711's letters gone, the other case's letter paid what the living workstation added.
    ASSERT_EQ(deletionThenLiving.at("Bezahlt"), std::vector<std::string>{"4712/01 3.00"});
    ASSERT_EQ(livingThenDeletion.at("Bezahlt"), std::vector<std::string>{"4712/01 3.00"});

    const std::string what = std::string("Auftrag löschen") + (how == End::Kill ? ", Abbruch" : ", Schreibfehler");
    int stood = 0, doneAgain = 0, beside = 0;  // the ends met, and the saves made beside the step
    for (int n : killrun::stepsToTry(int(total) + 1, std::max(1, int(total) / 8), 4, what)) {
        SCOPED_TRACE(what + " vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        killstate::restore(xotr(), saved);
        bool ended = false, besideDone = false;
        {
            killrun::Workstation living(
                [] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    openLetters();
                },
                {saveBeside});
            ASSERT_TRUE(living.opened());
            // The step runs on a thread of its own (forked from it when killed); this thread lets
            // the living workstation save while the step waits at its pause.
            int paused[2], go[2];
            ASSERT_EQ(::pipe(paused), 0);
            ASSERT_EQ(::pipe(go), 0);
            std::atomic<bool> over{false};
            std::thread stepper([&] {
                const auto pause = [&] {
                    char c = 1;
                    [[maybe_unused]] auto w = ::write(paused[1], &c, 1);
                    [[maybe_unused]] auto r = ::read(go[0], &c, 1);
                };
                if (how == End::Kill) {
                    ended = !killrun::killedBefore(n, killrun::Steps::Engine, [&] { routine(pause); });
                } else {
                    try {
                        openLetters();
                        killrun::failingAt(n, killrun::Steps::Engine, [&] { deleteCaseStep(pause); });
                        ended = true;
                    } catch (const std::exception&) {
                    }
                    table::areas().closeAll();
                }
                over = true;
            });
            while (!over) {
                pollfd p{paused[0], POLLIN, 0};
                if (::poll(&p, 1, 20) == 1) {
                    char c;
                    [[maybe_unused]] auto r = ::read(paused[0], &c, 1);
                    EXPECT_TRUE(living.run(0));
                    besideDone = true;
                    ++beside;
                    [[maybe_unused]] auto w = ::write(go[1], &c, 1);
                }
            }
            stepper.join();
            for (int fd : {paused[0], paused[1], go[0], go[1]}) ::close(fd);
            if (!besideDone) EXPECT_TRUE(living.run(0));
        }
        const auto after = state();
        table::WriteStep::takenBack();  // the notice this workstation would show once
        const bool deletionStands = describe(after) == describe(deletionThenLiving);
        ++(deletionStands ? stood : doneAgain);
        if (!deletionStands) {
            EXPECT_FALSE(ended) << "ganz gelaufen, doch nicht wie nacheinander:\n" << describe(after);
            ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, [&] { routine([] {}); }), 0)
                << "nicht wieder zu löschen; nach dem Abbruch:\n" << describe(after) << "nacheinander:\n"
                << describe(deletionThenLiving);
            const auto again = state();
            EXPECT_EQ(describe(again), describe(livingThenDeletion))
                << (besideDone ? "neben dem Schritt gespeichert" : "nach dem Schritt gespeichert")
                << "; nach dem Abbruch:\n"
                << describe(after) << "wieder gelöscht:\n"
                << describe(again);
        }
    }
    // The first step and the one past the last are always tried: never begun, and whole with the
    // living workstation's save made beside it.
    EXPECT_GT(stood, 0);
    EXPECT_GT(doneAgain, 0);
    EXPECT_GT(beside, 0);
    killstate::restore(xotr(), saved);
}

TEST_F(LivingWorkstationTest, TheCaseDeletionEndedInsideItsStepKeepsWhatALivingWorkstationSavedBesideIt) {
    for (End how : {End::Kill, End::Error}) walkBeside(how);
}

}  // namespace
}  // namespace qvrx
