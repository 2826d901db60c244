#include "billing/insuranceletters.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "billing/insuranceprint.h"
#include "billing/insurancesave.h"
#include "billing/insurerpicker.h"
#include "data/letterclaims.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "data/workcopy.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/amount.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/core/transform.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"
#include "ui/helpers.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kLetterArea = 2;
constexpr int kAddressArea = 5;
constexpr int kCopyArea = 12;
constexpr int kRows = 30;
constexpr int kBackground = 3;
// The virtual key of "ß" on a German keyboard.
constexpr int kSharpSKey = 219;

std::string text(std::string_view name) { return vars::get(name).strOr(); }
double number(std::string_view name) { return vars::get(name).numOr(0); }
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }
double numeric(const Value& v) { return v.isString() ? val(v.str()).value : v.numOr(0); }
std::string textOf(const Value& v) { return v.isString() ? v.str() : std::string(); }
// An entry counts as empty when it holds nothing but blanks (an untouched field gives its stored
// value, padded to the field's width).
bool blankText(const Value& v) { return allTrim(textOf(v)).empty(); }

// The case's order number (work area 1), with the width of its field.
Value caseOrder() {
    table::Table* best = table::areas().table(kCaseArea);
    return best ? best->get("AUFTRNR") : Value(0);
}
std::string caseField(const char* name) {
    table::Table* best = table::areas().table(kCaseArea);
    return best ? rTrim(best->get(name).strOr()) : std::string();
}

void postRefresh() { gui::postEvent(BrowseEditDialog::RefreshEvent, {}, {}, partVariable("oCB")); }

// "Bez-Summe:" shows the payment sum again.
void showSum() {
    if (auto* sle = dynamic_cast<gui::Sle*>(partVariable("oSle1"))) sle->setData(str(number("nVSum"), 9, 2));
}

// Whether both amount fields can take a value (N 10,2).
bool fitsAmountField(double v) { return str(v, 10, 2).find('*') == std::string::npos; }

void refuse(const std::string& message) {
    gui::confirmBox(partVariable("oCB"), message, "Ungültige Eingabe", gui::mb::Ok, gui::mb::Warning);
}

// ---- the columns of the two layouts --------------------------------------------------------

std::vector<gui::FieldDef> browseColumns(int layout, double fx) {
    if (layout == 1)
        return {
            {.name = "auftrnr", .width = int(7 * fx), .heading = padR("Auftrag", std::int64_t(int(20 * fx)))},
            {.name = "bb", .width = 2, .heading = "Zeile"},
            {.name = "verskz", .width = 6, .heading = "V-Kz"},
            {.name = "name1", .width = 20, .heading = "Name (Zeile1)"},
            {.name = "name2", .width = 20, .heading = "Name (Zeile2)"},
            {.name = "abrname", .width = 20, .heading = "Name in der Aufstellung"},
        };
    return {
        {.name = "verskz", .width = 3, .heading = "V-Kz"},
        {.name = "name1", .width = 10, .heading = "Name (Zeile1)"},
        {.name = "plz_ort", .width = 10, .heading = "Ort"},
    };
}

// The paid-on date of the current row as the editor shows it: empty for the empty date.
std::string paidOnText() {
    table::Table* copy = table::areas().table(kCopyArea);
    const Value d = copy ? copy->get("BEZ_AM") : Value();
    const std::string t = d.isDate() ? dtoc(d.date()) : std::string();
    return left(t, 1) == " " || t.empty() ? std::string() : t;
}

// The twenty editor columns; a width of 0 lets the editor choose (layout 2).
std::vector<gui::FieldDef> editorColumns(int layout) {
    const bool one = layout == 1;
    auto w = [one](int width) { return one ? width : 10; };
    const std::string currency = text("w_g");
    // Column 5 is named by what it shows on the first row. The insurer, the amounts and the
    // dates are the fields the letters are opened for: marked essential, they are to be in
    // sight without scrolling.
    const std::string paidOnName = paidOnText();
    std::vector<gui::FieldDef> c = {
        {.name = "auftrnr", .width = w(6), .heading = "Auftrag", .readOnly = true},
        {.name = "verskz", .width = w(6), .heading = "Vers-Kennz", .essential = true},
        {.name = "erf_datum", .width = 10, .heading = one ? padR("Datum", 30) : "Datum", .essential = true},
        {.name = text("p_b_g"), .width = w(10), .heading = "Pol.-Betrag/" + currency, .essential = true},
        {.name = paidOnName,
         .readBlock = Value(makeBlock([](std::span<Value>) { return Value(paidOnText()); })),
         .width = 10,
         .heading = "bezahlt am",
         .essential = true},
        {.name = text("b_b_g"), .width = w(10), .heading = "bez. Betrag/" + currency, .essential = true},
        // The insurer's name whole in both layouts: it tells which letter is shown.
        {.name = "name1", .width = 23, .heading = "Name (Zeile1)", .essential = true},
        {.name = "name2", .width = w(23), .heading = "Name (Zeile2)"},
        {.name = "abrname", .width = w(23), .heading = "Name in der Aufstellung"},
        {.name = "strasse", .width = w(35), .heading = "Straße"},
        {.name = "plz_ort", .width = w(35), .heading = "PLZ   Ort"},
        {.name = "ueb1", .width = w(35), .heading = "Indiv. Text (Zeile1)"},
        {.name = "ueb2", .width = w(35), .heading = "Indiv. Text (Zeile2)"},
    };
    for (int i = 1; i <= 5; ++i)
        c.push_back({.name = "anl" + std::to_string(i), .width = w(13), .heading = "Anlagen (Zeile" + std::to_string(i) + ")"});
    c.push_back({.name = "bb", .width = w(2), .heading = "Zeile", .readOnly = true});
    c.push_back({.name = "kennzab", .width = w(1), .heading = one ? "Üb.an" : "Überw.an"});
    return c;
}

