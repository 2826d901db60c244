#include "console/casedisplay.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/protocol.h"
#include "data/letterclaims.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "exchange/trackedsave.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/table/writestep.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1, kLetterArea = 2, kLineArea = 3;
// The transfer tables are held here while a case is deleted (11 is the exchange's own area).
constexpr int kFirstTransferArea = 11;

// How a field is shown after its label.
enum class Shown { Text, Date, Whole3, Time };

struct Cell {
    int row, col;
    const char* label;
    const char* field;  // nullptr: the label alone
    Shown shown = Shown::Text;
};

const std::vector<Cell> kPage1 = {
    {1, 0, "V E R S T O R B E N E R", nullptr},
    {2, 0, "Anrede     ", "ANREDE"},
    {3, 0, "Nachname   ", "NAME"},
    {4, 0, "Vorname    ", "VORNAME"},
    {5, 0, "Geb-Name   ", "GEB_NAME"},
    {6, 0, "Strasse    ", "STRASSE"},
    {7, 0, "Plz/Ort    ", "PLZ_ORT"},
    {8, 0, "Beruf      ", "BERUF"},
    {9, 0, "Fam-Stand  ", "FAMSTAND"},
    {9, 21, "Religion ", "KONF"},
    {10, 0, "Staatsang. ", "STAATSAN"},
    {11, 0, "geboren am ", "GEB_DATUM", Shown::Date},
    {11, 22, "Alter= ", "JAHRE", Shown::Whole3},
    {12, 0, "geboren in ", "GEB_IN"},
    {13, 0, "Sterbe-Dat ", "GESTORBEN", Shown::Date},
    {14, 0, "Kennz-KH ? ", "VERST_KZ"},
    {15, 0, "Sterbe-Ort ", "VERST_IN1"},
    {16, 0, "           ", "VERST_IN2"},
    {17, 0, "           ", "VERST_IN3"},
    {18, 0, "Todesurs.  ", "TODESURS"},
    {19, 0, "T-Schein   ", "TOTENSCH"},
    {20, 0, "Testament  ", "TESTAMENT"},
    {21, 0, "Nachlaß    ", "NACHLASS"},
    {22, 0, "Kr-Rente   ", "KRIEGSRENT"},
    {22, 13, "VS-Amt", "VERSORGAMT"},
    {1, 40, "Best.-Art ", "BEST_ART"},
    {1, 55, "Aufbahrung OA,GE,GK", "KZOFFGE"},
    {2, 40, "Wohn/KH/Heim", "KZWO"},
    {2, 55, "Ort O/B/Ausw.", "KZORT"},
    {3, 40, "Überführ.  ", "UEBERFRIED"},
    {4, 40, "Friedhof   ", "BEIFRIED"},
    {5, 40, "Gruft/Reih ", "GRREIHE"},
    {6, 40, "Datum/Zeit ", "BEERD_DAT", Shown::Date},
    {6, 62, " ", "BEERD_ZEIT", Shown::Time},
    {7, 40, "Kommentar  ", "KOMMBEERD1"},
    {8, 40, "           ", "KOMMBEERD2"},
    {9, 40, "Kirche     ", "MESSEWO"},
    {10, 40, "Pastor     ", "PASTOR"},
    {11, 40, "Datum/Zeit ", "MESSEDAT", Shown::Date},
    {11, 62, " ", "MESSEZEIT", Shown::Time},
    {12, 40, "Dekoration ", "DEKO"},
    {13, 40, "Gärtner    ", "GAERT"},
    {14, 40, "Sarg-Gest. ", "SGESTECK"},
    {15, 40, "Bus-Zeit   ", "BUSZEIT", Shown::Time},
    {15, 57, "Text", "BUSKOMM"},
    {16, 40, "Kaffee     ", "KAFFEE"},
    {17, 40, "Tr-Briefe  ", "TBRIEFE"},
    {18, 40, "WAZ        ", "WAZ"},
    {19, 40, "Obduktion  ", "OBDUKT"},
    {20, 40, "R/Schmuck  ", "RING"},
    {21, 40, "Eig.Bekl.  ", "BEKLEID"},
    {22, 40, "Träger     ", "SARGTRAE"},
};

