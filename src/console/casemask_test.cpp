// The case mask called as the drivers call it: the flow of its two questions with the mark of
// deletion and the change tracking, the first screen's hospital lookup, code checks and age, and
// the second screen's copies and note.
#include "console/casemask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/casemask_testhelper.h"
#include "console/protocol.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/schema.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using term::gkey::End;
using term::gkey::Esc;
using term::gkey::PgDn;
using term::gkey::ctrl;

class CaseMaskTest : public consoletest::CaseFixture {
protected:
    struct Result {
        std::string nr, antw;
        bool exhausted = false;  // the mask still waited when the input ran out
    };

    // The mask on a record appended as the create loop appends it (rec 0, funk "1") or on record
    // rec (funk "2"), with the tables of the case or the contract entry and nr as typed.
    Result mask(bool preneed, std::uint32_t rec, const char* typed = "  4711") {
        PrivateScope scope;
        scope.declare("schdat", Value("1111110"));
        routines::call(preneed ? "VDATEI" : "DATEI");
        table::areas().select(1);
        scope.declare("unr", Value(preneed ? "9.1  " : "1.1  "));
        scope.declare("lg", Value(6));
        scope.declare("nr", Value(typed));
        scope.declare("funk", Value(rec == 0 ? "1" : "2"));
        scope.declare("antw", Value(" "));
        if (rec == 0) {
            if (!appendNewRecord()) {
                ADD_FAILURE() << "nicht angehängt";
                table::areas().closeAll();
                return {};
            }
        } else {
            table::areas().table(1)->goTo(rec);
        }
        Result r;
        try {
            UPBEST2();
        } catch (const term::ScriptExhausted&) {
            r.exhausted = true;
        }
        r.nr = maintenanceText("nr");
        r.antw = maintenanceText("antw");
        table::areas().closeAll();
        return r;
    }

    std::string field(std::uint32_t rec, const char* name, bool preneed = false) {
        return rTrim(caseField(preneed, rec, name).strOr());
    }
    double number(std::uint32_t rec, const char* name) { return caseField(false, rec, name).numOr(-1); }

    // A step for the next wait: whether record rec of area 1 is marked deleted.
    static void noteDeleted(bool& into) {
        then([&into] { into = table::areas().table(1)->deleted(); });
    }

    void addHospital(const std::string& key, const std::string& name, const std::string& street,
                     const std::string& town, const std::string& group = "KH") {
        addRecord("VERS", {{"VERSKZ", key}, {"GRUPPE", group}, {"NAME1", name}, {"STRASSE", street}, {"PLZ_ORT", town}});
    }
};

