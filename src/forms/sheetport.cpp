// The sheets on a port printer: BLATTDR_ with its entry screens, and the one-sheet print BLATT1DR.
#include <algorithm>
#include <cmath>

#include "billing/printfieldform.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "forms/formsheets.h"

namespace qvrx {

namespace {

constexpr char kEsc = '\x1b';
// Work area of the printer-command table and of the sheet while they are read.
constexpr int kSheetArea = 12;

using Item = std::array<Value, kSheetCols>;

double numVar(std::string_view name) { return numberVariable(name); }
std::string textVar(std::string_view name) { return textVariable(name); }

// A whole number written in four places and trimmed on the left (PCL units stay below 10000).
std::string dots(double v) { return lTrim(str(v, 4, 0)); }

void sendPosition(double y, double x) {
    term::console().printRaw(std::string(1, kEsc) + "*p" + dots(y) + "Y" + kEsc + "*p" + dots(x) + "X");
}

// The value of an item as the port prints it: text trimmed, a number in its standard form, a
// date in the date format; nullopt for any other value.
std::optional<std::string> printedValue(const Value& v) {
    if (v.isString()) return allTrim(v.str());
    if (v.isNumber()) return allTrim(str(v.numInfo()));
    if (v.isDate()) return allTrim(dtoc(v.date()));
    return std::nullopt;
}

// Evaluates an item: its area, itself an expression, is selected for the field's evaluation.
Value evaluateItem(const Item& it) {
    const std::string cB = it[kBereich].strOr();
    const std::string cF = it[kFeld].strOr();
    vars::set("cB", Value(cB));
    vars::set("cF", Value(cF));
    table::WorkAreas& areas = table::areas();
    const Value where = sheetEvaluate(cB);
    int prev = areas.selected();
    if (where.isNumber() && where.num() >= 1) prev = areas.select(wholeInt(where.num()));
    else if (where.isString() && areas.areaOf(allTrim(where.str())) > 0) prev = areas.select(allTrim(where.str()));
    Value v = sheetEvaluate(cF);
    areas.select(prev);
    // Family status and confession are stored abbreviated; the sheet shows them spelled out
    // (already on the entry screen).
    const std::string u = upper(cF);
    if (v.isString() && (u.starts_with("FAM") || u.starts_with("KONF"))) v = Value(KURZLANG(v.str()));
    return v;
}

bool aboveBlank(const std::string& s) { return !s.empty() && static_cast<unsigned char>(s[0]) > 32; }

// The text and, when it is text, the value of an item trimmed on the right after an entry screen.
void trimEntries(std::vector<Item>& items, std::size_t upto) {
    for (std::size_t i = 0; i < upto; ++i) {
        items[i][kText] = Value(rTrim(items[i][kText].strOr()));
        if (items[i][kFeld].isString()) items[i][kFeld] = Value(rTrim(items[i][kFeld].str()));
    }
}

// An entry field on an item's column (text or value).
void addItemGet(std::vector<Item>& items, std::size_t i, int col, int row) {
    term::console().addGet(row, 21, term::blockOf([&items, i, col] { return items[i][std::size_t(col)]; },
                                                  [&items, i, col](const Value& v) { items[i][std::size_t(col)] = v; }),
                           col == kText ? "text" : "feld");
}

// Font number of a port item: 0 and below count as 1; past the list as well.
std::size_t fontIndex(const Value& n) {
    const double f = n.numOr(0);
    return (f >= 1 && f <= 7) ? std::size_t(f) - 1 : 0;
}

}  // namespace

bool ZS_(double nRow, double nCol) {
    if (!hpPrinter()) return true;
    term::Console& con = term::console();
    const double offY = numVar("nPoffY"), offX = numVar("nPoffX"), perRow = numVar("nPpZ"), perCol = numVar("nPpS");
    if (nRow < 80) {
        sendPosition(offY + std::trunc(nRow * perRow), offX + std::trunc(nCol * perCol));
        con.setPrc(int(nRow), int(nCol));
    } else {
        // A position in dots from the offsets.
        sendPosition(offY + nRow, offX + nCol);
        con.setPrc(perRow != 0 ? int(std::trunc(nRow / perRow)) : 0, perCol != 0 ? int(std::trunc(nCol / perCol)) : 0);
    }
    return true;
}

void FDR_(const std::string& cText, const std::string& cFontString) {
    term::Console& con = term::console();
    int row = con.prow(), col = con.pcol();
    if (!cFontString.empty()) con.printRaw(std::string(1, kEsc) + cFontString);
    con.setPrc(row, col);
    con.qqout(Value(rTrim(cText)));
    row = con.prow();
    col = con.pcol();
    con.printRaw(std::string(1, kEsc) + textVar("cDRnorm"));
    con.setPrc(row, col);
}

void BLATTDR_(const Value& cForm, const Value& cRoute, const Value& cCode) {
    RoutineFrame frame("BLATTDR_");
    PrivateScope scope;
    scope.declare("cB");
    scope.declare("cF");
    // A printer start given up by the user sets this funk, not the one of the calling program.
    scope.declare("funk");
    table::WorkAreas& areas = table::areas();
    term::Console& con = term::console();
    const int remembered = areas.selected();

    // The printer list and the grid of the printer kind in use, from the port-printer record.
    areas.select(kSheetArea);
    DBAUFMACHEN("Drubef", std::nullopt, "S");
    const PrinterSet set = printerSet(areaTable(kSheetArea, "BLATTDR_"), hpPrinter());
    areas.close(kSheetArea);
    setProgramWide("nPoffY", Value(set.offY));
    setProgramWide("nPoffX", Value(set.offX));
    setProgramWide("nPpZ", Value(set.perRow));
    setProgramWide("nPpS", Value(set.perCol));
    setProgramWide("cDRnorm", Value(set.fonts[0]));

    std::optional<std::vector<Item>> read = readSheetTable(cForm.strOr(), kSheetArea);
    if (!read) {
        areas.select(remembered);
        return;
    }
    std::vector<Item>& items = *read;

    // Entry screens: text items offer their text, field items their value; an "n" item begins a
    // new screen. The items are evaluated while every table is open.
    int nZb = 4;
    const int lastRow = con.screen().maxRow();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        const std::string seite = it[kSeite].strOr();
        const std::string na = it[kNa].strOr();
        const std::string feld = it[kFeld].strOr();
        if (seite == "n") {
            con.read();
            con.clearGets();
            trimEntries(items, i);
            con.clearFrom(6, 0);
            con.setPos(6, 0);
            nZb = 4;
        }
        if (na == "t") {
            it[kText] = Value(padR(it[kText].strOr(), 50));
            ++nZb;
            // Rows past the screen's last have no entry field: the item prints as it stands.
            if (nZb <= lastRow) {
                SAGE(nZb, 1, Value(padR(it[kPrompt].strOr(), 75)));
                addItemGet(items, i, kText, nZb);
            }
            if (aboveBlank(feld)) it[kFeld] = evaluateItem(it);
        } else if (na == "f") {
            it[kFeld] = evaluateItem(it);
            ++nZb;
            if (nZb <= lastRow) {
                SAGE(nZb, 1, Value(padR(it[kPrompt].strOr(), 75)));
                addItemGet(items, i, kFeld, nZb);
            }
            it[kText] = Value("");
        } else if (aboveBlank(feld)) {
            it[kFeld] = evaluateItem(it);
        }
    }

