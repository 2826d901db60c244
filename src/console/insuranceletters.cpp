#include "console/insuranceletters.h"

#include <string>
#include <vector>

#include "billing/insuranceprint.h"
#include "billing/invoiceprint.h"
#include "console/entryloop.h"
#include "console/protocol.h"
#include "data/letterclaims.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "letters/envelopes.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "menus/boxmenu.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

constexpr int kKeyWidth = 6;
constexpr int kCaseArea = 1;
constexpr int kLetterArea = 2;
constexpr int kAddressArea = 5;
constexpr int kSettingsArea = 9;
const std::string kEsc = "\x1b";

const MaintenanceProgram kLetters{
    .schdat = "1100100",
    .unr = "1.2  ",
    .ueb = "Versicherungs-Anschreiben",
    .lg = kKeyWidth,
    .ftextnda = "Auftrags-Nr nicht vorhanden !!!",
    .ftextda = "",
    .prog1 = "upvv1",
    .prog2 = "upvv2",
    .prog3 = "upvv3",
    .driver = "BEWEGV",
    .area = kLetterArea,
};

table::Table& select(int n, const char* op) {
    table::areas().select(n);
    return areaTable(0, op);
}

bool startsWithBlank(const std::string& s) { return s.empty() || s[0] == ' '; }

// The enclosures a new letter proposes, by the insurer's group: health insurance funds ("KK")
// five, every other group four (the fifth line stays as the record holds it).
void proposeEnclosures(table::Table& vv, const std::string& zgruppe) {
    const bool fund = left(zgruppe, 2) == "KK";
    vv.put("ANL1", Value("1 Vollmacht"));
    vv.put("ANL2", Value("1 Sterbeurkunde"));
    vv.put("ANL3", Value(fund ? "1 Rechnung" : "1 Versicherungsschein"));
    vv.put("ANL4", Value(fund ? "1 Krankenschein-Heft" : "1 Kopie Kontoauszug"));
    if (fund) vv.put("ANL5", Value("1 Kopie des Rentenbescheids"));
}

// The insurer search of the key field: every address whose first name line contains the letters
// typed (case-sensitive), twelve lines a page from row 10.
void searchInsurers() {
    term::Console& con = term::console();
    vars::set("such", Value(space(5)));
    con.clearFrom(8, 0);
    say(8, 5, "Buchstaben-Folge   : ");
    variableGet(8, con.col() + 1, "such");
    readFields();
    table::Table& vers = select(kAddressArea, "UPVV2");
    const std::string such = rTrim(maintenanceText("such"));
    listMatches(
        vers, "such $ NAME1", [&vers, &such] { return contains(such, vers.get("NAME1").strOr()); },
        [&vers] { return vers.get("VERSKZ").strOr() + "  " + vers.get("NAME1").strOr() + vers.get("NAME2").strOr(); },
        "VERSKZ", true, 10);
    select(kLetterArea, "UPVV2");
}

// The fixed letter on the console route: the parts the window route prints, the cheque notice in
// emphasis on every route, and the footer one row higher at column 7.
void letterCells(table::Table& vv, table::Table& kase, const std::string& on, const std::string& off) {
    insuranceLetterHead(vv, kase);
    table::areas().select(kLetterArea);
    if (paidToClient(vv)) {
        insuranceLetterBankData(kase);
    } else {
        // On the port the switches' strings frame the text; on the Windows printer they choose the
        // font, so the normal one comes back only after the text has been drawn in bold.
        const bool windows = left(maintenanceText("cLPT"), 4) == "LPTA";
        for (const auto& [r, line] : chequeNoticeLines()) {
            const std::string text = Z1214(on) + line;
            if (windows) {
                SAGE(r, 39, Value(text));
                Z1214(off);
            } else {
                SAGE(r, 39, Value(text + Z1214(off)));
            }
        }
        SAGE(44, 10, Value(Z1214(off)));
    }
    SAGE(47, 35, Value(insuranceLetterDeceased(kase)));
    const data::OfficeFooter office = insuranceLetterFooter(vv.get("AUFTRNR").numOr(0));
    SAGE(61, 7, Value(office.address));
    SAGE(62, 7, Value(office.telephone));
}