const std::vector<Cell> kPage2 = {
    {1, 0, "E H E P A R T N E R", nullptr},
    {2, 0, "Nachname  ", "EH_NAME"},
    {3, 0, "Vorname   ", "EH_VNAME"},
    {4, 0, "Geb-Name  ", "EH_GEBN"},
    {5, 0, "Straße    ", "EH_STR"},
    {6, 0, "Ort       ", "EH_ORT"},
    {7, 0, "geboren   ", "EH_GEBD", Shown::Date},
    {8, 0, "gestorben ", "EH_GEST", Shown::Date},
    {11, 0, "Sonstiges ", "SONST1"},
    {12, 0, "          ", "SONST2"},
    {13, 0, "          ", "SONST3"},
    {1, 40, "A U F T R A G - G E B E R ", nullptr},
    {2, 40, "Anrede    ", "ANSP_ANR"},
    {3, 40, "Name      ", "ANSP_NAME"},
    {4, 40, "Vorname   ", "ANSP_VNAME"},
    {5, 40, "Strasse   ", "ANSP_STR"},
    {6, 40, "Plz/Ort   ", "ANSP_ORT"},
    {7, 40, "Telefon   ", "ANSP_TELP"},
    {8, 40, "Bankverb. ", "ANSP_BANKV"},
    {9, 40, "Kto-Nr    ", "ANSP_KTO"},
    {10, 40, "BLZ       ", "ANSP_BLZ"},
    {11, 40, "Kto-Inh.  ", "ANSP_KTOI"},
    {12, 40, "Verwandt. ", "ANSP_BEZ"},
    {13, 40, "Archiv      *=zurückhalten", nullptr},
    {13, 50, "", "STERN"},
};

std::string shown(table::Table& t, const Cell& c) {
    const Value v = t.get(c.field);
    switch (c.shown) {
    case Shown::Date: return dtoc(v.isDate() ? v.date() : Date{});
    case Shown::Whole3: return str(v.numOr(0), 3, 0);
    case Shown::Time: return str(v.numOr(0), 5, 2);
    case Shown::Text: break;
    }
    return v.strOr();
}

void showPage(table::Table& t, const std::vector<Cell>& cells) {
    for (const Cell& c : cells) say(c.row, c.col, std::string(c.label) + (c.field ? shown(t, c) : std::string()));
}

// The records of the order in an area, sought by the key form of that area's index: the
// pre-need contract table keys the number zero-filled ("000815"), its letters and lines
// right-aligned ("   815").
std::vector<std::uint32_t> recordsOfOrder(int area, double number) {
    std::vector<std::uint32_t> recs;
    table::Table* t = table::areas().table(area);
    if (!t || number <= 0) return recs;
    for (t->seek(Value(data::orderIndexKey(number, data::zeroFilledOrderIndex(*t))));
         !t->eof() && t->get("AUFTRNR").numOr(0) == number; t->skip())
        recs.push_back(t->recNo());
    return recs;
}

bool answerIs(const char* letters) {
    const std::string a = maintenanceText("antw");
    return !a.empty() && std::string(letters).find(a[0]) != std::string::npos;
}

// The deletion's last warning; true when it was answered "j" or "J".
bool confirmedAfterWarning() {
    term::Console& con = term::console();
    con.clearScreen();
    say(10, 5, "A C H T U N G");
    say(12, 5, "Sie sind im Begriff einen Bestattungsfall");
    say(13, 15, "unwiederbringlich");
    say(14, 25, "zu löschen!");
    say(15, 5, "Sie löschen hier gleichzeitig alle Versicherungsanschreiben");
    say(16, 5, "und Rechnungen zu diesem Bestattungsfall!");
    vars::set("antw", Value("n"));
    say(18, 0, "Zum endgültigen Löschen drücken Sie die ´J´-Taste");
    say(19, 0, "Jede andere Taste bricht den Vorgang ab!");
    variableGet(19, 41, "antw");
    readFields();
    return answerIs("jJ");
}

