// The copy of a case ("B" and its number at the new-case prompt) killed (or broken off by a write
// error) at sampled engine steps while a second workstation lives beside it: a process of its own
// with the cases, letters and order lines open before the copy begins, which then saves a letter
// of the case being copied, a letter of another case, and appends a letter, each through its
// tracked save. The copy is one step of three tracked saves (the case, its letters, its lines
// sent whole). Afterwards the office holds what the two runs made one after the other hold: no
// amount of the living workstation lost or counted twice, every triple, change-log row and stamp
// of its saves present, every index finding every record, and no half copy. QVRX_KILL_ALL=1 walks
// every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "billing/killstate_testhelper.h"
#include "case/form.h"
#include "case/navigation.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace killstate = testing::killstate;
using killstate::describe;
using killstate::End;

constexpr int kCases = 1;
constexpr int kLetters = 2;
constexpr int kLines = 3;

class LivingCopyTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("b_b_gh", Value("bez_betrag"));
        openAll();
        // Case 4711 with two letters (the first paid 10.00) and two order lines; case 4712 with
        // a letter and a line.
        table::Table& best = *table::areas().table(kCases);
        for (auto [order, name] : {std::pair{4711.0, "Müller"}, {4712.0, "Weber"}}) {
            best.appendBlank();
            best.put("AUFTRNR", Value(order));
            best.put("NAME", Value(name));
            best.put("VORNAME", Value("Anna"));
            best.commit();
            best.unlockAll();
        }
        table::Table& vv = *table::areas().table(kLetters);
        for (auto [order, bb, paid] : {std::tuple{4711.0, "01", 10.0}, {4711.0, "02", 0.0}, {4712.0, "01", 0.0}}) {
            vv.appendBlank();
            vv.put("AUFTRNR", Value(order));
            vv.put("BB", Value(bb));
            vv.put("VERSKZ", Value("AOK"));
            vv.put("ABRNAME", Value("AOK Bayern"));
            vv.put("BEZ_BETREU", Value(paid));
            vv.put("BEZ_BETRAG", Value(paid * 2));
            vv.commit();
            vv.unlockAll();
        }
        table::Table& auftr = *table::areas().table(kLines);
        struct L {
            double order;
            const char *rn, *kennz, *zeile, *text;
            double eur;
        };
        for (const L& l : {L{4711, " ", "1", " 1", "Sarg", 900}, L{4711, "3", "2", " 1", "Blumen", 50},
                           L{4712, " ", "1", " 1", "Urne", 300}}) {
            auftr.appendBlank();
            auftr.put("AUFTRNR", Value(l.order));
            auftr.put("RN", Value(l.rn));
            auftr.put("KENNZ", Value(l.kennz));
            auftr.put("ZEILE", Value(l.zeile));
            auftr.put("BEZEICHF1", Value(l.text));
            auftr.put("BETRAGEU", Value(l.eur));
            auftr.commit();
            auftr.unlockAll();
        }
        table::areas().closeAll();
    }
    void TearDown() override {
        table::areas().closeAll();
        ExchangeTest::TearDown();
    }

    // The cases, letters and lines open in their work areas, as a workstation has them.
    static void openAll() {
        for (auto [area, name, index] : {std::tuple{kCases, "best", "xauftrnr"}, {kLetters, "vv", "xvvauf"},
                                         {kLines, "auftr", "xaufauf"}}) {
            table::areas().select(area);
            if (!table::areas().use(std::string("C:\\XOTR\\") + name, {.indexes = {std::string("C:\\XOTR\\") + index}}))
                throw std::runtime_error(std::string("nicht zu öffnen: ") + name);
        }
        table::areas().select(kCases);
    }

    // A letter's save at a workstation: locked, `eur` added to its paid amount (twice that in the
    // other currency), stored and recorded for the other offices in one step.
    static void saveLetter(double order, const char* bb, double eur) {
        killstate::trackedAdd(kLetters, Value(str(order, 6, 0) + bb), "BEZ_BETREU", "BEZ_BETRAG", eur);
    }
    // A letter appended at a workstation (case 4712's second, paid 5.00), stored and sent whole
    // in one step.
    static void appendLetter() {
        table::areas().select(kLetters);
        table::Table& vv = *table::areas().table(kLetters);
        auto step = exchange::beginDataStep("Brief anfügen");
        exchange::appendBlankOrFail(vv);
        const std::uint32_t rec = vv.recNo();
        const Value before = SATZGET(kLetters, rec);
        vv.put("AUFTRNR", Value(4712));
        vv.put("BB", Value("02"));
        vv.put("VERSKZ", Value("BEK"));
        vv.put("ABRNAME", Value("Barmer"));
        vv.put("BEZ_BETREU", Value(5));
        vv.put("BEZ_BETRAG", Value(10));
        vv.commit();
        if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
        step->commit();
        vv.unlock(rec);
    }
    // The living workstation's saves: 7.00 to letter 4711/01, which the copy reads and takes
    // along; 3.00 to letter 4712/01, which it leaves; a letter appended to case 4712.
    static void livingSaves() {
        saveLetter(4711, "01", 7);
        saveLetter(4712, "01", 3);
        appendLetter();
    }

    // The copy of case 4711 under number 4720.
    static void copy() {
        table::areas().select(kCases);
        if (caseform::copyCase(4711, 4720) == 0) throw std::runtime_error("nicht kopiert");
    }

    // What the user and the other offices get: the cases, letters and lines, the transfer
    // triples, the change logs' rows and the stamp store by the fields that say what they are
    // (without the stamps a later run takes anew), how many stamps they carry; the paid amounts by
    // letter and the lines by case, counted here; whether the indexes find every record.
    killstate::State state() {
        table::areas().closeAll();
        killstate::State out;
        const std::vector<std::string> names = {"AUFTRNR", "NAME",      "VORNAME", "STERN",   "BB",
                                                "VERSKZ",  "BEZ_BETREU", "RN",      "KENNZ",   "ZEILE",
                                                "BEZEICHF1", "BETRAGEU", "TTFLAG",  "TABELLE", "SCHLUESSEL", "FELD"};
        auto dump = [&](const fs::path& file, const std::string& key) { killstate::addRows(out, file, key, names); };
        for (const char* t : {"best", "vv", "auftr", "tbest", "tvv", "tauftr", "stempel"})
            dump(xotr() / (std::string(t) + ".dbf"), t);
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF") dump(e.path(), "TTFL/" + e.path().filename().string());
        // The cases by number, the paid amounts by letter and the lines by case, counted here.
        auto live = [&](const char* name, const char* index, const std::function<void(table::Table&)>& each) {
            auto t = table::Table::open(xotr() / (std::string(name) + ".dbf"), table::OpenMode::Shared, true);
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                if (!t->deleted()) each(*t);
            }
            t->addIndex(xotr() / (std::string(index) + ".ntx"));
            out[std::string("Index ") + name] = {t->verifyIndexes()};
        };
        std::map<long, int> casesByNumber;
        live("best", "xauftrnr", [&](table::Table& t) { ++casesByNumber[long(t.get("AUFTRNR").numOr(0))]; });
        for (const auto& [n, c] : casesByNumber) out["Fälle"].push_back(std::to_string(n) + " x" + std::to_string(c));
        live("vv", "xvvauf", [&](table::Table& t) {
            out["Bezahlt"].push_back(allTrim(str(t.get("AUFTRNR").numOr(0), 6, 0)) + "/" + rTrim(t.get("BB").str()) + " " +
                                     allTrim(str(t.get("BEZ_BETREU").numOr(0), 10, 2)));
        });
        std::sort(out["Bezahlt"].begin(), out["Bezahlt"].end());
        std::map<long, std::pair<double, int>> linesByCase;
        live("auftr", "xaufauf", [&](table::Table& t) {
            auto& [sum, count] = linesByCase[long(t.get("AUFTRNR").numOr(0))];
            sum += t.get("BETRAGEU").numOr(0);
            ++count;
        });
        for (const auto& [n, s] : linesByCase)
            out["Zeilen"].push_back(std::to_string(n) + " " + allTrim(str(s.first, 10, 2)) + " in " +
                                    std::to_string(s.second));
        if (fs::exists(xotr() / "stempel.dbf") && fs::exists(xotr() / "xstempel.ntx")) {
            auto s = table::Table::open(xotr() / "stempel.dbf", table::OpenMode::Shared, true);
            s->addIndex(xotr() / "xstempel.ntx");
            out["Index Stempel"] = {s->verifyIndexes()};
        }
        out["Journale"] = killstate::journalsLeft(xotr());
        return out;
    }

    void walk(End how);
};

