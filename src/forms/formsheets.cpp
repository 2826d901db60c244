/*
 * Holds what the form sheets share: reading a form table into items, evaluating the texts of those
 * items, fetching the printer's control strings and cutting long texts into lines. A sheet's rows
 * come from readSheetTable() as plain values, and their expressions go through sheetEvaluate(),
 * which answers a bad text with the error value instead of an exception. DRUBEF() edits in
 * "drubef" the same fields that printerSet() later reads. registerFormSheetRoutines() enters the
 * routines under their names and converts or bounds their arguments before the C++ functions see
 * them.
 */
#include "forms/formsheets.h"

#include <algorithm>
#include <cmath>

#include "billing/printfieldform.h"
#include "data/opener.h"
#include "letters/templatelang.h"
#include "output/frame.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

// The order must match SheetCol, because readSheetTable() stores each field under its index here
// and the items are then read by the enum.
constexpr const char* kSheetFields[kSheetCols] = {"SEITE",   "NA",   "PROMPT", "TEXT",  "TFONT",
                                                  "BEREICH", "FELD", "FFONT",  "ZEILE", "SPALTE"};

// The widest line and the most lines of a sheet page: what a width, line number or tab width
// taken from a sheet's text may ask for.
constexpr double kPageColumns = 255;
constexpr double kPageLines = 255;

// The question variables of the Windows sheet print: what a question table may set.
constexpr std::string_view kQuestionVariables[] = {"CNT",   "CANZ", "CMWSTJN", "CHGWJN", "CZWEISEITJN",
                                                   "CFREMD", "CZWI", "CHGW",    "CKLZU"};

std::string textVar(std::string_view name) { return textVariable(name); }

}  // namespace

double numberVariable(std::string_view name) {
    const std::optional<Value> v = vars::find(name);
    return v && v->isNumber() ? v->num() : 0;
}

