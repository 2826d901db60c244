// The invoice print: the run that prints an order's own-services invoice on the port, on the
// Windows printer or as a letter for the word processor, its section lines, the emphasis switch
// shared with the statement and insurance-letter prints, the line checks of the editors' work
// copies, and the recording of what was printed.
//
// The print routines exchange their working values by name, as the prints that call them by name
// expect: `nLL` (row cells of the section list being printed) for LEISTDRUCK; `z12p`, `z14p`,
// `znorm` (the printer's control strings without the escape) and `cDruckabr` (the print file, one
// holding "HTML" in letter mode) for Z1214. Z1214 sets the program-wide font list `aFonts`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

// Prints the lines of a section list from the row below `row` on (stride 4: invoice lines at
// column 10; stride 5: outside-cost lines at column 5, after a zero cell is inserted behind the
// rows) and adds their amounts into the trailing cells nLL+1 (sum), nLL+2 (running sum), nLL+3
// (VAT at the full rate, key "3") and nLL+4 (VAT at the reduced rate, key "2"). `row` ends on the
// last row printed. The list must carry four trailing cells.
Value LEISTDRUCK(Value list, int stride, double& row, std::size_t nLL);

// What the active route needs in front of a text for a control string Chr(27) + z12p/z14p/znorm:
// the escape string on the port, an empty text (and a changed font list) on the Windows printer,
// "<B>" or "</B>" in the letter-mode print file.
std::string Z1214(const std::string& control);

// The invoice line check (work copy in work area 13) and its statement twin. True when the user
// let the check run.
bool RECHNUNGZEILENKORREKTUR(const std::string& cAuf);
bool ABRECHZEILENKORREKTUR(const std::string& cAuf);

// Prints the own-services invoice of order cAuf (six characters) from the editor's work copy
// (source logical, or a window: then after the print-field form) or from the order lines of area 3
// (source NIL): cAnzahl copies, or "w" for one letter handed to the HTML letter writer; records the
// totals in the case record and the printed lines in AUFTR_B. Does nothing in DM mode.
void RECHDRUNI(const std::string& cAuf, const std::string& cDrucker, const std::string& dateText,
               const std::string& cSargtext, const Value& cAnzahl, const Value& source);

// Writes fields of the case record (work area 1, on the case) as one tracked change: locked,
// snapshot, written, tracked, unlocked.
void recordCaseFields(table::Table& best, const std::vector<std::pair<std::string, Value>>& fields);

// While an object of this type lives on the calling thread, RECHDRUNI prints without recording
// anything: no total or date in the case record, no line in AUFTR_B (the scratch invoice editor,
// whose rows belong to no case).
class InvoiceRecordingPause {
public:
    InvoiceRecordingPause();
    ~InvoiceRecordingPause();
    InvoiceRecordingPause(const InvoiceRecordingPause&) = delete;
    InvoiceRecordingPause& operator=(const InvoiceRecordingPause&) = delete;
    static bool active();

private:
    bool previous_;
};

// Registers the invoice print routines.
void registerInvoicePrintRoutines();

}  // namespace qvrx
