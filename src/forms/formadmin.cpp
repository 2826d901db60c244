/*
 * Maintains the tables that describe printed forms, with a browse-and-editor dialog, a printed
 * description and a plain editor window. FORMULARVERWALTUNG runs two nested loops: the outer goes
 * round again for another table, the inner for an inserted record, and every round builds a new
 * dialog. Loops, button handlers and helpers share the private variables cDatei (the table wanted)
 * and lSuch (a switch was asked for) and the table in work area 21. A typed name travels from the
 * search field through cDatei to switchTable; an insert goes to FVSATZEINFG after the window has
 * closed.
 */
#include "forms/formadmin.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "data/alonestep.h"
#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/keyboard.h"
#include "forms/formsheets.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

namespace gk = term::gkey;

// Work area of the form table in the administration dialog, and of the table editor.
constexpr int kAdminArea = 21;
// A different area from kAdminArea, so that FORMEDIT can open and close its table without touching
// the one the administration dialog holds.
constexpr int kEditArea = 14;
// Every form table has at least this many records once the dialog opens it.
constexpr std::uint32_t kMinRecords = 50;

// Wraps a part for storage in a variable; a null part becomes an empty Value. shared_from_this
// needs a part that a shared_ptr already owns, so a part on the stack must not be passed.
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

// The browse columns and editor fields of a form table: field, browse width, editor width, label.
struct FormColumn {
    const char* field;
    int browseWidth;
    int editWidth;
    const char* label;
};
// The order here is the order on screen in both the browse and the editor; the builder test reads
// entries 6 ("feld") and 3 ("text") by position.
constexpr FormColumn kFormColumns[] = {
    {"seite", 2, 2, "S"},          {"na", 2, 2, "NA"},      {"prompt", 10, 12, "Prompt"},
    {"text", 25, 50, "Text"},      {"tfont", 2, 2, "Font"}, {"bereich", 2, 2, "BER"},
    {"feld", 12, 40, "Feld/Variable"}, {"ffont", 2, 2, "Font"}, {"zeile", 3, 6, "Zeile"},
    {"spalte", 3, 6, "Spalte"},
};

// One list serves both views and only the width differs: "text" gets 25 in the browse and 50 in
// the editor.
std::vector<gui::FieldDef> formColumns(bool editor) {
    std::vector<gui::FieldDef> out;
    for (const FormColumn& c : kFormColumns)
        out.push_back(gui::FieldDef{.name = c.field, .width = editor ? c.editWidth : c.browseWidth, .heading = c.label});
    return out;
}

// In a directory record the prompt holds the name of a form, so it serves as the proposed table
// name and as the sheet to print.
std::string trimmedPrompt(const table::Table& t) { return allTrim(t.get("prompt").strOr()); }

// Stores what the user typed into the editor and has not stored yet (nothing when nothing
// was changed).
void storePending(gui::RecordEditor& editor) { editor.save(); }

}  // namespace