// ---- opening -------------------------------------------------------------------------------

// Locks and copies the order's rows, noting their records in VV. False when the user gave up at
// the lock message.
bool copyRows(const std::string& cAuf, gui::Part* owner, std::vector<std::uint32_t>& records) {
    table::Table& vv = areaTable(kLetterArea, "VERSEINGABE");
    table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
    const double order = val(cAuf).value;
    table::areas().select(kLetterArea);
    // The order's letters with the claims of text-mode letter masks: a claim whose mask is open
    // elsewhere is a letter held elsewhere, and the editor waits for it like for one.
    double previous = 0;
    for (const std::uint32_t rec : data::lettersOfOrder(vv, order)) {
        table::areas().select(kLetterArea);
        vv.goTo(rec);
        while (!vv.addLock(rec))
            if (MODALFEN("...wird schon bearbeitet! Nochmal?", "ACHTUNG! Versicherung ...", owner) == "ESC") return false;
        // Read again under the lock: a claim is a letter once its mask was confirmed, and no
        // letter of the order once it was given back.
        vv.goTo(rec);
        const double bb = val(vv.get("BB").strOr()).value;
        if (vv.deleted() || vv.get("AUFTRNR").numOr(0) != order) {
            vv.unlock(rec);
            if (vv.get("AUFTRNR").numOr(0) == order) previous = bb;
            continue;
        }
        Value row = Value::arrayOf(std::size_t(vv.fieldCount()));
        for (int i = 1; i <= vv.fieldCount(); ++i) row.at(std::size_t(i)) = vv.get(i);
        vars::set("aData2", row);
        table::areas().select(kCopyArea);
        // Each row follows its predecessor (or the claim before it) by one; a row numbered 0 is
        // not checked.
        if (bb != 0 && bb != previous + 1)
            gui::confirmBox(owner, "Programmierer anrufen!", "Versicherungszeilen überprüfen!", gui::mb::YesNo,
                            gui::mb::Question);
        previous = bb;
        SATZAPPEND();
        for (int i = 1; i <= copy.fieldCount() && std::size_t(i) <= row.arrayLen(); ++i) copy.put(i, row.at(std::size_t(i)));
        records.push_back(rec);
    }
    table::areas().select(kLetterArea);
    vv.seek(Value(cAuf), false);
    return true;
}

void fillAndSum(table::Table& copy) {
    table::areas().select(kCopyArea);
    copy.goBottom();
    while (copy.recNo() < kRows) SATZAPPEND();
    double sum = 0;
    const std::string paid = text("b_b_g");
    for (copy.goTop(); !copy.eof(); copy.skip(1)) sum += copy.get(paid).numOr(0);
    vars::set("nVSum", Value(sum));
    copy.goTop();
}

// Closes the work copy, gives the order's rows free and erases the copy.
void closeCopy(const WorkCopyName& name, int previous) {
    table::areas().close(kCopyArea);
    if (table::Table* vv = table::areas().table(kLetterArea)) {
        vv->unlockAll();
        vv->commit();
    }
    os::eraseFile(name.file.string());
    table::areas().select(previous);
}

// ---- the window ------------------------------------------------------------------------------

struct Window {
    BrowseEditDialog& dlg;
    int layout = 1;
    double fx = 1, fy = 1;
    std::string cTyp;
    int nBo = 0;
    // The buttons the Alt keys press.
    gui::PushButton* search = nullptr;
    gui::PushButton* printOne = nullptr;
    gui::PushButton* printAll = nullptr;
};

gui::PartArgs rowArgs(const Window& w, int x, int width) {
    gui::PartArgs a;
    a.parent = &w.dlg.drawingArea();
    a.pos = {int(x * w.fx), w.nBo};
    a.size = {int(width * w.fx), int(25 * w.fy)};
    return a;
}

void rowLabel(const Window& w, int x, int width, const char* caption) {
    gui::make<gui::Static>(rowArgs(w, x, width), gui::stype::Text, caption, gui::opt::Right | gui::opt::VCenter)->create();
}

// notStored: a field whose text no table keeps (a search, the payment sum).
std::shared_ptr<gui::Sle> rowField(const Window& w, int x, int width, int buffer, const char* name, Value link,
                                   bool notStored = false) {
    auto sle = gui::make<gui::Sle>(rowArgs(w, x, width));
    sle->notStored = notStored;
    sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    sle->bufferLength = buffer;
    sle->cargo = Value::array({Value(name)});
    sle->tabStop = true;
    sle->dataLink = std::move(link);
    sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    sle->create();
    if (sle->dataLink.isBlock()) sle->setData();
    vars::set(name, partValue(sle.get()));
    return sle;
}

std::shared_ptr<gui::PushButton> rowButton(const Window& w, int x, int width, const char* caption,
                                           std::function<void(gui::Part&)> action) {
    auto pb = gui::make<gui::PushButton>(rowArgs(w, x, width), Value(caption));
    pb->tabStop = true;
    pb->create();
    pb->setSlot(gui::SlotKind::Activate, [action](const Value&, const Value&, gui::Part& self) { action(self); });
    return pb;
}