// Holds the transfer tables of the case before anything changes, to know that the deletion's saves
// can be recorded: those of the case, its letters and its lines, or of the contract alone;
// returns the areas they are held in. The opener retries and asks; "No" ends the program.
std::vector<int> holdTransferTables(bool preNeed) {
    std::vector<int> held;
    const std::vector<const char*> files =
        preNeed ? std::vector<const char*>{"tvbest"} : std::vector<const char*>{"tauftr", "tvv", "tbest"};
    int area = kFirstTransferArea;
    for (const char* file : files) {
        // A transfer table that does not exist is made by the save that needs it.
        if (!os::exists(exchange::dataDirectory() + file + ".dbf")) continue;
        table::areas().select(area);
        DBAUFMACHEN(exchange::dataDirectory() + file, std::nullopt, "E");
        held.push_back(area);
        ++area;
    }
    return held;
}

void releaseTransferTables(const std::vector<int>& held) {
    for (const int area : held) table::areas().close(area);
}

// Locks every record of the case for the deletion's step through its hold, adding to the locks
// held (one attempt each, a record held already left as it is): true when all were had.
bool lockAll(data::StepHold& hold, int area, const std::vector<std::uint32_t>& recs) {
    table::Table* t = table::areas().table(area);
    for (const std::uint32_t rec : recs)
        if (!t || !hold.lock(*t, rec)) return false;
    return true;
}

// A line of the order whose invoice is booked ("G"), read as the table holds it now.
bool bookedLineOf(double number) {
    table::Table* lines = table::areas().table(kLineArea);
    for (const std::uint32_t rec : recordsOfOrder(kLineArea, number)) {
        lines->goTo(rec);
        if (!lines->deleted() && textEquals(lines->get("GEBUCHT").strOr(), "G")) return true;
    }
    return false;
}

// Why the deletion is refused: a line's invoice booked, or a record of the order held elsewhere.
enum class Refusal { None, Booked, HeldElsewhere };

void tellRefusal(Refusal why) {
    term::Console& con = term::console();
    con.clearScreen();
    say(5, 5, "Der Auftrag kann  n i c h t  gelöscht werden ,");
    say(6, 5, why == Refusal::Booked ? "Rechnung schon gebucht !!!" : "er wird an einem anderen Arbeitsplatz bearbeitet !!!");
    waitForEnter();
    table::areas().select(kCaseArea);
}

// The order's letters (with the claims of letter masks still open: a held claim is a letter held
// elsewhere, and the case is not deleted under it) and lines, as the tables hold them now.
struct OrderRecords {
    std::vector<std::uint32_t> letters, lines;
};
OrderRecords recordsOfTheOrder(double number) {
    const table::SeeUnderway asWritten;  // the rows it will lock, steps under way elsewhere included
    OrderRecords recs;
    recs.lines = recordsOfOrder(kLineArea, number);
    if (table::Table* letters = table::areas().table(kLetterArea); letters && number > 0)
        recs.letters = data::lettersOfOrder(*letters, number);
    return recs;
}

// The order's letters and lines locked for the deletion's step through its hold, and then read
// again under their locks: none booked. Refusal::None when every one was had and none is booked.
Refusal holdTheOrder(data::StepHold& hold, double number, const OrderRecords& recs) {
    if (!lockAll(hold, kLineArea, recs.lines) || !lockAll(hold, kLetterArea, recs.letters)) return Refusal::HeldElsewhere;
    return bookedLineOf(number) ? Refusal::Booked : Refusal::None;
}

