#include "billing/statementeditor.h"

#include <optional>

#include "billing/editorprint.h"
#include "billing/invoicelines.h"
#include "billing/invoiceprint.h"
#include "billing/statementprint.h"
#include "billing/invoicesave.h"
#include "billing/lineeditor.h"
#include "billing/statementlines.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/style.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1;
constexpr int kLetterArea = 2;
constexpr int kOrderArea = 3;

std::string text(std::string_view name) { return editorText(name); }

// The payments received: the paid amounts of all the order's insurance letters.
void addUpPayments(EditorRun& run) {
    table::areas().select(kLetterArea);
    table::Table& letters = areaTable(kLetterArea, "RECH5EINGABE");
    const double order = val(run.cAuf).value;
    const std::string paid = allTrim(text("b_b_g"));
    double sum = 0;
    letters.seek(Value(str(order, 6)), false);
    while (!letters.eof() && letters.get("AUFTRNR").numOr(0) == order) {
        sum += letters.get(paid).numOr(0);
        letters.skip(1);
    }
    vars::set("nVSum", Value(roundHalfAway(sum, 2)));
}

// One pass over the order's lines: the statement rows into the work copy, every other row into
// the invoice total of its section. A statement row superseded by an earlier save is neither:
// it is no invoice row. Deleted invoice rows (seen only in recovery) never count.
void loadStatement(EditorRun& run, bool recovery) {
    table::Table& auftr = areaTable(kOrderArea, "RECH5EINGABE");
    const double order = val(run.cAuf).value;
    const std::string marker = recovery ? "-" : "*";
    const std::string amount = text("b_g");
    double sums[3] = {0, 0, 0};
    data::UnknownSections unknown("Aufstellung " + allTrim(run.cAuf));
    auftr.seek(Value(str(order, 6)), false);
    while (!auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order) {
        const std::string rn = auftr.get("RN").strOr();
        if (rn == "3") {
            // Tested again once the row's lock is granted: it may have gone meanwhile.
            const auto taken = [&](table::Table& t) {
                return (recovery || !t.deleted()) && t.get("AUFTRNR").numOr(0) == order && t.get("RN").strOr() == "3" &&
                       left(t.get("BEZEICH").strOr(), 1) != marker;
            };
            if (left(auftr.get("BEZEICH").strOr(), 1) != marker) takeIntoCopy(run, "BEZEICH", recovery, taken);
        } else if (!auftr.deleted()) {
            // The invoice's sections, as the invoice counts them; a code of no section is said.
            unknown.take(rn, auftr.get("ZEILE").strOr(), auftr.get("BEZEICH").strOr());
            if (const int s = sectionOf(rn); s > 0) sums[s - 1] += auftr.get(amount).numOr(0);
        }
        auftr.skip(1);
    }
    unknown.report();
    vars::set("nSummeI", Value(roundHalfAway(sums[0], 2)));
    vars::set("nSummeII", Value(roundHalfAway(sums[1], 2)));
    vars::set("nSummeIII", Value(roundHalfAway(sums[2], 2)));
    vars::set("nSumme", Value(roundHalfAway(sums[0] + sums[1] + sums[2], 2)));
}

// The statement total from the work copy and the balance.
void recountStatement(table::Table& copy) {
    const std::string amount = text("b_g");
    double sum = 0;
    for (copy.goTop(); !copy.eof(); copy.skip(1)) sum += copy.get(amount).numOr(0);
    vars::set("nASum", Value(0));
    addToStatementSum(sum);
    statementKind().showSums();
}

// A total of the window: shown once, read back by nothing.
std::shared_ptr<gui::Sle> totalField(BrowseEditDialog& dlg, int x, const char* var, int width, bool right) {
    auto sle = gui::make<gui::Sle>(dlg.at({x, 160}, {60, 20}));
    sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    sle->bufferLength = 8;
    sle->tabStop = false;
    // A total is only shown, never stored.
    sle->notStored = true;
    if (right) sle->options = gui::opt::Right;
    sle->create();
    sle->setData(str(editorNumber(var), width, 2));
    return sle;
}

Date caseStatementDate() {
    table::Table* best = table::areas().table(kCaseArea);
    const Value d = best ? best->get("ABR_DATUM") : Value();
    return d.isDate() ? d.date() : Date();
}