// The print buttons: "Dru1" prints the letter the editor shows, "DruAll" every letter of the
// case's order. The order is the case's, whatever row the list stands on: a blank row (the list
// is filled with them, F4 or a click reaches them) has none.
void printLetters(gui::Part& button, BrowseEditDialog& dlg, bool all) {
    // The print takes the letter the editor shows: a new letter typed into is stored (and
    // completed) first; one nothing was typed into is given up, and the letter shown is printed.
    if (!settleBeforePrint(dlg.editor())) return;
    table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
    // The table on the row the editor shows (a routine may have moved it).
    if (!all) dlg.editor().recordForRoutine();
    routines::call("VERSDRUCK", {Value(str(caseOrder().numOr(0), 6, 0)), partValue(&dlg.window()),
                                 all ? Value("A") : copy.get("BB")});
    gui::setFocus(&button);
}

// The template choosers over the editor; the focus goes back to the field that had it.
void templates(BrowseEditDialog& dlg, const char* routine) {
    gui::Part* field = partVariable("oFocSle");
    // The template is filled from the letter the editor shows, settled first: a new letter typed
    // into is stored and completed first, a figure typed over a stored one too.
    if (!settleBefore(dlg.editor(), ReadAction::Template)) return;
    // A blank row or a deleted letter fills no template.
    dlg.editor().recordForRoutine();
    if (const std::string reason = noLetterReason(areaTable(kCopyArea, "VERSEINGABE"), caseOrder().numOr(0));
        !reason.empty()) {
        gui::confirmBox(&dlg.window(), reason, "Vorlage füllen", gui::mb::Ok, gui::mb::Information);
        if (field) gui::setFocus(field);
        return;
    }
    routines::call(routine, {partValue(&dlg.window()), Value("V\\")});
    gui::setFocus(&dlg.window());
    if (field) gui::setFocus(field);
}

void searchRow(Window& w) {
    BrowseEditDialog& dlg = w.dlg;
    rowLabel(w, 10, 60, "Namensteil:");
    auto namePart = rowField(w, 80, 60, 6, "oSle0", {}, true);
    rowLabel(w, 150, 60, "~Vers.-Kennz.:");
    auto code = rowField(w, 220, 60, 6, "oSle", Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty() && !args[0].isNil()) vars::set("cVerskz", Value(args[0].strOr()));
        return Value(rTrim(text("cVerskz")));
    })), true);
    gui::Sle* codeField = code.get();
    gui::Sle* nameField = namePart.get();
    // "Such" a little narrower and further left than the others, so that "Bez-Summe:" beside
    // it reads whole in the dialog font.
    w.search = rowButton(w, 290, 45, "~Such", [&dlg, codeField, nameField](gui::Part&) {
        // The picker fills the letter the editor shows: what is typed (a new letter too) is
        // stored first.
        if (!dlg.settleEdits()) return;
        table::Table& vers = areaTable(kAddressArea, "VERSEINGABE");
        const std::string typed = codeField->getData();
        if (typed.empty()) {
            const std::string part = nameField->editBuffer();
            vers.setFilter(table::Expr("cNamensteil $ NAME1+NAME2", [part] {
                table::Table* t = table::contextTable();
                return Value(contains(part, t->get("NAME1").strOr() + t->get("NAME2").strOr()));
            }));
        }
        VERSSUCH(upper(typed), &dlg.window());
        vers.clearFilter();
        gui::setFocus(codeField);
    }).get();
    // Each label of the row ends a little before its field, so that its text does not touch the
    // field's frame.
    rowLabel(w, 335, 70, "Bez-Summe:");
    rowField(w, 410, 40, 6, "oSle1", Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty() && !args[0].isNil()) vars::set("nVSum", Value(val(args[0].strOr()).value));
        return Value(transform(vars::get("nVSum"), "999999.99"));
    })), true);
    const std::string dir = text("cDatver");
    // The template buttons wide enough for their captions in the dialog font at every desktop
    // size ("LO-Form" needs 44 pixels at 800 x 600 and 52 at 1024 x 768), between the sum and the
    // print buttons.
    if (os::exists(dir + "V\\inditext.txt"))
        vars::set("oPbOO", partValue(rowButton(w, 455, 55, "LO-Text", [&dlg](gui::Part&) { templates(dlg, "INDITEXT"); }).get()));
    if (os::exists(dir + "V\\inditextV.txt"))
        vars::set("oPbOO", partValue(rowButton(w, 515, 58, "LO-Form", [&dlg](gui::Part&) { templates(dlg, "INDITEXT_2"); }).get()));
    w.printOne = rowButton(w, 580, 50, "~Dru1", [&dlg](gui::Part& self) { printLetters(self, dlg, false); }).get();
    w.printAll = rowButton(w, 640, 50, "Dru~All", [&dlg](gui::Part& self) { printLetters(self, dlg, true); }).get();
    // The layout type ten pixels further left than the row's other places would put it, so that
    // its field keeps clear of the window's frame; its label ends before the field.
    rowLabel(w, 695, 30, "Typ:");
    std::string* typ = &w.cTyp;
    auto type = rowField(w, 730, 20, 1, "oSleT", Value(makeBlock([typ](std::span<Value> args) -> Value {
        if (!args.empty() && !args[0].isNil()) *typ = args[0].strOr();
        return Value(*typ);
    })));
    // The new layout type is stored at once; it applies at the next opening.
    type->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) {
        DEHILITESLE(self);
        TYPSETZEN(static_cast<gui::Sle&>(self).editBuffer(), 1);
    });
    dlg.firstFocus = code.get();
}

