/*
 * Writes one case record as two text pages from tables of entries, each giving a position, a label
 * and the field that follows it. LBEGES takes the selected work area, sends the first page out,
 * pauses, starts a new part and sends the second. The record is only read and the area is not
 * changed, so both pages show the same case. What is printed, and whether the last pause happens,
 * depends on memory variables the caller must have set.
 */
#include "maintenance/archivecase.h"

#include <string>
#include <vector>

#include "data/opener.h"
#include "maintenance/common.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

// How a field follows its label.
enum class Shown { None, Text, Date, Age, Time, OrderNumber };

// The field may be null only for the kinds None and OrderNumber; the other kinds hand it to the
// table as a field name.
struct Entry {
    int row;
    int col;
    const char* label;
    const char* field;
    Shown shown;
};

// Page 1: the deceased on the left, the funeral on the right, in the order they are written.
const std::vector<Entry>& firstPage() {
    // Order matters within a row, since a later text covers an earlier one. The room for a value
    // ends where the next text begins: "Nachname   " is 11 characters, so the name has columns 11
    // to 39. On row 22 the value after "Kr-Rente   " has just columns 11 and 12 before "VS-Amt"
    // starts at 13.
    static const std::vector<Entry> p = {
        {0, 0, "Auftr-Nr   ", nullptr, Shown::OrderNumber},
        {1, 0, "V E R S T O R B E N E R", nullptr, Shown::None},
        {2, 0, "Anrede     ", "ANREDE", Shown::Text},
        {3, 0, "Nachname   ", "NAME", Shown::Text},
        {4, 0, "Vorname    ", "VORNAME", Shown::Text},
        {5, 0, "Geb-Name   ", "GEB_NAME", Shown::Text},
        {6, 0, "Strasse    ", "STRASSE", Shown::Text},
        {7, 0, "Plz/Ort    ", "PLZ_ORT", Shown::Text},
        {8, 0, "Beruf      ", "BERUF", Shown::Text},
        {9, 0, "Fam-Stand  ", "FAMSTAND", Shown::Text},
        {9, 21, "Religion ", "KONF", Shown::Text},
        {10, 0, "Staatsang. ", "STAATSAN", Shown::Text},
        {11, 0, "geboren am ", "GEB_DATUM", Shown::Date},
        {11, 22, "Alter= ", "JAHRE", Shown::Age},
        {12, 0, "geboren in ", "GEB_IN", Shown::Text},
        {13, 0, "Sterbe-Dat ", "GESTORBEN", Shown::Date},
        {14, 0, "Kennz-KH ? ", "VERST_KZ", Shown::Text},
        {15, 0, "Sterbe-Ort ", "VERST_IN1", Shown::Text},
        {16, 0, "           ", "VERST_IN2", Shown::Text},
        {17, 0, "           ", "VERST_IN3", Shown::Text},
        {18, 0, "Todesurs.  ", "TODESURS", Shown::Text},
        {19, 0, "T-Schein   ", "TOTENSCH", Shown::Text},
        {20, 0, "Testament  ", "TESTAMENT", Shown::Text},
        {21, 0, "Nachlaß    ", "NACHLASS", Shown::Text},
        {22, 0, "Kr-Rente   ", "KRIEGSRENT", Shown::Text},
        {22, 13, "VS-Amt", "VERSORGAMT", Shown::Text},

        {1, 40, "Best.-Art ", "BEST_ART", Shown::Text},
        {1, 55, "Aufbahrung OA,GE,GK", "KZOFFGE", Shown::Text},
        {2, 40, "Wohn/KH/Heim", "KZWO", Shown::Text},
        {2, 55, "Ort O/B/Ausw.", "KZORT", Shown::Text},
        {3, 40, "Überführ.  ", "UEBERFRIED", Shown::Text},
        {4, 40, "Friedhof   ", "BEIFRIED", Shown::Text},
        {5, 40, "Gruft/Reih ", "GRREIHE", Shown::Text},
        {6, 40, "Datum/Zeit ", "BEERD_DAT", Shown::Date},
        {6, 62, " ", "BEERD_ZEIT", Shown::Time},
        {7, 40, "Kommentar  ", "KOMMBEERD1", Shown::Text},
        {8, 40, "           ", "KOMMBEERD2", Shown::Text},
        {9, 40, "Kirche     ", "MESSEWO", Shown::Text},
        {10, 40, "Pastor     ", "PASTOR", Shown::Text},
        {11, 40, "Datum/Zeit ", "MESSEDAT", Shown::Date},
        {11, 62, " ", "MESSEZEIT", Shown::Time},
        {12, 40, "Dekoration ", "DEKO", Shown::Text},
        {13, 40, "Gärtner    ", "GAERT", Shown::Text},
        {14, 40, "Sarg-Gest. ", "SGESTECK", Shown::Text},
        {15, 40, "Bus-Zeit   ", "BUSZEIT", Shown::Time},
        {15, 57, "Text", "BUSKOMM", Shown::Text},
        {16, 40, "Kaffee     ", "KAFFEE", Shown::Text},
        {17, 40, "Tr-Briefe  ", "TBRIEFE", Shown::Text},
        {18, 40, "WAZ        ", "WAZ", Shown::Text},
        {19, 40, "Obduktion  ", "OBDUKT", Shown::Text},
        {20, 40, "R/Schmuck  ", "RING", Shown::Text},
        {21, 40, "Eig.Bekl.  ", "BEKLEID", Shown::Text},
        {22, 40, "Träger     ", "SARGTRAE", Shown::Text},
    };
    return p;
}

