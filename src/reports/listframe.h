// The skeleton every text-mode list runs on: title screen, selection, output switch, record loop
// with page test, screen pause and page header, end of list. It stands on the report frame of
// output/frame.h (UEBDR, SCPR, LENDE) and the print job of output/printjob.h.
//
// A list, step by step:
//
//   ListRun run("2.5  ", "Adressen-Datei");         // protocol variables (privates of the list)
//   if (!run.titleScreen(ListLeave::ScreenOnly)) return;
//   run.beginSelection(ListOrder::SelectionFirst);   // switch first: SCPR, output to the screen
//   ... its own selection variables, prompts (run.prompt) and one read:
//   if (run.selectionLeft()) return;                 // Esc: left as at the title screen
//   run.endSelection(ListOrder::SelectionFirst);     // selection first: SCPR; switch first: the
//                                                    // print job again when printing
//   ... open its tables, position ...
//   for (each record) {
//       if (!run.pageTest(header)) return;            // "!" at a pause: the list is already left
//       run.next(); SAGE(run.row(), col, ...);        // one block, never split
//   }
//   run.end();                                       // LENDE
//
// The protocol variables that the frame routines reach by name live in the variable store as
// privates of the list, declared by the constructor in a frame the ListRun opens: `funk` (" ",
// the title screen's choice; "!" also when the user gives up at a printer), `max` (page length,
// set by SCPR), `nP` (print mode), `unr` and `ueb` (number and title of the title screen) and
// `schdat` (the table mask of DATEI/VDATEI). A list's own selection variables and totals that a
// GET or an expression must see are declared after the ListRun, so they land in the same frame.
// The line counter `zei`, the first-page flag `sch1` and the page number `snr` are only the
// list's own C++ state: members here.
//
// Paging: the line counter starts at 65, above both page lengths (19 on the screen, 50 on the
// printer), so the first block always starts page 1 with its header and without a pause. Before
// each block the list calls pageTest(): when the counter is above `max` a page starts; a block that
// begins while the counter equals `max` is written in full below it. A page start pauses on the
// screen before every page but the first (" Weiter mit ENTER ... / F10 = zurück zur Übersicht");
// "!" there (F10 types it) clears the screen and makes the full clear (every table closed, every
// memory variable released, the settings included: the menus declare them again), and pageTest()
// returns false: the list must return at once, without end(). setPause() gives a list its own
// prompt and a pause that only stops the list or has no way out. When printing, every page after the
// first asks NEUESEITE first, so that each page stands on a sheet of its own. The header hook
// writes the page's header (pageNumberLine() gives the usual date and "Seite" row) and returns
// the row of its last line; the counter is set to it and the page number counts up.
//
// A printer that is not ready and given up at sets `funk` to "!": the list goes on writing to the
// screen with the printer's page length, without pauses, and ends through the printing branch of
// LENDE, as the report frame does.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/numbers.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

// Where the selection stands against the output switch.
//   SwitchFirst:    SCPR before the prompts, then the output back to the screen for them;
//                   after them the print job starts again when printing.
//   SelectionFirst: the prompts first, SCPR after them.
enum class ListOrder { SwitchFirst, SelectionFirst };

// How a list is left at its title screen: Full clears the screen and makes the full clear,
// ScreenOnly only clears the screen and the pending entry fields.
enum class ListLeave { Full, ScreenOnly };

// What "!" (F10) at the screen pause does: Full leaves the list with the full clear (the usual
// pause), Stop ends the list where it stands (screen and tables as they are), GoOn takes it as
// any other key (a pause without a way out).
enum class PauseBang { Full, Stop, GoOn };

// The page header of a list: writes the rows of the header and returns the row of its last line
// (the "-" rule in most lists). The page number of the page being started is pageNumber().
using ListHeader = std::function<int()>;

class ListRun {
public:
    // Declares the protocol variables with their start values; `maxStart` is the start value of
    // `max` (0 in most lists).
    ListRun(std::string_view unr, std::string_view ueb, double maxStart = 0);
    ~ListRun();
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    // The prompt of the screen pause and what "!" does there; by default
    // " Weiter mit ENTER ... / F10 = zurück zur Übersicht" and PauseBang::Full.
    void setPause(std::string prompt, PauseBang bang);

    // Declares a further private of the list (selection variables, totals seen by name).
    void declare(std::string_view name, Value v);

    // Title screen (UEBDR). True for "1" (view) or "2" (print); on "!" the list is left as
    // `leave` says and the result is false.
    bool titleScreen(ListLeave leave = ListLeave::Full);
    // Clears the screen and the pending entry fields; with Full also the full clear.
    static void leave(ListLeave how);

    // Output switch and selection in the list's order (see ListOrder).
    void beginSelection(ListOrder order);
    void endSelection(ListOrder order);
    // A prompt at (row, col) and the entry field for the variable one column after its end,
    // as wide as the variable's value.
    static void prompt(int row, int col, std::string_view label, std::string_view variable);
    // One modal read of the pending entry fields; true when it was ended with Esc.
    static bool readSelection();
    // The selection's read. Esc there leaves the list as "!" at its title screen does (the
    // screen cleared, with ListLeave::Full the full clear): nothing is listed, printed or stored,
    // as the field messages of the read say ("Ende mit Esc"). True then: the list returns at once.
    bool selectionLeft();

    // funk is "1": the list goes to the screen (pauses, end-of-list wait).
    static bool viewing();
    // The page length (`max`).
    static int pageLength();