// ---- keys and events ---------------------------------------------------------------------------

// What the event handling shares with the save.
struct Editing {
    Window& w;
    bool discard = false;
    InsuranceSave save;
};

gui::Part* sle(const char* name) { return partVariable(name); }

// The record editor's twenty values as VERSAEND takes them: the paid-on column as typed, every
// other column by its field's type (text as typed, a date by CtoD, a number by the amount
// reader). The first amount the reader refuses is named in `refusal`.
Value editorValues(gui::RecordEditor& editor, table::Table& copy, std::string& refusal) {
    Value values = Value::arrayOf(20);
    const auto controls = editor.editControls();
    for (std::size_t i = 0; i < controls.size() && i < 20; ++i) {
        const std::string buffer = controls[i]->editBuffer();
        if (i == 4) {
            values.at(5) = Value(buffer);
            continue;
        }
        const Value& cargo = controls[i]->cargo;
        const std::string name = cargo.isArray() && cargo.arrayLen() > 0 ? cargo.at(1).strOr() : cargo.strOr();
        const int pos = copy.fieldPos(name);
        if (pos == 0) continue;
        switch (copy.field(pos).type) {
            case 'C': values.at(i + 1) = Value(buffer); break;
            case 'D': values.at(i + 1) = Value(readTypedDate(buffer).date); break;
            case 'N': {
                const auto& fields = editor.fields();
                const std::string heading = i < fields.size() ? allTrim(fields[i].heading) : name;
                const auto& f = copy.field(pos);
                if (refusal.empty()) refusal = numberFieldRefusal(heading, buffer, f.len, f.dec);
                values.at(i + 1) = Value(readTypedAmount(buffer).value);
                break;
            }
            default: break;
        }
    }
    return values;
}

// Leaving the record editor's insurer-code field with a changed code fills the insurer's data.
void leaveInsurerCode(Editing& ed, gui::Sle& field) {
    const Value& cargo = field.cargo;
    const std::string name = cargo.isArray() && cargo.arrayLen() > 0 ? cargo.at(1).strOr() : cargo.strOr();
    if (upper(name) != "VERSKZ") return;
    table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
    gui::RecordEditor& editor = ed.w.dlg.editor();
    std::string refusal;
    Value values = editorValues(editor, copy, refusal);
    // A new letter (F8) has no code yet: the code typed is compared with none, never with the
    // letter shown before F8.
    const bool inserting = editor.state() == gui::RecordEditor::State::Inserting;
    const std::string stored = inserting ? std::string(5, ' ') : copy.get("VERSKZ").strOr();
    if (padR(values.at(2).strOr(), 5) == stored) return;
    // An amount the reader refuses is said, and the row is not written with 0 in its place.
    if (!refusal.empty()) {
        refuse(refusal);
        return;
    }
    // The routine acts on the letter the editor shows: a new one is made first.
    if (!editor.recordForRoutine()) return;
    VERSAEND(values, Value("S"));
}

