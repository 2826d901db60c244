#include "billing/lineeditor.h"

#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include "billing/articlepicker.h"
#include "billing/editorprint.h"
#include "billing/invoicelines.h"
#include "billing/orderlineindex.h"
#include "billing/rtftext.h"
#include "data/opener.h"
#include "data/orderhold.h"
#include "data/stepwait.h"
#include "platform/core/amount.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kOrderArea = 3;
constexpr int kSeriesArea = 8;
constexpr int kCopyArea = 13;

std::string text(std::string_view name) { return vars::get(name).strOr(); }

// The field name a row-editor entry field carries in its cargo ("" for the window's own fields).
std::string fieldNameOf(gui::Part* p) {
    if (!p || !p->cargo.isArray() || p->cargo.arrayLen() == 0) return {};
    return upper(p->cargo.at(1).strOr());
}

BrowseEditSettings windowSettings(const EditorKind& kind, const std::string& cAuf) {
    table::Table* best = table::areas().table(1);
    auto field = [&](const char* name) { return best ? rTrim(best->get(name).strOr()) : std::string(); };
    BrowseEditSettings s;
    // Rows typed into the work copy are stored on every way off them; the copy is saved or
    // discarded whole when the window ends.
    s.leaving = gui::RecordEditor::Leaving::Store;
    s.area = kCopyArea;
    s.title = kind.titleStart + cAuf + " / Sterbefall: " + field("NAME") + ", " + field("VORNAME") +
              " / Auftraggeber: " + field("ANSP_NAME") + ", " + field("ANSP_VNAME");
    s.background = kind.background;
    s.windowPresParams = {{gui::pp::Foreground, Value(1)}};
    s.browsePct = 60;
    s.browseWidthPct = 85;
    // The row editor ends below the hints (at 145 of the window's 500): they stay whole.
    s.editorPct = 28;
    s.columns = kind.columns;
    s.fields = kind.fields;
    s.onDelete = kind.onDelete;
    s.onInsert = kind.onInsert;
    s.onChange = kind.onChange;
    s.helpFile = kind.helpFile;
    s.stepEvent = true;  // the row re-read event: next row, then back
    return s;
}