// The print: the six print settings read back, then the statement printed from the work copy
// (line check ABRECHZEILENKORREKTUR, printed by RECHDR2UNI). A date that cannot be read stops it
// with a box.
std::optional<EditorPrint> statementPrint(EditorRun& run) {
    const Date d = readDateField("oSleD", "Abrechnungs-Datum");
    if (d.empty()) return std::nullopt;
    const Date d14 = readDateField("oSleD14", "Zahl-Datum");
    if (d14.empty()) return std::nullopt;
    const Date d8 = readDateField("oSleD8", "Skonto-Datum");
    if (d8.empty()) return std::nullopt;
    vars::set("dDatum", Value(d));
    vars::set("dDatum14", Value(d14));
    vars::set("dDatum8", Value(d8));
    const std::pair<const char*, const char*> options[] = {
        {"oSleS", "cKuvert"}, {"oSleZB", "cAnzbeg"}, {"oSleZ", "cAnzahl"}};
    for (const auto& [field, var] : options)
        if (auto* sle = dynamic_cast<gui::Sle*>(partVariable(field))) vars::set(var, Value(sle->editBuffer()));
    const std::string cAuf = run.cAuf, date = dtoc(d), copies = text("cAnzahl");
    return EditorPrint{
        .title = "Aufstellung drucken",
        .question = "Die Aufstellung hat ungespeicherte Änderungen. Vor dem Drucken speichern?\r\n"
                    "(Nein: drucken, ohne Datum, Summe und Zeilen in den Bestattungsfall zu übernehmen)",
        .lineCheck = ABRECHZEILENKORREKTUR,
        .print =
            [cAuf, date, copies, d14, d8] {
                // The ninth argument false: the lines are checked already.
                return routines::call("RECHDR2UNI", {Value(cAuf), vars::get("cDrucker"), Value(date), Value(dtoc(d14)),
                                                     Value(dtoc(d8)), vars::get("cKuvert"), vars::get("cAnzbeg"),
                                                     Value(copies), Value(false), Value(true)});
            },
        .recordSaved = [cAuf, date, copies] { recordStatementPrint(cAuf, date, copies); }};
}

// The totals and the print settings of the statement window.
void statementControls(EditorRun&, BrowseEditDialog& dlg) {
    struct Total {
        int labelX, labelWidth;
        const char* caption;
        int x;
        const char* var;
        const char* field;
        int width;
    };
    const Total totals[] = {{10, 50, "Leist I+II+A:", 60, "nSummeI", "oSle1", 8},
                            {120, 10, "+", 130, "nSummeII", "oSle2", 8},
                            {190, 10, "+", 200, "nSummeIII", "oSleA", 8},
                            {260, 10, "=", 270, "nSumme", "oSle", 8},
                            {330, 50, "Zahlung:", 380, "nVSum", "oSle3", 9},
                            {440, 50, "Aufst. :", 490, "nASum", "oSle4", 8},
                            {550, 50, "Gesamt :", 600, "nGSum", "oSle5", 9}};
    for (const Total& t : totals) {
        editorLabel(dlg, {t.labelX, 160}, {t.labelWidth, 20}, t.caption, gui::opt::Right);
        auto f = totalField(dlg, t.x, t.var, t.width, true);  // amounts stand right-aligned
        vars::set(t.field, partValue(f.get()));
    }

    // The three dates start from the case's statement date every time the window is built; the
    // label is pink once the case has one.
    const Date dated = caseStatementDate();
    const Date base = dated.empty() ? clock::today() : dated;
    // The column to the window's edge is too narrow for "Abrechnungs-Datum :" in the dialog
    // font of the smallest desktop: the label says it shortly, the whole text as its tooltip.
    editorLabel(dlg, {670, 455}, {70, 20}, "Abr.-Datum :", gui::opt::Left,
                {{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(dated.empty() ? 5 : 3)}},
                "Abrechnungs-Datum");
    struct Setting {
        const char* caption;  // nullptr: the date label above
        int y;
        const char* field;
        const char* var;
        int buffer;
        std::string shown;
        bool stored;  // the statement date goes into the case; the others only to the print
    };
    const Setting settings[] = {{nullptr, 435, "oSleD", "dDatum", 10, dtoc(base), true},
                                {"Zahl-Datum :", 385, "oSleD14", "dDatum14", 10, dtoc(addDays(base, 14)), false},
                                {"Skonto-Datum :", 335, "oSleD8", "dDatum8", 10, dtoc(addDays(base, 8)), false},
                                {"Briefumschlag j/k/n :", 285, "oSleS", "cKuvert", 1, rTrim(text("cKuvert")), false},
                                {"Anz. Begleitbrief :", 235, "oSleZB", "cAnzbeg", 1, rTrim(text("cAnzbeg")), false},
                                {"Anzahl Drucke :", 185, "oSleZ", "cAnzahl", 1, rTrim(text("cAnzahl")), false}};
    for (const Setting& s : settings) {
        if (s.caption) editorLabel(dlg, {670, s.y + 20}, {70, 20}, s.caption, gui::opt::Left);
        auto f = editorField(dlg, {670, s.y}, {60, 20}, s.buffer, s.var, s.shown, true);
        f->notStored = !s.stored;
        vars::set(s.field, partValue(f.get()));
    }
}