// The sheet print runs on tables of its own: it opens its tables in the work copy's area and
// closes every table before its entry screen. The editor's tables (the work copy, VV with the
// order's edit locks, the case) are set aside with their positions and locks meanwhile; the
// print sees second, shared handles of the shared ones on the same records, and afterwards
// whatever it left open is closed and the editor's own tables come back.
void sheetPrint(gui::Part& window) {
    table::WorkAreas& wa = table::areas();
    const int selected = wa.selected();
    struct Held {
        int area;
        std::string alias;
        std::unique_ptr<table::Table> table;
    };
    std::vector<Held> held;
    for (int n = 1; n <= table::kMaxAreas; ++n) {
        table::Table* t = wa.table(n);
        if (!t) continue;
        const std::uint32_t rec = t->recNo();
        const bool shareable = !t->exclusive();
        const std::filesystem::path path = t->path();
        Held h{n, wa.alias(n), wa.detach(n)};
        if (shareable) {
            if (auto second = table::Table::open(path, table::OpenMode::Shared, true)) {
                second->goTo(rec);
                wa.select(n);
                wa.attach(std::move(second), h.alias);
            }
        }
        held.push_back(std::move(h));
    }
    wa.select(selected);
    auto restore = [&] {
        wa.closeAll();
        for (Held& h : held) {
            wa.select(h.area);
            wa.attach(std::move(h.table), h.alias);
        }
        wa.select(selected);
    };
    try {
        routines::call("BLATTDR_", {Value("Bl_v"), Value(), partValue(&window)});
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The field-name aid for the authors of letter templates: the names of the editor's columns in
// the first twenty rows of the work copy (case 66 only). The rows get their names back when the
// letters are stored.
void showFieldNames(Editing& ed) {
    if (caseOrder().numOr(0) != 66) {
        gui::msgBox("Suchen/erzeugen Sie zuerst den Fall 66!");
        return;
    }
    table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
    const std::uint32_t nRec = copy.recNo();
    vars::set("nRec", Value(double(nRec)));
    const std::string crlf = "\r\n";
    const int answer = gui::confirmBox(
        partVariable("oCB"),
        "Klick auf OK zeigt in den Feldern die Feldnamen." + crlf + "Vorher musste auf den Fall 66 umgestellt werden," +
            crlf + "danach wieder zurück auf den aktuellen Fall." + crlf + "abbrechen mit <Esc>",
        "Funktion Feldname im Feld zeigen:", gui::mb::OkCancel, gui::mb::Question);
    if (answer == gui::mb::ResOk) {
        static const char* const names[] = {"AUFTRNR", "VERSKZ",  "ERF_DATUM", "POL_BETREU", "BEZ_AM",
                                            "BEZ_BETREU", "NAME1", "NAME2",    "ABRNAME",   "STRASSE",
                                            "PLZ_ORT", "UEB1",    "UEB2",      "ANL1",       "ANL2",
                                            "ANL3",    "ANL4",    "ANL5",      "BB",         "KENNZAB"};
        copy.goTop();
        for (const char* name : names) {
            if (copy.eof()) break;
            ed.save.fieldNameRows.emplace_back(copy.recNo(), name, copy.get("NAME1"));
            copy.put("NAME1", Value(name));
            copy.skip(1);
        }
        copy.commit();
        copy.goTop();
        postRefresh();
        gui::msgBox("Dieses ist die Anzeige der Feldnamen." + crlf + "Der Feldname der Auftragsnummer 66 ist AUFTRNR.");
    }
    copy.goTo(nRec);
}

// Esc: whether to keep the changes.
void saveQuestion(Editing& ed) {
    BrowseEditDialog& dlg = ed.w.dlg;
    const int answer = gui::confirmBox(partVariable("oCB"), "Änderungen speichern?", "Programm VERSICHERUNG beenden.",
                                       gui::mb::YesNoCancel, gui::mb::Question);
    if (answer == gui::mb::ResYes) {
        dlg.editor().save();
        ed.discard = false;
    } else if (answer == gui::mb::ResNo) {
        // The work copy is dropped whole: what stands typed in the row is dropped with it, not
        // stored (and checked) on the way out.
        ed.discard = true;
        dlg.editor().cancel();
    }
    if (answer == gui::mb::ResYes || answer == gui::mb::ResNo) gui::postEvent(gui::ev::Close, {}, {}, &dlg.window());
}

// The editor's own meaning of events and keys, before the browse-and-edit dialog's shared ones
// (F1 to F6, F8, F9). True: handled here.
bool editorEvent(Editing& ed, const gui::Event& e, gui::Part* target) {
    BrowseEditDialog& dlg = ed.w.dlg;
    if (e.code == gui::ev::SetInputFocus) {
        if (target && target == sle("oSle")) gui::setFocus(target);
        else if (auto* pb = dynamic_cast<gui::PushButton*>(target); pb && pb->caption.isNumber() && pb->caption.num() == 27)
            dlg.editor().save();
        return true;
    }
    if (e.code == gui::ev::LbClick) return true;
    if (!e.isKey()) return false;
    const int k = e.key();
    auto* field = dynamic_cast<gui::Sle*>(target);
    const bool searchField = target && (target == sle("oSle") || target == sle("oSle0"));
    const bool editorField = field && !searchField;
    auto activate = [](gui::Part* p) {
        if (p) gui::postEvent(gui::ev::Activate, {}, {}, p);
    };
    if (field && (k == gk::Enter || k == gk::Tab || k == gk::Up || k == gk::Down || k == gk::PgUp || k == gk::PgDn)) {
        leaveInsurerCode(ed, *field);
        return true;
    }
    if (k == gk::Enter) activate(target);
    else if (k == gk::alt('V')) gui::setFocus(sle("oSle"));
    else if (k == gk::alt('S')) activate(ed.w.search);
    else if (k == gk::alt('D')) activate(ed.w.printOne);
    else if (k == gk::alt('A')) activate(ed.w.printAll);
    else if (k == gk::alt('G')) {
        // The sheet prints the letters as the screen shows them: the row typed is settled first.
        if (settleBeforePrint(dlg.editor())) sheetPrint(dlg.window());
    }
    else if (k == gk::Esc) saveQuestion(ed);
    else if (k == gk::fn(7) && editorField) {
        dlg.editor().save();
        if (!dlg.editor().editControls().empty()) gui::setFocus(dlg.editor().editControls().front());
    } else if (k == gk::fn(7)) dlg.editor().edit();
    else if (k == gk::fn(10)) {
        if (editorField) {
            dlg.editor().save();
            gui::setFocus(&dlg.window());
        }
        gui::postEvent(gui::ev::Close, {}, {}, &dlg.window());
    } else if (k == gk::Alt + gk::Virtual + kSharpSKey) showFieldNames(ed);
    else return false;
    return true;
}

BrowseEditSettings windowSettings(const std::string& cAuf, int layout, double fx, double fy) {
    BrowseEditSettings s;
    // Rows typed into the work copy are stored on every way off them; the copy is saved or
    // discarded whole when the window ends.
    s.leaving = gui::RecordEditor::Leaving::Store;
    s.area = kCopyArea;
    s.title = "Versicherungsanschreiben zu Auftrag " + cAuf + "  -  V: " + caseField("VORNAME") + " " +
              caseField("NAME") + "   -  A: " + caseField("ANSP_VNAME") + " " + caseField("ANSP_NAME");
    s.background = kBackground;
    s.browsePct = 30;
    s.editorPct = 60;
    if (layout != 1) {
        // Side by side from the bottom up to 440: the browse's width follows the vertical factor.
        s.browseBox = PartBox{{0, 0}, {int(250 * fy), int(440 * fy)}};
        s.editorBox = PartBox{{int(250 * fy), 0}, {int(500 * fx), int(440 * fy)}};
    }
    s.columns = browseColumns(layout, fx);
    s.onDelete = "VersEntf";
    s.onInsert = "VersEinfg";
    s.onChange = "VersAend";
    s.helpFile = "f1_VE.dbf";
    return s;
}

}  // namespace

int insuranceLayout(const std::string& cTyp) {
    const char c = cTyp.empty() ? ' ' : cTyp[0];
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0;
    return v <= 1 ? 1 : 2;
}

std::optional<Date> paidOnDate(const std::string& typed) {
    const TypedDate t = readTypedDate(typed);
    if (t.refused()) return std::nullopt;
    return t.date;
}

bool VERSEINGABE(const std::string& cAuf, gui::Part* owner) {
    RoutineFrame frame("VERSEINGABE");
    const double fx = gui::scaleX(), fy = gui::scaleY();
    const std::string cF09 = text("cF09");
    std::string cTyp = cF09.empty() ? std::string(" ") : left(cF09, 1);
    const int layout = insuranceLayout(cTyp);

    BrowseEditDialog dlg(windowSettings(cAuf, layout, fx, fy));
    const int previous = dlg.previousArea();
    PrivateScope& sc = dlg.scope();
    for (const char* name : {"cAufVVbb", "oSle0", "oSle", "oSle1", "cVerstemp", "aData1", "aData2", "aDataD", "n",
                             "nBo", "oPbOO", "oSleT", "oBrowse"})
        sc.declare(name);
    sc.declare("nVSum", Value(0));
    sc.declare("lModi", Value(false));
    sc.declare("nSBy", Value(30));
    sc.declare("nSEy", Value(60));
    sc.declare("cVerskz", Value(""));

    // The work copy under a name of its own, with the structure of VV.
    const WorkCopyName copyName = claimWorkCopy("ver2", text("cDatver"));
    vars::set("cVerstemp", Value(copyName.name));
    table::areas().select(kLetterArea);
    table::Table& vv = areaTable(kLetterArea, "VERSEINGABE");
    try {
        vv.copyStructure(copyName.file);
    } catch (...) {
        os::eraseFile(copyName.file.string());
        table::areas().select(previous);
        throw;
    }
    for (const char* name : {"aData1", "aData2", "aDataD"}) vars::set(name, Value::arrayOf(std::size_t(vv.fieldCount())));
    std::vector<std::uint32_t> records;
    try {
        table::areas().select(kCopyArea);
        DBAUFMACHEN(copyName.name, std::nullopt, "E");
        if (!copyRows(cAuf, owner, records)) {
            closeCopy(copyName, previous);
            return false;
        }
        table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
        fillAndSum(copy);

        // The window, and again over the work copy as it stands when the save's step gave up
        // (another workstation held what it needs past the bound): the clerk is back in it with
        // every typed row, and the next close saves them. The first window is the one whose
        // scope holds the editor's variables; a window opened again declares only its own.
        InsuranceSave save;
        save.cAuf = cAuf;
        save.vvRecords = records;
        std::optional<BrowseEditDialog> again;
        for (;;) {
            BrowseEditDialog& d = again ? *again : dlg;
            Window w{d, layout, fx, fy, cTyp};
            Editing ed{w};
            ed.save = save;
            w.nBo = layout == 1 ? int(300 * fy) : int(500 * fy - 54 * fy);
            vars::set("nBo", Value(layout == 1 ? double(int(300 * fy)) : 500 * fy - 54 * fy));
            d.settings().fields = editorColumns(layout);
            d.ownControls = [&w] { searchRow(w); };
            d.build(owner);
            vars::set("oBrowse", partValue(&d.browse()));
            gui::RecordEditor& editor = d.editor();
            editor.valuesInEditorOrder = true;
            editor.changeRoutineWrites = true;
            editor.searchFills = true;
            // The letters are written back when they were changed: a row made for a picker and
            // taken back unfilled is no change.
            editor.changedMark = "lModi";
            editor.inputCheck = [](const gui::FieldDef& def, const std::string& typed) -> std::string {
                if (!def.readBlock.isBlock() || paidOnDate(typed)) return {};
                return dateRefusal("bezahlt am", typed);
            };
            // The picker at the row's insurer code: in capitals in the first layout, as typed in
            // the second.
            editor.searchFunction = [&d, layout](const std::string&) {
                // The picker fills the letter the editor shows: a new one is stored first.
                if (!d.settleEdits()) return;
                const std::string code = rTrim(areaTable(kCopyArea, "VERSEINGABE").get("VERSKZ").strOr());
                VERSSUCH(layout == 1 ? upper(code) : code, &d.window());
            };
            // The refresh after a line routine or the picker: the browse reads every row again,
            // and the editor the row it stands on (which the routine may have written).
            d.refresh = [&d] {
                d.browse().refreshAll();
                d.editor().showCurrent();
            };
            d.ownEvent = [&ed](const gui::Event& e, gui::Part* target) { return editorEvent(ed, e, target); };
            // Alt+D prints the current row's letter ("~Dru1"), Alt+A all of them ("Dru~All").
            d.ownKeys = {gk::alt('V'), gk::alt('S'), gk::alt('D'), gk::alt('A'), gk::alt('G')};
            d.run();
            d.closeWindow();

            // The changes are written back, unless the user threw them away or there were none.
            table::areas().select(kCopyArea);
            if (ed.discard || !vars::get("lModi").logical()) break;
            save = ed.save;
            const bool ended = data::stepOrTell([&save] { writeInsuranceLetters(save); },
                                                "Die Versicherungsanschreiben zu Auftrag " + allTrim(cAuf) +
                                                    " wurden nicht gespeichert",
                                                "Sie stehen weiter zum Bearbeiten im Fenster; beim nächsten "
                                                "Schließen werden sie gespeichert.");
            if (ended) break;
            fillAndSum(areaTable(kCopyArea, "VERSEINGABE"));
            again.reset();
            again.emplace(windowSettings(cAuf, layout, fx, fy));
        }
    } catch (...) {
        closeCopy(copyName, previous);
        throw;
    }
    closeCopy(copyName, previous);
    return true;
}

// ---- the line routines -----------------------------------------------------------------------

int VERSEINFG(Value& values) {
    vars::set("lModi", Value(true));
    if (values.isArray() && values.arrayLen() >= 1 && numeric(values.at(1)) == 0) values.at(1) = caseOrder();
    postRefresh();
    return 0;
}

int VERSAEND(Value& values, const Value& mode) {
    if (!values.isArray() || values.arrayLen() < 20) return 0;
    auto e = [&values](std::size_t i) -> Value& { return values.at(i); };
    if (isEmpty(e(2)) && isEmpty(e(7)) && isEmpty(e(9))) {
        postRefresh();
        return 0;
    }
    // A paid-on date that gives no date, or an amount too large for its field, leaves the row as
    // it is.
    const std::optional<Date> paidOn = paidOnDate(textOf(e(5)));
    if (!paidOn) {
        refuse(dateRefusal("bezahlt am", textOf(e(5))));
        return 1;
    }
    // The typed amounts are in the leading currency; the other one follows by the factor. An
    // amount the row shows as stored (not changed at the cent) keeps both its sides as stored: a
    // change of another field of the row rewrites neither a twin typed to the cent nor the
    // amount of a letter whose leading side is blank (written while the office counted in the
    // other currency).
    const double factor = number("xfaktor") != 0 ? number("xfaktor") : 1.0;
    double npb = 0, npbeu = 0, nbb = 0, nbbeu = 0;
    if (text("xdmeu") == "D") {
        npb = amountOf(e(4));
        npbeu = npb / factor;
        nbb = amountOf(e(6));
        nbbeu = nbb / factor;
    } else {
        npbeu = amountOf(e(4));
        npb = npbeu * factor;
        nbbeu = amountOf(e(6));
        nbb = nbbeu * factor;
    }
    if (const table::Table* row = table::areas().table(kCopyArea); row && row->isOpen() && !row->eof()) {
        const bool dmLeads = text("xdmeu") == "D";
        const auto keepStored = [&](const char* dmField, const char* eurField, double& dm, double& eur) {
            const double storedDm = row->get(dmField).numOr(0), storedEur = row->get(eurField).numOr(0);
            if (roundHalfAway((dmLeads ? dm : eur) - (dmLeads ? storedDm : storedEur), 2) != 0) return;
            dm = storedDm;
            eur = storedEur;
        };
        keepStored("POL_BETRAG", "POL_BETREU", npb, npbeu);
        keepStored("BEZ_BETRAG", "BEZ_BETREU", nbb, nbbeu);
    }
    for (double v : {npb, npbeu, nbb, nbbeu}) {
        if (!fitsAmountField(v)) {
            refuse("Der Betrag " + allTrim(str(v, 16, 2)) + " ist zu groß für das Betragsfeld (höchstens 9999999.99).");
            return 1;
        }
    }

    vars::set("lModi", Value(true));
    const Value order = caseOrder();
    e(1) = order;
    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, "VERSAEND");
    const std::string typedCode = textOf(e(2));
    const std::string cVers = !blankText(e(2)) ? upper(padR(typedCode, 5)) : "zzzzz";

    // Another insurer code: its address, after a question.
    if (upper(padR(typedCode, 5)) != upper(copy.get("VERSKZ").strOr())) {
        if (gui::confirmBox(partVariable("oCB"), "Soll das Vers-Kennzeichen geändert werden?", "Vers-Kennzeichen war anders",
                            gui::mb::YesNo, gui::mb::Question) == gui::mb::ResYes) {
            table::areas().select(kAddressArea);
            table::Table& vers = areaTable(kAddressArea, "VERSAEND");
            const bool found = vers.seek(Value(cVers), false);
            const std::pair<std::size_t, const char*> address[] = {
                {2, "VERSKZ"}, {7, "NAME1"}, {8, "NAME2"}, {9, "ABRNAME"}, {10, "STRASSE"}, {11, "PLZ_ORT"}};
            for (const auto& [i, field] : address) e(i) = found ? vers.get(field) : Value("");
            table::areas().select(kCopyArea);
        } else {
            e(2) = copy.get("VERSKZ");
        }
    }

    // The line number: kept when typed and unchanged, otherwise the predecessor's plus one,
    // except for a line without number on an order whose first stored letter has none either.
    const double typedBb = numeric(e(19));
    const std::string bb = copy.get("BB").strOr();
    if (typedBb > 0 && typedBb == val(bb).value) {
        copy.put("BB", Value(lTrim(str(typedBb, 2, 0))));
    } else {
        table::Table* vv = table::areas().table(kLetterArea);
        const bool unnumberedOrder = typedBb == 0 && vv && !vv->eof() &&
                                     vv->get("AUFTRNR").numOr(0) == order.numOr(0) && vv->get("BB").strOr() == "  ";
        if (!unnumberedOrder) {
            std::string n;
            copy.suspendNotifications();
            const std::uint32_t rec = copy.recNo();
            if (rec > 1) {
                copy.skip(-1);
                n = lTrim(str(val(copy.get("BB").strOr()).value + 1, 2, 0));
                copy.goTo(rec);
            } else {
                n = allTrim(bb).empty() ? "1 " : bb;
            }
            // A number another letter of the copy holds already (a new letter below blank rows,
            // one added with F8 at the end) would give two letters one key: the next after the
            // highest then.
            double highest = 0;
            bool taken = false;
            for (copy.goTop(); !copy.eof(); copy.skip(1)) {
                if (copy.recNo() == rec) continue;
                const double other = val(copy.get("BB").strOr()).value;
                highest = std::max(highest, other);
                taken = taken || (other > 0 && other == val(n).value);
            }
            copy.goTo(rec);
            if (taken) n = lTrim(str(highest + 1, 2, 0));
            copy.resumeNotifications();
            copy.put("BB", Value(n));
        }
    }

    copy.put("AUFTRNR", order);
    copy.put("VERSKZ", Value(blankText(e(2)) ? std::string("-----") : upper(textOf(e(2)))));
    copy.put("KENNZAB", Value(!blankText(e(20)) ? textOf(e(20)) : std::string("B")));
    copy.put("ERF_DATUM", e(3).isDate() && !e(3).date().empty() ? e(3) : Value(clock::today()));
    const std::pair<std::size_t, const char*> lines[] = {
        {7, "NAME1"}, {8, "NAME2"}, {9, "ABRNAME"}, {10, "STRASSE"}, {11, "PLZ_ORT"}};
    for (const auto& [i, field] : lines) copy.put(field, Value(textOf(e(i))));
    copy.put("UEB1", Value(blankText(e(12)) ? std::string("Bei Überweisungen bitten wir um Angabe dieser")
                                            : textOf(e(12))));
    copy.put("UEB2", Value(blankText(e(13)) ? "Buchungs-Nr. : " + caseField("NAME") + "/" + rTrim(str(order.numInfo())) + "."
                                             : textOf(e(13))));
    copy.put("BEZ_AM", Value(*paidOn));

    // The enclosures: by the insurer's group when the code was typed, else as they stand.
    if (mode.isString()) {
        table::Table* vers = table::areas().table(kAddressArea);
        auto enclosures = enclosuresFor(vers ? vers->get("GRUPPE").strOr() : std::string(), copy.get("NAME1").strOr());
        enclosures.resize(5);
        for (std::size_t i = 0; i < 5; ++i) copy.put("ANL" + std::to_string(i + 1), Value(enclosures[i]));
    } else {
        for (std::size_t i = 0; i < 5; ++i) copy.put("ANL" + std::to_string(i + 1), Value(textOf(e(14 + i))));
    }

    // The amounts in both currencies; the sum follows the row's paid amount.
    const std::string paid = text("b_b_g");
    vars::set("nVSum", Value(number("nVSum") - copy.get(paid).numOr(0)));
    copy.put("POL_BETRAG", Value(npb));
    copy.put("POL_BETREU", Value(npbeu));
    copy.put("BEZ_BETRAG", Value(nbb));
    copy.put("BEZ_BETREU", Value(nbbeu));
    copy.commit();
    vars::set("nVSum", Value(number("nVSum") + copy.get(paid).numOr(0)));
    showSum();
    postRefresh();
    return 0;
}