// One table over the answers of the two questions. Every case works on an order number of its
// own, so that its save is a triple of its own.
TEST_F(CaseMaskTest, AnswersDecideSaveAbandonAndTheMarkOfDeletion) {
    struct Case {
        const char* name;
        bool change;  // on an existing case, else on a new record
        bool preneed;
        std::function<void(bool& deletedMeanwhile)> input;
        bool saved;             // else abandoned: order number 0, marked deleted
        // After the first "n", or after an answer that shows the mask again: a new record stands
        // marked deleted until its save, a case being changed only after "n" never.
        bool deletedMeanwhile;
    };
    auto jj = [] { firstScreen("j", "Brandt"); secondScreen("j"); };
    const std::vector<Case> cases = {
        {"create a", false, false, [](bool&) { firstScreen("a", "Brandt"); }, false, false},
        {"create A", false, false, [](bool&) { firstScreen("A", "Brandt"); }, false, false},
        {"create j j", false, false, [jj](bool&) { jj(); }, true, false},
        {"create J J", false, false, [](bool&) { firstScreen("J", "Brandt"); secondScreen("J"); }, true, false},
        {"create j a", false, false, [](bool&) { firstScreen("j", "Brandt"); secondScreen("a"); }, false, false},
        {"create N, j j", false, false, [jj](bool& d) { firstScreen("N", "Brandt"); noteDeleted(d); jj(); }, true, true},
        {"create j n, j j", false, false,
         [jj](bool& d) { firstScreen("j", "Brandt"); secondScreen("n"); noteDeleted(d); jj(); }, true, true},
        {"create blank, j", false, false, [](bool&) { firstScreen(" ", "Brandt"); secondScreen("j"); }, true, false},
        {"create j blank, j j", false, false,
         [jj](bool& d) { firstScreen("j", "Brandt"); secondScreen(" "); noteDeleted(d); jj(); }, true, true},
        {"contract j j", false, true, [jj](bool&) { jj(); }, true, false},
        {"change a a, j j", true, false,
         [jj](bool& d) { firstScreen("a", "Brandt"); secondScreen("a"); noteDeleted(d); jj(); }, true, false},
        {"change n, j j", true, false, [jj](bool& d) { firstScreen("n", "Brandt"); noteDeleted(d); jj(); }, true,
         false},
        {"change N, j j", true, false, [jj](bool& d) { firstScreen("N", "Brandt"); noteDeleted(d); jj(); }, true,
         false},
    };
    double number = 4700;
    for (const Case& c : cases) {
        ++number;
        const std::uint32_t existing = c.change ? addCase(false, number, {{"NAME", Value("Müller")}}) : 0;
        const std::uint32_t before = tracked(c.preneed), otherBefore = tracked(!c.preneed);
        const int surveys = surveyCalls;
        bool deletedMeanwhile = false;
        c.input(deletedMeanwhile);
        const Result r = mask(c.preneed, existing, str(number, 6, 0).c_str());
        EXPECT_FALSE(r.exhausted) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        table::sets::setDeletedHidden(false);
        table::Table& t = open(c.preneed ? "VBEST" : "BEST");
        t.goTo(c.change ? existing : t.lastRec());
        EXPECT_EQ(t.get("AUFTRNR").numOr(-1), c.saved ? number : 0) << c.name;
        EXPECT_EQ(t.deleted(), !c.saved) << c.name;
        if (c.saved) {
            EXPECT_EQ(rTrim(t.get("NAME").str()), "Brandt") << c.name;
        }
        closeTables();
        table::sets::setDeletedHidden(true);
        EXPECT_EQ(deletedMeanwhile, c.deletedMeanwhile) << c.name;
        EXPECT_EQ(r.nr, space(6)) << c.name;
        if (!c.saved) {
            EXPECT_EQ(r.antw, " ") << c.name;
        }
        // One triple for a save (tvbest for a contract), nothing for an abandoned record.
        EXPECT_EQ(tracked(c.preneed), before + (c.saved ? 3 : 0)) << c.name;
        EXPECT_EQ(tracked(!c.preneed), otherBefore) << c.name;
        // The survey page belongs to a new record and comes once.
        EXPECT_EQ(surveyCalls, surveys + (c.change ? 0 : 1)) << c.name;
        EXPECT_TRUE(notices.empty()) << c.name << ": " << (notices.empty() ? "" : notices[0]);
        notices.clear();
    }
}

// A change broken off after "n" (here: the input runs out, as when the program ends) leaves the
// case as it was marked: not deleted.
TEST_F(CaseMaskTest, InterruptedChangeLeavesTheCaseUndeleted) {
    const std::uint32_t rec = addCase(false, 1001, {{"NAME", Value("Müller")}});
    firstScreen("n", "Brandt");
    const Result r = mask(false, rec);
    EXPECT_TRUE(r.exhausted);
    EXPECT_FALSE(caseDeleted(false, rec));
    // What was typed is in the record all the same: a change cannot be cancelled.
    EXPECT_EQ(field(rec, "NAME"), "Brandt");
}