    // The sheet's own table goes; the caller's tables stay as they were.
    areas.close(kSheetArea);
    con.read();
    con.clearGets();
    trimEntries(items, items.size());

    setProgramWide("nP", Value(2));
    if (!DRUCKER_AN(Value(2))) {
        areas.select(remembered);
        return;
    }
    const bool ansi = cCode.strOr() == "A";
    if (ansi) con.setPrintCodePage(cp::CodePage::Cp1252);
    // What the print's code page lacks (a name's dotless i or box drawing on an ANSI print) is
    // printed as its stand-in, and said once when the sheet is done, never as "?".
    const cp::CodePage printCp = ansi ? cp::CodePage::Cp1252 : cp::CodePage::Cp850;
    std::vector<cp::Replacement> replaced;
    for (Item& it : items) {
        for (const std::size_t col : {std::size_t(kText), std::size_t(kFeld)}) {
            if (!it[col].isString()) continue;
            cp::FittedText f = cp::fitted(it[col].str(), printCp);
            for (const cp::Replacement& r : f.replaced)
                if (std::find(replaced.begin(), replaced.end(), r) == replaced.end()) replaced.push_back(r);
            it[col] = Value(std::move(f.text));
        }
    }
    if (cRoute.strOr() == "S") {
        // The sheet as positioned text in a file.
        con.setPrinterTo("blattdr.txt");
        for (const Item& it : items) {
            const double row = it[kZeile].numOr(0);
            const double spalte = it[kSpalte].numOr(0);
            const double col = spalte < 0 ? con.pcol() : spalte;
            const std::string text = it[kText].strOr();
            const Value& v = it[kFeld];
            if (v.isNil()) SAGE(row, col, Value(text));
            else if (v.isString()) SAGE(row, col, Value(text + " " + v.str()));
            else if (v.isNumber()) SAGE(row, col, Value(text + " " + str(v.numInfo())));
            else if (v.isDate()) SAGE(row, col, Value(text + " " + dtoc(v.date())));
        }
    } else {
        setProgramWide("nP", Value(1));
        if (!DRUCKER_AN(Value(1))) {
            con.setPrintCodePage(cp::CodePage::Cp850);
            DRUCKER_AUS();
            areas.select(remembered);
            return;
        }
        // The job's start has directed the output to the port already on the port route.
        if (upper(con.printerTarget()) != "LPT1") con.setPrinterTo("LPT1");
        con.setPrc(0, 0);
        for (const Item& it : items) {
            const std::string seite = it[kSeite].strOr();
            const std::string tfont = set.fonts[fontIndex(it[kTFont])];
            const std::string ffont = set.fonts[fontIndex(it[kFFont])];
            const double spalte = it[kSpalte].numOr(0);
            const double col = spalte < 0 ? con.pcol() : spalte;
            const double row = it[kZeile].numOr(0);
            if (seite == "s") {
                NEUESEITE();
                con.waitPrompt(std::string("Formular umdrehen"));
            } else if (seite == "b") {
                NEUESEITE();
            }
            const std::string text = allTrim(it[kText].strOr());
            const Value& v = it[kFeld];
            if (v.isNil()) {
                ZS_(row, col);
                FDR_(text, tfont);
            } else if (const std::optional<std::string> shown = printedValue(v)) {
                ZS_(row, col);
                if (!text.empty()) FDR_(text, tfont);
                FDR_(*shown, ffont);
            }
        }
    }
    NEUESEITE();
    con.setPrinterTo("");
    DRUCKER_AUS();
    con.setPrintCodePage(cp::CodePage::Cp850);
    areas.select(remembered);
    if (!replaced.empty()) con.alert(cp::standInNotice("Das Blatt " + allTrim(cForm.strOr()), replaced));
}