int VERSENTF(const Value& values) {
    vars::set("lModi", Value(true));
    if (blankRecord(values)) return 0;
    if (deleteQuestion(values) != 0) return 1;
    table::areas().select(kAddressArea);
    if (table::Table* vers = table::areas().table(kAddressArea)) vers->seek(Value("LEER"), false);
    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, "VERSENTF");
    const std::string paid = text("b_b_g");
    vars::set("nVSum", Value(number("nVSum") - copy.get(paid).numOr(0)));
    // The line stays, marked as deleted; the save writes it so.
    copy.put("AUFTRNR", values.at(1));
    copy.put("ERF_DATUM", Value(clock::today()));
    copy.put("VERSKZ", Value("LEER"));
    for (const char* f : {"NAME1", "NAME2", "STRASSE", "PLZ_ORT", "ABRNAME"}) copy.put(f, Value("***gelöscht***"));
    for (const char* f : {"BEZ_BETRAG", "BEZ_BETREU", "POL_BETRAG", "POL_BETREU"}) copy.put(f, Value(0));
    copy.commit();
    showSum();
    postRefresh();
    return 2;
}

void registerInsuranceLetterRoutines() {
    registerInsurancePrintRoutines();
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 2, .resultType = 'N'};
    routines::add("VERSEINGABE", [](Args& a) -> Value {
        return Value(VERSEINGABE(a.size() > 0 ? a[0].strOr() : std::string(), a.size() > 1 ? ownerArgument(a[1]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
    // The same array as the caller's: what the routines change in it, the caller sees.
    routines::add("VERSEINFG", [](Args& a) -> Value {
        Value values = a[0];
        return Value(VERSEINFG(values));
    }, callback);
    routines::add("VERSAEND", [](Args& a) -> Value {
        Value values = a[0];
        return Value(VERSAEND(values, a.size() > 1 ? a[1] : Value()));
    }, callback);
    routines::add("VERSENTF", [](Args& a) -> Value { return Value(VERSENTF(a[0])); }, callback);
    routines::add("VERSSUCH", [](Args& a) -> Value {
        return Value(VERSSUCH(a[0].strOr(), a.size() > 1 ? ownerArgument(a[1]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'N'});
}

}  // namespace qvrx
