#include "console/casemask.h"

#include <optional>
#include <string>
#include <vector>

#include "console/protocol.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/maskend.h"
#include "platform/term/screen.h"
#include "platform/table/writestep.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1;
constexpr int kAddressArea = 5;
constexpr int kKeyWidth = 6;
constexpr int kQuestionRow = 24;

// A labelled entry field: the label at row, col, the field one column after it.
struct MaskField {
    int row;
    int col;
    const char* label;
    const char* field;
};

// First screen. The deceased, rows 2 to 13 of the left column (the first read, after the adviser
// of row 0 and before the hospital code).
constexpr MaskField kDeceased[] = {
    {2, 0, "Anrede    ", "ANREDE"},       {3, 0, "Nachname  ", "NAME"},        {4, 0, "Vorname   ", "VORNAME"},
    {5, 0, "Geb-Name  ", "GEB_NAME"},     {6, 0, "Strasse   ", "STRASSE"},     {7, 0, "Plz/Ort   ", "PLZ_ORT"},
    {8, 0, "Beruf     ", "BERUF"},        {9, 0, "Fam-Stand ", "FAMSTAND"},    {9, 21, "Religion", "KONF"},
    {10, 0, "Staatsang.", "STAATSAN"},    {11, 0, "geboren am", "GEB_DATUM"},  {12, 0, "geboren in", "GEB_IN"},
    {13, 0, "Sterbe-Dat", "GESTORBEN"},
};
// The place and circumstances of death, rows 15 to 22 (the second read).
constexpr MaskField kDeath[] = {
    {15, 0, "Sterbe-Ort", "VERST_IN1"}, {16, 0, "          ", "VERST_IN2"}, {17, 0, "          ", "VERST_IN3"},
    {18, 0, "Todesurs. ", "TODESURS"},  {19, 0, "T-Schein  ", "TOTENSCH"},   {20, 0, "Testament ", "TESTAMENT"},
    {21, 0, "Nachlaß   ", "NACHLASS"},  {22, 0, "Kr-Rente  ", "KRIEGSRENT"}, {22, 13, "VS-Amt", "VERSORGAMT"},
};
// The kind of funeral and the three codes, rows 1 and 2 of the right column (read with the second
// group, and alone again while a code is refused).
constexpr MaskField kCodes[] = {
    {1, 40, "Best.-Art ", "BEST_ART"},
    {1, 55, "Aufbahrung OA,GE,GK", "KZOFFGE"},
    {2, 40, "Wohn/KH/Heim", "KZWO"},
    {2, 55, "Ort O/B/Ausw.", "KZORT"},
};
// The funeral, rows 3 to 22 of the right column (the third read).
constexpr MaskField kFuneral[] = {
    {3, 40, "Überführ. ", "UEBERFRIED"}, {4, 40, "Friedhof  ", "BEIFRIED"},  {5, 40, "Gruft/Reih", "GRREIHE"},
    {6, 40, "Datum/Zeit", "BEERD_DAT"},  {6, 62, " ", "BEERD_ZEIT"},        {7, 40, "Kommentar ", "KOMMBEERD1"},
    {8, 40, "          ", "KOMMBEERD2"}, {9, 40, "Kirche    ", "MESSEWO"},   {10, 40, "Pastor    ", "PASTOR"},
    {11, 40, "Datum/Zeit", "MESSEDAT"},  {11, 62, " ", "MESSEZEIT"},         {12, 40, "Dekoration", "DEKO"},
    {13, 40, "Gärtner   ", "GAERT"},     {14, 40, "Sarg-Gest.", "SGESTECK"}, {15, 40, "Bus-Zeit  ", "BUSZEIT"},
    {15, 57, "Text", "BUSKOMM"},         {16, 40, "Kaffee    ", "KAFFEE"},   {17, 40, "Tr-Briefe ", "TBRIEFE"},
    {18, 40, "WAZ       ", "WAZ"},       {19, 40, "Obduktion ", "OBDUKT"},   {20, 40, "R/Schmuck ", "RING"},
    {21, 40, "Eig.Bekl. ", "BEKLEID"},   {22, 40, "Träger    ", "SARGTRAE"},
};