// A change's save given up inside its step (another workstation takes the cases' transfer table
// alone once the step has written the case, past the bound): taken back whole and told once, and
// the clerk is back at the second screen's question, its answer cleared, with what was typed - in
// the mask, not in the file - and the case under the mask's lock again, which another workstation
// cannot take. Once the other workstation has let go, "j" stores the case as typed, sent once.
TEST_F(CaseMaskTest, AChangeGivenUpInsideItsSaveIsBackAtItsQuestionAndStoredThere) {
    const std::uint32_t rec = addCase(false, 1001, {{"NAME", Value("Müller")}});
    const auto transfer = table::resolveTableName("C:\\XOTR\\tbest", ".dbf");
    if (!std::filesystem::exists(transfer))
        table::Table::create(transfer, exchange::transferStructureOf(data::tableStructure("best")));
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    std::string question, nameBack, nameStored;
    bool lockedBack = false, heldForOthers = false;
    {
        testing::HeldAtFirstWriteOfAStep other(transfer);
        firstScreen("j", "Brandt");
        secondScreen("j");
        then([&] {
            question = rTrim(row(24));
            table::Table& t = *table::areas().table(1);
            nameBack = rTrim(t.get("NAME").strOr());
            lockedBack = t.isLocked(rec);
            heldForOthers =
                !testing::OtherProcess(table::resolveTableName("C:\\XOTR\\best", ".dbf"), os::lockmap::recordByte(rec))
                     .locked();
            auto look = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared, true);
            look->goTo(rec);
            nameStored = rTrim(look->get("NAME").strOr());
            other.letGo();
        });
        type("j");
        const Result r = mask(false, rec);
        EXPECT_FALSE(r.exhausted);
    }
    data::setGaveUpTeller(previous);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("nicht gespeichert"), std::string::npos) << told.front();
    EXPECT_EQ(question, "Alle Eingaben O.K. ? (j/n/a)");
    EXPECT_EQ(nameBack, "Brandt");
    EXPECT_EQ(nameStored, "Müller");
    EXPECT_TRUE(lockedBack);
    EXPECT_TRUE(heldForOthers);
    EXPECT_EQ(field(rec, "NAME"), "Brandt");
    EXPECT_EQ(tracked(false), 3u);
    EXPECT_EQ(term::input().size(), 0u);
}

// A new case's save given up inside its step (another workstation takes the cases' transfer table
// alone, past the bound): told once, and the clerk is back at the second screen's question with
// what was typed - the record, still marked deleted, holds it, the case is under its lock again.
// The other workstation lets go meanwhile, and "j" stores the case as typed, sent once.
TEST_F(CaseMaskTest, ANewCaseGivenUpAtItsSaveIsBackInTheMaskAndStoredThere) {
    const auto transfer = table::resolveTableName("C:\\XOTR\\tbest", ".dbf");
    if (!std::filesystem::exists(transfer))
        table::Table::create(transfer, exchange::transferStructureOf(data::tableStructure("best")));
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    std::string nameBack;
    bool deletedBack = false, lockedBack = false;
    {
        // Taken once the new record stands (its append is a step of its own), at the save's first write.
        std::optional<testing::HeldAtFirstWriteOfAStep> other;
        then([&] { other.emplace(transfer); });
        firstScreen("j", "Brandt");
        secondScreen("j");
        // Back in the mask, at its second screen's question.
        then([&] {
            table::Table& t = *table::areas().table(1);
            nameBack = rTrim(t.get("NAME").strOr());
            deletedBack = t.deleted();
            lockedBack = t.isLocked(t.recNo());
            other->letGo();
        });
        type("j");
        const Result r = mask(false, 0);
        EXPECT_FALSE(r.exhausted);
    }
    data::setGaveUpTeller(previous);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("nicht gespeichert"), std::string::npos) << told.front();
    EXPECT_EQ(nameBack, "Brandt");
    EXPECT_TRUE(deletedBack);
    EXPECT_TRUE(lockedBack);
    // Stored once: one live case 4711, as typed, sent as one triple.
    int live = 0;
    table::Table& t = open("BEST");
    for (t.goTop(); !t.eof(); t.skip())
        if (t.get("AUFTRNR").numOr(0) == 4711) {
            ++live;
            EXPECT_EQ(rTrim(t.get("NAME").strOr()), "Brandt");
        }
    closeTables();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(tracked(false), 3u);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(CaseMaskTest, QuestionOffersAbandonWhileCreatingOnly) {
    const std::uint32_t rec = addCase(false, 1001, {{"NAME", Value("Müller")}});
    std::vector<std::string> rows;
    for (bool change : {false, true}) {
        key(PgDn);
        type(std::string(9, '\r') + "eoawo");
        key(PgDn);
        keepRow(24, rows);
        type("a");
        if (change) {
            secondScreen("j");
        }
        mask(false, change ? rec : 0);
        EXPECT_EQ(term::input().size(), 0u);
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cut(rows[0], 0, 30), "Alle Eingaben O.K. ? (j/n/a)  ");
    EXPECT_EQ(cut(rows[1], 0, 30), "Alle Eingaben O.K. ? (j/n)    ");
}