// Builds the window over the work copy (again after a row insertion).
void buildWindow(EditorRun& run, BrowseEditDialog& dlg) {
    const EditorKind& kind = *run.kind;
    dlg.build(run.owner);
    gui::RecordEditor& editor = dlg.editor();
    // The row routine answers 2 once it has written the row itself.
    editor.changeRoutineStoresOnTwo = true;
    editor.searchFills = true;
    // The work copy is written back when it was changed: a row made for a picker and taken back
    // unfilled is no change.
    editor.changedMark = "lModi";
    vars::set("oBrowse", partValue(&dlg.browse()));
    editor.searchFunction = [&run, &dlg](const std::string&) {
        // The picker fills the row the editor shows: a new row is stored (blank) first.
        if (!dlg.settleEdits()) return;
        pickArticle(*run.kind->lines, run.cAuf, run.cArt, &dlg.window(), false);
    };
    const auto controls = editor.editControls();
    for (std::size_t i = 0; i < controls.size() && i < kind.fields.size(); ++i)
        if (kind.fields[i].readOnly) controls[i]->disable();

    // The first hint takes the row up to the second one, so it reads whole in the dialog font;
    // the second says it shortly (its whole text as tooltip) in the room left to the edge.
    editorLabel(dlg, {10, 145}, {480, 15},
                "Mit F5/F6 suchen entlang der eingerichteten Serie - oder nach Artikelnummer oder einem Textteil.",
                gui::opt::Left);
    editorLabel(dlg, {500, 145}, {260, 15}, "Strg-F1: Hilfetext im unteren Feld", gui::opt::Left, {},
                "Mit Strg-F1 wird der Hilfetext im unteren Feld dargestellt.");
    kind.controls(run, dlg);
    // The print button, last of the right column: the kind's print fields, then the one print
    // sequence.
    auto print = gui::make<gui::PushButton>(dlg.at({670, 160}, {50, 20}), Value("~Druck"));
    print->tabStop = true;
    print->create();
    print->setSlot(gui::SlotKind::Activate, [&run, &dlg](const Value&, const Value&, gui::Part& self) {
        // A print that does not run in this mode says so before any field is read or question asked.
        if (!editorPrintRunsInThisMode()) {
            gui::setFocus(&self);
            return;
        }
        // The row typed on screen goes into the work copy first, as F10 and the ways out store it:
        // the print and the save question after it see the figures the clerk typed.
        if (!settleBeforePrint(dlg.editor())) {
            gui::setFocus(&self);
            return;
        }
        const std::optional<EditorPrint> request = run.kind->print(run);
        if (!request) return;
        printFromEditor(run, dlg, *request);
        gui::setFocus(&self);
    });
    vars::set("oPbDruck", partValue(print.get()));

    // The help panel to the right of the row editor's last field, hidden until Ctrl+F1.
    gui::Part& area = editor.scrollArea();
    int leftEdge = 0;
    if (!controls.empty()) leftEdge = controls.back()->currentPos().x + 25;
    gui::PartArgs pa;
    pa.parent = &area;
    pa.pos = {leftEdge, 2};
    pa.size = {std::max(0, area.currentSize().w - leftEdge), std::max(0, area.currentSize().h - 4)};
    auto help = gui::make<gui::Mle>(pa);
    help->horizScroll = false;
    help->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    help->create();
    help->setEditable(false);
    const auto rtf = os::readTextFile(text("cDatver") + kind.helpPanelFile, cp::CodePage::Cp1252);
    help->setData(rtf ? rtfPlainText(*rtf) : std::string());
    help->hide();
    vars::set("ortfMLE", partValue(help.get()));
}

// The change routine with the row editor's fields as typed, each converted by the type of the
// work-copy field it shows.
void checkTypedArticle(const EditorRun& run, BrowseEditDialog& dlg) {
    gui::RecordEditor& editor = dlg.editor();
    table::Table& copy = dlg.table();
    const auto controls = editor.editControls();
    const std::size_t count = std::min(controls.size(), editor.fields().size());
    Value values = Value::arrayOf(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string buf = controls[i]->editBuffer();
        const int pos = copy.fieldPos(editor.fields()[i].name);
        const char type = pos > 0 ? copy.field(pos).type : 'C';
        if (type == 'N') {
            // The row is not completed from a number that cannot be read (or a fraction in a
            // whole-number field): it stays as typed.
            const auto& f = copy.field(pos);
            if (const std::string refusal = numberFieldRefusal(editor.fields()[i].heading, buf, f.len, f.dec); !refusal.empty()) {
                gui::msgBox(refusal, "Ungültige Eingabe");
                gui::setFocus(controls[i]);
                return;
            }
        }
        if (type == 'D' && readTypedDate(buf).refused()) {
            gui::msgBox(dateRefusal(editor.fields()[i].heading, buf), "Ungültige Eingabe");
            gui::setFocus(controls[i]);
            return;
        }
        values.at(i + 1) =
            type == 'N' ? Value(readTypedAmount(buf).value) : type == 'D' ? Value(readTypedDate(buf).date) : Value(buf);
    }
    changeLine(*run.kind->lines, values, true);
}