// The lines of a letter that the mask edits and the display shows, rows 7 to 20: the label of
// the mask (the display adds a blank) and the field.
struct LetterLine {
    int row, col;
    std::string label, field;
};
const std::vector<LetterLine>& letterLines() {
    static const std::vector<LetterLine> lines = [] {
        std::vector<LetterLine> l = {
            {7, 5, "Name          ", "NAME1"},          {8, 5, space(14), "NAME2"},
            {9, 5, "Strasse       ", "STRASSE"},        {10, 5, "Plz/Ort       ", "PLZ_ORT"},
            {11, 5, "Name in Abrech", "ABRNAME"},       {12, 5, "Einschreiben=x", "EINSCHR"},
            {12, 23, "Auftrg./Besth.", "KENNZAB"},      {13, 5, "Tages-Datum   ", "ERF_DATUM"},
            {14, 5, "indiv. Text   ", "UEB1"},          {15, 5, space(14), "UEB2"},
            {16, 5, "Anlagen-Texte ", "ANL1"},
        };
        for (int i = 2; i <= 5; ++i) l.push_back({15 + i, 5, space(14), "ANL" + std::to_string(i)});
        return l;
    }();
    return lines;
}

// Asks a one-character answer at row, col until `accepted` holds; returns it. Empty when the
// user leaves the question with Esc, as its field's messages say ("Ende mit Esc").
std::string askUntil(int row, const std::string& question, const char* variable, const Value& blank,
                     const std::function<bool(const std::string&)>& accepted) {
    for (;;) {
        vars::set(variable, blank);
        say(row, 5, question);
        variableGet(row, term::console().col() + 1, variable);
        if (readFieldsLeft()) return {};
        const std::string a = maintenanceText(variable);
        if (accepted(a)) return a;
    }
}

// Why a new letter cannot be kept when its mask is confirmed; "" when it can. Since the order
// prompt found the case another workstation may have deleted it, and a letter of another
// workstation or office may have taken the claimed number.
std::string newLetterRefusal(table::Table& vv, std::uint32_t rec) {
    const double order = val(maintenanceText("nr")).value;
    table::Table& best = areaTable(kCaseArea, "UPVV2");
    const std::uint32_t at = best.recNo();
    const bool caseThere = data::orderNumberTakenElsewhere(best, 0, order);
    best.goTo(at);
    table::areas().select(kLetterArea);
    if (!caseThere)
        return "Auftrag " + allTrim(str(order, 6, 0)) + " ist inzwischen gelöscht - nichts gespeichert !!!";
    const int number = int(val(vv.get("BB").strOr()).value);
    if (data::letterNumberTaken(vv, order, number, rec))
        return "Anschreiben Nr. " + strZero(number, 2) + " ist inzwischen vergeben - nichts gespeichert !!!";
    return "";
}

}  // namespace

void PRVV() {
    RoutineFrame frame("PRVV");
    PrivateScope scope;
    scope.declare("zznr", Value(space(kKeyWidth)));
    scope.declare("cZeile", Value(" "));
    scope.declare("zansp_bez", Value(space(10)));
    scope.declare("nrverskz", Value(space(5)));
    runMaintenanceProgram(kLetters);
}

void UPVV1() {
    RoutineFrame frame("UPVV1");
    term::Console& con = term::console();
    con.clearFrom(5, 0);
    bool schda = false;
    while (!schda) {
        for (;;) {
            const double n = val(maintenanceText("nr")).value;
            if (n >= 1 && n <= 999999) break;
            say(5, 5, "Auftr-Nr      ");
            variableGet(5, con.col() + 1, "nr");
            readFields();
            // An empty entry repeats the one before; a number typed after blanks is that number.
            if (data::parseTypedOrder(maintenanceText("nr")).blank()) {
                vars::set("nr", vars::get("zznr"));
                say(5, 5, "Auftr-Nr       " + maintenanceText("nr"));
            } else {
                vars::set("zznr", vars::get("nr"));
            }
            const std::string nr = maintenanceText("nr");
            if (textEquals(nr, "!")) return;
            if (caseLookup(nr)) vars::set("nr", Value(space(kKeyWidth)));
        }
        con.clearFrom(7, 0);
        // The number as the order indexes key it, however it was typed ("4711  " finds 4711).
        vars::set("nr", Value(data::typedOrderKey(maintenanceText("nr"), select(kCaseArea, "UPVV1"))));
        const std::string nr = maintenanceText("nr");
        select(kLetterArea, "UPVV1").seek(Value(nr));
        table::Table& best = select(kCaseArea, "UPVV1");
        if (!best.seek(Value(nr))) {
            say(5, 40, "Auftrags-Nr " + nr + " nicht vorhanden");
            vars::set("nr", Value(space(kKeyWidth)));
        } else {
            say(5, 42, "Name     " + rTrim(best.get("VORNAME").strOr()) + " " + best.get("NAME").strOr());
            say(6, 42, "Best-Dat ");
            SAGE(6, 51, best.get("BEERD_DAT"));
            schda = true;
        }
        select(kLetterArea, "UPVV1");
    }
}