std::string textVariable(std::string_view name) {
    const std::optional<Value> v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

PrinterSet printerSet(const table::Table& d, bool hp, bool untrimmed) {
    const std::string k = hp ? "hp" : "ep";
    // The position is the font number less one: names[0] is font 1 (normal) and names[3] is font
    // 4, the first reserve.
    const std::string names[7] = {k + "norm", k + "12p", k + "14p", k + "res1", k + "res2", k + "res3", k + "res4"};
    PrinterSet s;
    for (int i = 0; i < 7; ++i) {
        const std::string v = d.get(names[i]).strOr();
        s.fonts[std::size_t(i)] = untrimmed ? v : rTrim(v);
    }
    // Four numbers of three digits; what the field lacks reads as 0.
    const std::string res = d.get(k + "res5").strOr();
    // substr() counts from 1. A field "010020042025" gives offY 10, offX 20, perRow 42 and perCol
    // 25; a field of only six digits leaves the last two at 0.
    s.offY = val(substr(res, 1, 3)).value;
    s.offX = val(substr(res, 4, 3)).value;
    s.perRow = val(substr(res, 7, 3)).value;
    s.perCol = val(substr(res, 10, 3)).value;
    return s;
}

bool hpPrinter() { return printerKind(PrinterKindTest::HpByInitialHp, textVar("cDrucker")); }

void setProgramWide(std::string_view name, Value v) {
    if (vars::exists(name)) vars::set(name, std::move(v));
    else vars::setPublic(name, std::move(v));
}

// Refusal at compile time and failure at run time end in the same value, so a caller cannot tell
// them apart.
Value sheetEvaluate(const std::string& text) {
    const Value error{std::string(kErrorValue)};
    // A sheet's item is text from a file: it may read the program, never change it.
    ExprRef x = expr::tryCompile(text, formTablePolicy());
    if (!x) return error;
    Value out;
    // guardedStep() reports true when the step failed; `out` is then not used.
    if (guardedStep([&] { out = x->eval(); })) return error;
    return out;
}

bool sheetQuestionVariable(std::string_view name) {
    // Blanks around the name and its case do not matter, but the whole name must match: " cAnz "
    // is accepted, "cAnz2" is not.
    const std::string u = upper(allTrim(name));
    return std::find(std::begin(kQuestionVariables), std::end(kQuestionVariables), u) != std::end(kQuestionVariables);
}

// On success the table stays open in `area`, at its end, and closing it is up to the caller. A
// table without records gives an empty list, which is different from nullopt.
std::optional<std::vector<std::array<Value, kSheetCols>>> readSheetTable(const std::string& name, int area) {
    table::WorkAreas& areas = table::areas();
    // Checked before the work area is selected, so a missing table leaves the caller's selection
    // as it was.
    if (!os::exists(openerPath(name) + ".dbf")) {
        gui::msgBox("Das Formular " + name + " ist nicht vorhanden!", "Formulardruck");
        return std::nullopt;
    }
    areas.select(area);
    DBAUFMACHEN(name, std::nullopt, "S");
    table::Table& t = areaTable(area, "FORMULAR");
    for (const char* f : kSheetFields) {
        if (t.fieldPos(f) == 0) {
            // The table was opened only for this call, so it is closed before the message and the
            // failed read leaves nothing open in the area.
            areas.close(area);
            gui::msgBox("Dem Formular " + name + " fehlt das Feld " + f + "!", "Formulardruck");
            return std::nullopt;
        }
    }
    std::vector<std::array<Value, kSheetCols>> items;
    for (t.goTop(); !t.eof(); t.skip()) {
        std::array<Value, kSheetCols> it;
        for (int c = 0; c < kSheetCols; ++c) {
            Value v = t.get(kSheetFields[c]);
            // The work area text is the one exception to the trimming and keeps its trailing
            // blanks.
            if (c != kBereich && v.isString()) v = Value(rTrim(v.str()));
            it[std::size_t(c)] = std::move(v);
        }
        items.push_back(std::move(it));
    }
    return items;
}

// Finds a line by breaking the text from its start, piece by piece, until the counter reaches
// `line`. With wrapping, the line comes back padded to the width; a line number of 0 or beyond the
// last line gives an empty string.
std::string MYMEMOLINE(std::string text, int width, int line, int tabWidth, bool wrap) {
    // Tabs become blanks; one blank closes the text. Widths beyond a line of a page are cut to it.
    width = std::min(width, int(kPageColumns));
    // A negative tab width becomes 0, so the tab vanishes; converted to an unsigned size it would
    // ask for an enormous string.
    tabWidth = std::clamp(tabWidth, 0, int(kPageColumns));
    std::string expanded;
    for (char c : text) {
        if (c == '\t') expanded += std::string(std::size_t(tabWidth), ' ');
        else expanded += c;
    }
    // The closing blank gives the last word a break of its own. At width 5, "a b" would otherwise
    // break after "a " and push "b" onto a second line.
    expanded += ' ';
    // With a width of 0 the fallback break below would be 0 too, and the loop would never move on.
    if (width < 1) width = 1;
    // Without wrapping the start of the text is the result, and `line` plays no part.
    if (!wrap) return left(expanded, std::size_t(width));
    std::string rest = expanded;
    int counter = 1;
    while (!rest.empty()) {
        const std::string piece = left(rest, std::size_t(width) + 1);
        // The break: a line end in the piece, else its last blank or hyphen, else the full width.
        std::size_t brk = 0;
        const std::size_t crlf = piece.find("\r\n");
        if (crlf != std::string::npos) {
            // The count includes the "\r", which is taken off the line below, while the "\n" stays
            // at the front of the rest and is removed there.
            brk = len(piece.substr(0, crlf)) + 1;
        } else {
            const std::size_t blank = piece.rfind(' ');
            const std::size_t hyphen = piece.rfind('-');
            const std::size_t b = blank == std::string::npos ? 0 : len(piece.substr(0, blank)) + 1;
            const std::size_t h = hyphen == std::string::npos ? 0 : len(piece.substr(0, hyphen)) + 1;
            brk = std::max(b, h);
        }
        // A word longer than the line is cut at the full width. The break is thus at least 1, so
        // the rest shrinks with each round and the loop ends.
        if (brk == 0) brk = std::size_t(width);
        std::string out = left(piece, brk);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        if (counter == line) return padR(out, std::size_t(width));
        ++counter;
        rest = substr(rest, brk + 1);
        if (!rest.empty() && rest.front() == '\n') rest.erase(0, 1);
        if (len(rest) > 2 && rest.starts_with("\r\n")) rest.erase(0, 2);
    }
    return {};
}

// ---- the printer-command editor -------------------------------------------------------------

namespace {

// Labels start at column 5, so their 20 characters end right before the value at column 25.
struct CommandLine {
    int row;
    const char* label;
    const char* field;
};

// The rows of the editor: label as shown (20 characters) and the field; row 9 stays blank.
constexpr CommandLine kCommandLines[] = {
    {6, "Epson: 12 Punkt     ", "ep12p"},  {7, "       14 Punkt     ", "ep14p"},
    {8, "    zurück / Normal ", "epnorm"}, {10, "HP   : 12 Punkt     ", "hp12p"},
    {11, "       14 Punkt     ", "hp14p"}, {12, "    zurück / Normal ", "hpnorm"},
    {13, "      RES 1         ", "hpres1"}, {14, "      RES 2         ", "hpres2"},
    {15, "      RES 3         ", "hpres3"}, {16, "      RES 4         ", "hpres4"},
    {17, "Offset-Parameter    ", "hpres5"},
};

// Asks the question at row 20 until the answer is "j" or "n".
std::string askJn(const std::string& question, bool blankRow) {
    term::Console& con = term::console();
    for (;;) {
        // The caller must have declared "antw". It is blanked in each round so that an earlier "j"
        // cannot answer the new question; a capital "J" is asked again.
        vars::set("antw", Value(" "));
        // Needed where a shorter question follows a longer one, whose tail would otherwise remain
        // on the row.
        if (blankRow) SAGE(20, 5, Value(space(60)));
        SAGE(20, 5, Value(question));
        con.addGet(20, 5 + int(len(question)) + 1, term::blockForVariable("antw"), "antw");
        con.read();
        con.clearGets();
        const std::string a = textVar("antw");
        if (a == "j" || a == "n") return a;
    }
}

}  // namespace

// Shows the control strings first and edits them only after a "j". The editing works on the record
// itself: a "n" to the closing question opens the fields again but takes nothing back.
void DRUBEF() {
    RoutineFrame frame("DRUBEF");
    PrivateScope scope;
    term::Console& con = term::console();
    DBAUFMACHEN("drubef", std::nullopt, "S");
    table::Table& t = areaTable(0, "DRUBEF");
    scope.declare("ueb", Value("Ändern Drucker-Befehle für Epson / HP"));
    scope.declare("antw", Value(" "));
    con.clearScreen();
    con.clearGets();
    BILD();
    SAGE(2, 2, Value("S.D "));
    SAGE(2, 5, vars::get("ueb"));
    SAGE(3, 50, Value(dtoc(today())));
    SAGE(3, 65, Value(timeString()));
    for (const CommandLine& l : kCommandLines) SAGE(l.row, 5, Value(std::string(l.label) + t.get(l.field).strOr()));
    SAGE(9, 5, Value(space(20)));

    if (askJn("Sollen die Werte geändert werden ?", false) == "j") {
        SATZSPERREN();
        do {
            for (const CommandLine& l : kCommandLines) {
                const std::string label = left(l.label, 19);
                SAGE(l.row, 5, Value(label));
                // The blocks run in read(), after this pass of the loop is over, so they hold
                // their own copy of the field name. The reference to `t` is good until closeAll().
                const std::string field = l.field;
                con.addGet(l.row, 25, term::blockOf([&t, field] { return t.get(field); },
                                                    [&t, field](const Value& v) { t.put(field, v); }),
                           field);
            }
            SAGE(9, 5, Value(space(19)));
            con.read();
            con.clearGets();
            // Written before the user confirms, so each round's values are already in the table
            // when the question appears.
            t.commit();
        } while (askJn("Alle Eingaben O.K. ?", true) != "j");
    }
    con.clearScreen();
    con.clearGets();
    // Closes the tables of all work areas, not just "drubef"; `t` must not be used from here on.
    table::areas().closeAll();
    vars::releaseAll();
    con.setAlternate(false);
}

void registerFormSheetRoutines() {
    routines::add("BLATTDR_", [](Args& a) {
        // Positions 2 to 5 are accepted but not used; the route and the code stand in positions 6
        // and 7.
        BLATTDR_(a[0], a[5], a[6]);
        return Value();
    }, {1, 7, 0});
    routines::add("ZS_", [](Args& a) { return Value(ZS_(a[0].numOr(0), a[1].numOr(0))); }, {2, 2, 'L'});
    routines::add("FDR_", [](Args& a) {
        FDR_(a[0].strOr(), a[1].strOr());
        return Value();
    }, {1, 2, 0});
    // A value that is not a string comes back unchanged.
    routines::add("KURZLANG", [](Args& a) { return a[0].isString() ? Value(KURZLANG(a[0].str())) : a[0]; }, {1, 1, 0});
    routines::add("BLATT1DR", [](Args&) {
        BLATT1DR();
        return Value();
    }, {0, 5, 0});
    routines::add("ZS", [](Args& a) {
        ZS(a[0].numOr(0), a[1].numOr(0));
        return Value();
    }, {2, 2, 0});
    routines::add("FDR", [](Args& a) {
        FDR(a[0].strOr());
        return Value();
    }, {1, 1, 0});
    routines::add("BLATTDRG", [](Args& a) {
        // Anything but a gui::Part in position 3 gives no owner. The argument list itself is
        // passed on too, so that BLATTDRG() can write results back into it.
        gui::Part* owner = a[2].isObject() ? dynamic_cast<gui::Part*>(a[2].object().get()) : nullptr;
        return BLATTDRG(a[0], owner, a[5], a[6], &a);
    }, {1, 9, 0});
    routines::add("REPDRUCK1G", [](Args& a) {
        return Value(REPDRUCK1G(a[0], a[1].strOr(), a[2].strOr(), a[3].strOr(), a[4].numOr(0), a[5].strOr(), a[6], a[7]));
    }, {8, 8, 'N'});
    // The width, line and tab width come from the text of a sheet or template: bounded by what a
    // line and a page can hold.
    auto bounded = [](Args& a, std::size_t i, double dflt, double lo, double hi) {
        const double v = a.has(i) ? a[i].numOr(dflt) : dflt;
        // NaN is caught first, since clamp() would let it through and converting it to int is
        // undefined. A width of 300 becomes 255, a missing one 79.
        return int(std::isnan(v) ? dflt : std::clamp(v, lo, hi));
    };
    routines::add("MYMEMOLINE", [bounded](Args& a) {
        // Wrapping is on unless the fifth argument is a logical false.
        return Value(MYMEMOLINE(a[0].strOr(), bounded(a, 1, 79, 0, kPageColumns), bounded(a, 2, 1, 0, kPageLines),
                                bounded(a, 3, 4, 0, kPageColumns), a.has(4) ? a[4].logicalOr(true) : true));
    }, {1, 5, 'C'});
    routines::add("BITMAPDR", [](Args& a) {
        BITMAPDR(a[0].strOr());
        return Value();
    }, {1, 1, 0});
    routines::add("DRUBEF", [](Args&) {
        DRUBEF();
        return Value();
    }, {0, -1, 0});
}

}  // namespace qvrx
