/*
 * Supplies the invoice's own parts of a shared line editor: which order rows are loaded, how they
 * are totalled, which extra fields the window has, what is printed and how the result is saved.
 * RECH3EINGABE hands the settings and callbacks built by invoiceEditorKind to runLineEditor, which
 * runs the editor with them. The callbacks share the order number in EditorRun, the work copy, and
 * named variables such as nSumme, dDatum and oSleD. The declare callback creates the window's
 * variables, invoiceControls stores the controls in them, and invoicePrint and isSumField find the
 * controls there afterwards.
 */
#include "billing/invoiceeditor.h"

#include <optional>

#include "billing/articlepicker.h"
#include "billing/editorprint.h"
#include "billing/invoicelines.h"
#include "billing/invoiceprint.h"
#include "billing/invoicesave.h"
#include "billing/invoiceversions.h"
#include "billing/lineeditor.h"
#include "billing/orderlineindex.h"
#include "platform/core/error.h"
#include "data/numtext.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

// While this is empty, the writeBack callback below calls saveInvoice. A function set here returns
// nothing, so its run counts as a completed save.
std::function<void(const std::string& cAuf)> invoiceWriteBack;

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kOrderArea = 3;
constexpr int kCopyArea = 13;

std::string text(std::string_view name) { return editorText(name); }

// Which section a loading pass takes.
bool inPass(int pass, const std::string& rn) {
    // " " and "0" both have the value 0, but so does "A", which is why pass 0 shuts it out by
    // name. A code such as "3" fits no pass, so its row is not loaded.
    const double v = val(rn).value;
    switch (pass) {
        case 0: return v == 0 && rn != "A";
        case 1: return v == 1;
        case 2: return v == 2;
        default: return rn == "A";
    }
}

// Copies the order's rows into the work copy, section by section.
void loadRows(EditorRun& run, bool recovery) {
    table::Table& auftr = areaTable(kOrderArea, "RECH3EINGABE");
    const double order = val(run.cAuf).value;
    // A row whose BEZEICHF1 begins with this character stays out. Normally that is "*", a
    // superseded line; recovery lets those in, deleted or not, and leaves out the "-" lines
    // instead.
    const std::string marker = recovery ? "-" : "*";
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass starts again at the order's first row, because the pass before it has run past
        // the last one. The key is the number padded to six characters, so 4711 is sought as "
        // 4711".
        auftr.seek(Value(str(order, 6)), false);
        // What makes a row one of this pass; tested again once the row's lock is granted.
        const auto taken = [&](table::Table& t) {
            return (recovery || !t.deleted()) && t.get("AUFTRNR").numOr(0) == order && inPass(pass, t.get("RN").strOr()) &&
                   left(t.get("BEZEICHF1").strOr(), 1) != marker;
        };
        while (!auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order) {
            // Testing first keeps rows of other sections from being locked. takeIntoCopy gets the
            // same test because another workstation may supersede the row while this one waits for
            // its lock.
            if (taken(auftr)) takeIntoCopy(run, "BEZEICHF1", recovery, taken);
            auftr.skip(1);
        }
    }
}

void computeSums(table::Table& copy) {
    vars::set("nSummeI", Value(0));
    vars::set("nSummeII", Value(0));
    vars::set("nSummeIII", Value(0));
    vars::set("nSumme", Value(0));
    // A row whose code names no section is shown but counted nowhere, and said.
    data::UnknownSections unknown("Rechnung");
    for (copy.goTop(); !copy.eof(); copy.skip(1)) {
        const std::string rn = copy.get("RN").strOr();
        unknown.take(rn, copy.get("ZEILE").strOr(), copy.get("BEZEICH").strOr());
        // The name of the amount column is itself looked up, in the variable b_g. An empty amount
        // counts as 0.
        addToSectionSum(rn, copy.get(text("b_g")).numOr(0));
    }
    unknown.report();
    showInvoiceSums();
}

