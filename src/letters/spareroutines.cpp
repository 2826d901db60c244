/*
 * Offers a modal button window, a one-line table structure, a file name check and a record copy,
 * and registers them by name together with the mourning print and envelope routines. The window
 * runs its own event loop and learns the chosen button from the number stored in that button. The
 * two table routines work on the shared work areas: they remember the selected area, switch to the
 * one they need and select the old one again before they return. Callers therefore find their own
 * selection unchanged after a normal return.
 */
#include "letters/spareroutines.h"

#include <algorithm>
#include <memory>

#include "data/opener.h"
#include "letters/envelopes.h"
#include "letters/mourningprints.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

namespace gk = term::gkey;

// The event kind is tested first, so key() is read from key events only.
bool isKey(const gui::Event& e, int key) { return e.isKey() && e.key() == key; }

// The alias a table file gets: its name without folder and extension, in capitals.
std::string aliasOfFile(std::string name) {
    // The folder goes first, so that a dot in a folder name is not taken for the extension:
    // "C:\a.b\swap" becomes "swap" and then "SWAP", where cutting at the last dot first would
    // leave "C:\a".
    if (const auto p = name.find_last_of("\\/:"); p != std::string::npos) name = name.substr(p + 1);
    if (const auto d = name.rfind('.'); d != std::string::npos) name = name.substr(0, d);
    return upper(name);
}

}  // namespace

Value BUTTONFENSTER(const std::vector<std::string>& texts, gui::Part* owner) {
    RoutineFrame frame("BUTTONFENSTER");
    const int n = int(texts.size());
    const gui::Size area = ui_detail::ownerAreaSize(owner);
    // The window takes 60 percent of the owner area's width and grows by 25 units per button. With
    // an area 1000 wide and three texts it is 600 by 275 and starts at x = 200.
    const int w = int(area.w * 0.6);
    const int h = 200 + 25 * n;
    gui::PartArgs a{.parent = nullptr, .owner = owner, .pos = {(area.w - w) / 2, (area.h - h + 20) / 2}, .size = {w, h}};
    a.visible = false;
    auto win = AKDIALOG(a);
    win->title = "Wählen Sie einen Brief aus !    -    (Edit mit ALT-Taste)";
    win->taskList = true;
    win->minButton = false;
    win->maxButton = false;
    win->create();

    gui::DrawingArea& da = win->drawingArea();
    const int v = da.currentSize().w;
    std::vector<std::shared_ptr<gui::PushButton>> buttons;
    for (int i = 1; i <= n; ++i) {
        // The first text is the top button, 30 units above the next.
        auto b = gui::make<gui::PushButton>(gui::PartArgs{.parent = &da, .pos = {10, 30 * (n - i + 1)}, .size = {v - 10, 24}},
                                            Value(texts[std::size_t(i - 1)]));
        b->tabStop = true;
        // The number counts from 1 in the order of the texts; the event loop reads it back from
        // the part under the mouse.
        b->cargo = Value(i);
        b->create();
        buttons.push_back(b);
    }
    // A plain pointer is enough for the slots and the loop, since the buttons vector keeps the
    // part alive until the function returns. It is null when there are no texts, and the loop
    // tests for that.
    gui::Part* last = buttons.empty() ? nullptr : buttons.back().get();
    // Every button closes the window, through the last one; which button it was comes from the
    // release of the left mouse button over it.
    for (const auto& b : buttons)
        b->setSlot(gui::SlotKind::Activate,
                   [last](const Value&, const Value&, gui::Part&) { gui::postEvent(gui::ev::Close, {}, {}, last); });

    gui::Part* saved = gui::focusPart();
    Value chosen;
    win->setModalState(2);
    win->show();
    gui::setFocus(win.get());
    // Shared by the normal and the exception path, so that an error thrown while an event is
    // handled does not leave a modal window behind.
    auto finish = [&win] {
        win->setModalState(1);
        win->destroy();
    };
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            // The number is taken before the event is dispatched. A later release over a part
            // replaces an earlier one, and if none happens the result stays NIL.
            if (e.code == gui::ev::LbUp) {
                if (gui::Part* p = gui::targetOf(e)) chosen = p->cargo;
            }
            // The key does not end the loop directly. The posted Activate runs the last button's
            // slot, which posts Close, and the loop ends once that Close has been dispatched.
            if ((isKey(e, gk::Esc) || isKey(e, gk::Enter) || isKey(e, gk::fn(10))) && last)
                gui::postEvent(gui::ev::Activate, {}, {}, last);
            gui::dispatch(e);
            // Without buttons nothing could close the window: the keys close it themselves.
            if (e.code == gui::ev::Close) break;
            if (!last && (isKey(e, gk::Esc) || isKey(e, gk::Enter) || isKey(e, gk::fn(10)))) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (saved && saved->isCreated()) gui::setFocus(saved);
    return chosen;
}