const EditorKind& statementEditorKind() {
    static const EditorKind kind{
        .routine = "RECH5EINGABE",
        .lines = &statementKind(),
        .copyName = statementCopyName,
        .copyVariable = "cAuf5temp",
        .lockText = "Aufstellung wird schon bearbeitet! ; Nochmal versuchen? ; (Abbrechen mit ESC) ",
        .textModeSections = "3",
        .declare =
            [](PrivateScope& scope) {
                for (const char* name : {"oSle1", "oSle2", "oSleA", "oSle", "oSle3", "oSle4", "oSle5", "oSleD",
                                         "oSleD14", "oSleD8", "oSleS", "oSleZB", "oSleZ"})
                    scope.declare(name);
                for (const char* name : {"nVSum", "nASum", "nGSum"}) scope.declare(name, Value(0));
                for (const char* name : {"dDatum", "dDatum14", "dDatum8"}) scope.declare(name, Value(Date()));
                scope.declare("cKuvert", Value("n"));
                scope.declare("cAnzbeg", Value("0"));
            },
        .beforeLoad = addUpPayments,
        .load = loadStatement,
        .seriesFilter = "zeile > 999",
        .inSeries = [](double zeile) { return zeile > 999; },
        .rows = 20,
        .recount = recountStatement,
        .firstArt = [](table::Table&) { return std::string("5000"); },
        .titleStart = "Aufstellung zu Auftrag ",
        .background = 5,
        .columns = lineColumns({{.name = "BEZEICHF1", .width = 30, .heading = "Leistung (Zeile1)"},
                                {.name = "BEZEICHF2", .width = 15, .heading = "Leistung (Zeile2)"}}),
        .fields = lineFields({{.name = "BEZEICHF1", .width = 40, .heading = "Leistung (Zeile1)"},
                              {.name = "BEZEICHF2", .width = 25, .heading = "Leistung (Zeile2)"}},
                             false),
        .onDelete = "Rech5Entf",
        .onInsert = "Rech5Einfg",
        .onChange = "Rech5Aend",
        .helpFile = "f1_R5.dbf",
        .helpPanelFile = "F1_R5.rtf",
        .controls = statementControls,
        .print = statementPrint,
        .escTitle = "Programm AUFSTELLUNG beenden.",
        .f10SavesRow = hasCargo,
        .f7SavesRow = hasCargo,
        .stepStart =
            [](const std::string& cArt, bool down) {
                if (down) return std::max(std::string("5000"), cArt);
                return std::min(std::string("9900"), cArt);
            },
        .tabChecksArticle = true,
        .articleChanged =
            [](const std::string& typed, const std::string& stored) {
                return !allTrim(typed).empty() && allTrim(typed) != allTrim(stored);
            },
        .duplicates = R5DOPPELT,
        .versions = R5VORIGE,
        .ownKey = nullptr,
        .writeBack = [](EditorRun& run) { return saveStatement(run.cAuf, run.lastLoaded) == InvoiceSaveResult::Written; },
    };
    return kind;
}

}  // namespace

std::string statementCopyName(const std::string& cAuf) {
    return "auf5" + (len(cAuf) < 6 ? padL(cAuf, 6, "0") : cAuf);
}

bool RECH5EINGABE(const std::string& cAuf, gui::Part* owner) {
    return runLineEditor(statementEditorKind(), cAuf, owner);
}

void registerStatementEditorRoutines() {
    registerEditorRoutine("RECH5EINGABE", RECH5EINGABE);
}

}  // namespace qvrx
