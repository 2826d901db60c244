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
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/killstate_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "orders/batchpayments.h"
#include "orders/routines.h"
#include "platform/core/clock.h"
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
using killstate::End;

constexpr int kLetters = 2;
constexpr int kBatch = 14;

class LivingWorkstationTest : public testing::InvoiceTest {
protected:
    std::optional<killstate::BranchWorkstation> workstation_;

    void SetUp() override {
        InvoiceTest::SetUp();
        workstation_.emplace();
        registerOrderRoutines();
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("b_b_gh", Value("bez_betrag"));
        // Case 4711's two letters, the first paid 10.00 already, and a letter of case 4712.
        killstate::writeLetters(*created(xotr() / "vv.dbf", "vv"), xotr() / "xvvauf.ntx",
                                {{4711, "01", 10.0}, {4711, "02", 0.0}, {4712, "01", 0.0}});
        table::areas().closeAll();
    }
    void TearDown() override {
        workstation_.reset();  // every work area closed with it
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
        killstate::trackedAdd(kLetters, Value(str(order, 6, 0) + bb), "BEZ_BETREU", "BEZ_BETRAG", eur);
    }
    // The living workstation's two saves: 7.00 to letter 4711/01, which the batch pays as well,
    // and 3.00 to letter 4712/01, which it does not.
    static void livingSaves() {
        saveLetter(4711, "01", 7);
        saveLetter(4712, "01", 3);
    }

