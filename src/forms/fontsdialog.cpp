// The fonts and parameters dialog of the form administration.
#include <algorithm>

#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/keyboard.h"
#include "forms/formadmin.h"
#include "forms/formsheets.h"
#include "ui/dialog.h"
#include "ui/modalframe.h"

namespace qvrx {

namespace {

namespace gk = term::gkey;

// The work areas are fixed because the routines below find the tables by number. ZEICHEN opens
// MWSTDAT in area 23 and drubef in area 22, and FVPARAM and FVPARAM2 rely on that.
constexpr int kSettingsArea = 23;
constexpr int kCommandsArea = 22;

// The two fields of each of the seven fonts, by position in the record.
constexpr int kFirstField[7] = {3, 1, 2, 7, 8, 9, 10};
// Read together with kFirstField by the same index: font 4 has index 3 and so the positions 7 and
// 12. The numbers depend on the field order of the table, so a changed record structure needs both
// arrays adapted.
constexpr int kSecondField[7] = {6, 4, 5, 12, 13, 14, 15};

// The settings fields the generic editor leaves out: the code words, kept scrambled and edited on
// the code-word screen only.
bool codeWordField(const std::string& name) { return upper(name).starts_with("ZCODEWORT"); }

// Entries are added in the order of kFirstField, so list entry n is font n. The list is emptied
// first, which is why callers mark an entry again afterwards.
void fillFontList(gui::ListBox& list, const table::Table& d) {
    list.clearItems();
    for (int pos : kFirstField) list.addItem(d.get(pos).strOr());
}

// The generic record editor on the current record of a work area, until it is closed.
void genericEditor(int area, const char* title) {
    table::WorkAreas& areas = table::areas();
    // select returns the area selected before; it is restored on the normal way out and when an
    // exception passes through.
    const int remembered = areas.select(area);
    table::Table& t = areaTable(area, "FVPARAM");
    gui::PartArgs wa;
    wa.pos = {20, 20};
    wa.size = {600, 440};
    wa.visible = false;
    auto win = gui::make<gui::Dialog>(wa);
    win->title = title;
    win->border = 10;
    win->create();
    gui::PartArgs b;
    b.parent = &win->drawingArea();
    auto editor = gui::make<gui::RecordEditor>(b, &t, gui::Docking{gui::Dock::Top, 100});
    // The editor's fields come from the table's structure, so a new field appears without a change
    // here. The width is capped at 60: a field of 100 characters gets 60, one of 20 keeps 20.
    for (const auto& f : t.structure()) {
        if (codeWordField(f.name)) continue;
        editor->fieldDef(gui::FieldDef{.name = f.name, .width = std::min(f.len, 60), .heading = f.name});
    }
    editor->display();
    showModal(*win);
    gui::Part* before = gui::focusPart();
    try {
        // Esc and F10 don't discard anything: they post Close, and the handler saves when that
        // event arrives.
        modalLoop(*win, [&](const gui::Event& e) {
            if (e.isKey() && (e.key() == gk::Esc || e.key() == gk::fn(10))) gui::postEvent(gui::ev::Close, {}, {}, win.get());
            // What was typed is written when the editor closes.
            if (e.code == gui::ev::Close) editor->save();
        });
    } catch (...) {
        areas.select(remembered);
        throw;
    }
    closeModal(*win, before);
    areas.select(remembered);
}

}  // namespace

// The size takes two characters, so the dot is the third and the name starts at the fourth: 12 and
// "Courier" give "12.Courier". readFontText counts on these positions.
std::string fontText(double points, const std::string& compoundName) { return str(points, 2, 0) + "." + compoundName; }

// Takes the size from the first two characters and the family name from the fourth on, without a
// style word at its end. Upper and lower case make no difference to the search for the style; FETT
// is looked for first, and KURS only if FETT is absent.
std::pair<double, std::string> readFontText(const std::string& text) {
    const double size = val(left(text, 2)).value;
    const std::string up = upper(text);
    std::int64_t length = 0;
    // The length leaves out the size, the dot and the blank before the style word. In "12.Courier
    // Fett" the word is found at offset 11, so 11 + 1 - 5 = 7 characters remain, "Courier".
    // Without a style word, "12.Courier" gives 10 - 3 = 7.
    if (const std::size_t p = up.find("FETT"); p != std::string::npos) length = std::int64_t(len(up.substr(0, p))) + 1 - 5;
    else if (const std::size_t q = up.find("KURS"); q != std::string::npos) length = std::int64_t(len(up.substr(0, q))) + 1 - 5;
    else length = std::int64_t(len(rTrim(text))) - 3;
    // A text too short for a name gives a length of zero or less, for example 2 - 3 = -1 for "12";
    // the family is then empty.
    return {size, length > 0 ? substr(text, 4, length) : std::string()};
}

// Works on the current record of the selected area, so the caller must have selected the
// printer-command table and locked or appended the record. A font number outside 1 to 7 counts as
// 1.
void ZEICHENSATZ(gui::Part* dialog, int n) {
    if (n < 1 || n > 7) n = 1;
    table::Table& d = areaTable(0, "ZEICHENSATZ");
    const auto [size, family] = readFontText(d.get(kFirstField[n - 1]).strOr());
    const std::optional<std::string> chosen = gui::fontDialog(dialog, fontText(size, family));
    if (!chosen || chosen->empty()) return;
    // The dialog's answer is "points.compound name".
    const std::size_t dot = chosen->find('.');
    // An answer without a dot is taken as a name alone, with size 0.
    const double points = dot == std::string::npos ? 0 : val(chosen->substr(0, dot)).value;
    const std::string name = dot == std::string::npos ? *chosen : chosen->substr(dot + 1);
    const std::string text = fontText(points, name);
    d.put(kFirstField[n - 1], Value(text));
    d.put(kSecondField[n - 1], Value(text));
    d.commit();
    // The list is found through the variable that ZEICHEN sets. If there is no such list, the
    // record is still written and just the display step is left out.
    if (gui::Part* list = partVariable("oFontList")) {
        if (auto* box = dynamic_cast<gui::ListBox*>(list)) {
            fillFontList(*box, d);
            box->markItem(n);
        }
    }
}

void FVPARAM() { genericEditor(kSettingsArea, "MWSTDAT"); }
void FVPARAM2() { genericEditor(kCommandsArea, "drubef"); }

// Opens both tables, builds the window and runs its own event loop until Close. The variable
// oFontList is declared private here so that ZEICHENSATZ can reach the list during this call.
void ZEICHEN(gui::Part* owner) {
    RoutineFrame frame("ZEICHEN");
    PrivateScope scope;
    scope.declare("oFontList");
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    const gui::Size desk = gui::desktop().currentSize();
    // Positions and sizes below are given for a desktop of 800 by 800 and scaled to the real one,
    // with fractions cut off: at a width of 1024 the factor is 1.28 and 740 becomes 947.
    const double fx = desk.w / 800.0, fy = desk.h / 800.0;
    auto sx = [fx](double v) { return int(v * fx); };
    auto sy = [fy](double v) { return int(v * fy); };

    areas.select(kSettingsArea);
    DBAUFMACHEN("MWSTDAT", std::nullopt, "E");
    table::Table& settings = areaTable(kSettingsArea, "ZEICHEN");
    areas.select(kCommandsArea);
    // The printer-command table of the data directory, the one the sheet print reads.
    DBAUFMACHEN("drubef", std::nullopt, "E");
    table::Table& d = areaTable(kCommandsArea, "ZEICHEN");
    d.goBottom();
    // The fonts are kept in the last record. With no record or just one, a new record is appended;
    // from two on, the existing last one is locked for the changes.
    if (d.lastRec() <= 1) SATZAPPEND();
    else SATZSPERREN();

    gui::PartArgs wa;
    wa.owner = owner;
    wa.pos = {10, sy(30)};
    wa.size = {sx(740), sy(460)};
    wa.visible = false;
    auto win = AKDIALOG(wa);
    win->title = "Parameter und Zeichensätze auswählen";
    win->taskList = true;
    win->maxButton = false;
    win->create();
    gui::DrawingArea& da = win->drawingArea();
    auto at = [&](int x, int y, int w, int h) {
        gui::PartArgs a;
        a.parent = &da;
        a.pos = {sx(x), sy(y)};
        a.size = {sx(w), sy(h)};
        return a;
    };
    auto param = gui::make<gui::PushButton>(at(100, 400, 40, 25), Value("Param"));
    param->create();
    auto param2 = gui::make<gui::PushButton>(at(200, 400, 40, 25), Value("Param2"));
    param2->create();
    gui::make<gui::Static>(at(570, 400, 150, 25), gui::stype::Text, "Druckerfonts 1-7:")->create();
    auto list = gui::make<gui::ListBox>(at(570, 250, 150, 150));
    list->cargo = Value("Druckerfonts");
    list->create();
    vars::set("oFontList", Value(ObjectRef(list)));
    // Each entry field takes the whole stored value, so nothing is cut when it is written back.
    auto entry = [&](int y, const char* label, const char* field) {
        gui::make<gui::Static>(at(570, y + 30, 150, 25), gui::stype::Text, label)->create();
        auto sle = gui::make<gui::Sle>(at(570, y, 150, 25));
        sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
        sle->bufferLength = settings.field(settings.fieldPos(field)).len;
        sle->cargo = Value(field);
        const std::string f = field;
        // The link serves both directions: with an argument it writes the field, and in either
        // case it returns the stored text without trailing blanks. It refers to the settings
        // table, which must stay open as long as the entry field is in use.
        sle->dataLink = Value(makeBlock([&settings, f](std::span<Value> args) -> Value {
            if (!args.empty()) settings.put(f, Value(args[0].strOr()));
            return Value(rTrim(settings.get(f).strOr()));
        }));
        sle->tabStop = true;
        sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
        sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
        sle->create();
        sle->setData();
        return sle;
    };
    auto textProg = entry(180, "Text-Programm:", "TEXTPROG");
    auto comCom = entry(110, "Command.com:", "COMCOM");
    // The command field is kept for the settings record; the program starts no command
    // interpreter any more.
    gui::make<gui::Static>(at(570, 80, 160, 25), gui::stype::Text, "(wird nicht mehr ausgeführt)")->create();

    fillFontList(*list, d);
    list->markItem(1);
    // Needed after FVPARAM, which may have changed the same two fields. Without it the entry
    // fields would keep their old text, and finish would write that back over the new values.
    auto reload = [&] {
        textProg->setData();
        comCom->setData();
    };
    param->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
        FVPARAM();
        reload();
    });
    param2->setSlot(gui::SlotKind::Activate, [](const Value&, const Value&, gui::Part&) { FVPARAM2(); });
    // ZEICHENSATZ uses the selected area, hence the select first. The event's first parameter
    // gives the entry number; without a usable one, font 1 is taken.
    list->setSlot(gui::SlotKind::ItemSelected, [&](const Value& mp1, const Value&, gui::Part&) {
        areas.select(kCommandsArea);
        ZEICHENSATZ(&da, mp1.isNumber() && mp1.num() > 0 ? int(mp1.num()) : 1);
    });

    win->setModalState(2);
    win->show();
    gui::Part* before = gui::focusPart();
    gui::setFocus(list.get());
    // The order matters: the entry fields are written to the record before it is read for the
    // program-wide variables, and the window goes before the tables its fields are linked to. The
    // caller's area is selected last, after both areas are closed.
    auto finish = [&] {
        textProg->getData();
        comCom->getData();
        setProgramWide("cTextProg", Value(allTrim(settings.get("TEXTPROG").strOr())));
        setProgramWide("cComCom", Value(allTrim(settings.get("COMCOM").strOr())));
        win->setModalState(1);
        win->destroy();
        if (before) gui::setFocus(before);
        areas.close(kCommandsArea);
        areas.close(kSettingsArea);
        areas.select(remembered);
    };
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            gui::Part* target = gui::targetOf(e);
            if (e.isKey()) {
                const int k = e.key();
                if (k == gk::alt('D')) {
                    FVPARAM2();
                } else if (k == gk::alt('P')) {
                    FVPARAM();
                    reload();
                } else if (k == gk::Esc || k == gk::fn(10)) {
                    // Close is posted, not acted on here, so the window still gets it through
                    // dispatch before the loop ends.
                    gui::postEvent(gui::ev::Close, {}, {}, win.get());
                } else if (k == gk::Enter && target == list.get()) {
                    areas.select(kCommandsArea);
                    ZEICHENSATZ(&da, list->markedIndex() > 0 ? list->markedIndex() : 1);
                }
            }
            gui::dispatch(e);
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        // The same clean-up as on the normal way out, so typed entries are written here too before
        // the exception goes on.
        finish();
        throw;
    }
    finish();
}

}  // namespace qvrx