// The editor's own keys, before the event goes on to its control.
bool ownKey(EditorRun& run, BrowseEditDialog& dlg, const gui::Event& e, gui::Part* target) {
    if (!e.isKey()) return false;
    const EditorKind& kind = *run.kind;
    gui::RecordEditor& editor = dlg.editor();
    const int k = e.key();
    // The row editor's own operations, as every record editor offers them: first, previous and
    // next row, a new row and deleting a row (through the delete routine).
    if (k == gk::fn(2) || k == gk::fn(3) || k == gk::fn(4) || k == gk::fn(8) || k == gk::fn(9)) return false;
    auto* sle = dynamic_cast<gui::Sle*>(target);
    auto postClose = [&] { gui::postEvent(gui::ev::Close, {}, {}, &dlg.window()); };
    const std::string field = fieldNameOf(target);
    auto pickerFromSeries = [&](bool back) {
        // The picker fills a row: the one being typed is stored first, and stays when refused.
        if (!dlg.settleEdits()) return;
        table::areas().select(kSeriesArea);
        if (table::Table* s = table::areas().table(kSeriesArea)) {
            if (back && !s->bof()) s->skip(-1);
            if (!back && !s->eof()) s->skip(1);
            run.cArt = s->eof() ? std::string() : s->get("ART").strOr();
        }
        table::areas().select(kCopyArea);
        pickArticle(*kind.lines, run.cAuf, run.cArt, &dlg.window(), false);
    };

    if (k == gk::Esc) {
        const int answer = gui::confirmBox(partVariable("oCB"), "Änderungen speichern?", kind.escTitle,
                                           gui::mb::YesNoCancel, gui::mb::Question);
        // Yes stores the row being typed too; a row that cannot be stored keeps the window open.
        if (dlg.closeAfterQuestion(answer)) {
            vars::set("lEinfg", Value(false));
            run.lDiscard = answer == gui::mb::ResNo;
        }
    } else if (k == gk::fn(10)) {
        if (sle && kind.f10SavesRow(target)) {
            // A row that cannot be stored keeps the window open with what was typed.
            if (!dlg.storeEdits()) return true;
            gui::setFocus(&dlg.window());
        }
        vars::set("lEinfg", Value(false));
        postClose();
    } else if (k == gk::alt('E')) {
        vars::set("lEinfg", Value(true));
        postClose();
    } else if (k == gk::alt('D')) {
        gui::postEvent(gui::ev::Activate, {}, {}, partVariable("oPbDruck"));
    } else if (k == gk::Ctrl + gk::fn(1)) {
        if (gui::Part* help = partVariable("ortfMLE")) {
            if (help->isVisible()) help->hide();
            else help->show();
        }
    } else if (k == gk::fn(1)) {
        dlg.showHelp();
    } else if (k == gk::Ctrl + gk::fn(5) || k == gk::Ctrl + gk::fn(6)) {
        run.cArt = kind.stepStart(run.cArt, k == gk::Ctrl + gk::fn(5));
        const bool lSS = table::sets::softSeek();
        table::sets::setSoftSeek(true);
        editor.seek({});
        table::sets::setSoftSeek(lSS);
        editor.goNext();
        editor.goPrevious();
    } else if (k == gk::fn(5) || k == gk::fn(6)) {
        pickerFromSeries(k == gk::fn(5));
    } else if (k == gk::fn(7)) {
        if (sle && kind.f7SavesRow(target)) {
            editor.save();
            if (!editor.editControls().empty()) gui::setFocus(editor.editControls().front());
        } else {
            editor.edit();
        }
    } else if ((k == gk::Enter || k == gk::Tab) && sle) {
        const bool checks = k == gk::Enter || kind.tabChecksArticle;
        // A new row nothing was typed into yet: there is nothing to check or store.
        const bool untypedNewRow = editor.state() == gui::RecordEditor::State::Inserting && !editor.pending();
        // The article check acts on the row the editor shows: a new row is made first, so that
        // the check compares with it and fills it, never the row shown before F8.
        const std::string stored = editor.state() == gui::RecordEditor::State::Inserting
                                       ? std::string()
                                       : dlg.table().get("ZUGR_Z_ST").strOr();
        if (checks && field == "ZUGR_Z_ST" && !untypedNewRow && kind.articleChanged(sle->editBuffer(), stored)) {
            if (editor.recordForRoutine()) checkTypedArticle(run, dlg);
        } else if (field == upper(text("b_g"))) {
            // Enter in the amount field of the leading currency stores the row.
            editor.save();
        }
    } else if (k == gk::Ctrl + gk::Shift + gk::Home) {
        // The duplicates are sought among the rows as the screen shows them.
        if (settleBefore(editor, ReadAction::Duplicates)) kind.duplicates();
    } else if (k == gk::Alt + gk::fn(8) || k == gk::Ctrl + gk::Alt + gk::fn(8)) {
        // Earlier versions. Only a version put back changes what is saved: leaving the window
        // without one keeps the changes made so far, and they are saved as before. The row typed
        // on screen is stored first: a version put back replaces the rows, and the typed figures
        // never land in a row of the version.
        if (!settleBefore(editor, ReadAction::Versions)) {
            dlg.dropCurrentEvent();
            return true;
        }
        if (kind.versions()) {
            vars::set("lModi", Value(true));
            run.lDiscard = false;
            table::Table& copy = dlg.table();
            kind.recount(copy);
            copy.goTop();
            gui::postEvent(gui::ev::User, {}, {}, partVariable("oCB"));
            editor.goNext();
            editor.goPrevious();
        }
        dlg.dropCurrentEvent();
    } else if (kind.ownKey) {
        kind.ownKey(k, [&editor] { return settleBeforePrint(editor); });
    }
    return true;
}