// The prefix test is case-sensitive, so "Bl_sfa" fails, and the length test refuses a bare "bl_".
// As dots, blanks and slashes fail too, an accepted name cannot lead to another directory. The
// cast matters because isalnum is undefined for negative char values.
bool formTableName(const std::string& name) {
    if (!name.starts_with("bl_") || name.size() <= 3) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// ---- the administration dialog's helpers ------------------------------------------------------

int FVFORMSUCH() {
    // Changes no table itself: with lSuch true the outer loop of FORMULARVERWALTUNG goes round
    // again once the window has closed.
    vars::set("lSuch", Value(true));
    return 0;
}

// Copies the current record in field order. Field positions count from 1, so field 1 is the first
// value of the array.
Value FVSATZLESE() {
    table::Table& t = areaTable(0, "FVSATZLESE");
    ArrayData values;
    for (int pos = 1; pos <= t.fieldCount(); ++pos) values.push_back(t.get(pos));
    return Value::array(std::move(values));
}

// Works in this order: look for deletion marks, make room at the end, shift the records down,
// blank the gap, commit, then pack if a mark was found.
bool FVSATZEINFG(std::uint32_t nRec) {
    RoutineFrame frame("FVSATZEINFG");
    table::Table& t = areaTable(0, "FVSATZEINFG");
    const std::uint32_t last = t.lastRec();
    bool anyDeleted = false;
    for (std::uint32_t r = 1; r <= last; ++r) {
        t.goTo(r);
        anyDeleted = anyDeleted || t.deleted();
    }
    t.goTo(nRec);
    // Judged with the cursor on nRec. For 0, a number past the end or a deleted record nothing is
    // shifted, and the table just gains the blank record at its end.
    const bool insertHere = nRec >= 1 && nRec <= last && !t.deleted();
    // The appends and the records moved down are one step held alone: a kill half way never
    // leaves a record twice.
    auto step = data::beginAloneStepOrTell(openerPath(""), "Formular-Verwaltung", [](const std::string& busy) {
        // The busy message separates its lines with semicolons; they become line breaks for the
        // box.
        std::string shown = busy;
        for (char& c : shown)
            if (c == ';') c = '\n';
        gui::msgBox(shown, "Formular-Verwaltung");
    });
    // Without the step nothing has been appended or moved yet, so the caller finds the table's
    // contents unchanged.
    if (!step) return false;
    // The table joins the step before the first append, so that the appends belong to it as well.
    step->watch(t);
    // The blank record at the end, and room for the inserted one.
    SATZAPPEND();
    if (insertHere) {
        // With 50 records and nRec 5 the two appends give 52. The loop then copies 51 to 52, 50 to
        // 51 and so on down to 5 to 6. Going upwards instead would overwrite records before they
        // were copied.
        SATZAPPEND();
        // Each record one down, from the end.
        for (std::uint32_t k = last + 1; k >= nRec; --k) {
            t.goTo(k);
            // The table has one cursor, and get and put work on the record under it, so the whole
            // record is buffered before the cursor moves on to k + 1.
            std::vector<Value> values;
            for (int pos = 1; pos <= t.fieldCount(); ++pos) values.push_back(t.get(pos));
            const bool deleted = t.deleted();
            t.goTo(k + 1);
            for (int pos = 1; pos <= t.fieldCount(); ++pos) t.put(pos, values[std::size_t(pos - 1)]);
            // The deletion mark is no field and has to be carried along separately. Without the
            // recall, a record moved onto a marked one would inherit that mark and be lost in the
            // pack.
            if (deleted) t.deleteRecord();
            else t.recall();
            if (k == 1) break;
        }
        t.goTo(nRec);
        // Record nRec still holds what was just copied to nRec + 1; every field gets the empty
        // value of its own type.
        for (int pos = 1; pos <= t.fieldCount(); ++pos) t.put(pos, emptyValueOf(t.field(pos).type));
        t.recall();
    }
    // The table's changes are committed before the step that covers them; the step is then
    // released, so the pack below runs outside it.
    t.commit();
    step->commit();
    step.reset();
    // Records marked as deleted go with the insert.
    if (anyDeleted) t.pack();
    t.goTo(nRec);
    return true;
}

// Prints the current area's table from the top until a record whose "seite" starts with "e", or
// the end. An item takes three rows: its values, then its text, then its field.
bool FVFORMBDRUCK() {
    RoutineFrame frame("FVFORMBDRUCK");
    table::Table& t = areaTable(0, "FVFORMBDRUCK");
    vars::set("nP", Value(2));
    DRUCKER_ANW(Value(2));
    t.goTop();
    SAGE(2, 8, Value("Beschreibung des Formulars :" + table::areas().alias()));
    int line = 6;
    bool firstPage = true;
    while (!t.get("seite").strOr().starts_with("e") && !t.eof()) {
        // Row 6 means the top of a page. The page change waits until another item is there to
        // print, so a list that just fills a page brings no second header.
        if (line == 6) {
            if (!firstPage) NEUESEITE();
            firstPage = false;
            SAGE(4, 6, Value("S Na Prompt               TF FF  Zeile Spalte Bereich"));
        }
        SAGE(line, 6, t.get("seite"));
        SAGE(line, 8, t.get("na"));
        SAGE(line, 11, t.get("prompt"));
        SAGE(line, 32, t.get("tfont"));
        SAGE(line, 35, t.get("ffont"));
        SAGE(line, 38, t.get("zeile"));
        SAGE(line, 45, t.get("spalte"));
        SAGE(line, 55, t.get("bereich"));
        ++line;
        SAGE(line, 6, Value("T: " + t.get("text").strOr()));
        ++line;
        SAGE(line, 6, Value("F: " + t.get("feld").strOr()));
        t.skip();
        // After the third row the counter stands two past the item's first row. The 19th item
        // starts at 60 and ends at 62, which is above 60, so the 20th starts at row 6 of a new
        // page.
        line = line > 60 ? 6 : line + 1;
    }
    NEUESEITE();
    DRUCKER_AUS();
    return true;
}

// ---- the administration dialog -------------------------------------------------------------------

namespace {

// Opens the table a switch asks for; false (and a box) for a name that cannot be a form table's.
bool switchTable(table::Table& current, std::string& openTable) {
    table::WorkAreas& areas = table::areas();
    // The wanted name and the prompt are read before the area is given another table, because the
    // prompt comes from the record the user was on.
    std::string target = vars::get("cDatei").strOr();
    // A name without the prefix is no error: the current record's prompt takes its place if that
    // has the prefix, and otherwise the directory is opened again. Typing "Bl_sfa" on a blank
    // record thus leads back to "bl_1".
    if (!target.starts_with("bl_")) {
        const std::string prompt = trimmedPrompt(current);
        if (prompt.starts_with("bl_")) target = prompt;
        else target.clear();
    }
    areas.select(kAdminArea);
    if (target.empty()) {
        // Back to the directory of the forms.
        DBAUFMACHEN("bl_1", std::nullopt, "E");
        // cDatei and openTable have to follow the open table: the next dialog builds its title
        // from the first, and a later refusal falls back on the second.
        vars::set("cDatei", Value("bl_1"));
        openTable = "bl_1";
        return true;
    }
    if (!formTableName(target)) {
        gui::msgBox("Der Formularname \"" + target +
                        "\" ist nicht zulässig: er beginnt mit \"bl_\", danach nur Buchstaben, Ziffern und \"_\".",
                    "Formular-Verwaltung");
        // Nothing has been opened at this point, so cDatei returns to the table still in the area
        // and the next title stays true.
        vars::set("cDatei", Value(openTable));
        return false;
    }
    vars::set("cDatei", Value(target));
    const std::string file = openerPath(target) + ".dbf";
    if (!os::exists(file)) {
        // A new form table with the structure of the directory.
        DBAUFMACHEN("bl_1", std::nullopt, "S");
        areaTable(kAdminArea, "FORMULARVERWALTUNG").copyStructure(os::resolvePath(file));
    }
    DBAUFMACHEN(target, std::nullopt, "E");
    table::Table& t = areaTable(kAdminArea, "FORMULARVERWALTUNG");
    // On the last record recNo equals the number of records, and the loop counts on SATZAPPEND
    // moving the cursor to the new one. A table of 12 gets 38 blanks, one of 80 gets none.
    t.goBottom();
    while (t.recNo() < kMinRecords) SATZAPPEND();
    openTable = target;
    return true;
}

// Reads cDatei at the moment of the call, so cDatei must already name the open table when a dialog
// is built.
BrowseEditSettings adminSettings() {
    BrowseEditSettings s;
    s.area = kAdminArea;
    s.title = "Formular-Verwaltung  -  Datei: " + vars::get("cDatei").strOr();
    s.background = 4;
    s.columns = formColumns(false);
    s.fields = formColumns(true);
    s.helpFile = "f1_FV.dbf";
    return s;
}

}  // namespace

// Alt+E ends the inner round with insert set, a search ends it with lSuch set, and a plain close
// sets neither and leaves both loops. The variables are private to the scope and vanish on return;
// the caller's work area is selected again.
bool FORMULARVERWALTUNG(gui::Part* owner) {
    RoutineFrame frame("FORMULARVERWALTUNG");
    PrivateScope scope;
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    scope.declare("oCB");
    scope.declare("lSuch", Value(true));
    scope.declare("oBrowse");
    scope.declare("oEdit");
    scope.declare("oFocus");
    scope.declare("cDatei", Value("bl_1"));
    areas.select(kAdminArea);
    DBAUFMACHEN("bl_1", std::nullopt, "E");

    std::string openTable = "bl_1";
    bool keepPosition = false;
    while (vars::get("lSuch").logicalOr(false)) {
        bool insert = true;
        while (insert) {
            // Fetched anew for every dialog, since switchTable may have put another table into the
            // area.
            table::Table& t = areaTable(kAdminArea, "FORMULARVERWALTUNG");
            BrowseEditDialog dlg(adminSettings());
            SearchRow row;
            row.label = "~Formular-Name:";
            row.length = 6;
            row.firstText = trimmedPrompt(t);
            row.variable = "cDatei";
            // Called with a value the block stores it in cDatei, called without one it reads; both
            // ways it returns what cDatei then holds.
            row.dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
                if (!args.empty()) vars::set("cDatei", Value(args[0].strOr()));
                return vars::get("cDatei");
            }));
            row.focusLetter = 'K';
            row.labelX = 350;
            row.labelWidth = 140;
            dlg.settings().search = std::move(row);
            std::shared_ptr<gui::PushButton> fonts, form, print;
            // Runs while build is at work: the slots set further down already need the three
            // buttons. For the same reason keepPosition is cleared after the build, as it is still
            // read in here.
            dlg.ownControls = [&] {
                fonts = gui::make<gui::PushButton>(dlg.at({20, 220}, {40, 25}), Value("Fonts"));
                fonts->tabStop = true;
                fonts->create();
                gui::make<gui::Static>(dlg.at({100, 220}, {190, 25}), gui::stype::Text, "Formular-Ausdruck",
                                       gui::opt::Right | gui::opt::VCenter)
                    ->create();
                form = gui::make<gui::PushButton>(dlg.at({300, 220}, {40, 25}), Value("~Form"));
                form->tabStop = true;
                form->create();
                print = gui::make<gui::PushButton>(dlg.at({680, 220}, {40, 25}), Value("~Druck"));
                print->tabStop = true;
                print->create();
                if (!keepPosition) t.goTop();
            };
            dlg.build(owner);
            // The search stores what was typed itself before it switches the table.
            dlg.askOnSearch = false;
            // The handlers get these parts by capture; the variables let code that knows just
            // their names reach the parts of the dialog now open.
            vars::set("oCB", partValue(&dlg.drawingArea()));
            vars::set("oBrowse", partValue(&dlg.browse()));
            vars::set("oEdit", partValue(&dlg.editor()));
            gui::Sle* name = dlg.searchField();
            name->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
            name->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
            // Posts the event instead of taking the window down, so that every way out passes the
            // Close branch of ownEvent, where pending edits are stored.
            auto closeWindow = [&dlg] { gui::postEvent(gui::ev::Close, {}, {}, &dlg.window()); };
            dlg.searchButton()->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
                storePending(dlg.editor());
                FVFORMSUCH();
                closeWindow();
            });
            fonts->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
                vars::set("cDatei", Value(name->editBuffer()));
                ZEICHEN(&dlg.drawingArea());
            });
            form->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
                const std::string sheet = trimmedPrompt(t);
                if (!sheet.empty()) BLATTDRG(Value(sheet), &dlg.window(), Value(), Value());
            });
            print->setSlot(gui::SlotKind::Activate, [](const Value&, const Value&, gui::Part&) { FVFORMBDRUCK(); });

            // Set for a plain close before any event arrives; the handlers raise one of the flags
            // again when an insert or a switch is wanted.
            keepPosition = false;
            insert = false;
            vars::set("lSuch", Value(false));
            dlg.ownEvent = [&](const gui::Event& e, gui::Part* target) {
                if (e.code == gui::ev::Close) {
                    // Whatever closes the window, the editor's typing is stored first; a refused
                    // store keeps the window open with what was typed.
                    if (!dlg.storeEdits()) dlg.dropCurrentEvent();
                    return true;
                }
                if (e.code == gui::ev::LbClick) {
                    if (target == &dlg.browse()) {
                        name->setData(t.get("prompt").strOr());
                    } else if (target == name && vars::get("cDatei").strOr().starts_with("bl_1")) {
                        name->setData(t.get("prompt").strOr());
                        gui::setFocus(name);
                    } else if (auto* pb = dynamic_cast<gui::PushButton*>(target);
                               pb && pb->caption.isNumber() && pb->caption.num() == 27) {
                        dlg.editor().save();
                    }
                    return true;
                }
                // Puts the record's prompt into the name field and then activates the search
                // button, so a double click takes the same path as typing the name and searching.
                if (e.code == gui::ev::LbDblClick && target == &dlg.browse()) {
                    name->setData(t.get("prompt").strOr());
                    gui::setFocus(name);
                    gui::postEvent(gui::ev::Activate, {}, {}, dlg.searchButton());
                    return true;
                }
                if (!e.isKey()) return true;
                const int k = e.key();
                if (k == gk::Enter) {
                    if (target) gui::postEvent(gui::ev::Activate, {}, {}, target);
                } else if (k == gk::alt('D')) {
                    gui::postEvent(gui::ev::Activate, {}, {}, print.get());
                } else if (k == gk::alt('F')) {
                    gui::postEvent(gui::ev::Activate, {}, {}, form.get());
                } else if (k == gk::alt('K')) {
                    gui::setFocus(name);
                } else if (k == gk::alt('E')) {
                    // Only the wish is noted here. The record is inserted after the window has
                    // closed, and the next inner round shows the same table again.
                    insert = true;
                    closeWindow();
                } else if (k == gk::alt('N')) {
                    SATZAPPEND();
                    dlg.browse().refreshAll();
                } else if (k == gk::alt('S')) {
                    vars::set("lSuch", Value(true));
                    closeWindow();
                } else if (k == gk::Esc || k == gk::fn(10)) {
                    // Leaving from an edit field stores its text first, and a refused store keeps
                    // the window open. The name field is left out because it belongs to no record.
                    if (target && target != name && dynamic_cast<gui::Sle*>(target)) {
                        if (!dlg.storeEdits()) return true;
                        gui::setFocus(&dlg.window());
                    }
                    insert = false;
                    vars::set("lSuch", Value(false));
                    closeWindow();
                } else if (k == gk::fn(1)) {
                    dlg.showHelp();
                }
                return true;
            };
            dlg.run();
            // Taken over while the field still exists; switchTable reads the name from cDatei
            // after the window has gone.
            vars::set("cDatei", Value(dlg.searchText()));
            dlg.closeWindow();
            if (insert) {
                // FVSATZEINFG walks through the records by number and must see the marked ones
                // too, so hiding is switched off for the call and then put back as it was.
                const bool hidden = table::sets::deletedHidden();
                table::sets::setDeletedHidden(false);
                areas.select(kAdminArea);
                FVSATZEINFG(t.recNo());
                table::sets::setDeletedHidden(hidden);
                keepPosition = true;
            }
        }
        if (vars::get("lSuch").logicalOr(false)) switchTable(areaTable(kAdminArea, "FORMULARVERWALTUNG"), openTable);
    }
    table::Table& t = areaTable(kAdminArea, "FORMULARVERWALTUNG");
    // Marked records of the table open at the end go here. A table left earlier through a switch
    // does not pass this point.
    t.pack();
    areas.close(kAdminArea);
    areas.select(remembered);
    return true;
}

