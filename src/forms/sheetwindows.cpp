// The sheets on the Windows printer: BLATTDRG with its questions, correction dialog, blocks and
// totals, the block print REPDRUCK1G, and the picture page BITMAPDR.
#include <algorithm>
#include <cmath>

#include "billing/invoiceprint.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "output/grid.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "forms/formsheets.h"

namespace qvrx {

namespace {

// Work area of the printer-command table, the question table and the sheet in turn.
constexpr int kArea = 20;

const char* const kTotals[] = {"nGS",  "nS1",  "nS2",  "nS3",    "nS4",    "nS5",   "nMSum",  "nGSN",  "nGRSA",
                               "nGRS", "nSv",  "nGSA", "nGSh",   "nS1h",   "nS2h",  "nS3h",   "nS4h",  "nS5h",
                               "nMSumh", "nGSNh", "nGRSAh", "nGRSh", "nSvh", "nGSAh"};

double numVar(std::string_view name) { return numberVariable(name); }
std::string textVar(std::string_view name) { return textVariable(name); }

std::string upperStart(const Value& v, std::size_t n) { return upper(left(v.strOr(), std::int64_t(n))); }

// The order number of the case in work area 1 as six characters.
std::string caseOrder() {
    table::Table* best = table::areas().table(1);
    const Value n = best ? best->get("auftrnr") : Value(0);
    return str(n.isNumber() ? n.num() : val(n.strOr()).value, 6, 0);
}

// The stored lines of the order a sheet prints, read as committed in one state before the sheet
// is printed; its blocks (REPDRUCK1G) take their lines from them.
thread_local const data::CommittedOrder* tSheetLines = nullptr;

// The work area of a block's lines as the sheet names it: a number, or an alias.
int blockArea(const std::string& area) {
    const double number = val(area).value;
    return number >= 1 ? int(number) : table::areas().areaOf(area);
}

// The stored line tables the sheet's blocks read (areas below 10; from 10 on an editor's work
// copy, which is the clerk's own).
std::vector<table::Table*> blockTables(const std::vector<std::array<Value, kSheetCols>>& items) {
    std::vector<table::Table*> out;
    for (const auto& it : items) {
        const std::string seite = it[kSeite].strOr();
        if (!seite.starts_with("R") && !seite.starts_with("V")) continue;
        const int area = blockArea(allTrim(it[kBereich].strOr()));
        if (area <= 0 || area >= 10) continue;
        table::Table* t = table::areas().table(area);
        if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

// Items as the correction dialog takes them: arrays of the ten values.
Value itemArray(const std::vector<std::array<Value, kSheetCols>>& items) {
    ArrayData out;
    for (const auto& it : items) out.push_back(Value::array(ArrayData(it.begin(), it.end())));
    return Value::array(std::move(out));
}

Value part(const Value& a, int i) { return a.isArray() && a.arrayLen() >= std::size_t(i) ? a.at(std::size_t(i)) : Value(); }

// The font number an item draws in: 0 (or below) draws nothing; past the sheet's seven fonts the
// first font.
int drawFont(const Value& n) {
    const double f = std::trunc(n.numOr(0));
    if (f < 1) return 0;
    return f > 7 ? 1 : int(f);
}

// Row or column: below 1 relative to the previous one, else absolute.
void moveTo(const Value& row, const Value& col) {
    const double r = row.numOr(0), c = col.numOr(0);
    vars::set("nZei", Value(r < 1 ? numVar("nZei") - r : r));
    vars::set("nSpa", Value(c < 1 ? numVar("nSpa") - c : c));
}

// The totals before each printed item.
void computeTotals() {
    const double s1 = numVar("nS1"), s2 = numVar("nS2"), s3 = numVar("nS3"), s4 = numVar("nS4"), s5 = numVar("nS5");
    vars::set("nGS", Value(s1 + s2 + s3 + s4 + s5));
    vars::set("nGSA", Value(s1 + s2 - s3));
    double grs = 0;
    if (table::Table* best = table::areas().table(1)) {
        for (const char* name : {"r_b_0", "r_b_1", "r_b_2", "r_b_3"}) {
            const std::string field = allTrim(textVar(name));
            if (!field.empty() && best->fieldPos(field) > 0) grs += best->get(field).numOr(0);
        }
    }
    vars::set("nGRS", Value(grs));
    vars::set("nGRSA", Value(grs - s3));
    const double faktor = numVar("xFaktor");
    const bool dm = textVar("xdmeu") == "D";
    for (const char* name : {"nGS", "nGSA", "nGRS", "nGRSA", "nGSN", "nS1", "nS2", "nS3"}) {
        const double v = numVar(name);
        vars::set(std::string(name) + "h", Value(dm ? (faktor != 0 ? v / faktor : 0.0) : v * faktor));
    }
}

// Draws a text in a font of the sheet's list when the font number is above 0.
void draw(const Value& oPS, const Value& oFont, const std::string& text, const Value& fontNumber, const Value& fonts) {
    const int f = drawFont(fontNumber);
    if (f > 0) FDRG(oPS, oFont, Value(text), Value(f), fonts);
}

// Prints one item: its text, then its value from the cell where the text ended.
void printItem(const std::array<Value, kSheetCols>& it, const Value& oPS, const Value& oFont, const Value& fonts) {
    Value v = it[kFeld];
    if (v.isString() && v.str().starts_with("&")) {
        // A late expression: a total computed during the print.
        const Value r = sheetEvaluate(v.str().substr(1));
        v = r.isNumber() ? Value(str(r.num(), 8, 2)) : r;
    }
    const std::string text = allTrim(it[kText].strOr());
    if (v.isNil()) {
        draw(oPS, oFont, text, it[kTFont], fonts);
        return;
    }
    std::string shown;
    if (v.isString()) shown = allTrim(v.str());
    else if (v.isNumber()) shown = allTrim(str(v.numInfo()));
    else if (v.isDate()) shown = dtoc(v.date());
    else return;
    if (!text.empty() && !text.starts_with("&")) draw(oPS, oFont, text, it[kTFont], fonts);
    draw(oPS, oFont, shown, it[kFFont], fonts);
}

// Items from a returned correction dialog.
std::vector<std::array<Value, kSheetCols>> itemsOf(const Value& a) {
    std::vector<std::array<Value, kSheetCols>> out;
    for (std::size_t i = 1; a.isArray() && i <= a.arrayLen(); ++i) {
        std::array<Value, kSheetCols> it;
        for (int c = 0; c < kSheetCols; ++c) it[std::size_t(c)] = part(a.at(i), c + 1);
        out.push_back(std::move(it));
    }
    return out;
}

Value correctionDialog(const std::vector<std::array<Value, kSheetCols>>& items, gui::Part* owner) {
    Value ownerValue;
    if (owner) ownerValue = Value(ObjectRef(owner->shared_from_this()));
    return routines::call("BSEINGABE", {itemArray(items), ownerValue});
}

void leave(int remembered) {
    table::areas().close(kArea);
    table::areas().select(remembered);
}

}  // namespace

Value BLATTDRG(const Value& cBlatt, gui::Part* owner, const Value& cMode, const Value& cCode, Args* args) {
    (void)cCode;  // the conversion to the Windows code page is the identity on the drawn texts
    RoutineFrame frame("BLATTDRG");
    PrivateScope scope;
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    const std::string sheet = allTrim(cBlatt.strOr());

    // The question variables and totals of this print.
    scope.declare("cNt", Value("0"));
    scope.declare("cAnz", Value("1"));
    scope.declare("cMwstjn", Value("n"));
    scope.declare("cHgwjn", Value("n"));
    scope.declare("cZweiseitjn", Value("n"));
    scope.declare("cFremd", Value("In Ihrem Namen und für Ihre Rechnung vorgelegt:"));
    scope.declare("lFremd", Value(false));
    scope.declare("cZwi", Value("Im Rechnungsbetrag ist die gesetzliche Mehrwertsteuer"));
    scope.declare("cHgw", Value("(Dieser Betrag entspricht"));
    scope.declare("cKlzu", Value(".)"));
    scope.declare("cAuf", Value(caseOrder()));
    scope.declare("cPoffY");
    scope.declare("cPoffX");
    for (const char* t : kTotals) scope.declare(t, Value(0.0));
    scope.declare("nZei", Value(0.0));
    scope.declare("nSpa", Value(0.0));
    scope.declare("aPenPos");

    // The Windows-font record, the last of the printer-command table; a table with only the port
    // record gets a blank one.
    areas.select(kArea);
    DBAUFMACHEN("Drubef", std::nullopt, "S");
    Value fonts;
    {
        table::Table& d = areaTable(kArea, "BLATTDRG");
        d.goBottom();
        if (d.lastRec() <= 1) SATZAPPEND();
        else SATZSPERREN();
        const PrinterSet set = printerSet(d, hpPrinter());
        ArrayData list(set.fonts.begin(), set.fonts.end());
        fonts = Value::array(std::move(list));
        // The blocks draw with the same list.
        scope.declare("aBlattFonts", fonts);
        scope.declare("nPoffY", Value(set.offY));
        scope.declare("nPoffX", Value(set.offX));
        setProgramWide("nPpZ", Value(set.perRow));
        setProgramWide("nPpS", Value(set.perCol));
    }
    areas.close(kArea);

    // The questions, when the sheet has a question table.
    if (os::exists(openerPath(sheet + "p") + ".dbf")) {
        std::optional<std::vector<std::array<Value, kSheetCols>>> questions = readSheetTable(sheet + "p", kArea);
        if (!questions) {
            leave(remembered);
            return Value();
        }
        const Value answered = correctionDialog(*questions, owner);
        if (!answered.isArray()) {
            leave(remembered);
            return Value();
        }
        for (const auto& q : itemsOf(answered)) {
            const std::string name = allTrim(q[kFeld].strOr());
            // Only the sheet's own question variables take an answer.
            if (!name.empty() && sheetQuestionVariable(name)) vars::set(name, Value(allTrim(q[kText].strOr())));
        }
    }
    double copies = val(textVar("cAnz")).value;
    if (args) {
        args->set(8, Value(val(textVar("cNt")).value));
        args->set(7, Value(copies));
    }

    // The sheet, without the VAT and second-currency items when they are not wanted.
    std::optional<std::vector<std::array<Value, kSheetCols>>> read = readSheetTable(sheet, kArea);
    if (!read) {
        leave(remembered);
        return Value();
    }
    std::vector<std::array<Value, kSheetCols>> items;
    const bool noVat = upper(textVar("cMwstjn")) == "N";
    const bool noSecond = upper(textVar("cHgwjn")) == "N";
    for (auto& it : *read) {
        const std::string na = upper(it[kNa].strOr());
        if ((na == "M" && noVat) || (na == "H" && noSecond)) continue;
        items.push_back(std::move(it));
    }
    const Value corrected = correctionDialog(items, owner);
    if (!corrected.isArray()) {
        leave(remembered);
        return Value();
    }
    items = itemsOf(corrected);

    if (upperStart(cMode, 1) == "S") {
        // Positioned text into a file.
        term::Console& con = term::console();
        const std::string previous = con.setPrinterTo("blattdr.txt");
        for (const auto& it : items) {
            const double spalte = it[kSpalte].numOr(0);
            const double col = spalte < 0 ? con.pcol() : spalte;
            const std::string text = it[kText].strOr();
            const Value& v = it[kFeld];
            Value out;
            if (v.isNil() || (v.isString() && v.str().empty())) out = Value(text);
            else if (v.isString()) out = Value(text + " " + v.str());
            else if (v.isNumber()) out = Value(text + " " + str(v.numInfo()));
            else if (v.isDate()) out = Value(text + " " + dtoc(v.date()));
            if (!out.isNil()) SAGE(it[kZeile].numOr(0), col, out);
        }
        con.setPrinterTo(previous);
        leave(remembered);
        return vars::get("nGS");
    }

    // The order's stored lines the blocks print, as committed, before anything is printed: where a
    // colleague's save keeps them from being read so, the sheet is not printed.
    data::CommittedOrder stored;
    if (const auto tables = blockTables(items); !tables.empty()) {
        if (!stored.read(tables, val(caseOrder()).value, "Der Auftrag " + allTrim(caseOrder()))) {
            data::tellNotPrinted("Das Formular zu Auftrag " + allTrim(caseOrder()), stored.holder());
            leave(remembered);
            return Value();
        }
    }
    struct SheetLines {
        const data::CommittedOrder* was = tSheetLines;
        explicit SheetLines(const data::CommittedOrder* now) { tSheetLines = now; }
        ~SheetLines() { tSheetLines = was; }
    } sheetLines(&stored);

    // The print job of this sheet, on the default printer in portrait.
    const Value oPS = PRINTERPS();
    auto space = printerSpaceOf(oPS);
    const Value oFont(ObjectRef(std::make_shared<PrinterFontObject>(space)));
    space->startDocumentLazily();
    bool first = true;
    for (;;) {
        copies -= 1;
        if (copies < 0) break;
        if (!first) space->requestNewPage();
        first = false;
        ArrayData blockCols;
        for (const auto& it : items) {
            moveTo(it[kZeile], it[kSpalte]);
            const std::string seite = it[kSeite].strOr();
            const std::string s1 = upper(left(seite, 1));
            if (s1 == "S") {
                space->requestNewPage();
                while (gui::confirmBox(partVariable("oCB"), "fertig?", "Formular umdrehen!", gui::mb::YesNo,
                                       gui::mb::Question) != gui::mb::ResYes) {
                }
            } else if (s1 == "B") {
                space->requestNewPage();
            }
            if (seite == "r" || seite == "v" || seite == "R" || seite == "V")
                blockCols.push_back(Value::array(ArrayData(it.begin(), it.end())));
            if (seite.starts_with("R") || seite.starts_with("V")) {
                const std::string na = it[kNa].strOr();
                const double sum = REPDRUCK1G(Value::array(blockCols), na, allTrim(it[kBereich].strOr()),
                                              cCode.strOr(), val(textVar("cNt")).value, seite, oPS, oFont);
                vars::set("nS" + na, Value(sum));
                blockCols.clear();
                continue;
            }
            if (seite.starts_with("r") || seite.starts_with("v")) continue;
            if (seite.starts_with("2") && !textVar("cZweiseitjn").starts_with("2")) continue;
            if (upperStart(it[kNa], 1) == "Z") {
                space->requestNewPage();
                continue;
            }
            computeTotals();
            printItem(it, oPS, oFont, fonts);
        }
    }
    space->endDocument();
    DESTROYDEVICE(oPS);
    if (args) args->set(7, Value(copies));
    leave(remembered);
    return vars::get("nGS");
}

double REPDRUCK1G(const Value& aCols, const std::string& section, const std::string& area, const std::string& cCode,
                  double version, const std::string& page, const Value& oPS, const Value& oFont) {
    (void)cCode;  // the drawn texts need no conversion
    RoutineFrame frame("REPDRUCK1G");
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    vars::set("lFremd", Value(false));
    const std::string cAuf = caseOrder();
    vars::set("cAuf", Value(cAuf));
    const Value fonts = vars::find("aBlattFonts").value_or(Value());

    // The lines' work area: below 10 the order's stored lines, as committed (as the sheet read
    // them before it printed, or read here for a block printed alone); from 10 on an editor's
    // work copy, read from the top.
    const int linesArea = blockArea(area);
    table::Table* lines = linesArea > 0 ? areas.table(linesArea) : nullptr;
    if (!lines) return 0;
    areas.select(linesArea);
    data::CommittedOrder ownRead;
    const data::CommittedOrder* stored = nullptr;
    if (linesArea < 10) {
        stored = tSheetLines && tSheetLines->holds(*lines) ? tSheetLines : &ownRead;
        if (stored == &ownRead && !ownRead.read({lines}, val(cAuf).value, "Der Auftrag " + allTrim(cAuf))) {
            data::tellNotPrinted("Der Block des Formulars zu Auftrag " + allTrim(cAuf), ownRead.holder());
            areas.select(remembered);
            return 0;
        }
    }

    const bool invoiceBlock = upper(page).starts_with("R");
    const double vatRate = numVar("zschl_voll");
    double sum = 0;
    // The walk of every print over an order's lines: an editor's work copy (an area from 10 on)
    // read whole, so that a blank row between two lines drops none.
    forOrderLines(*lines, cAuf, stored, [&](table::Table& line) {
        if (invoiceBlock) {
            const std::string kennz = rTrim(line.get("kennz").strOr());
            if (kennz == "2") vars::set("lFremd", Value(true));
            if (kennz != rTrim(section) || val(line.get("rn").strOr()).value != version) return;
            const double gross = line.get(allTrim(textVar("b_g"))).numOr(0);
            if (rTrim(line.get("mwst_schl").strOr()) != "3")
                vars::set("nMSum", Value(numVar("nMSum") + gross / (100 + vatRate) * vatRate));
        }
        for (std::size_t c = 1; aCols.isArray() && c <= aCols.arrayLen(); ++c) {
            const Value& col = aCols.at(c);
            const std::string bereich = part(col, kBereich + 1).strOr();
            const std::string feld = part(col, kFeld + 1).strOr();
            Value v;
            if (bereich.starts_with("v")) {
                v = sheetEvaluate(feld);
            } else {
                // The column's area is itself an expression (1 for the case record).
                const Value where = sheetEvaluate(bereich);
                const int prev = where.isNumber() && where.num() >= 1 ? areas.select(wholeInt(where.num())) : areas.selected();
                v = sheetEvaluate(feld);
                areas.select(prev);
            }
            const Value tfont = part(col, kTFont + 1), ffont = part(col, kFFont + 1);
            const bool hasFont = tfont.numOr(0) != 0 || ffont.numOr(0) != 0;
            if (!isEmpty(v) || !hasFont) {
                moveTo(part(col, kZeile + 1), part(col, kSpalte + 1));
            } else {
                vars::set("nSpa", Value(numVar("nSpa") + 1));
            }
            const Value useFonts = fonts.isArray() ? fonts : Value();
            if (drawFont(ffont) > 0) {
                if (v.isString()) FDRG(oPS, oFont, Value(allTrim(v.str())), Value(drawFont(ffont)), useFonts);
                else if (v.isNumber() && v.num() != 0)
                    FDRG(oPS, oFont, Value(allTrim(str(v.num(), 8, 2))), Value(drawFont(ffont)), useFonts);
                else if (v.isDate()) FDRG(oPS, oFont, Value(dtoc(v.date())), Value(drawFont(ffont)), useFonts);
            }
            if (v.isNumber()) sum += v.num();
        }
    });
    areas.select(remembered);
    return sum;
}

void BITMAPDR(const std::string& path) {
    RoutineFrame frame("BITMAPDR");
    const Value oPS = PRINTERPS();
    auto space = printerSpaceOf(oPS);
    print::PresentationSpace& ps = space->raw();
    const print::PaperReport paper = ps.paper();
    ps.startDocument();
    // The picture stretched over the whole sheet; a file that cannot be loaded leaves the page
    // empty.
    ps.bitmap(print::Rect{0, 0, double(paper.value(1)), double(paper.value(2))}, os::resolvePath(path));
    ps.endDocument();
    DESTROYDEVICE(oPS);
}

}  // namespace qvrx