    // A letter locked inside the step under way through the program's record lock (which waits
    // there a bounded while for a letter another workstation holds, and then gives the step up):
    // its record.
    static std::uint32_t lockLetter(double order, const char* bb) {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        if (!vv.seek(Value(str(order, 6, 0) + bb), false)) throw std::runtime_error("Brief nicht gefunden");
        SATZSPERREN();
        return vv.recNo();
    }
    // `eur` added to a locked letter's paid amount as it stands now (twice that in the other
    // currency) and stored: the record as it was before.
    static Value addToLetter(std::uint32_t rec, double eur) {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        vv.goTo(rec);
        const Value before = SATZGET(kLetters, rec);
        vv.put("BEZ_BETREU", Value(vv.get("BEZ_BETREU").numOr(0) + eur));
        vv.put("BEZ_BETRAG", Value(vv.get("BEZ_BETRAG").numOr(0) + 2 * eur));
        vv.commit();
        return before;
    }
    static void recordLetter(std::uint32_t rec, const Value& before) {
        if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
    }
    // One save of two letters in one step: 7.00 to letter 4711/01, which the batch pays as well,
    // and 3.00 to letter 4712/01, which it does not. Both are locked, 4711/01 is stored and
    // recorded, then `midway` runs (the step under way, nothing committed), then 4712/01.
    static void saveTwoLetters(const std::function<void()>& midway) {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        if (!vv.seek(Value(str(4711, 6, 0) + "01"), false)) throw std::runtime_error("Brief nicht gefunden");
        auto step = exchange::beginRecordSave(kLetters);
        const std::uint32_t paidByBatch = lockLetter(4711, "01");
        const std::uint32_t other = lockLetter(4712, "01");
        recordLetter(paidByBatch, addToLetter(paidByBatch, 7));
        midway();
        recordLetter(other, addToLetter(other, 3));
        step->commit();
        vv.unlockAll();
    }
    // The same two amounts the other way round: 4712/01 locked and stored first, then 4711/01
    // locked (waiting, inside the step, while another workstation holds it) and stored, then both
    // recorded. A wait that gives up takes the whole step back, 4712/01's amount with it.
    static void saveTwoLettersWaiting() {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        if (!vv.seek(Value(str(4712, 6, 0) + "01"), false)) throw std::runtime_error("Brief nicht gefunden");
        auto step = exchange::beginRecordSave(kLetters);
        const std::uint32_t other = lockLetter(4712, "01");
        const Value otherBefore = addToLetter(other, 3);
        const std::uint32_t paidByBatch = lockLetter(4711, "01");
        const Value paidBefore = addToLetter(paidByBatch, 7);
        recordLetter(other, otherBefore);
        recordLetter(paidByBatch, paidBefore);
        step->commit();
        vv.unlockAll();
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
    // The batch typed and posted as a routine run in a process of its own: the typing and the
    // closing left out of its steps.
    void postBatchAsAChildRunsIt() {
        killrun::uncounted([this] { prepareBatch(); });
        postBatch();
        killrun::uncounted([] { table::areas().closeAll(); });
    }
    static void postBatch() {
        const auto r = batch_detail::postPaymentRows();
        if (r.rows != 3) throw std::runtime_error("Stapel nicht ganz gebucht");
    }

    // The batch's rows as the clerk finds them again: the payment rows it still holds (posted ones
    // are gone, refused ones stay to be posted later).
    static void postWhatIsThere() {
        const auto r = batch_detail::postPaymentRows();
        if (r.rows == 0 && r.refused.empty()) throw std::runtime_error("nichts gebucht");
    }
    // The clerk posts the batch as it is left, once more: every row it holds goes to its letter.
    void postAgain() {
        openLetters();
        table::areas().select(kBatch);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\ver2kill", {.mode = table::OpenMode::Exclusive}));
        const auto r = batch_detail::postPaymentRows();
        EXPECT_TRUE(r.refused.empty()) << r.refused.front();
        table::areas().closeAll();
    }
    // state() with the batch's rows that still stand.
    killstate::State stateWithBatch() {
        killstate::State out = state();
        if (fs::exists(xotr() / "ver2kill.dbf")) {
            auto b = table::Table::open(xotr() / "ver2kill.dbf", table::OpenMode::Shared, true);
            std::vector<std::string>& rows = out["Stapel"];
            for (std::uint32_t r = 1; r <= b->lastRec(); ++r) {
                b->goTo(r);
                if (b->deleted()) continue;
                rows.push_back(allTrim(str(b->get("AUFTRNR").numOr(0), 6, 0)) + "/" + b->get("BB").str() + " " +
                               allTrim(str(b->get("BEZ_BETREU").numOr(0), 10, 2)));
            }
            if (rows.empty()) out.erase("Stapel");
        }
        return out;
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
        auto dump = [&](const fs::path& file, const std::string& key) { killstate::addRows(out, file, key, names); };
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
    static std::unique_ptr<killrun::Workstation> waitingWorkstation(const fs::path& waits, const fs::path& gaveUp);
    // The first step of the batch before which letter 4711/01 holds the batch's first row posted
    // (10.00 + 20.00) and its step is not committed: where a pause leaves that half posting in
    // the file. -1 when none.
    long stepAfterFirstPosting(const std::function<void()>& routine, long total);
    void walkBeside(End how);
};

// The routine ended before its n-th engine step (killed, or broken off by a write error there)
// while the living workstation had the letters open, the living workstation's saves after it,
// the routine done again when it left nothing: the office holds what the two runs made one after
// the other hold, in the order they took.
void LivingWorkstationTest::walk(const Routine& r, const std::vector<std::string>& paidWhole, End how) {
    auto w = killstate::livingWalkIn(xotr(), driveC() / "vorher", [this] { return state(); });
    w.what = r.name;
    w.prepare = r.prepare;
    w.run = r.run;
    w.openLiving = [] { openLetters(); };
    w.livingSaves = [] { livingSaves(); };
    // The two runs one after the other, either way round.
    ASSERT_NO_FATAL_FAILURE(killstate::runOneAfterTheOther(w));
    // Every value of both counted once, computed here.
    ASSERT_EQ(w.routineThenLiving.at("Bezahlt"), paidWhole);
    ASSERT_EQ(w.livingThenRoutine.at("Bezahlt"), paidWhole);
    w.doneAgain = "wieder gebucht";
    killstate::walkBesideALivingWorkstation(w, how);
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
    const fs::path saved = driveC() / "vorher";
    auto w = killstate::livingWalkIn(xotr(), saved, [this] { return state(); });
    w.prepare = [] { openLetters(); };
    w.run = [] { deleteCaseStep([] {}); };
    w.openLiving = [] { openLetters(); };
    w.livingSaves = [] { saveLetter(4712, "01", 3); };
    ASSERT_NO_FATAL_FAILURE(killstate::runOneAfterTheOther(w));
    const long total = w.total;
    const auto& deletionThenLiving = w.routineThenLiving;
    const auto& livingThenDeletion = w.livingThenRoutine;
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
            const auto living = killstate::livingWorkstation(w);
            ASSERT_TRUE(living->opened());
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
                    EXPECT_TRUE(living->run(0));
                    besideDone = true;
                    ++beside;
                    [[maybe_unused]] auto w = ::write(go[1], &c, 1);
                }
            }
            stepper.join();
            for (int fd : {paused[0], paused[1], go[0], go[1]}) ::close(fd);
            if (!besideDone) EXPECT_TRUE(living->run(0));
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

// The paid amounts by letter as state() lists them, from sums counted here: 10.00 on 4711/01
// before anything, and then each amount named.
std::vector<std::string> paidAfter(const std::vector<std::pair<std::string, double>>& amounts) {
    std::map<std::string, double> sums = {{"4711/01", 10.0}, {"4711/02", 0.0}, {"4712/01", 0.0}};
    for (const auto& [letter, eur] : amounts) sums.at(letter) += eur;
    std::vector<std::string> out;
    for (const auto& [letter, eur] : sums) out.push_back(letter + " " + allTrim(str(eur, 10, 2)));
    return out;
}

std::string textOfFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Three workstations. The second (B) is in the middle of its save of letters 4711/01 and 4712/01
// (both locked, 4711/01 stored and recorded, nothing committed) and held there; the first (A)
// posts the payment batch beside it and is killed inside its step (its rows for 4711/01 refused
// while B holds the letter); the third (C) then opens the letters, which takes A's dead step up,
// and saves 4711/02, a letter A's step touched; then B finishes. A's step is taken back whole
// or stands whole, and the clerk posting what the batch still holds posts every row once; B's and
// C's saves are kept whole with their triples, log rows and stamps, and every index finds every
// record.
TEST_F(LivingWorkstationTest, AThirdWorkstationTakesTheKilledBatchUpWhileASecondIsInTheMiddleOfItsSave) {
    const auto routine = [this] {
        killrun::uncounted([this] { prepareBatch(); });
        postWhatIsThere();
        killrun::uncounted([] { table::areas().closeAll(); });
    };
    const fs::path saved = driveC() / "vorher";
    killstate::backup(xotr(), saved);
    const auto quiet = [] {
        exchange::exchangeUi().notice = [](const std::string&) {};
        openLetters();
    };
    // B held in the middle of its save, `beside` (A's part), C's save, B's end: what the office
    // holds then.
    const auto interleaved = [&](const std::function<void()>& beside) {
        killstate::restore(xotr(), saved);
        {
            killrun::Workstation b(quiet, {[] { saveTwoLetters([] { killrun::Workstation::sign(); }); }});
            EXPECT_TRUE(b.opened());
            EXPECT_TRUE(b.start(0));
            EXPECT_TRUE(b.reached()) << "der zweite Arbeitsplatz kam nicht bis in die Mitte seines Speicherns";
            beside();
            table::areas().closeAll();
            {
                killrun::Workstation c(quiet, {[] { saveLetter(4711, "02", 4); }});
                EXPECT_TRUE(c.opened());
                // C's opening took up a step A left; B's step is still under way.
                EXPECT_EQ(killstate::journalsLeft(xotr()).size(), 1u);
                EXPECT_TRUE(c.run(0));
            }
            b.goOn();
            EXPECT_TRUE(b.finish());
        }
        const auto out = stateWithBatch();
        table::WriteStep::takenBack();  // the notice this workstation would show once
        return out;
    };
    // The batch never begun beside B (its rows typed, nothing posted), and posted whole beside B
    // (the rows for B's letter refused): what each leaves, and what the clerk's posting of what is
    // left makes of it.
    const auto neverBegun = interleaved([this] {
        prepareBatch();
        table::areas().closeAll();
    });
    postAgain();
    const auto neverBegunPosted = stateWithBatch();
    long total = 0;
    const auto whole = interleaved([&] { total = killrun::stepsOf(killrun::Steps::Engine, routine); });
    ASSERT_GT(total, 5);
    postAgain();
    const auto wholePosted = stateWithBatch();
    // 4711/01: B's 7.00 (the batch's 20.00 and 5.00 refused while B held it); 4711/02: the batch's
    // 30.00 and C's 4.00; 4712/01: B's 3.00. Posted again, the two refused rows go to 4711/01.
    ASSERT_EQ(neverBegun.at("Bezahlt"), paidAfter({{"4711/01", 7}, {"4711/02", 4}, {"4712/01", 3}}));
    ASSERT_EQ(whole.at("Bezahlt"), paidAfter({{"4711/01", 7}, {"4711/02", 30}, {"4711/02", 4}, {"4712/01", 3}}));
    ASSERT_EQ(whole.at("Stapel"), (std::vector<std::string>{"4711/01 20.00", "4711/01 5.00"}));
    const auto allPaid = paidAfter({{"4711/01", 7}, {"4711/01", 20}, {"4711/01", 5}, {"4711/02", 30}, {"4711/02", 4},
                                    {"4712/01", 3}});
    ASSERT_EQ(neverBegunPosted.at("Bezahlt"), allPaid);
    ASSERT_EQ(wholePosted.at("Bezahlt"), allPaid);
    ASSERT_EQ(wholePosted.count("Stapel"), 0u);

    const std::string what = "Zahlungen buchen neben einem halben Speichern";
    int stood = 0, never = 0;
    for (int n : killrun::stepsToTry(int(total) + 1, std::max(1, int(total) / 8), 4, what)) {
        SCOPED_TRACE(what + ", Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        bool killed = false;
        const auto after = interleaved([&] { killed = killrun::killedBefore(n, killrun::Steps::Engine, routine); });
        const bool stands = describe(after) == describe(whole);
        EXPECT_TRUE(stands || describe(after) == describe(neverBegun))
            << "weder nie begonnen noch ganz:\n" << describe(after) << "nie begonnen:\n" << describe(neverBegun)
            << "ganz:\n" << describe(whole);
        if (!stands) EXPECT_TRUE(killed);
        ++(stands ? stood : never);
        postAgain();
        EXPECT_EQ(describe(stateWithBatch()), describe(stands ? wholePosted : neverBegunPosted));
    }
    EXPECT_GT(stood, 0);
    EXPECT_GT(never, 0);
    killstate::restore(xotr(), saved);
}

// The second workstation of the tests below: its save of letters 4712/01 and then 4711/01 in one
// step (saveTwoLettersWaiting). Each pause it makes (a round of a wait) is a sign to the test,
// which lets it try again: the test decides what it finds at each try. The texts of its waits
// and the message it gives up with are kept in files beside the data folder.
std::unique_ptr<killrun::Workstation> LivingWorkstationTest::waitingWorkstation(const fs::path& waits,
                                                                             const fs::path& gaveUp) {
    return std::make_unique<killrun::Workstation>(
        [waits] {
            exchange::exchangeUi().notice = [waits](const std::string& text) {
                std::ofstream(waits, std::ios::app) << text << '\n';
            };
            data::setStepWaitNotice([waits](const std::string& text) {
                if (text.empty()) return;
                std::ofstream(waits, std::ios::app) << text << '\n';
            });
            clock::useRealClock();
            clock::setPauseHook([](std::int64_t) { killrun::Workstation::sign(); });
            openLetters();
        },
        std::vector<std::function<void()>>{[gaveUp] {
            try {
                saveTwoLettersWaiting();
            } catch (const data::StepGaveUp& e) {
                std::ofstream(gaveUp) << e.text();
                throw;
            }
        }});
}

long LivingWorkstationTest::stepAfterFirstPosting(const std::function<void()>& routine, long total) {
    const fs::path saved = driveC() / "vor der Suche";
    killstate::backup(xotr(), saved);
    long found = -1;
    for (long n = 1; n <= total && found < 0; ++n) {
        killstate::restore(xotr(), saved);
        killrun::PausedRun a(n, killrun::Steps::Engine, routine);
        if (!a.paused()) break;
        {
            // The file's bytes, the paused step's half posting included.
            const table::SeeUnderway asWritten;
            auto vv = table::Table::open(xotr() / "vv.dbf", table::OpenMode::Shared, true);
            vv->goTo(1);
            if (vv->get("AUFTRNR").numOr(0) == 4711 && std::abs(vv->get("BEZ_BETREU").numOr(0) - 30.0) < 0.005) found = n;
        }
        a.kill();
        EXPECT_TRUE(a.killed());
    }
    killstate::restore(xotr(), saved);
    fs::remove_all(saved);
    return found;
}

// The batch alive beside a save of the letter it posts: A holds inside its step just after it
// posted its first row to letter 4711/01, with the letters' transfer table. B's save waits for
// that table before its step, with its box, however long A holds it - it writes nothing beside
// A's half posting - and once A commits, B saves 4711/01 on the amount A committed, never on the
// half one.
TEST_F(LivingWorkstationTest, ASaveBesideTheRunningBatchWaitsBeforeItsStepUntilTheBatchCommits) {
    const auto routine = [this] { postBatchAsAChildRunsIt(); };
    const fs::path saved = driveC() / "vorher";
    const fs::path waits = driveC() / "wartet.txt", gaveUp = driveC() / "aufgegeben.txt";
    killstate::backup(xotr(), saved);
    // The runs one after the other: the batch alone, then B's save.
    const long total = killrun::stepsOf(killrun::Steps::Engine, routine);
    ASSERT_GT(total, 5);
    const auto batchAlone = state();
    openLetters();
    saveTwoLettersWaiting();
    const auto batchThenSave = state();
    ASSERT_EQ(batchAlone.at("Bezahlt"), paidAfter({{"4711/01", 20}, {"4711/01", 5}, {"4711/02", 30}}));
    ASSERT_EQ(batchThenSave.at("Bezahlt"),
              paidAfter({{"4711/01", 20}, {"4711/01", 5}, {"4711/01", 7}, {"4711/02", 30}, {"4712/01", 3}}));
    killstate::restore(xotr(), saved);

    const long pause = stepAfterFirstPosting(routine, total);
    ASSERT_GT(pause, 0) << "kein Schritt, vor dem der erste Betrag halb gebucht steht";

    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "während des Wartens losgelassen" : "über das Warten hinaus gehalten");
        killstate::restore(xotr(), saved);
        fs::remove(waits);
        fs::remove(gaveUp);
        int rounds = 0;
        {
            auto b = waitingWorkstation(waits, gaveUp);
            ASSERT_TRUE(b->opened());
            killrun::PausedRun a(pause, killrun::Steps::Engine, routine);
            ASSERT_TRUE(a.paused());
            ASSERT_TRUE(b->start(0));
            ASSERT_TRUE(b->reached()) << "der zweite Arbeitsplatz wartete nicht auf den Brief";
            ++rounds;
            if (letGo) {
                a.goOn();
                EXPECT_FALSE(a.killed());
                b->goOn();
                EXPECT_TRUE(b->finish());
            } else {
                // Held long: B keeps waiting before its step, with its box, for as long as the
                // batch holds the letters' transfer table - nothing of B's written, so nothing to
                // give up; once the batch is through, B saves on what it committed.
                for (b->goOn(); b->reached() && rounds < 100; b->goOn()) ++rounds;
                EXPECT_EQ(rounds, 100);
                a.goOn();
                EXPECT_FALSE(a.killed());
                b->goOn();
                EXPECT_TRUE(b->finish());
            }
        }
        // B waited for the transfer table the batch held, never inside its step: held long, with
        // the box.
        const std::string waited = textOfFile(waits);
        if (!letGo)
            EXPECT_NE(waited.find("Ein anderer Eintrag wird jetzt gerade transferiert!"), std::string::npos) << waited;
        EXPECT_EQ(waited.find("Bitte warten"), std::string::npos) << waited;
        const auto after = state();
        table::WriteStep::takenBack();
        EXPECT_EQ(describe(after), describe(batchThenSave));
        EXPECT_EQ(after.at("Bezahlt"),
                  paidAfter({{"4711/01", 20}, {"4711/01", 5}, {"4711/01", 7}, {"4711/02", 30}, {"4712/01", 3}}));
        EXPECT_FALSE(fs::exists(gaveUp));
    }
    killstate::restore(xotr(), saved);
}