// The copy ended before its n-th engine step (killed, or broken off by a write error there)
// while the living workstation had the tables open, the living workstation's saves after it, the
// copy made again when it left nothing: the office holds what the two runs made one after the
// other hold, in the order they took.
void LivingCopyTest::walk(End how) {
    auto w = killstate::livingWalkIn(xotr(), driveC() / "vorher", [this] { return state(); });
    w.what = "Auftrag kopieren";
    w.prepare = [] { openAll(); };
    w.run = [] { copy(); };
    w.openLiving = [] { openAll(); };
    w.livingSaves = [] { livingSaves(); };
    ASSERT_NO_FATAL_FAILURE(killstate::runOneAfterTheOther(w));
    const auto& copyThenLiving = w.routineThenLiving;
    const auto& livingThenCopy = w.livingThenRoutine;
    // Computed here: the copy takes letter 4711/01 as it stood when it ran (10.00 before the
    // living workstation's 7.00, 17.00 after), its other letter and both lines (950.00).
    const std::vector<std::string> cases = {"4711 x1", "4712 x1", "4720 x1"};
    const std::vector<std::string> lines = {"4711 950.00 in 2", "4712 300.00 in 1", "4720 950.00 in 2"};
    for (const auto* s : {&copyThenLiving, &livingThenCopy}) {
        ASSERT_EQ(s->at("Fälle"), cases) << describe(*s);
        ASSERT_EQ(s->at("Zeilen"), lines) << describe(*s);
        EXPECT_TRUE(s->at("Journale").empty()) << describe(*s);
        for (const char* ix : {"Index best", "Index vv", "Index auftr"})
            EXPECT_EQ(s->at(ix), std::vector<std::string>{""}) << ix << "\n" << describe(*s);
    }
    ASSERT_EQ(copyThenLiving.at("Bezahlt"), (std::vector<std::string>{"4711/01 17.00", "4711/02 0.00", "4712/01 3.00",
                                                                        "4712/02 5.00", "4720/01 10.00", "4720/02 0.00"}));
    ASSERT_EQ(livingThenCopy.at("Bezahlt"), (std::vector<std::string>{"4711/01 17.00", "4711/02 0.00", "4712/01 3.00",
                                                                        "4712/02 5.00", "4720/01 17.00", "4720/02 0.00"}));

    w.leftUnbegun = [](const killstate::State& after) {
        // No half copy: nothing under the new number.
        EXPECT_EQ(after.at("Fälle"), (std::vector<std::string>{"4711 x1", "4712 x1"})) << killstate::describe(after);
    };
    w.doneAgain = "wieder kopiert";
    killstate::walkBesideALivingWorkstation(w, how);
}

TEST_F(LivingCopyTest, ACopyKilledInsideItsStepLosesNothingOfALivingWorkstationAndLeavesNoHalfCopy) {
    walk(End::Kill);
}

TEST_F(LivingCopyTest, ACopyBrokenOffByAWriteErrorLosesNothingOfALivingWorkstationAndLeavesNoHalfCopy) {
    walk(End::Error);
}

}  // namespace
}  // namespace qvrx