// ---- the browse-and-edit builder and the editor callbacks ---------------------------------------

Value APP_BE(gui::Part* dialog) {
    // Does nothing unless it is given a dialog and the current area holds a table. The browse is
    // made first, because the editor is tied to it.
    auto* dlg = dynamic_cast<gui::Dialog*>(dialog);
    table::Table* t = table::areas().table();
    if (!dlg || !t) return Value();
    gui::PartArgs b;
    b.parent = &dlg->drawingArea();
    b.presParams = {{gui::pp::Font, Value(textVariable("cBFont"))}};
    auto browse = gui::make<gui::Browse>(b, t, gui::Docking{gui::Dock::Top, 45, 100});
    for (const gui::FieldDef& c : formColumns(false)) browse->fieldDef(c);
    browse->display();
    vars::set("oBrowse", partValue(browse.get()));
    auto editor = gui::make<gui::RecordEditor>(b, t, gui::Docking{gui::Dock::Bottom, 45}, browse.get());
    for (const gui::FieldDef& f : formColumns(true)) editor->fieldDef(f);
    editor->display();
    vars::set("oEdit", partValue(editor.get()));
    return Value();
}

int FVADRESSEINFG() { return 0; }
int FVADRESSAEND() { return 0; }
// Hands the record's values to deleteQuestion and passes its answer on: 0 for an empty record or a
// yes, 1 for a no. The two callbacks above simply return 0.
int FVADRESSENTF(const Value& values) { return deleteQuestion(values); }