// The text-mode editors of an order's section hold a byte of the lock file AUFTRBEA.LCK in the
// data directory while they edit it: one byte per order and section code (order number * 256 +
// the code's character). The editor holds the bytes of the sections it edits as well, so that a
// text-mode editor and this one never edit the same order's lines at the same time, whichever
// came first (data/orderhold.h, the one rule of whether an order's lines are held).
using TextModeSectionGuard = data::SectionGuard;

// A write-back of the text-mode editor that a program end or a kill broke off between its mark
// and its deletions left a journal: the section holds both its old and its new lines then. It is
// finished (or taken back) before the rows are read, so that they are neither shown nor saved
// twice; the caller holds the sections' guards. False, after a box, when it could not be finished
// now (an article it books is held elsewhere): the editor does not open.
bool writeBacksFinished(double order, std::string_view sections, gui::Part* owner) {
    if (!routines::implemented("PRSPEIREST")) return true;
    const Value done = routines::call("PRSPEIREST", {Value(order), Value(std::string(sections))});
    if (!done.isLogical() || done.logical()) return true;
    gui::confirmBox(owner,
                    "Die Zeilen des Auftrags " + allTrim(str(order, 6, 0)) +
                        " werden noch gespeichert: ein Artikel ist an einem anderen Arbeitsplatz gesperrt. "
                        "Bitte später noch einmal öffnen.",
                    "A C H T U N G !", gui::mb::Ok, gui::mb::Warning);
    return false;
}

void leaveWithoutSaving() {
    table::areas().close(kCopyArea);
    if (table::Table* auftr = table::areas().table(kOrderArea)) auftr->unlockAll();
}

}  // namespace

bool takeIntoCopy(EditorRun& run, const char* markerField, bool recovery,
                  const std::function<bool(table::Table& auftr)>& stillTaken) {
    table::Table& auftr = areaTable(kOrderArea, run.kind->routine);
    const std::uint32_t rec = auftr.recNo();
    const bool heldBefore = auftr.isLocked(rec);
    SATZSP(run.owner);
    // The lock reads the row again. While this workstation waited for it, another one may have
    // deleted the row, marked it superseded or given it to another order (the text-mode editor
    // rewrites its section so): such a row is no longer one to load.
    if (stillTaken && !stillTaken(auftr)) {
        if (!heldBefore) auftr.unlock(rec);
        return false;
    }
    vars::set("aData2", R3SATZLESE());
    Value data = vars::get("aData2");
    const std::string marker = auftr.get(markerField).strOr();
    if (recovery && left(marker, 1) == "*") data.at(std::size_t(auftr.fieldPos(markerField))) = Value(substr(marker, 2));
    run.lastLoaded = data;
    table::areas().select(kCopyArea);
    SATZAPPEND();
    table::Table& copy = areaTable(kCopyArea, run.kind->routine);
    for (int i = 1; i <= copy.fieldCount() && std::size_t(i) <= data.arrayLen(); ++i) copy.put(i, data.at(std::size_t(i)));
    table::areas().select(kOrderArea);
    return true;
}

Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