// The new case is measured against a blank case of its own number: the triple's first record
// is empty but for the order number, the second holds what the mask and the survey page wrote.
TEST_F(CaseMaskTest, NewCaseIsTrackedAgainstABlankCaseOfItsNumber) {
    firstScreen("j", "Brandt");
    secondScreen("j");
    mask(false, 0);
    ASSERT_EQ(tracked(false), 3u);
    table::Table& t = open("TBEST");
    t.goTo(1);
    EXPECT_EQ(t.get("AUFTRNR").numOr(0), 4711);
    EXPECT_EQ(rTrim(t.get("NAME").str()), "");
    EXPECT_EQ(rTrim(t.get("TODESURS").str()), "");
    t.goTo(2);
    EXPECT_EQ(t.get("AUFTRNR").numOr(0), 4711);
    EXPECT_EQ(rTrim(t.get("NAME").str()), "Brandt");
    EXPECT_EQ(rTrim(t.get("TODESURS").str()), "natürlicher Tod");
    EXPECT_EQ(rTrim(t.get("STAATSAN").str()), "deutsch");
    EXPECT_EQ(rTrim(t.get("SONST1").str()), "Seite");
    EXPECT_EQ(rTrim(t.get("KZOFFGE").str()), "OA");
    closeTables();
    EXPECT_TRUE(notices.empty());
}

// The statistics page of a new case moves the case area to another case and forgets to put it
// back: the mask still reads, writes and sends the case it shows, and the other case stays as it
// was, byte for byte.
TEST_F(CaseMaskTest, ARoutineThatMovesTheCaseAreaLeavesTheMaskOnItsCase) {
    const std::uint32_t other = addCase(false, 1001, {{"NAME", Value("Müller")}, {"VORNAME", Value("Käthe")}});
    routines::add("RADIO", [this, other](Args&) {
        ++surveyCalls;
        table::Table* t = table::areas().table(table::areas().selected());
        t->put("SONST1", Value("Seite"));
        t->goTo(other);
        return Value();
    });
    std::vector<Value> before;
    {
        table::Table& t = open("BEST");
        t.goTo(other);
        for (int i = 1; i <= t.fieldCount(); ++i) before.push_back(t.get(i));
        closeTables();
    }
    firstScreen("j", "Brandt");
    secondScreen("j");
    mask(false, 0);
    EXPECT_EQ(surveyCalls, 1);
    table::Table& t = open("BEST");
    t.goTo(other);
    for (int i = 1; i <= t.fieldCount(); ++i) EXPECT_TRUE(t.get(i).identical(before[std::size_t(i - 1)])) << i;
    t.goTo(other + 1);
    EXPECT_EQ(t.get("AUFTRNR").numOr(0), 4711);
    EXPECT_EQ(rTrim(t.get("NAME").str()), "Brandt");
    EXPECT_EQ(rTrim(t.get("SONST1").str()), "Seite");
    closeTables();
    ASSERT_EQ(tracked(false), 3u);
    table::Table& sent = open("TBEST");
    for (sent.goTop(); !sent.eof(); sent.skip()) EXPECT_EQ(sent.get("AUFTRNR").numOr(0), 4711);
    closeTables();
}

