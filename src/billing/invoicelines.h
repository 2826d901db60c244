// The line routines of the invoice editor: what a changed row of the work copy (work area 13)
// becomes, the questions that guard a row, the section sums, and the insertion of a blank row.
//
//   RECH3EINFG()              insert routine: marks the work copy changed, 0
//   RECH3AEND(values, direct) change routine: article range, article look-up (the picker when a
//                             directly typed number is not found), the questions about filled
//                             rows and rows without article number, writes the row and keeps the
//                             sums; 1 refused, the picker's answer on its path, 0 otherwise
//   RECH3ENTF(values)         delete routine: a blank row goes without a question; otherwise
//                             "Soll der Datensatz gelöscht werden?"; a Yes takes the amount off
//                             its section; 0 delete, 1 keep
//   R3SATZEINFG(rec)          rewrites the work copy with a blank row before record rec and one
//                             at the end, deleted rows dropped; true
//   R3SATZLESE()              the current record's values in field order
//
// The value array of a row: either the six values of the row editor's fields (article number,
// text, amount, section, row group, row number), as the editor's Enter key builds it, or one
// value per field of the work copy in field order, as the record editor passes it.
//
// The routines read and write the editor's variables by name: lModi, nSummeI, nSummeII,
// nSummeIII, nSumme, the sum fields oSle1, oSle2, oSle3, oSle, the row editor oEdit and oCB (the
// drawing area of the editor window, owner of every box). Amounts are written through the
// currency pair: the leading currency's field (named by b_g) takes the amount, the other one
// (b_gh) the amount converted by the factor xfaktor; a found article gives both from its two
// prices (v_p_s, v_p_sh).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/ordersection.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

// What a changed row is to become when it is written.
struct NewRow {
    std::string art;
    std::vector<std::string> texts;  // one per text field of the editor
    std::string rn, kennz, vat;
    double amount = 0;
    std::optional<double> second;  // the other currency's amount when an article gave it
};

// What sets the invoice editor's line routines apart from those of the statement editor, which
// share them: the text fields of a row, the article range, the picker, the section and group a
// written row gets and the sums a row's amount moves.
struct LineKind {
    const char* changeRoutine;                     // named in the messages of a missing table
    std::vector<std::string> textFields;           // of the work copy, in the row editor's order
    std::vector<std::string> articleTextFields;    // of the article table, one per text field
    std::function<bool(const std::string&)> outOfRange;  // the range check of a typed number
    const char* rangeTitle;
    const char* rangeText;
    bool digitsOnly;        // a number with other characters than digits is refused
    bool keepsCodeOneRows;  // rows with section code "1" are left as stored
    bool askWhenFound;      // a found article asks even on an empty row
    // The article picker of the editor.
    const char* pickerRoutine;
    std::function<std::string(const std::string& start)> pickerStart;  // where a start number leads
    std::function<bool(double number)> inRange;  // the articles the picker lists at first
    const char* rangeFilterText;
    struct Column {
        const char* field;
        int width;
        const char* heading;
    };
    std::vector<Column> textColumns;  // the picker's columns between number and price
    double stepLow, stepHigh;         // the bounds of Ctrl+F5 and Ctrl+F6
    std::function<std::string(table::Table& article)> foundSection;
    std::string typedSection, typedGroup;  // empty: the stored row's
    std::function<void(NewRow&)> withoutArticle;  // a typed row without article number
    bool groupFromRow;  // the row's own group stays when it is not 0
    const char* emptyVat;
    std::function<void(const std::string& rn, double amount)> addToSums;
    std::function<void()> showSums;
    // The duplicate removal: the delete routine it offers a row to, and the title of its closing
    // question.
    std::function<int(const Value&)> deleteRoutine;
    const char* transferTitle;
    // The earlier versions: the rows of the change log listed (by their section code, and
    // whether a row needs a line number), the text columns of the list, the copy routine, its
    // question, and the rows of the work copy that no version holds and that a copy therefore
    // keeps.
    std::function<bool(const std::string& rn)> inVersion;
    // The sections every editor save of the kind records in the change log, with its rows or,
    // when it has none, with its empty-section triple. A save its writer's end of block closes
    // records exactly the sections it sends (invoiceversions.h); these count for a save of an
    // earlier version that no end of block closes, which may lack the empty-section triple of an
    // empty one. A section the save does not record keeps the work copy's lines.
    std::vector<data::OrderSection> sectionsEverySave;
    bool versionNeedsLineNumber;
    std::vector<Column> versionTextColumns;
    // Whether the list names the sections each save holds (a kind of several sections).
    bool versionSectionsColumn = false;
    const char* swapRoutine;
    const char* swapQuestion;
    std::function<bool(const std::string& rn)> keptBySwap;
};

// The change routine of a line kind: 1 refused, the picker's answer on its path, 0 otherwise;
// `handled` when the routine wrote the row or put its stored values back itself.
struct LineOutcome {
    int result = 0;
    bool handled = false;
};
LineOutcome changeLine(const LineKind& kind, const Value& values, bool direct);
// The VAT key a row of the kind gets for an article's key (or a row's own): the kind's key for
// an empty one. The one rule for every route: typed and Enter, a row typed by hand, the picker.
std::string rowVat(const LineKind& kind, const std::string& vat);
// The amount of a value array of a line kind.
double lineAmount(const LineKind& kind, const Value& values);
// The line kind of the invoice.
const LineKind& invoiceKind();
// The current row's stored number, texts and amount back into the row editor's fields.
void showStoredRow(const LineKind& kind, table::Table& copy);

// Registers a line kind's change routine under its name; the record editor's call returns 2 for
// a row the routine wrote or put back itself.
void registerChangeRoutine(const char* name, const LineKind& kind);

int RECH3EINFG();
int RECH3AEND(const Value& values, bool direct);
int RECH3ENTF(const Value& values);
bool R3SATZEINFG(std::uint32_t rec);
Value R3SATZLESE();

// Section of an article: "A" for group A with numbers 2800 to 2899, "2" for the groups E, K and
// Z from 2900 on, " " for every other article.
std::string articleSection(const std::string& kennz, const Value& artLei);

// Section of a row by its code (data::orderSection): 1 (" ", "0", "1"), 2 ("2"), 3 ("A"), 0 for the
// statement's "3" and for codes that name no section.
int sectionOf(const std::string& rn);

// Adds an amount (negative: takes it off) to the sum of the row's section and recomputes nSumme.
void addToSectionSum(const std::string& rn, double amount);
// The four sums into their fields, 8 wide with 2 decimals (nothing when the fields do not exist).
void showInvoiceSums();

// Rows with section code "1" are shown but never saved: the line routines and the picker leave
// them alone. True (after telling the user) when the work copy's current row is such a row.
bool rowKeptAsStored(table::Table& copy);

// Whether an amount fits an order line's amount fields; false shows the box naming it.
bool amountFitsOrDeclined(double amount);
// An amount of the leading currency in the other one, by the conversion factor.
double otherCurrency(double amount);

// Registers the line routines under their names (the record editor calls "Rech3Entf",
// "Rech3Einfg" and "Rech3Aend").
void registerInvoiceLineRoutines();

}  // namespace qvrx