std::string editorText(std::string_view name) { return vars::get(name).strOr(); }

double editorNumber(std::string_view name) { return vars::get(name).numOr(0); }

std::vector<gui::FieldDef> lineColumns(std::vector<gui::FieldDef> texts) {
    std::vector<gui::FieldDef> out = {{.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."}};
    for (gui::FieldDef& f : texts) out.push_back(std::move(f));
    // Without a name: the amount of the leading currency, named when the editor runs.
    out.push_back({.width = 6});
    const std::tuple<const char*, const char*, int> locked[] = {{"RN", "L", 1}, {"KENNZ", "K", 1}, {"ZEILE", "Z", 2}};
    for (const auto& [name, heading, width] : locked)
        out.push_back({.name = name, .width = width, .heading = heading, .readOnly = true});
    return out;
}

std::vector<gui::FieldDef> lineFields(std::vector<gui::FieldDef> texts, bool lockedHints) {
    std::vector<gui::FieldDef> out = lineColumns(std::move(texts));
    out.front().hint = "Artikelnr. eingeben ...";
    if (lockedHints)
        for (std::size_t i = out.size() - 3; i < out.size(); ++i) out[i].hint = out[i].heading + ": NIE ändern!";
    return out;
}

void registerEditorRoutine(const char* name, bool (*editor)(const std::string& cAuf, gui::Part* owner)) {
    routines::add(name, [editor](Args& a) -> Value {
        return Value(editor(a.size() > 0 ? a[0].strOr() : std::string(), a.size() > 1 ? ownerArgument(a[1]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
}

bool hasCargo(gui::Part* p) {
    if (!p) return false;
    if (p->cargo.isArray()) return p->cargo.arrayLen() > 0;
    return !p->cargo.strOr().empty();
}

std::shared_ptr<gui::Sle> editorField(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, int buffer,
                                      const char* cargo, const std::string& shown, bool tabStop, int align) {
    auto sle = gui::make<gui::Sle>(dlg.at(pos, size));
    sle->options = align;
    sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    sle->bufferLength = buffer;
    sle->cargo = Value(cargo);
    sle->tabStop = tabStop;
    sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    sle->create();
    sle->setData(shown);
    return sle;
}

void editorLabel(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, const char* caption, int align,
                 gui::PresParams pres, const char* whole) {
    gui::PartArgs a = dlg.at(pos, size);
    a.presParams = std::move(pres);
    auto label = gui::make<gui::Static>(a, gui::stype::Text, caption, align | gui::opt::VCenter);
    if (whole) label->setToolTip(whole);
    label->create();
}

Date readDateField(const char* variable, const std::string& caption) {
    auto* field = dynamic_cast<gui::Sle*>(partVariable(variable));
    const std::string typed = field ? field->editBuffer() : std::string();
    const TypedDate read = readTypedDate(typed);
    if (!read.date.empty()) return read.date;
    // Refused or left empty: a print needs its date.
    const std::string why = read.refused() ? dateRefusal(caption, typed)
                                           : "Im Feld \"" + caption + "\" steht kein Datum. Bitte zum Beispiel 15.03. "
                                                                       "oder 15.03.2026 eingeben.";
    gui::confirmBox(partVariable("oCB"), why, "Ungültige Eingabe", gui::mb::Ok, gui::mb::Warning);
    if (field) gui::setFocus(field);
    return Date{};
}

namespace {

// Blank rows up to the kind's count, for further entry.
void fillUp(const EditorKind& kind, table::Table& copy) {
    table::areas().select(kCopyArea);
    copy.goBottom();
    while (copy.recNo() < kind.rows) SATZAPPEND();
}

}  // namespace

bool saveWorkCopy(EditorRun& run, bool goOn) {
    const EditorKind& kind = *run.kind;
    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, kind.routine);
    // A save that fails midway has taken its changes back; the work copy then stays as the
    // order's edit lock, holding what the user entered. A save whose step gives up (another
    // workstation held what it needs past the bound) is taken back whole and told here: the
    // editor then goes on over the work copy as a save given up at its busy box does, so that
    // the clerk is back in it with what was typed and F10 stores it. The text says what the clerk
    // sees: the save of a print runs while the window stands, which stays; the save on closing
    // runs once the window has closed, which opens again.
    run.saving = true;
    bool written = false;
    data::stepOrTell([&] { written = saveRecordingPrint(run, [&run, &kind] { return kind.writeBack(run); }); },
                     "Die " + std::string(kind.titleStart) + allTrim(run.cAuf) + " wurde nicht gespeichert",
                     goOn ? "Sie bleibt mit allem Eingegebenen zum Bearbeiten geöffnet; speichern Sie später noch einmal."
                          : "Sie wird mit allem Eingegebenen wieder zum Bearbeiten geöffnet; speichern Sie später noch "
                            "einmal.");
    run.saving = false;
    table::areas().select(kCopyArea);
    if (written) vars::set("lModi", Value(false));
    if (written && !goOn) return true;
    // The save has checked and packed the copy: blank rows again for further entry.
    fillUp(kind, copy);
    kind.recount(copy);
    copy.goTop();
    return written;
}

bool runLineEditor(const EditorKind& base, const std::string& cAuf, gui::Part* owner) {
    RoutineFrame frame(base.routine);
    // The amount column and field without a name are those of the leading currency.
    EditorKind kind = base;
    for (auto* defs : {&kind.columns, &kind.fields})
        for (gui::FieldDef& f : *defs)
            if (f.name.empty()) {
                f.name = text("b_g");
                f.heading = "Betrag/" + text("w_g");
            }
    const int previous = table::areas().selected();
    PrivateScope scope;
    for (const char* name : {"oCB", "oEdit", "oBrowse", "aFelder", "aStructure", "aData1", "aData2", "aDataD", "n",
                             "oPbDruck", "ortfMLE", "oFocus"})
        scope.declare(name);
    scope.declare("nZeile", Value(0));
    scope.declare("lModi", Value(false));
    scope.declare("lTrans", Value(true));
    for (const char* name : {"nSumme", "nSummeI", "nSummeII", "nSummeIII"}) scope.declare(name, Value(0));
    const std::string copyName = kind.copyName(cAuf);
    // A print remembered by an earlier run of an editor is not this run's.
    forgetUnrecordedPrint();
    scope.declare(kind.copyVariable, Value(copyName));
    scope.declare("cAnzahl", Value("2"));
    kind.declare(scope);
    scope.declare("lEinfg", Value(false));
    EditorRun run{.kind = &kind, .cAuf = cAuf, .owner = owner};

    // The edit lock: the work copy's file. OK erases a file that no editor holds open. A text-mode
    // editor at one of the order's sections is met with the same message.
    const std::string file = text("cDatver") + copyName + ".dbf";
    TextModeSectionGuard guard;
    while (os::exists(file) || !guard.take(val(cAuf).value, kind.textModeSections)) {
        if (MODALFEN(kind.lockText, "A C H T U N G !", owner) == "ESC") return false;
        if (os::exists(file)) os::eraseFile(file);
    }
    if (!writeBacksFinished(val(cAuf).value, kind.textModeSections, owner)) return false;

    table::areas().select(kOrderArea);
    table::Table& auftr = areaTable(kOrderArea, kind.routine);
    auftr.copyStructure(table::resolveTableName(file, ".dbf"));
    for (const char* name : {"aData1", "aData2", "aDataD"}) vars::set(name, Value::arrayOf(std::size_t(auftr.fieldCount())));
    run.lastLoaded = Value::arrayOf(std::size_t(auftr.fieldCount()));
    auto dropCopy = [&] {
        leaveWithoutSaving();
        os::eraseFile(file);
        table::areas().select(previous);
    };

    try {
        if (kind.beforeLoad) {
            kind.beforeLoad(run);
            table::areas().select(kOrderArea);
        }
        table::areas().select(kCopyArea);
        DBAUFMACHEN(copyName, std::nullopt, "E");
        table::areas().select(kOrderArea);

        const bool ctrl = gui::keyHeld(gk::CtrlKey);
        const bool recovery = !ctrl && gui::keyHeld(gk::AltKey);
        if (ctrl && !R5INDEXCHECK()) {
            const bool giveUp = gui::confirmBox(nullptr, "Möchten Sie das Programm abbrechen?", "IndexFehler!",
                                                gui::mb::YesNo, gui::mb::Question) == gui::mb::ResYes;
            // Without any usable index (the engine refused it and the rebuild was declined) the
            // rows cannot be found: the editor ends as if the user had given up.
            if (giveUp || areaTable(kOrderArea, kind.routine).orderCount() == 0) {
                // The work copy would stay behind as a lock of the order: it goes with the editor.
                dropCopy();
                return false;
            }
        }
        const bool hidden = table::sets::deletedHidden();
        if (recovery) table::sets::setDeletedHidden(false);
        try {
            kind.load(run, recovery);
        } catch (...) {
            table::sets::setDeletedHidden(hidden);
            throw;
        }
        table::sets::setDeletedHidden(hidden);

        // The series for F5, F6 and the picker; it stays open after the editor.
        table::areas().select(kSeriesArea);
        DBAUFMACHEN("serie", "xserie", "S");
        // The filter outlives the editor: it keeps its own copy of the test.
        table::areas().table()->setFilter(table::Expr(kind.seriesFilter, [inSeries = kind.inSeries] {
            return Value(inSeries(table::contextTable()->get("ZEILE").numOr(0)));
        }));

        table::areas().select(kCopyArea);
        table::Table& copy = areaTable(kCopyArea, kind.routine);
        fillUp(kind, copy);
        kind.recount(copy);
        copy.goTop();
        run.cArt = kind.firstArt(copy);

        for (;;) {
            vars::set("lEinfg", Value(true));
            while (vars::get("lEinfg").logical()) {
                BrowseEditDialog dlg(windowSettings(kind, cAuf));
                buildWindow(run, dlg);
                vars::set("lEinfg", Value(false));
                dlg.ownEvent = [&run, &dlg](const gui::Event& e, gui::Part* target) {
                    return ownKey(run, dlg, e, target);
                };
                dlg.ownKeys = {gk::alt('E'), gk::alt('D')};
                dlg.run();
                dlg.closeWindow();
                table::areas().select(kCopyArea);
                if (vars::get("lEinfg").logical()) {
                    // A blank row before the current one; the window is built again over the copy.
                    const bool was = table::sets::deletedHidden();
                    table::sets::setDeletedHidden(false);
                    R3SATZEINFG(copy.recNo());
                    table::sets::setDeletedHidden(was);
                }
            }

            table::areas().select(kCopyArea);
            if (run.lDiscard || !vars::get("lModi").logical()) break;
            // A save that fails midway has taken its changes back; the work copy then stays as
            // the order's edit lock, holding what the user entered.
            if (saveWorkCopy(run, false)) break;
            // Nothing was written (the user gave up while another save held the files, the
            // save's step gave up inside, or the copy has too many rows): the editor opens again
            // over the work copy as it stands, so that nothing typed is lost; the save has said
            // why.
        }
        leaveWithoutSaving();
        if (table::Table* t = table::areas().table(kOrderArea)) t->commit();
        os::eraseFile(file);
        table::areas().select(previous);
        return true;
    } catch (...) {
        if (!run.saving) {
            dropCopy();
        } else {
            leaveWithoutSaving();
            table::areas().select(previous);
        }
        throw;
    }
}

}  // namespace qvrx