// Second screen. The spouse and the free fields (the first read).
constexpr MaskField kSpouse[] = {
    {2, 0, "Nachname ", "EH_NAME"}, {3, 0, "Vorname  ", "EH_VNAME"}, {4, 0, "Geb-Name ", "EH_GEBN"},
    {5, 0, "Straße   ", "EH_STR"},  {6, 0, "Ort      ", "EH_ORT"},   {7, 0, "geboren  ", "EH_GEBD"},
    {8, 0, "gestorben", "EH_GEST"}, {11, 0, "Sonstiges", "SONST1"},  {12, 0, "         ", "SONST2"},
    {13, 0, "         ", "SONST3"},
};
// The client (the second read, with STERN).
constexpr MaskField kClient[] = {
    {2, 40, "Anrede   ", "ANSP_ANR"},   {3, 40, "Name     ", "ANSP_NAME"},  {4, 40, "Vorname  ", "ANSP_VNAME"},
    {5, 40, "Strasse  ", "ANSP_STR"},   {6, 40, "Plz/Ort  ", "ANSP_ORT"},   {7, 40, "Telefon  ", "ANSP_TELP"},
    {8, 40, "Bankverb.", "ANSP_BANKV"}, {9, 40, "Kto-Nr   ", "ANSP_KTO"},   {10, 40, "BLZ      ", "ANSP_BLZ"},
    {11, 40, "Kto-Inh. ", "ANSP_KTOI"}, {12, 40, "Verwandt.", "ANSP_BEZ"},
};

// The state of one call of the mask.
struct CaseMask {
    table::Table& t;
    bool creating;
    // 1 after an "n" at either question, 0 again after a "j" at the first one: while it is 1 a
    // new case's second screen copies nothing.
    int schae = 0;
    // The second screen has been shown: its copies are made on its first showing only.
    bool secondScreenShown = false;
    // The record as it is stored when the mask takes it (under its lock): a case being changed,
    // dropped with "a" once its save gave up, keeps it.
    std::vector<Value> asStored = {};
    // A save gave up: a change may be dropped with "a" from then on.
    bool gaveUp = false;
};

enum class Answer { Yes, No, Abandon, Other };

void place(const MaskField& f) { labelledField(f.row, f.col, f.label, f.field); }

std::string text(table::Table& t, const char* field) { return t.get(field).strOr(); }

void upperField(table::Table& t, const char* field) { t.put(field, Value(upper(text(t, field)))); }

void selectArea(int n) { table::areas().select(n); }

// The fields put back, every one (a buffer the take-back left holding the step's own writes shows
// what the file no longer holds, and must be written whole).
void putValues(table::Table& t, const std::vector<Value>& values) {
    for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= values.size(); ++i)
        t.put(i, values[std::size_t(i - 1)]);
}

void showAge(table::Table& t) { say(11, 22, "Alter= " + str(t.get("JAHRE").numOr(0), 3, 0)); }

// The addresses of group "KH" in code order, from row 1 at column 40, 23 lines a page; after the
// wait the next page overwrites the list from row 1 without clearing it.
void listHospitals() {
    term::Console& con = term::console();
    selectArea(kAddressArea);
    table::Table& vers = areaTable(kAddressArea, "UPBEST2");
    int zei = 1;
    for (vers.goTop(); !vers.eof(); vers.skip()) {
        if (left(text(vers, "GRUPPE"), 2) != "KH") continue;
        say(zei, 40,
            text(vers, "VERSKZ") + " " + left(text(vers, "NAME1"), 25) + " " + left(text(vers, "PLZ_ORT"), 7));
        if (++zei > 23) {
            con.waitPrompt(std::string("Weiter mit ENTER..."));
            zei = 1;
        }
    }
    selectArea(kCaseArea);
}

bool sameCode(const std::string& a, const std::string& b) { return upper(allTrim(a)) == upper(allTrim(b)); }