// Page 2: the spouse on the left, the client on the right.
const std::vector<Entry>& secondPage() {
    // The STERN entry has an empty label and has to follow the "Archiv" text. That text leaves
    // columns 46 to 51 blank and has its "*" at 52, so the value written at 50 lands in the gap;
    // in reverse order the label's blanks would wipe it out.
    static const std::vector<Entry> p = {
        {1, 0, "E H E P A R T N E R", nullptr, Shown::None},
        {2, 0, "Nachname  ", "EH_NAME", Shown::Text},
        {3, 0, "Vorname   ", "EH_VNAME", Shown::Text},
        {4, 0, "Geb-Name  ", "EH_GEBN", Shown::Text},
        {5, 0, "Straße    ", "EH_STR", Shown::Text},
        {6, 0, "Ort       ", "EH_ORT", Shown::Text},
        {7, 0, "geboren   ", "EH_GEBD", Shown::Date},
        {8, 0, "gestorben ", "EH_GEST", Shown::Date},
        {11, 0, "Sonstiges ", "SONST1", Shown::Text},
        {12, 0, "          ", "SONST2", Shown::Text},
        {13, 0, "          ", "SONST3", Shown::Text},

        {1, 40, "A U F T R A G - G E B E R ", nullptr, Shown::None},
        {2, 40, "Anrede    ", "ANSP_ANR", Shown::Text},
        {3, 40, "Name      ", "ANSP_NAME", Shown::Text},
        {4, 40, "Vorname   ", "ANSP_VNAME", Shown::Text},
        {5, 40, "Strasse   ", "ANSP_STR", Shown::Text},
        {6, 40, "Plz/Ort   ", "ANSP_ORT", Shown::Text},
        {7, 40, "Telefon   ", "ANSP_TELP", Shown::Text},
        {8, 40, "Bankverb. ", "ANSP_BANKV", Shown::Text},
        {9, 40, "Kto-Nr    ", "ANSP_KTO", Shown::Text},
        {10, 40, "BLZ       ", "ANSP_BLZ", Shown::Text},
        {11, 40, "Kto-Inh.  ", "ANSP_KTOI", Shown::Text},
        {12, 40, "Verwandt. ", "ANSP_BEZ", Shown::Text},
        {13, 40, "Archiv      *=zurückhalten", nullptr, Shown::None},
        {13, 50, "", "STERN", Shown::Text},
    };
    return p;
}

// Turns the entry's field into the text behind the label. Texts are passed on as stored, without
// trimming here, while numbers get a fixed width.
std::string valueText(const table::Table& t, const Entry& e) {
    switch (e.shown) {
        case Shown::None: return {};
        case Shown::OrderNumber: return maintenance::textVariable("nr");
        case Shown::Text: return t.get(e.field).strOr();
        case Shown::Date: {
            const Value v = t.get(e.field);
            // A value that is not a date is replaced by a default Date, so date() is called only
            // on a real one.
            return dtoc(v.isDate() ? v.date() : Date{});
        }
        // A field without a number counts as 0 and is shown as such; the width of 3 keeps ages
        // aligned.
        case Shown::Age: return str(t.get(e.field).numOr(0), 3, 0);
        // Times are stored as plain numbers; the width of 5 with two decimals shows 14.3 as
        // "14.30".
        case Shown::Time: return str(t.get(e.field).numOr(0), 5, 2);
    }
    // The switch handles each kind of the enum, so this return only gives the function a value on
    // the path after it.
    return {};
}

void writePage(const table::Table& t, const std::vector<Entry>& page) {
    // Goes through the entries strictly in list order, which is what lets the right half cover an
    // overlong value of the left.
    for (const Entry& e : page) maintenance::say(e.row, e.col, e.label + valueText(t, e));
}

}  // namespace

void LBEGES() {
    RoutineFrame frame("LBEGES");
    term::Console& con = term::console();
    // Area 0 stands for the currently selected one. ARBEGES selects area 1, the archive's case
    // table, just before the call.
    const table::Table& t = areaTable(0, "LBEGES");
    const bool onScreen = maintenance::textVariable("funk") == "1";
    con.clearScreen();
    writePage(t, firstPage());
    // This pause waits on the screen also while the pages go to the printer.
    con.waitPrompt(std::string("Weiter mit ENTER..."));
    // Screen and printer are tested separately, "1" above and "2" here; with another value in funk
    // there is neither a printed page break nor a final pause.
    maintenance::nextPart(maintenance::textVariable("funk") == "2");
    writePage(t, secondPage());
    // The second page is not closed here. ARBEGES calls nextPart after the return, before it
    // writes the invoice lines.
    if (onScreen) con.waitPrompt(std::string("  Weiter mit ENTER ..."));
}

}  // namespace qvrx