// ---- the form table editor ----------------------------------------------------------------------

bool FORMEDIT(const std::string& name) {
    RoutineFrame frame("FORMEDIT");
    // Scales the window by the desktop's width, with 800 as 1. At 1024 the factor is 1.28, so 710
    // by 475 becomes 908 by 608.
    const double f = gui::desktop().currentSize().w / 800.0;
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    areas.select(kEditArea);
    DBAUFMACHEN(name, std::nullopt, "S");
    table::Table& t = areaTable(kEditArea, "FORMEDIT");

    gui::PartArgs wa;
    wa.pos = {10, 10};
    wa.size = {int(710 * f), int(475 * f)};
    // Stays hidden until browse and editor are in place; show follows further down.
    wa.visible = false;
    auto win = gui::make<gui::Dialog>(wa);
    win->title = "Formular " + name + " bearbeiten";
    win->taskList = true;
    win->maxButton = false;
    win->border = 10;
    win->create();
    gui::PartArgs b;
    b.parent = &win->drawingArea();
    auto browse = gui::make<gui::Browse>(b, &t, gui::Docking{gui::Dock::Top, 45, 100});
    // Wide fields are cut to 30 in the browse, so "text" with 50 shows 30 there; the editor below
    // takes all fields.
    for (const auto& fd : t.structure()) browse->fieldDef(gui::FieldDef{.name = fd.name, .width = std::min(fd.len, 30)});
    browse->display();
    vars::set("appObject", partValue(browse.get()));
    auto editor = gui::make<gui::RecordEditor>(b, &t, gui::Docking{gui::Dock::Bottom, 55}, browse.get());
    editor->allFields();
    editor->display();
    vars::set("appObject", partValue(editor.get()));
    win->show();
    gui::setFocus(browse.get());
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            // The window closes with what was typed into the editor stored.
            if (e.code == gui::ev::Close) storePending(*editor);
            gui::dispatch(e);
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        // The window goes first, since its browse and editor work on the table in the area that is
        // closed next. The normal way out keeps the same order.
        win->destroy();
        areas.close(kEditArea);
        areas.select(remembered);
        throw;
    }
    win->destroy();
    areas.close(kEditArea);
    areas.select(remembered);
    return true;
}