std::string DATEISTRUKTUR(const Value& area) {
    RoutineFrame frame("DATEISTRUKTUR");
    const int previous = table::areas().selected();
    if (area.isString()) table::areas().select(std::string_view(area.str()));
    else table::areas().select(int(area.numOr(0)));
    table::Structure fields;
    // The structure is copied into a local list, so sorting it leaves the table's own field order
    // alone. An area without a table leaves the list empty and gives "".
    if (const table::Table* t = table::areas().table()) fields = t->structure();
    table::areas().select(previous);
    std::sort(fields.begin(), fields.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    std::string out;
    // A length or decimals of three digits do not fit their two places and show as "**".
    for (const auto& f : fields)
        out += padR(f.name, 12) + ", " + padR(std::string(1, f.type), 4) + ", " + padR(str(f.len, 2, 0), 4) + ", " +
               padR(str(f.dec, 2, 0), 4) + ";" + space(5);
    return out;
}

std::string LFN2SFN(const std::string& longName) { return os::exists(longName) ? longName : std::string(); }

// Checks the source, prepares and opens the target, reads the source record into memory, empties
// the target and appends the copies. Both refusals show a message and return false, and in both
// cases no record has been touched.
bool SWAPDB(const Value& fromArea, const Value& toArea, const Value& alias, const Value& file, const Value& copiesArg) {
    RoutineFrame frame("SWAPDB");
    table::WorkAreas& wa = table::areas();
    const int previous = wa.selected();
    const int from = int(fromArea.numOr(0));
    const int to = int(toArea.numOr(0));
    // Anything but a number means one copy. Zero or a negative number leaves the target emptied,
    // and a fraction counts as one more copy: 2.5 runs the loop at 2.5, 1.5 and 0.5.
    double copies = copiesArg.isNumber() ? copiesArg.num() : 1;
    const std::string sourceAlias = alias.strOr();
    const std::string target = file.strOr();
    // The range is tested before used(), so a number outside the work areas is not looked up.
    const bool sourceOpen = from >= 1 && from <= table::kMaxAreas && wa.used(from);
    if (!sourceOpen || wa.alias(from) != upper(sourceAlias)) {
        gui::msgBox(sourceAlias + " ist nicht geöffnet in Area " + str(fromArea.isNumber() ? fromArea.numInfo() : Number{0, -1, 0}));
        return false;
    }
    const std::string path = "C:\\XOTR\\" + target;
    // If the target area already holds this table, it is closed and its structure kept. If the
    // area is empty, the file is created with the source's structure. If another table is open
    // there, neither happens, and the target file has to exist already.
    if (wa.used(to) && wa.alias(to) == aliasOfFile(target)) {
        wa.close(to);
    } else if (!wa.used(to)) {
        wa.table(from)->copyStructure(table::resolveTableName(path, ".dbf"));
        clock::pause(100);
    }
    // use() opens the table in the selected area, and SATZAPPEND below names no area either, so
    // `to` must stay selected until the copies are written.
    wa.select(to);
    if (!wa.use(path, {.mode = table::OpenMode::Exclusive})) {
        gui::msgBox("Die Datei " + path + " kann nicht exklusiv geöffnet werden");
        wa.select(previous);
        return false;
    }
    std::vector<Value> record;
    const table::Table& source = *wa.table(from);
    for (int i = 1; i <= source.fieldCount(); ++i) record.push_back(source.get(i));
    table::Table& t = *wa.table(to);
    t.zap();
    // Fields are matched by position, not by name, up to the shorter of the two structures. From
    // five source fields into a table of three, the first three are copied.
    const int width = std::min(t.fieldCount(), int(record.size()));
    while (copies > 0) {
        SATZAPPEND();
        for (int i = 1; i <= width; ++i) t.put(i, record[std::size_t(i - 1)]);
        --copies;
    }
    wa.close(to);
    wa.select(previous);
    return true;
}

void registerCaseLetterRoutines() {
    routines::add("TRAUERBRIEF", [](Args& a) { return Value(TRAUERBRIEF(a[0].strOr(), a.has(1) ? a[1].strOr() : std::string())); },
                  {0, -1, 'L'});
    // KUVERTDRUCK has no result, so the call yields an empty Value.
    routines::add("KUVERTDRUCK", [](Args& a) { KUVERTDRUCK(a[0], a[1]); return Value(); }, {0, -1, 0});
    routines::add("ADRESSKUVERT2", [](Args& a) { return Value(ADRESSKUVERT2(a[0], a[1], a[2], a[3])); }, {0, -1, 'L'});
    routines::add("LFN2SFN", [](Args& a) { return Value(LFN2SFN(a[0].strOr())); }, {0, -1, 'C'});
    routines::add("SWAPDB", [](Args& a) { return Value(SWAPDB(a[0], a[1], a[2], a[3], a[4])); }, {0, -1, 'L'});
    routines::add("DATEISTRUKTUR", [](Args& a) { return Value(DATEISTRUKTUR(a[0])); }, {0, -1, 'C'});
    routines::add("BUTTONFENSTER", [](Args& a) {
        std::vector<std::string> texts;
        // An array element that is not text still gets a button, so the returned number matches
        // the array position. Without an array the window opens with no buttons.
        if (a[0].isArray())
            for (const Value& v : *a[0].arr()) texts.push_back(v.strOr());
        gui::Part* owner = a[1].isObject() ? gui::Part::fromObject(a[1].object().get()) : nullptr;
        return BUTTONFENSTER(texts, owner);
    });
}

}  // namespace qvrx