// The print: the print fields read back, then the invoice printed from the work copy (line check
// RECHNUNGZEILENKORREKTUR, printed by RECHDRUNI).
std::optional<EditorPrint> invoicePrint(EditorRun& run) {
    // An unreadable date such as "31.02.2024" comes back empty and ends the print before any
    // variable is changed. Day and month alone, "12.03.", are completed with the current year.
    const Date d = readDateField("oSleD", "Rechnungs-Datum");
    if (d.empty()) return std::nullopt;
    auto* coffin = dynamic_cast<gui::Sle*>(partVariable("oSleS"));
    auto* copies = dynamic_cast<gui::Sle*>(partVariable("oSleZ"));
    vars::set("dDatum", Value(d));
    if (coffin) vars::set("cSargText", Value(coffin->editBuffer()));
    if (copies) vars::set("cAnzahl", Value(copies->editBuffer()));
    const std::string cAuf = run.cAuf, date = dtoc(d);
    // Read after cAnzahl has taken over the field's text. Order number, date and count are
    // captured by value because the lambdas outlive this call; cDrucker and cSargText are looked
    // up when the print runs.
    const Value count = vars::get("cAnzahl");
    return EditorPrint{.title = "Rechnung drucken",
                       .question = "Die Rechnung hat ungespeicherte Änderungen. Vor dem Drucken speichern?\r\n"
                                   "(Nein: drucken, ohne Summen und Zeilen in den Bestattungsfall zu übernehmen)",
                       .lineCheck = RECHNUNGZEILENKORREKTUR,
                       .print =
                           [cAuf, date, count] {
                               // The sixth argument: the lines are checked already.
                               return routines::call("RECHDRUNI", {Value(cAuf), vars::get("cDrucker"), Value(date),
                                                                   vars::get("cSargText"), count, Value(true), Value(true)});
                           },
                       .recordSaved = [cAuf, date, count] { recordInvoicePrint(cAuf, date, count); }};
}

// The sums and the print fields of the invoice window.
void invoiceControls(EditorRun&, BrowseEditDialog& dlg) {
    // var names the variable that holds the total, field the one that keeps the control showing
    // it.
    struct Sum {
        int x;
        const char* caption;
        const char* var;
        const char* field;
        const char* cargo;
    };
    const Sum sums[] = {{10, "Summe I :", "nSummeI", "oSle1", "Summe1"},
                        {170, "Summe II :", "nSummeII", "oSle2", "Summe2"},
                        {330, "Summe III :", "nSummeIII", "oSle3", "Summe3"},
                        {490, "Gesamt :", "nSumme", "oSle", "Gesamt"}};
    for (const Sum& s : sums) {
        // The caption takes 60 units and the field starts 70 from x: for x = 170 the label ends at
        // 230, the field runs from 240 to 320, and the next caption starts at 330.
        editorLabel(dlg, {s.x, 160}, {60, 20}, s.caption, gui::opt::Right);
        auto f = editorField(dlg, {s.x + 70, 160}, {80, 20}, 6, s.cargo, str(editorNumber(s.var), 8, 2), false,
                             gui::opt::Right);
        // A sum is only shown, never stored.
        f->notStored = true;
        // Keeps the control itself, not its text, so that isSumField can compare it with the key's
        // target.
        vars::set(s.field, partValue(f.get()));
    }

    // The invoice date: the case's when it has one (the label then pink), today otherwise.
    table::Table* best = table::areas().table(kCaseArea);
    // Without an open case table the value is empty, hence no date, and the field falls back to
    // today.
    const Value rechDat = best ? best->get("RECH_DAT") : Value();
    const bool dated = rechDat.isDate() && !rechDat.date().empty();
    // Wide enough for its words and ending clear of the window's right edge.
    editorLabel(dlg, {662, 380}, {98, 20}, "Rechnungs-Datum :", gui::opt::Left,
                {{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(dated ? 3 : 7)}});
    auto date = editorField(dlg, {670, 355}, {60, 20}, 10, "dDatum", dtoc(dated ? rechDat.date() : clock::today()), true);
    vars::set("oSleD", partValue(date.get()));
    editorLabel(dlg, {670, 330}, {60, 20}, "Sargtext :", gui::opt::Left);
    // The two print settings go to the print only; no table keeps them.
    auto coffin = editorField(dlg, {670, 305}, {60, 20}, 1, "cSargText", text("cSargText"), true);
    coffin->notStored = true;
    vars::set("oSleS", partValue(coffin.get()));
    editorLabel(dlg, {670, 280}, {60, 20}, "Anzahl Drucke :", gui::opt::Left);
    auto copies = editorField(dlg, {670, 255}, {60, 20}, 1, "cAnzahl", rTrim(text("cAnzahl")), true);
    copies->notStored = true;
    vars::set("oSleZ", partValue(copies.get()));
}

// Compares the controls themselves, so it holds only while the variables set by invoiceControls
// exist. F10 uses it to leave the row unsaved when the target is a total.
bool isSumField(gui::Part* target) {
    return target == partVariable("oSle1") || target == partVariable("oSle2") || target == partVariable("oSle3") ||
           target == partVariable("oSle");
}