void UPVV2() {
    RoutineFrame frame("UPVV2");
    PrivateScope scope;
    for (const char* name : {"such", "zae", "zgruppe"}) scope.declare(name, Value(""));
    scope.declare("eurofehl", Value(0));
    term::Console& con = term::console();
    table::Table& vv = select(kLetterArea, "UPVV2");
    const bool creating = textEquals(maintenanceText("funk"), "1");
    SATZSPERREN();
    const std::uint32_t rec = vv.recNo();
    Value snapshot = SATZGET(kLetterArea, rec);
    // The tracking compares the snapshot's order number with the stored letter's: a new letter is
    // measured against a blank letter of its own order.
    if (creating) snapshot.at(1) = Value(val(maintenanceText("nr")).value);

    const auto fields = [&] {
        // The insurer key; F2 types the search request while it is asked.
        vars::set("nrverskz", Value(" "));
        __SETFUNCTION(2, "h    ");
        while (startsWithBlank(maintenanceText("nrverskz"))) {
            vars::set("nrverskz", vv.get("VERSKZ"));
            say(6, 0, space(40));
            say(6, 5, "Vers-Kennz    ");
            variableGet(6, con.col() + 1, "nrverskz");
            readFields();
            vars::set("nrverskz", Value(upper(maintenanceText("nrverskz"))));
            if (left(maintenanceText("nrverskz"), 5) == "H    ") {
                searchInsurers();
                vars::set("nrverskz", Value(space(5)));
            }
        }
        __SETFUNCTION(2, "h     ");
        con.clearFrom(7, 5);

        // Another insurer: its address, into the letter as typed (under the lock the mask holds
        // since it began; nothing is written before the store's step).
        if (maintenanceText("nrverskz") != vv.get("VERSKZ").strOr()) {
            table::Table& vers = select(kAddressArea, "UPVV2");
            const bool found = vers.seek(vars::get("nrverskz"));
            vars::set("zgruppe", found ? vers.get("GRUPPE") : Value(""));
            select(kLetterArea, "UPVV2");
            vv.put("VERSKZ", vars::get("nrverskz"));
            for (const char* f : {"NAME1", "NAME2", "STRASSE", "PLZ_ORT", "ABRNAME"})
                vv.put(f, found ? vers.get(f) : Value(""));
        }
        select(kLetterArea, "UPVV2");
        // A new letter gets its date, number, enclosures, the payee "B" and the booking-number
        // request; a letter being changed keeps what it holds (its payee above all).
        if (creating) {
            vv.put("ERF_DATUM", Value(clock::today()));
            vv.put("BB", vars::get("cZeile"));
            proposeEnclosures(vv, maintenanceText("zgruppe"));
            vv.put("KENNZAB", Value("B"));
            vv.put("UEB1", Value("Bei Überweisungen bitten wir um Angabe dieser"));
            const std::string name = rTrim(areaTable(kCaseArea, "UPVV2").get("NAME").strOr());
            vv.put("UEB2", Value("Buchungs-Nr. : " + name + " " + maintenanceText("nr") + "."));
        }

        say(5, 27, "Zeile: " + vv.get("BB").strOr());
        for (const LetterLine& l : letterLines()) labelledField(l.row, l.col, l.label, l.field);
        amountFields(21, "Police-Betrag ", "p_b_g", "p_b_gh", 31, 46);
        amountFields(22, "bez. Betrag   ", "b_b_g", "b_b_gh", 31, 46);
        labelledField(23, 5, "bezahlt am    ", "BEZ_AM");
        readFields();

        return pairCheckAccepts("EURO4");
    };
    const auto store = [&] {
        // The letter's lock, held since the mask began (taken again after a give-up); taken only
        // where it is not held, since taking it writes the record as typed, outside any step.
        if (!vv.isLocked(rec)) SATZSPERREN();
        // A new letter's claim is kept only for a case that is still there and a number that is
        // still its own; otherwise it is given back, nothing of it left in the order. Looked at
        // before the step, and again inside it once the step's box for the exchange's files has
        // been waited out: a case deleted or a number taken while that box stood is refused too.
        std::string refusal = creating ? newLetterRefusal(vv, rec) : std::string();
        const auto giveBackClaim = [&] {
            vv.put("AUFTRNR", Value(0));
            vv.put("BB", Value("  "));
            vv.commit();
            SATZENTSPERREN();
        };
        // The letter and its send to the other offices are one write step: a kill between them
        // leaves neither.
        // Given up (the exchange's files held elsewhere past the bound): taken back, and said.
        const bool refusedBefore = !refusal.empty();
        if (refusedBefore) giveBackClaim();
        const bool stored =
            !refusedBefore &&
            data::stepOrTell(
                [&] {
                    auto step = exchange::beginDataStep("Versicherungsanschreiben " +
                                                        allTrim(maintenanceText("nr")) + " speichern");
                    if (creating) refusal = newLetterRefusal(vv, rec);
                    if (!refusal.empty()) {
                        // Told once the step has ended: nothing waits for the clerk inside it.
                        giveBackClaim();
                        step->commit();
                        return;
                    }
                    vv.put("AUFTRNR", Value(val(maintenanceText("nr")).value));
                    vv.put("EINSCHR", Value(upper(vv.get("EINSCHR").strOr())));
                    vv.put("KENNZAB", Value(upper(vv.get("KENNZAB").strOr())));
                    SATZRECALL();
                    vv.commit();
                    SATZENTSPERREN();
                    TRCKNG(kLetterArea, rec, snapshot);
                    step->commit();
                },
                "Das Versicherungsanschreiben zu Auftrag " + allTrim(maintenanceText("nr")) + " wurde nicht gespeichert.");
        // Refused inside the step: told once it has committed (a step given up before it was
        // refused leaves the clerk in the mask).
        if (refusedBefore || (stored && !refusal.empty())) {
            con.clearFrom(7, 0);
            say(7, 5, refusal);
            waitForEnter();
            return true;
        }
        // The letter, new or changed, given up so is shown again in the mask with what was typed
        // (its lock taken again there).
        return stored;
    };
    const auto abandoned = [&] {
        // The abandoned new letter stays deleted and gives its number back.
        if (creating) {
            SATZSPERREN();
            vv.put("AUFTRNR", Value(0));
            vv.put("BB", Value("  "));
            vv.commit();
            SATZENTSPERREN();
        }
    };
    runEntryMask({.closeRow = 24, .fields = fields, .store = store, .abandoned = abandoned});
}