// The hospital code with its lookup: "?" lists the hospitals and asks again, a code the address
// table lacks is reported and asked again, a blank or found code ends the lookup. The first read
// takes the fields placed before it as well.
void hospitalLookup(CaseMask& m) {
    // The code the case held when the screen was drawn: the hospital's address is written over
    // the place of death only for another code (or into empty lines), so that corrections typed
    // there are not lost on the next pass or in a change of the case.
    const std::string codeBefore = text(m.t, "VERST_KZ");
    for (;;) {
        selectArea(kCaseArea);
        labelledField(14, 0, "Kennz-KH ?", "VERST_KZ");
        readFields();
        const std::string code = text(m.t, "VERST_KZ");
        if (left(code, 1) == "?") {
            listHospitals();
            continue;
        }
        if (allTrim(code).empty()) return;
        const std::string schlvers = upper(code);
        selectArea(kAddressArea);
        table::Table& vers = areaTable(kAddressArea, "UPBEST2");
        if (!vers.seek(Value(schlvers))) {
            say(15, 0, "Adr-Kennz nicht vorhanden !");
            selectArea(kCaseArea);
            continue;
        }
        say(15, 0, space(27));
        const std::string zname1 = text(vers, "NAME1");
        const std::string zstrasse = text(vers, "STRASSE");
        const std::string zplz_ort = text(vers, "PLZ_ORT");
        selectArea(kCaseArea);
        const bool placeEmpty = allTrim(text(m.t, "VERST_IN1") + text(m.t, "VERST_IN2") + text(m.t, "VERST_IN3")).empty();
        if (!sameCode(code, codeBefore) || placeEmpty) {
            // Under the lock the mask holds since it began: taking it again would write what was
            // typed so far, outside any step.
            if (!m.t.isLocked(m.t.recNo())) SATZSPERREN();
            m.t.put("VERST_IN1", Value(zname1));
            m.t.put("VERST_IN2", Value(zstrasse));
            m.t.put("VERST_IN3", Value(zplz_ort));
        }
        return;
    }
}

// The codes after the second read: the first one outside its list is reported at row 3, column
// 40, and the four code fields are read again.
void checkCodes(CaseMask& m) {
    for (;;) {
        for (const MaskField& f : kCodes) place(f);
        readFields();
        for (const MaskField& f : kCodes) upperField(m.t, f.field);
        const std::string kzoffge = left(text(m.t, "KZOFFGE"), 2);
        const std::string kzwo = left(text(m.t, "KZWO"), 1);
        const std::string kzort = left(text(m.t, "KZORT"), 1);
        const char* refusal = nullptr;
        if (kzoffge != "OA" && kzoffge != "GE" && kzoffge != "GK")
            refusal = "Aufbahrung: Bitte nur OA-GE-GK eingeben !";
        else if (kzwo != "W" && kzwo != "K" && kzwo != "H")
            refusal = "wo gestorben: bitte nur W-K-H eingeben !";
        else if (kzort != "O" && kzort != "B" && kzort != "A")
            refusal = "Ort gestorben: Bitte nur O-B-A eingeben !";
        if (!refusal) break;
        say(3, 40, refusal);
    }
    say(3, 40, space(40));
}

// The deceased and the funeral: three reads with the hospital lookup and the code checks between
// them, then the age.
void firstScreen(CaseMask& m) {
    term::Console& con = term::console();
    con.clearScreen();
    con.setPos(0, 0);
    con.clearGets();
    selectArea(kCaseArea);
    say(0, 0, "Auftr/Berater " + maintenanceText("nr"));
    fieldGet(0, con.col() + 1, "BERATER");
    say(1, 0, "V E R S T O R B E N E R");
    for (const MaskField& f : kDeceased) place(f);
    showAge(m.t);
    hospitalLookup(m);
    // Clear the hospital list.
    for (int row = 1; row <= 23; ++row) say(row, 40, space(40));
    selectArea(kCaseArea);
    for (const MaskField& f : kDeath) place(f);
    checkCodes(m);
    for (const MaskField& f : kFuneral) place(f);
    readFields();
    m.t.put("JAHRE", Value(double(caseAge(m.t.get("GEB_DATUM").date(), m.t.get("GESTORBEN").date()))));
    showAge(m.t);
}