// ---- the one-sheet print ------------------------------------------------------------------------

void ZS(double nRow, double nCol) {
    term::Console& con = term::console();
    const int row = con.prow(), col = con.pcol();
    sendPosition(numVar("nPoffY") + nRow * numVar("nPpZ"), numVar("nPoffX") + nCol * numVar("nPpS"));
    con.setPrc(row, col);
}

void FDR(const std::string& cText) {
    term::Console& con = term::console();
    int row = con.prow(), col = con.pcol();
    con.printRaw(std::string(1, kEsc) + textVar("cHPnorm"));
    con.setPrc(row, col);
    con.qqout(Value(rTrim(cText)));
    row = con.prow();
    col = con.pcol();
    con.printRaw(std::string(1, kEsc) + textVar("cHPklein"));
    con.setPrc(row, col);
}

void BLATT1DR() {
    RoutineFrame frame("BLATT1DR");
    PrivateScope scope;
    scope.declare("funk");
    table::WorkAreas& areas = table::areas();
    term::Console& con = term::console();

    // Always the HP strings of the port-printer record, untrimmed.
    areas.select(kSheetArea);
    DBAUFMACHEN("Drubef", std::nullopt, "S");
    {
        const table::Table& d = areaTable(kSheetArea, "BLATT1DR");
        const PrinterSet set = printerSet(d, true, true);
        scope.declare("cHPklein", Value(d.get("hpres1").strOr()));
        scope.declare("cHPkleinfett", Value(d.get("hpres2").strOr()));
        scope.declare("cHPnorm", Value(d.get("hpnorm").strOr()));
        setProgramWide("nPoffY", Value(set.offY));
        setProgramWide("nPoffX", Value(set.offX));
        setProgramWide("nPpZ", Value(set.perRow));
        setProgramWide("nPpS", Value(set.perCol));
    }
    areas.close(kSheetArea);

    setProgramWide("nP", Value(2));
    const bool started = DRUCKER_AN(Value(2));
    setProgramWide("nP", Value(1));
    if (!started || !DRUCKER_AN(Value(1))) {
        DRUCKER_AUS();
        areas.select(1);
        return;
    }
    const std::string klein = textVar("cHPklein");
    // A blank small print (two leading blanks) leaves the printer's font as it is.
    const bool small = !klein.starts_with("  ");
    if (small) SAGE(0, 0, Value(std::string(1, kEsc) + klein));
    con.setPrc(0, 0);

    std::optional<std::vector<Item>> read = readSheetTable("blatt1", kSheetArea);
    if (read) {
        for (const Item& it : *read) {
            const std::string text = it[kText].strOr();
            const std::string feld = it[kFeld].strOr();
            const double row = it[kZeile].numOr(0), col = it[kSpalte].numOr(0);
            areas.select(1);
            if (!allTrim(feld).empty()) {
                if (const std::optional<std::string> shown = printedValue(sheetEvaluate(feld))) {
                    ZS(row, col);
                    con.qqout(Value(text));
                    FDR(*shown);
                }
            } else {
                ZS(row, col);
                con.qqout(Value(text));
            }
            areas.select(kSheetArea);
        }
        areas.close(kSheetArea);
        if (small) con.printRaw(std::string(1, kEsc) + textVar("cHPnorm"));
    }
    NEUESEITE();
    DRUCKER_AUS();
    areas.select(1);
}

}  // namespace qvrx