    // Page test before a block: a page starts when the line counter is above the page length.
    // False when the user ended the list at the screen pause (the list returns at once; with
    // PauseBang::Full everything is closed already).
    bool pageTest(const ListHeader& header);
    // Starts a page whatever the counter says (screen pause, clear, sheet, header). False as above.
    bool pageStart(const ListHeader& header);
    // Whether a page has been started (the first-page flag has dropped to 0).
    bool pageStarted() const { return sch1_ == 0; }
    // Number of the page being started or, after the header, of the next one.
    int pageNumber() const { return snr_; }
    // The usual first header row: the date at column 1 and "Seite " + the page number right-aligned
    // in three characters at `column`.
    void pageNumberLine(int column) const;

    // The line counter: the row of the last line written on the page.
    int row() const { return zei_; }
    // Counts the line counter up and returns the new row.
    int next(int n = 1) { return zei_ += n; }
    void setRow(int r) { zei_ = r; }

    // End of list (LENDE): on the screen the wait at " Weiter mit ENTER ...", when printing the
    // last page closed and the job ended.
    static void end();
    // The end of a list that could not read on (a save under way past the bound): below what it
    // listed, on a page begun with `header` where none was yet (the list's title and date), its
    // `range` as typed ("" where it has none) and `lines`, which say why and what to do; then the
    // end of the list. On paper the clerk is also told on the screen, in a box naming the list, its
    // range and the same lines. False when the clerk left at the screen pause before the lines.
    bool endEarly(const ListHeader& header, const std::string& range, const std::vector<std::string>& lines);

private:
    PrivateScope scope_;
    ListLeave leave_ = ListLeave::Full;
    std::string pausePrompt_;
    PauseBang pauseBang_ = PauseBang::Full;
    std::string ueb_;
    int sch1_ = 1;
    int zei_ = 65;
    int snr_ = 1;
};

// Writes a value (a field's value, a date, a text) at (row, col) of the list's output (SAGE).
void sayAt(int row, int col, const Value& v);
void sayAt(int row, int col, const std::string& text);
void sayAt(int row, int col, std::string&& text);
void sayAt(int row, int col, const char* text);
// One cell of a fixed layout (a page header): row, column and text.
struct ListCell {
    int row;
    int col;
    std::string text;
};
// Writes the cells in their order.
void sayCells(std::initializer_list<ListCell> cells);
// A text of a totals line: column and text.
struct LineText {
    int col;
    std::string text;
};
// An amount of a totals line or a list row (a total, a sum, a price, a value): the cell of
// `width` characters at column `col` that the layout gives it, the amount right-aligned in it
// with `decimals` decimals (two for money, none for a count of pieces).
struct TotalCell {
    int col;
    double value;
    int width;
    int decimals = 2;
};
// Writes a totals line or a list row: its texts and amounts from the left, by their columns. An
// amount that fits its cell is written there as the layout has it (its leading blanks included
// where they cover nothing written before it). One that does not (an office's totals of a year
// reach 99,999,999.99, an article's stock value 100,000.00) ends on its cell's last column and
// widens to the left into the room that the texts and amounts before it on the row leave, one
// blank kept between; where that room is too small it takes the row below, under its column, by
// the same rule. A figure is never printed as asterisks. Texts stand on the first row; their
// trailing blanks count as covered, so a caller passes field texts trimmed. The first row is
// `row`; each further one comes from `nextRow` (by default the row below the last). Returns the
// number of rows used.
int sayTotals(int row, std::initializer_list<LineText> texts, std::initializer_list<TotalCell> amounts,
              const std::function<int()>& nextRow = {});
// The range of orders a list was asked for, as typed ("Aufträge Nr. 1001 bis 1500", "Aufträge ab
// Nr. 1001", "alle Aufträge"), for the lines of a list that ends early.
std::string orderRange(std::string_view from, std::string_view to);
// A memory variable's text; "" when it is absent or holds no text (w_g, b_g and their siblings).
std::string listText(std::string_view name);

// A field that a list reads in record after record of a table it keeps open meanwhile: its
// position is looked up at the first read and kept (a read from another table looks it up
// afresh). A name the table does not have gives the table's error at each read, as a read by name
// does.
class ListField {
public:
    explicit ListField(std::string name) : name_(std::move(name)) {}
    Value of(const table::Table& t);

private:
    std::string name_;
    const table::Table* table_ = nullptr;
    int pos_ = 0;
};

// An amount's cell as str() writes it, made in place where str() takes one of its quick ways; the
// text lives as long as the cell.
class AmountCell {
public:
    std::string_view of(double value, int width, int decimals);

private:
    char quick_[kStrInPlaceWidth];
    std::string text_;
};

// A date as a list prints it: in the date format, blank for the empty date (a case without a
// funeral date shows nothing in its column, not the bare separators).
std::string listDate(const Value& date);

// Whether each named selection field holds a blank or an order number (digits with blanks around
// them). Otherwise "Auftrags-Nr ungültig" is written at (row, col) with a key wait, the line is
// cleared again and the result is false, so that the selection is asked again.
bool orderBoundsValid(std::initializer_list<const char*> variables, int row, int col);

// A file name no other run uses: the system's temporary folder, the prefix, a random part and
// the extension.
std::filesystem::path uniqueTemporaryFile(std::string_view prefix, std::string_view ext);

// A temporary order of the table in the selected work area, built from a key expression into an
// index file of its own outside the data directory (a unique name in the system's temporary
// folder), so that workstations running the same list never share or rebuild each other's file
// and the table can stay open shared. The order becomes the controlling one; it is given up and
// its file removed when the object goes (whether the list ended or was left).
class TemporaryOrder {
public:
    explicit TemporaryOrder(const table::Expr& key);
    ~TemporaryOrder();
    TemporaryOrder(const TemporaryOrder&) = delete;
    TemporaryOrder& operator=(const TemporaryOrder&) = delete;
    const std::string& file() const { return file_; }

private:
    int area_ = 0;
    std::string file_;
};

}  // namespace qvrx