// The batch paused before sampled steps of its own while B saves letters 4712/01 and 4711/01,
// then killed where it stands while B waits (or, where B did not have to wait, once B is through):
// B takes the batch's dead step up and saves on the clean amount; the batch, taken back whole,
// is posted again by the clerk; or it stood whole before B saved. Either way every amount is
// counted once and every triple, log row and stamp of B's save is there.
TEST_F(LivingWorkstationTest, TheBatchKilledWhileASaveWaitsForItsLetterIsTakenUpByThatSave) {
    const auto routine = [this] { postBatchAsAChildRunsIt(); };
    const fs::path saved = driveC() / "vorher";
    const fs::path waits = driveC() / "wartet.txt", gaveUp = driveC() / "aufgegeben.txt";
    killstate::backup(xotr(), saved);
    const long total = killrun::stepsOf(killrun::Steps::Engine, routine);
    ASSERT_GT(total, 5);
    openLetters();
    saveTwoLettersWaiting();
    const auto batchThenSave = state();
    killstate::restore(xotr(), saved);
    openLetters();
    saveTwoLettersWaiting();
    const auto saveAlone = state();
    ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, routine), 0);
    const auto saveThenBatch = state();
    const auto everything =
        paidAfter({{"4711/01", 20}, {"4711/01", 5}, {"4711/01", 7}, {"4711/02", 30}, {"4712/01", 3}});
    ASSERT_EQ(batchThenSave.at("Bezahlt"), everything);
    ASSERT_EQ(saveThenBatch.at("Bezahlt"), everything);
    ASSERT_EQ(saveAlone.at("Bezahlt"), paidAfter({{"4711/01", 7}, {"4712/01", 3}}));

    const std::string what = "Zahlungen buchen angehalten, Abbruch während des Wartens";
    int stood = 0, doneAgain = 0, killedWhileWaiting = 0;
    for (int n : killrun::stepsToTry(int(total) + 1, std::max(1, int(total) / 8), 4, what)) {
        SCOPED_TRACE(what + ": vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        killstate::restore(xotr(), saved);
        fs::remove(waits);
        bool waited = false;
        {
            auto b = waitingWorkstation(waits, gaveUp);
            ASSERT_TRUE(b->opened());
            killrun::PausedRun a(n, killrun::Steps::Engine, routine);
            const bool paused = a.paused();
            ASSERT_TRUE(b->start(0));
            bool killed = false;
            while (b->reached()) {
                if (paused && !killed) {
                    a.kill();
                    EXPECT_TRUE(a.killed());
                    killed = waited = true;
                }
                b->goOn();
            }
            EXPECT_TRUE(b->finish()) << textOfFile(gaveUp);
            if (paused && !killed) {
                a.kill();
                EXPECT_TRUE(a.killed());
            }
        }
        const auto after = state();
        table::WriteStep::takenBack();
        // (Paused after its step committed, the batch still holds the files of its save until it
        // lets them go: B may wait for them there, and the batch stands.)
        const bool batchStands = describe(after) == describe(batchThenSave);
        ++(batchStands ? stood : doneAgain);
        if (batchStands) continue;
        killedWhileWaiting += waited;
        // B's save on the letters as they were before the batch, nothing of the batch kept.
        EXPECT_EQ(describe(after), describe(saveAlone)) << (waited ? "während des Wartens abgebrochen" : "nach dem Speichern abgebrochen");
        ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, routine), 0);
        EXPECT_EQ(describe(state()), describe(saveThenBatch));
    }
    EXPECT_GT(stood, 0);
    EXPECT_GT(doneAgain, 0);
    EXPECT_GT(killedWhileWaiting, 0);
    killstate::restore(xotr(), saved);
}

}  // namespace
}  // namespace qvrx