// The spouse, the client and the note. A new case's spouse gets the deceased's surname and
// address, and its client the spouse while the spouse has no date of death; both only on the
// first showing and while no "n" came.
void secondScreen(CaseMask& m) {
    term::Console& con = term::console();
    const bool copy = m.creating && m.schae == 0 && !m.secondScreenShown;
    m.secondScreenShown = true;
    if (copy) {
        m.t.put("EH_NAME", m.t.get("NAME"));
        m.t.put("EH_STR", m.t.get("STRASSE"));
        m.t.put("EH_ORT", m.t.get("PLZ_ORT"));
    }
    con.clearScreen();
    con.setPos(0, 0);
    con.clearGets();
    selectArea(kCaseArea);
    say(1, 0, "E H E P A R T N E R");
    for (const MaskField& f : kSpouse) place(f);
    readFields();
    if (copy && m.t.get("EH_GEST").date().empty()) {
        m.t.put("ANSP_NAME", m.t.get("EH_NAME"));
        m.t.put("ANSP_VNAME", m.t.get("EH_VNAME"));
        m.t.put("ANSP_STR", m.t.get("EH_STR"));
        m.t.put("ANSP_ORT", m.t.get("EH_ORT"));
    }
    say(1, 40, "A U F T R A G - G E B E R");
    for (const MaskField& f : kClient) place(f);
    // STERN stands over the blanks of its label.
    say(13, 40, "Archiv      *=zurückhalten");
    fieldGet(13, 50, "STERN");
    readFields();

    vars::set("antw", Value("n"));
    say(15, 0, "Notiz j/n ");
    variableGet(15, con.col() + 1, "antw");
    readFields();
    if (left(maintenanceText("antw"), 1) != "j") return;
    con.box(16, 3, 23, 77, term::kFrameSingle);
    say(16, 10, "Notiz zu Auftrag " + maintenanceText("nr") + " (beenden mit Strg-W) ");
    // Ctrl-W keeps the edited text, Esc gives back the text as it was.
    m.t.put("NOTIZ", Value(con.memoEdit(text(m.t, "NOTIZ"), 17, 5, 22, 75)));
    con.clearRegion(16, 3, 23, 77);
    con.setPos(16, 3);
}

// The question at the end of each screen.
Answer askQuestion(const CaseMask& m) {
    term::Console& con = term::console();
    con.clearRegion(kQuestionRow, 0, kQuestionRow, 79);
    vars::set("antw", Value(" "));
    const bool abandons = m.creating || m.gaveUp;
    say(kQuestionRow, 0, abandons ? "Alle Eingaben O.K. ? (j/n/a)" : "Alle Eingaben O.K. ? (j/n)");
    variableGet(kQuestionRow, con.col() + 1, "antw");
    readFields();
    const std::string a = left(maintenanceText("antw"), 1);
    if (a == "j" || a == "J") return Answer::Yes;
    if ((a == "a" || a == "A") && abandons) return Answer::Abandon;
    if (a == "n" || a == "N") return Answer::No;
    return Answer::Other;
}

// What ends the mask from the screen the clerk stands on, as the field messages name it. Esc ends
// each group of fields and leads on to the screen's question, the first screen's only once its
// codes are valid (a refused code is asked again, Esc or not). A new case is given up at either
// question with "a"; a case being changed is stored with "j" at the second screen's question, and
// a "j" at the first screen's leads there.
std::string wayOut(const CaseMask& m, bool first) {
    const std::string toQuestion = first ? "Esc (mit gültigen Kennzeichen) bis \"Alle Eingaben O.K.?\""
                                         : "Esc bis \"Alle Eingaben O.K.?\"";
    if (m.creating) return "Ende: " + toQuestion + " und a";
    if (m.gaveUp) return "Ende: " + toQuestion + " und j (speichern) oder a (verwerfen)";
    return "Ende: " + toQuestion + (first ? " und j, auf der zweiten Seite ebenso" : " und j");
}