// "?" lists the hospitals (group "KH") 23 lines a page in code order; the next page overwrites the
// list from row 1 and leaves the rest of the previous page standing.
TEST_F(CaseMaskTest, QuestionMarkListsHospitalsAPageAtATime) {
    for (int i = 1; i <= 25; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        addHospital("KH" + n, "Klinik " + n, "Weg " + n, "45127 Essen");
    }
    addHospital("AOK", "AOK Essen", "", "45127 Essen", "KK");
    std::vector<std::string> first, second;
    type(std::string(14, '\r') + "?\r");
    for (int r : {1, 2, 3, 23, 24}) keepRow(r, first);
    type("\r");
    for (int r : {1, 2, 3, 23}) keepRow(r, second);
    type("     ");
    type(std::string(9, '\r') + "eoawo");
    key(PgDn);
    type("a");
    mask(false, 0);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(cut(first[0], 40, 39), "KH01  Klinik 01" + space(17) + "45127 E");
    EXPECT_EQ(cut(first[2], 40, 4), "KH03");
    EXPECT_EQ(cut(first[3], 40, 4), "KH23");
    EXPECT_EQ(cut(first[4], 0, 19), "Weiter mit ENTER...");
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(cut(second[0], 40, 4), "KH24");
    EXPECT_EQ(cut(second[1], 40, 4), "KH25");
    EXPECT_EQ(cut(second[2], 40, 4), "KH03");
    EXPECT_EQ(cut(second[3], 40, 4), "KH23");
    EXPECT_FALSE(screenShows("AOK"));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(CaseMaskTest, HospitalCodeIsLookedUpInUpperCaseAndKeptAsTyped) {
    addHospital("KH1", "Klinikum Nord", "Nordweg 1", "45127 Essen");
    std::vector<std::string> message;
    // A code the address table lacks is reported and asked again.
    type(std::string(14, '\r') + "xy\r");
    keepRow(15, message);
    type("kh1  ");
    type(std::string(9, '\r') + "eoawo");
    key(PgDn);
    type("j");
    secondScreen("j");
    mask(false, 0);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(cut(message[0], 0, 27), "Adr-Kennz nicht vorhanden !");
    EXPECT_EQ(field(1, "VERST_KZ"), "kh1");
    EXPECT_EQ(field(1, "VERST_IN1"), "Klinikum Nord");
    EXPECT_EQ(field(1, "VERST_IN2"), "Nordweg 1");
    EXPECT_EQ(field(1, "VERST_IN3"), "45127 Essen");
}

// The hospital's address goes into the place of death when the code is another than the one the
// screen was drawn with, or the place of death is empty; a correction typed there survives the
// next pass and a change of the case.
TEST_F(CaseMaskTest, HospitalAddressReplacesThePlaceOfDeathOnlyForAnotherCode) {
    addHospital("KH1", "Klinikum Nord", "Nordweg 1", "45127 Essen");
    addHospital("KH2", "Klinikum Süd", "Südweg 2", "45134 Essen");
    const std::uint32_t kept = addCase(false, 1001, {{"VERST_KZ", Value("kh1")}, {"VERST_IN1", Value("Zuhause")}});
    const std::uint32_t changed = addCase(false, 1002, {{"VERST_KZ", Value("KH1")}, {"VERST_IN1", Value("Zuhause")}});
    const std::uint32_t empty = addCase(false, 1003, {{"VERST_KZ", Value("KH1")}});
    // Change with the code as it was; with another code; with an empty place of death.
    firstScreen("j");
    secondScreen("j");
    mask(false, kept);
    type(std::string(14, '\r') + "KH2\r");
    type(std::string(9, '\r') + "eoawo");
    key(PgDn);
    type("j");
    secondScreen("j");
    mask(false, changed);
    firstScreen("j");
    secondScreen("j");
    mask(false, empty);
    // A new case: the code fills the place of death, a correction after it survives the "n".
    type(std::string(14, '\r') + "kh1  ");
    type("Eigene Wohnung\r" + std::string(8, '\r') + "eoawo");
    key(PgDn);
    type("n");
    firstScreen("j");
    secondScreen("j");
    mask(false, 0);
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(field(kept, "VERST_IN1"), "Zuhause");
    EXPECT_EQ(field(changed, "VERST_IN1"), "Klinikum Süd");
    EXPECT_EQ(field(changed, "VERST_IN3"), "45134 Essen");
    EXPECT_EQ(field(empty, "VERST_IN1"), "Klinikum Nord");
    EXPECT_EQ(field(4, "VERST_IN1"), "Eigene Wohnung");
    EXPECT_EQ(field(4, "VERST_IN2"), "Nordweg 1");
}

// The codes are stored in upper case; the first one outside its list is reported at row 3,
// column 40 (the two messages of 41 characters lose their last one at the row's end) and the four
// code fields are read again.
TEST_F(CaseMaskTest, CodesAreCheckedInOrderAndStoredInUpperCase) {
    std::vector<std::string> rows;
    key(PgDn);
    key(PgDn);            // all four codes blank
    keepRow(3, rows);
    keepRow(4, rows);
    type("eoa o");        // KZWO blank
    keepRow(3, rows);
    type("eoawx");        // KZORT outside its list
    keepRow(3, rows);
    type("bgeha");
    keepRow(3, rows);
    key(PgDn);
    type("j");
    secondScreen("j");
    mask(false, 0);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(cut(rows[0], 40, 40), "Aufbahrung: Bitte nur OA-GE-GK eingeben ");
    EXPECT_EQ(cut(rows[1], 0, 10), "Vorname   ");  // clipped, not wrapped into the next row
    EXPECT_EQ(cut(rows[2], 40, 40), "wo gestorben: bitte nur W-K-H eingeben !");
    EXPECT_EQ(cut(rows[3], 40, 40), "Ort gestorben: Bitte nur O-B-A eingeben ");
    // Accepted: the message is gone, its line holds the first field of the third read.
    EXPECT_EQ(cut(rows[4], 40, 40), "Überführ. " + space(30));
    EXPECT_EQ(field(1, "BEST_ART"), "B");
    EXPECT_EQ(field(1, "KZOFFGE"), "GE");
    EXPECT_EQ(field(1, "KZWO"), "H");
    EXPECT_EQ(field(1, "KZORT"), "A");
}

TEST_F(CaseMaskTest, AgeFromBirthAndDeath) {
    struct Case {
        Date birth, death;
        int age;
    };
    const std::vector<Case> cases = {
        {makeDate(1930, 5, 10), makeDate(2020, 5, 9), 89},
        {makeDate(1930, 5, 10), makeDate(2020, 5, 10), 90},
        {makeDate(1930, 4, 30), makeDate(2020, 5, 1), 90},
        {makeDate(2025, 3, 15), makeDate(2020, 1, 10), 94},  // birth after death: a century earlier
        {makeDate(2020, 1, 10), makeDate(2020, 1, 10), 100},
        {Date{}, makeDate(2020, 1, 10), 0},
        {makeDate(1930, 5, 10), Date{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(caseAge(c.birth, c.death), c.age) << dtoc(c.birth) << " " << dtoc(c.death);
}

// The age is computed after the third read, stored in JAHRE and shown after "Alter= "; a new case
// shows its defaults of cause of death and nationality.
TEST_F(CaseMaskTest, FirstScreenShowsTheAgeAndANewCasesDefaults) {
    std::vector<std::string> rows;
    type(std::string(11, '\r') + "10051930\r09052020");
    key(PgDn);
    keepRow(10, rows);
    keepRow(18, rows);
    key(PgDn);
    type("eoawo");
    key(PgDn);
    keepRow(11, rows);
    type("j");
    secondScreen("j");
    mask(false, 0);
    // An empty date: the age is 0.
    const std::uint32_t rec = addCase(false, 1001, {{"GEB_DATUM", Value(makeDate(1930, 5, 10))}, {"JAHRE", Value(7)}});
    key(PgDn);
    type(std::string(9, '\r') + "eoawo");
    key(PgDn);
    keepRow(11, rows);
    type("j");
    secondScreen("j");
    mask(false, rec);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(cut(rows[0], 11, 7), "deutsch");
    EXPECT_EQ(cut(rows[1], 11, 15), "natürlicher Tod");
    EXPECT_EQ(cut(rows[2], 22, 10), "Alter=  89");
    EXPECT_EQ(cut(rows[3], 22, 10), "Alter=   0");
    EXPECT_EQ(number(1, "JAHRE"), 89);
    EXPECT_EQ(number(rec, "JAHRE"), 0);
    EXPECT_EQ(field(rec, "TODESURS"), "");  // no defaults in a change
}

// A new case's spouse gets the deceased's surname and address, and the client the spouse while
// the spouse has no date of death; a change copies nothing.
TEST_F(CaseMaskTest, SecondScreenFillsSpouseAndClientOfANewCase) {
    const std::uint32_t existing = addCase(false, 1001, {{"NAME", Value("Müller")}, {"STRASSE", Value("Hauptstr. 1")}});
    // New case, spouse without a date of death: first name typed, the rest copied.
    type("\r\rMeier\r\r\rLindenweg 3\r");
    key(PgDn);
    type(std::string(9, '\r') + "eoawo");
    key(PgDn);
    type("j");
    type("\rKarl\r");
    key(PgDn);
    key(PgDn);
    type("\rj");
    mask(false, 0);
    // New case, spouse died 01.01.2020: the client stays empty.
    firstScreen("j", "Schmidt");
    type(std::string(6, '\r') + "01012020");
    key(PgDn);
    key(PgDn);
    type("\rj");
    mask(false, 0, "  4712");
    // Change: nothing copied.
    firstScreen("j");
    secondScreen("j");
    mask(false, existing);
    EXPECT_EQ(term::input().size(), 0u);
    const std::uint32_t meier = 2, schmidt = 3;
    EXPECT_EQ(field(meier, "EH_NAME"), "Meier");
    EXPECT_EQ(field(meier, "EH_STR"), "Lindenweg 3");
    EXPECT_EQ(field(meier, "ANSP_NAME"), "Meier");
    EXPECT_EQ(field(meier, "ANSP_VNAME"), "Karl");
    EXPECT_EQ(field(meier, "ANSP_STR"), "Lindenweg 3");
    EXPECT_EQ(field(meier, "ANSP_ANR"), "");
    EXPECT_EQ(field(schmidt, "EH_NAME"), "Schmidt");
    EXPECT_EQ(field(schmidt, "ANSP_NAME"), "");
    EXPECT_EQ(field(existing, "EH_NAME"), "");
    EXPECT_EQ(field(existing, "EH_STR"), "");
    EXPECT_EQ(field(existing, "ANSP_NAME"), "");
}

// The copies are made on the second screen's first showing only: what is corrected there on a
// later pass stays, also after "n" and "j".
TEST_F(CaseMaskTest, CorrectionsOfTheCopiesSurviveTheNextPass) {
    firstScreen("j", "Meier");
    type("Schulz\r");  // the spouse's surname over the copy
    key(PgDn);
    key(PgDn);
    type("\rn");
    firstScreen("j");
    type("\r\r\r\r\r\r\r");  // the spouse as it stands
    key(PgDn);
    type("\rHoffmann\r");  // the client's surname over the copy
    key(PgDn);
    type("\rn");
    firstScreen("j");
    secondScreen("j");
    mask(false, 0);
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(field(1, "NAME"), "Meier");
    EXPECT_EQ(field(1, "EH_NAME"), "Schulz");
    EXPECT_EQ(field(1, "ANSP_NAME"), "Hoffmann");
    EXPECT_FALSE(caseDeleted(false, 1));
}

// The note question defaults to "n"; only a lower-case "j" opens the memo editor, whose box
// heading shows the order number as typed; Ctrl-W keeps the edited text, Esc the text as it was.
TEST_F(CaseMaskTest, NoteIsEditedOnLowerCaseJOnly) {
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* notiz;
    };
    const std::vector<Case> cases = {
        {"default", [] { type("\r"); }, "alt"},
        {"J", [] { type("J"); }, "alt"},
        {"j Ctrl-W", [] { type("j"); key(End); type(" und neu"); key(ctrl('W')); }, "alt und neu"},
        {"j Esc", [] { type("j"); type("weg"); key(Esc); }, "alt"},
    };
    for (const Case& c : cases) {
        const std::uint32_t rec = addCase(false, 1001, {{"NOTIZ", Value("alt")}});
        std::vector<std::string> afterwards;
        firstScreen("j");
        key(PgDn);
        key(PgDn);
        c.input();
        // At the final question the box is gone.
        keepRow(16, afterwards);
        type("j");
        mask(false, rec, "1001  ");
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        EXPECT_EQ(rTrim(caseField(false, rec, "NOTIZ").strOr()), c.notiz) << c.name;
        ASSERT_EQ(afterwards.size(), 1u) << c.name;
        EXPECT_EQ(cut(afterwards[0], 3, 75), space(75)) << c.name;
    }
}

TEST_F(CaseMaskTest, NoteBoxHeadingShowsTheOrderNumberAsTyped) {
    const std::uint32_t rec = addCase(false, 1001);
    std::vector<std::string> heading;
    firstScreen("j");
    key(PgDn);
    key(PgDn);
    type("j");
    keepRow(16, heading);
    key(Esc);
    type("j");
    mask(false, rec, "1001  ");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(cut(heading[0], 3, 60), "┌──────Notiz zu Auftrag 1001   (beenden mit Strg-W) ────────");
}

}  // namespace
}  // namespace qvrx