void registerFormAdminRoutines() {
    routines::add("FORMULARVERWALTUNG", [](Args& a) { return Value(FORMULARVERWALTUNG(ownerArgument(a[0]))); }, {0, 1, 'L'});
    routines::add("FVFORMSUCH", [](Args&) { return Value(FVFORMSUCH()); }, {0, 3, 'N'});
    routines::add("FVSATZLESE", [](Args&) { return FVSATZLESE(); }, {0, 0, 'A'});
    // An argument that is no number becomes 0, which inserts nothing before a record and just
    // appends the blank one.
    routines::add("FVSATZEINFG", [](Args& a) { return Value(FVSATZEINFG(std::uint32_t(a[0].numOr(0)))); }, {1, 1, 'L'});
    routines::add("FVFORMBDRUCK", [](Args&) { return Value(FVFORMBDRUCK()); }, {0, 1, 'L'});
    routines::add("APP_BE", [](Args& a) { return APP_BE(ownerArgument(a[0])); }, {1, 2, 0});
    routines::add("FVADRESSEINFG", [](Args&) { return Value(FVADRESSEINFG()); }, {0, 1, 'N'});
    routines::add("FVADRESSAEND", [](Args&) { return Value(FVADRESSAEND()); }, {0, 1, 'N'});
    routines::add("FVADRESSENTF", [](Args& a) { return Value(FVADRESSENTF(a[0])); }, {1, 1, 'N'});
    routines::add("FORMEDIT", [](Args& a) { return Value(FORMEDIT(allTrim(a[0].strOr()))); }, {1, 1, 'L'});
    routines::add("ZEICHEN", [](Args& a) {
        ZEICHEN(ownerArgument(a[0]));
        return Value();
    }, {0, 2, 0});
    routines::add("ZEICHENSATZ", [](Args& a) {
        ZEICHENSATZ(ownerArgument(a[0]), int(a[4].numOr(1)));
        return Value();
    }, {0, 5, 0});
    routines::add("FVPARAM", [](Args&) {
        FVPARAM();
        return Value();
    }, {0, 1, 0});
    routines::add("FVPARAM2", [](Args&) {
        FVPARAM2();
        return Value();
    }, {0, 1, 0});
}

}  // namespace qvrx