// "a": a new case is abandoned (marked deleted, its key blank); a case being changed, offered "a"
// once its save gave up, keeps what it holds as stored. Either way the record's lock goes.
void leaveUnsaved(CaseMask& m, std::uint32_t rec) {
    selectArea(kCaseArea);
    if (m.t.recNo() != rec) m.t.goTo(rec);
    if (m.creating) {
        maskAbandoned();
    } else {
        putValues(m.t, m.asStored);
        vars::set("antw", Value(" "));
    }
    selectArea(kCaseArea);
    m.t.unlock(rec);
}

void answeredNo(CaseMask& m) {
    m.schae = 1;
    maskAnsweredNo();
}

// A new case whose order number another record carries is not kept: its record given up (number 0,
// marked deleted), the clerk told once no step is open (a step never waits for the clerk's Enter:
// told at once outside every step, else once the outermost step has ended), the mask's variables
// blanked.
void refuseTakenNumber(CaseMask& m, double number) {
    m.t.put("AUFTRNR", Value(0));
    m.t.deleteRecord();
    m.t.commit();
    m.t.unlockAll();
    data::tellAfterStep([number] { term::console().alert(numberTakenText(number)); });
    vars::set("antw", Value(" "));
    vars::set("nr", Value(space(kKeyWidth)));
}

// The save: the kind of funeral in upper case, the order number typed, the mark of deletion
// cleared, and the change recorded for the other offices against the snapshot. A new case looks
// whether another record carries its number before its step begins, and again once it has taken
// it (a workstation that created the same number since the prompt or the first look): then the
// new case is not kept and the user is told, never inside the step. Once written, the record's
// lock goes: it protects nothing any more. A new case (appended marked deleted, outside any step)
// gets what was typed written first, still deleted: a save given up takes back only the save, and
// the clerk is back in the mask with what was typed, its lock taken again. True when the mask ends
// (stored, or the number refused); false when the save gave up (told): the case, new or changed,
// then holds what was typed again, under its lock, kept apart from the record before the step (the
// take-back leaves the record as it is stored).
bool save(CaseMask& m, std::uint32_t rec, const Value& snapshot) {
    const char* kind = textEquals(maintenanceText("unr"), "9") ? "V" : "B";
    // The mask writes the record it took at its start (held under its lock since), wherever a
    // routine left the case area.
    selectArea(kCaseArea);
    if (m.t.recNo() != rec) m.t.goTo(rec);
    const double number = val(maintenanceText("nr")).value;
    if (m.creating) {
        if (!m.t.deleted()) m.t.deleteRecord();
        m.t.commit();
    }
    std::vector<Value> typed;
    for (int i = 1; i <= m.t.fieldCount(); ++i) typed.push_back(m.t.get(i));
    const bool done = data::stepOrTell(
        [&] {
            // The record's lock, held while the clerk typed, is the save's step's from here on: the
            // lock goes however the save ends (stored, refused, given up).
            data::StepHold hold;
            hold.adopt(m.t, rec);
            if (m.creating && data::orderNumberTakenElsewhere(m.t, rec, number)) {
                refuseTakenNumber(m, number);
                return;
            }
            // The case's write and its save for the other offices are one write step.
            auto step = exchange::beginRecordSave(kCaseArea, kind);
            upperField(m.t, "BEST_ART");
            m.t.put("AUFTRNR", Value(number));
            SATZRECALL();
            m.t.commit();
            if (m.creating && data::orderNumberTakenElsewhere(m.t, rec, number)) {
                refuseTakenNumber(m, number);
                step->commit();
                return;
            }
            TRCKNG(kCaseArea, rec, snapshot, kind);
            step->commit();
            selectArea(kCaseArea);
            m.t.unlockAll();
            vars::set("nr", Value(space(kKeyWidth)));
        },
        "Der Fall " + allTrim(str(number, 6, 0)) + " wurde nicht gespeichert.");
    if (done) return true;
    // The lock the save's step took over goes with its take-back: taken again, the record read
    // again (its buffer first set to what the file holds, so that taking the lock writes nothing
    // of the clerk's outside a step), and what was typed put back.
    selectArea(kCaseArea);
    if (m.t.recNo() != rec) m.t.goTo(rec);
    if (!m.t.isLocked(rec)) {
        putValues(m.t, m.creating ? typed : m.asStored);
        SATZSPERREN();
    }
    putValues(m.t, typed);
    m.gaveUp = true;
    if (m.creating) {
        if (!m.t.deleted()) m.t.deleteRecord();
        m.t.commit();
    }
    return false;
}

}  // namespace