void deleteWholeCase() {
    const double number = areaTable(kCaseArea, "UPBEST3").get("AUFTRNR").numOr(0);
    // An order with a booked invoice is not deleted: said at once, before anything is held.
    if (bookedLineOf(number)) {
        tellRefusal(Refusal::Booked);
        return;
    }
    table::Table& cases = areaTable(kCaseArea, "UPBEST3");
    const bool preNeed = upper(table::areas().alias(kCaseArea)).starts_with("VBEST");
    const std::uint32_t caseRec = cases.recNo();

    // Everything the deletion touches is held before the first change. The records' locks are the
    // step's: given back when it ends, however it ends (committed, or taken back after a give-up),
    // and before the clerk reads a refusal.
    data::StepHold hold;
    const std::vector<int> held = holdTransferTables(preNeed);
    Refusal refusal = holdTheOrder(hold, number, recordsOfTheOrder(number));
    if (refusal == Refusal::None && !lockAll(hold, kCaseArea, {caseRec})) refusal = Refusal::HeldElsewhere;
    if (refusal != Refusal::None) {
        hold.giveBack();
        releaseTransferTables(held);
        tellRefusal(refusal);
        return;
    }

    say(24, 0, ">>Jetzt wird dieser Fall in den Abgleich-Dateien gelöscht.<<");
    releaseTransferTables(held);
    // The letters, the lines, the case's mark with their saves and the case's deletion are one
    // write step: a kill leaves the case whole as it was, or deleted and sent.
    // Given up (a record or file another workstation holds past the bound), the deletion is
    // taken back whole and the clerk reads that the case stands.
    data::stepOrTell([&] {
    // The exchange's files its saves hold are waited for first, each with its box.
    auto step = exchange::beginDataStep("Auftrag " + allTrim(str(number, 6, 0)) + " löschen",
                                        preNeed ? std::vector<std::string>{"vbest"}
                                                : std::vector<std::string>{"best", "vv", "auftr"},
                                        number);
    // The order is sought again after the last wait (the question about a transfer table held
    // elsewhere, the box of the exchange's files), and what the deletion decides on is read under
    // the locks of its step: a line or letter another workstation committed meanwhile goes with
    // the case, a line booked meanwhile refuses the deletion with nothing changed.
    const OrderRecords recs = recordsOfTheOrder(number);
    refusal = holdTheOrder(hold, number, recs);
    if (refusal != Refusal::None) {
        step->commit();  // nothing written
        return;
    }
    // The letters' and lines' deletion travels as their own saves (a contract's never travel);
    // the changes still waiting go out before it, and the later deletion wins over them.
    const auto deleteRows = [&] {
        deleteRecordsOf(kLineArea, recs.lines);
        deleteRecordsOf(kLetterArea, recs.letters);
    };
    if (preNeed) deleteRows();
    else deleteOrderRows(number, recs.letters, recs.lines, deleteRows);

    // The deletion mark goes to the other offices as the case's last change, then the case goes.
    table::areas().select(kCaseArea);
    cases.goTo(caseRec);
    if (number > 0) {
        const Value before = SATZGET(kCaseArea, caseRec);
        exchange::markForDeletion(cases);
        cases.commit();
        TRCKNG(kCaseArea, caseRec, before, preNeed ? "V" : "B");
        table::areas().select(kCaseArea);
        cases.goTo(caseRec);
    }
    SATZDELETE();
    cases.commit();
    step->commit();
    }, std::string(preNeed ? "Der Vorvertrag " : "Der Auftrag ") + allTrim(str(number, 6, 0)) +
           " wurde nicht gelöscht; er steht mit seinen Briefen und Zeilen wie zuvor.");
    if (refusal != Refusal::None) {
        hold.giveBack();
        tellRefusal(refusal);
        return;
    }
    table::areas().select(kCaseArea);
}

}  // namespace

void UPBEST3() {
    RoutineFrame frame("UPBEST3");
    term::Console& con = term::console();
    table::Table& t = areaTable(kCaseArea, "UPBEST3");
    const std::string nr = maintenanceText("nr");
    con.clearScreen();
    con.clearGets();
    say(0, 0, "Auftr/Berater " + nr + " " + t.get("BERATER").strOr());
    showPage(t, kPage1);
    con.waitPrompt(std::string("Weiter mit ENTER..."));
    con.clearScreen();
    showPage(t, kPage2);

    const bool deleting = textEquals(maintenanceText("funk"), "3");
    vars::set("antw", Value(" "));
    for (;;) {
        if (deleting) {
            say(23, 0, "Soll dieser Satz gelöscht werden ?");
            variableGet(23, 35, "antw");
            say(24, 0, "ACHTUNG - ALLE DATEN DIESER AUFTR-NR WERDEN GELÖSCHT");
            readFields();
            if (answerIs("jJ") && !confirmedAfterWarning()) return;
        } else {
            say(24, 0, "Soll dieser Satz geändert werden ?");
            variableGet(24, 35, "antw");
            readFields();
        }
        if (answerIs("jJ") && deleting) {
            deleteWholeCase();
            return;
        }
        if (answerIs("jJnN")) return;
        vars::set("antw", Value(" "));
    }
}

void registerCaseDisplayRoutines() { addProgramRoutine("UPBEST3", UPBEST3); }

}  // namespace qvrx