// Built at the first call and kept for the rest of the program, so nothing belonging to a single
// order may be put in it; that goes into EditorRun. The series limit stands here twice, as filter
// text and as a function, and both must change together: 999 belongs to the series, 1000 does not.
// Each character of textModeSections is a section whose text-mode editor is kept out, here " " and
// "2". The 25 rows are a minimum: an order with thirty lines opens with thirty.
const EditorKind& invoiceEditorKind() {
    static const EditorKind kind{
        .routine = "RECH3EINGABE",
        .lines = &invoiceKind(),
        .copyName = invoiceCopyName,
        .copyVariable = "cAuf3temp",
        .lockText = "Rechnung wird schon bearbeitet! ; Nochmal versuchen? ; (Abbrechen mit ESC) ",
        .textModeSections = " 2",
        .declare =
            [](PrivateScope& scope) {
                // Declared in the editor's private scope before the window is built; cSargText
                // starts as "N", the value printed when the field is left alone.
                for (const char* name : {"i", "oSle1", "oSle2", "oSle3", "oSle", "oSleD", "oSleS", "oSleZ"})
                    scope.declare(name);
                scope.declare("dDatum", Value(Date()));
                scope.declare("cSargText", Value("N"));
            },
        .beforeLoad = nullptr,
        .load = loadRows,
        .seriesFilter = "zeile < 1000",
        .inSeries = [](double zeile) { return zeile < 1000; },
        .rows = 25,
        .recount = computeSums,
        .firstArt = [](table::Table& copy) { return copy.get("ZUGR_Z_ST").strOr(); },
        .titleStart = "Rechnung zu Auftrag ",
        .background = 7,
        .columns = lineColumns({{.name = "BEZEICH", .width = 40, .heading = "Leistung"}}),
        .fields = lineFields({{.name = "BEZEICH", .width = 40, .heading = "Leistung"}}, true),
        .onDelete = "Rech3Entf",
        .onInsert = "Rech3Einfg",
        .onChange = "Rech3Aend",
        .helpFile = "f1_r3.dbf",
        .helpPanelFile = "F1_R3.rtf",
        .controls = invoiceControls,
        .print = invoicePrint,
        .escTitle = "Programm RECHNUNG beenden.",
        .f10SavesRow = [](gui::Part* target) { return !isSumField(target); },
        .f7SavesRow = [](gui::Part*) { return true; },
        .stepStart = [](const std::string&, bool down) { return std::string(down ? "1000" : "4900"); },
        .tabChecksArticle = false,
        .articleChanged =
            [](const std::string& typed, const std::string& storedField) {
                // Only as many characters as the stored number has are compared: with "1200"
                // stored, typing "1250" is a change. An empty stored number needs its own test,
                // since a comparison over zero characters would match whatever was typed.
                const std::string stored = rTrim(storedField);
                return stored.empty() || left(rTrim(typed), std::int64_t(len(stored))) != stored;
            },
        .duplicates = R3DOPPELT,
        .versions = R3VORIGE,
        .ownKey =
            [](int k, const std::function<bool()>& settleShown) {
                // The result says whether the key was dealt with, not whether anything was
                // printed: when the typed row cannot be settled, Alt+G is still used up and no
                // sheet is called for.
                if (k != gk::alt('G')) return false;
                // The sheet reads the invoice as the screen shows it: the row typed is settled first.
                if (!settleShown()) return true;
                // The pre-printed invoice sheet; the copies and the second number it hands back
                // are not used here.
                routines::call("BLATTDRG", {Value("Bl_r"), Value(), Value(), Value(), Value(), Value("P"), Value("O"),
                                            Value(0), Value(0)});
                return true;
            },
        .writeBack =
            [](EditorRun& run) {
                // Any result other than Written is reported as false, which brings the window back
                // over the work copy instead of dropping the changes.
                if (!invoiceWriteBack) return saveInvoice(run.cAuf) == InvoiceSaveResult::Written;
                invoiceWriteBack(run.cAuf);
                return true;
            },
    };
    return kind;
}

}  // namespace

// Going through the numeric value makes "  4711" and "4711" name the same file. That matters
// because the file is also the order's edit lock.
std::string invoiceCopyName(const std::string& cAuf) { return "auf3" + STRX(Number{val(cAuf).value}, 6, 0); }

bool RECH3EINGABE(const std::string& cAuf, gui::Part* owner) {
    return runLineEditor(invoiceEditorKind(), cAuf, owner);
}

// Makes the editor and its helpers callable by name, so it has to run before anything calls them
// that way. R5INDEXCHECK is wrapped by hand: it takes no arguments and returns a logical value.
void registerInvoiceEditorRoutines() {
    registerInvoiceLineRoutines();
    registerInvoiceToolRoutines();
    registerEditorRoutine("RECH3EINGABE", RECH3EINGABE);
    registerPickerRoutine(invoiceKind());
    routines::add("R5INDEXCHECK", [](Args&) -> Value { return Value(R5INDEXCHECK()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
}

}  // namespace qvrx