std::string numberTakenText(double number) {
    return "Auftrags-Nr " + allTrim(str(number, 6, 0)) + " ist schon belegt - der Fall wird nicht gespeichert!";
}

int caseAge(Date birth, Date death) {
    if (birth.empty() || death.empty()) return 0;
    int age = birth < death ? year(death) - year(birth) : 100 - (year(birth) - year(death));
    const bool birthdayReached =
        month(birth) < month(death) || (month(birth) == month(death) && day(birth) <= day(death));
    if (!birthdayReached) --age;
    return age;
}

void UPBEST2() {
    RoutineFrame frame("UPBEST2");
    selectArea(kCaseArea);
    CaseMask m{areaTable(kCaseArea, "UPBEST2"), textEquals(maintenanceText("funk"), "1")};
    SATZSPERREN();
    const std::uint32_t rec = m.t.recNo();
    for (int i = 1; i <= m.t.fieldCount(); ++i) m.asStored.push_back(m.t.get(i));
    Value snapshot = SATZGET(kCaseArea, rec);
    if (m.creating && snapshot.at(1).numOr(0) == 0) {
        {
            // The statistics page borrows the work areas and leaves them as it found them.
            expr::AreaKeeper keep;
            routines::call("RADIO");
        }
        selectArea(kCaseArea);
        // The tracking compares the snapshot's order number with the saved record's: the new case
        // is measured against a blank case of its own number.
        snapshot.at(1) = Value(val(maintenanceText("nr")).value);
    }
    if (m.creating) {
        m.t.put("TODESURS", Value("natürlicher Tod"));
        m.t.put("STAATSAN", Value("deutsch"));
    }
    // After a save given up the clerk is back at the second screen's question, the screens as they
    // were left: no field is read and no lookup runs on the way, so that "j" saves what was typed.
    bool atQuestion = false;
    // The second screen's answer: true where the mask ends (saved or left); a save given up
    // brings the clerk back to the question.
    const auto answeredSecond = [&](Answer answer) {
        switch (answer) {
        case Answer::Yes:
            if (save(m, rec, snapshot)) return true;
            atQuestion = true;
            return false;
        case Answer::Abandon:
            leaveUnsaved(m, rec);
            return true;
        case Answer::No:
            answeredNo(m);
            return false;
        case Answer::Other:
            return false;
        }
        return false;
    };
    for (;;) {
        std::optional<term::MaskWayOut> named;
        if (atQuestion) {
            atQuestion = false;
            named.emplace(wayOut(m, false));
            const Answer answer = askQuestion(m);
            if (answeredSecond(answer)) return;
            // No answer given: the question again, the screens as they stand.
            if (answer == Answer::Other) atQuestion = true;
            continue;
        }
        named.emplace(wayOut(m, true));
        firstScreen(m);
        switch (askQuestion(m)) {
        case Answer::Yes:
            m.schae = 0;
            break;
        case Answer::Abandon:
            leaveUnsaved(m, rec);
            return;
        case Answer::No:
            answeredNo(m);
            continue;
        case Answer::Other:
            break;
        }
        named.reset();
        named.emplace(wayOut(m, false));
        secondScreen(m);
        const Answer answer = askQuestion(m);
        if (answeredSecond(answer)) return;
        if (answer == Answer::Other) vars::set("antw", Value(" "));
    }
}

}  // namespace qvrx