void UPVV3() {
    RoutineFrame frame("UPVV3");
    table::Table& vv = select(kLetterArea, "UPVV3");
    auto show = [&vv](int row, int col, const std::string& label, const char* field) {
        say(row, col, label);
        SAGE(row, col + int(len(label)), vv.get(field));
    };
    say(5, 27, "Zeile: " + vv.get("BB").strOr());
    show(6, 5, "Vers-Kennz     ", "VERSKZ");
    for (const LetterLine& l : letterLines()) show(l.row, l.col, l.label + " ", l.field.c_str());
    amountTexts(21, "Police-Betrag  ", "p_b_g", "p_b_gh", 10, 10, 31, 46);
    amountTexts(22, "bez. Betrag    ", "b_b_g", "b_b_gh", 10, 10, 31, 46);
    show(23, 5, "bezahlt am     ", "BEZ_AM");

    const bool deleting = textEquals(maintenanceText("funk"), "3");
    const std::string question = deleting ? "Soll dieser Satz gelöscht werden ?" : "Soll dieser Satz geändert werden ?";
    const std::string a = askUntil(24, question, "antw", Value(" "), [](const std::string& s) {
        return textEquals(s, "j") || textEquals(s, "J") || textEquals(s, "n") || textEquals(s, "N");
    });
    if (!deleting || !(textEquals(a, "j") || textEquals(a, "J"))) return;

    // The letter is emptied, not removed: its number stays taken. The empty address is sought by
    // its whole key, so that a key that merely begins with "LEER" cannot stand in for it: before
    // the letter is locked, so that nothing is waited for where there is none, and again inside
    // the step, after its last wait, where its fields are copied from the address as it stands.
    const auto emptyAddress = [] {
        table::Table& vers = select(kAddressArea, "UPVV3");
        const bool found = vers.seek(Value(padR("LEER", 5))) && rTrim(vers.get("VERSKZ").strOr()) == "LEER";
        select(kLetterArea, "UPVV3");
        return found ? &vers : nullptr;
    };
    const auto noEmptyAddress = [] {
        say(7, 5, kNoEmptyAddress);
        waitForEnter();
    };
    if (!emptyAddress()) {
        noEmptyAddress();
        return;
    }
    // The letter's lock is the step's: a give-up gives it back before the clerk is told.
    data::StepHold hold;
    hold.lockCurrent();
    const std::uint32_t rec = vv.recNo();
    const Value before = SATZGET(kLetterArea, rec);
    bool addressGone = false;
    // The emptied letter and its send are one write step.
    data::stepOrTell(
        [&] {
            auto step =
                exchange::beginDataStep("Versicherungsanschreiben " + allTrim(maintenanceText("nr")) + " löschen");
            table::Table* vers = emptyAddress();
            if (!vers) {
                // Deleted elsewhere meanwhile: the letter stays as it was; told once the step ended.
                addressGone = true;
                step->commit();
                return;
            }
            vv.put("ERF_DATUM", Value(clock::today()));
            for (const char* f : {"VERSKZ", "NAME1", "NAME2", "STRASSE", "PLZ_ORT", "ABRNAME"}) vv.put(f, vers->get(f));
            for (const char* f : {"POL_BETRAG", "POL_BETREU", "BEZ_BETRAG", "BEZ_BETREU"}) vv.put(f, Value(0));
            vv.commit();
            SATZENTSPERREN();
            TRCKNG(kLetterArea, rec, before);
            step->commit();
        },
        "Das Versicherungsanschreiben zu Auftrag " + allTrim(maintenanceText("nr")) + " wurde nicht gelöscht.");
    table::areas().select(kLetterArea);
    SATZENTSPERREN();
    select(kLetterArea, "UPVV3");
    if (addressGone) noEmptyAddress();
}

void VERS4() {
    RoutineFrame frame("VERS4");
    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm", "nZadr", "nSadr", "auf", "zei", "ausw", "zanz", "anz",
                             "nrvers", "nAnzum", "zansp_bez"})
        scope.declare(name);
    scope.declare("antw", Value(" "));
    term::Console& con = term::console();

    // The printer's control strings.
    table::areas().select(kSettingsArea);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    const std::string kind = upper(maintenanceText("cDrucker"));
    vars::set("cDrucker", Value(kind));
    {
        table::Table& d = areaTable(kSettingsArea, "VERS4");
        d.goTop();
        const std::string set = printerKind(PrinterKindTest::EpsonSetByInitialEP, kind) ? "ep" : "hp";
        vars::set("z12p", Value(rTrim(d.get(set + "12p").strOr())));
        vars::set("z14p", Value(rTrim(d.get(set + "14p").strOr())));
        vars::set("znorm", Value(rTrim(d.get(set + "norm").strOr())));
    }
    const std::string on = kEsc + maintenanceText("z12p");
    const std::string off = kEsc + maintenanceText("znorm");
    table::areas().close(kSettingsArea);
    con.setMargin(0);
    const std::string auf = maintenanceText("nr");
    vars::set("auf", Value(auf));

    // The order's letters from where the prompt left them.
    table::Table& vv = select(kLetterArea, "VERS4");
    int zei = 10;
    say(8, 5, "Name der Versicherung");
    say(8, 47, "Erf-Dat");
    say(8, 56, "bez am");
    say(8, 65, "bez-" + maintenanceText("w_g"));
    say(9, 5, std::string(74, '-'));
    const std::string paid = maintenanceText("b_b_g");
    for (; !vv.eof() && val(auf).value == vv.get("AUFTRNR").numOr(0); vv.skip()) {
        SAGE(zei, 5, vv.get("NAME1"));
        SAGE(zei, 26, vv.get("NAME2"));
        SAGE(zei, 47, vv.get("ERF_DATUM"));
        SAGE(zei, 56, vv.get("BEZ_AM"));
        say(zei, 65, str(paid.empty() ? 0.0 : vv.get(paid).numOr(0), 10, 2));
        ++zei;
    }
    ++zei;

    // Whether, which and how often; only the lower-case answers count.
    const std::string print = askUntil(zei, "Sollen die Anschreiben gedruckt werden ?", "antw", Value(" "),
                                       [](const std::string& a) { return left(a, 1) == "j" || left(a, 1) == "n"; });
    if (print.empty() || left(print, 1) == "n") return;
    ++zei;
    const std::string ausw = askUntil(zei, "Welches Anschreiben soll gedruckt werden ( aa=alle )", "ausw", Value("  "),
                                      [](const std::string& a) {
                                          const double n = val(a).value;
                                          return a == "aa" || (n > 0 && n < 20);
                                      });
    if (ausw.empty()) return;
    ++zei;
    // A letter chosen by its number must be one: a deleted letter (its emptied row keeps its
    // place in the list) or a number past the last letter is refused as the dialog refuses it,
    // and nothing is printed.
    if (ausw != "aa") {
        table::Table& chosen = select(kLetterArea, "VERS4");
        chosen.seek(Value(auf));
        for (int n = 1; n < int(val(ausw).value) && !chosen.eof() && val(auf).value == chosen.get("AUFTRNR").numOr(0);
             ++n)
            chosen.skip();
        if (const std::string reason = noLetterReason(chosen, val(auf).value); !reason.empty()) {
            // The dialog's two sentences, one on a row: together they are wider than the screen.
            const std::size_t cut = reason.find(". ");
            say(zei, 5, reason.substr(0, cut == std::string::npos ? cut : cut + 1));
            if (cut != std::string::npos) say(zei + 1, 5, reason.substr(cut + 2));
            waitForEnter();
            return;
        }
    }
    vars::set("zanz", Value(2));
    say(zei, 5, "Wie oft sollen die Anschreiben gedruckt werden ?");
    variableGet(zei, con.col() + 1, "zanz");
    // Esc prints no letter, as the field's messages say ("Ende mit Esc").
    if (readFieldsLeft()) return;
    const int zanz = int(vars::get("zanz").numOr(0));

    // The letters: the choice is the letter's position in the listing, counted from 1.
    table::Table& best = select(kCaseArea, "VERS4");
    best.seek(Value(auf));
    vars::set("zansp_bez", best.get("ANSP_BEZ"));
    select(kLetterArea, "VERS4").seek(Value(auf));
    std::vector<letters::Envelope> envelopes;
    int nrvers = 1;
    for (; !vv.eof() && val(auf).value == vv.get("AUFTRNR").numOr(0); vv.skip(), ++nrvers) {
        if (nrvers != int(val(ausw).value) && ausw != "aa") continue;
        // "All" passes over the letters deleted at the delete question: the emptied row keeps
        // its place in the list, but is neither printed nor counted for the envelopes.
        if (ausw == "aa" && deletedLetter(vv)) continue;
        DRUCKER_AUS();
        con.clearScreen();
        con.clearGets();
        for (int anz = 1; anz <= zanz; ++anz) {
            // Every copy is a print job of its own, ended before the next; a printer start the
            // user gives up ends the run.
            if (!DRUCKER_AN(Value(2))) return;
            letterCells(vv, best, on, off);
            NEUESEITE();
            if (maintenanceText("cLPT") == "LPT1") vars::set("lSeiteleer", Value(false));
            DRUCKER_AUS();
            envelopes.push_back(insuranceEnvelope(vv, best));
        }
    }

    // One envelope per printed copy; a negative count: the small envelope, eight rows higher.
    DRUCKER_AUS();
    vars::set("nAnzum", Value(double(envelopes.size())));
    say(20, 5, "Anzahl der zu druckenden Umschläge (´k´->´-´) = ");
    variableGet(20, con.col() + 1, "nAnzum");
    // Esc prints no envelope.
    if (readFieldsLeft()) return;
    const double nAnzum = vars::get("nAnzum").numOr(0);
    if (nAnzum == 0) return;
    letters::printEnvelopes(envelopes, nAnzum < 0);
}

void registerConsoleInsuranceLetterRoutines() {
    addProgramRoutine("PRVV", PRVV);
    addProgramRoutine("UPVV1", UPVV1);
    addProgramRoutine("UPVV2", UPVV2);
    addProgramRoutine("UPVV3", UPVV3);
    addProgramRoutine("VERS4", VERS4);
}

}  // namespace qvrx
