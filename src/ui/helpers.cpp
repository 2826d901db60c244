/*
 * Helper routines for the dialogs: they test whether a key is free, refuse changes to a held case,
 * maintain the string in cF09, build code block text, run a text-mode routine in a console window
 * and compute positions. Those that move the selected work area, a table's order and record or the
 * keyboard focus put them back before they return. registerUiRoutines() makes many of them
 * callable by name; its wrappers turn loosely typed arguments into C++ parameters and write
 * changed strings back. RUNDOSWIN() itself calls a routine by such a name.
 */
#include "ui/helpers.h"

#include <cctype>
#include <optional>
#include <set>

#include "data/stepwait.h"
#include "platform/core/numbers.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/crt.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/screen.h"
#include "state/drive.h"
#include "state/standardset.h"
#include "ui/dialog.h"
#include "ui/errorblock.h"
#include "ui/modal.h"
#include "ui/progressbar.h"

namespace qvrx {

// ---- ISINDEXUNIQUE -------------------------------------------------------------------------------

bool ISINDEXUNIQUE(const Value& order, const Value& key) {
    table::Table* t = table::areas().table();
    // Without a table, or with an order that is no number or lies outside 1 to orderCount(), there
    // is nothing to search and the key counts as unique.
    if (!t || !order.isNumber()) return true;
    const int n = wholeInt(order.num());
    if (n < 1 || n > t->orderCount()) return true;
    const int oldOrder = t->order();
    const auto recno = t->recNo();
    t->setOrder(n);
    // A key taken in a step under way at another workstation is not free.
    const bool unique = [&] {
        const table::SeeUnderway asWritten;
        return !t->seek(key, false);
    }();
    t->setOrder(oldOrder);
    t->goTo(recno);
    return unique;
}

// ---- the held case ------------------------------------------------------------------------------

std::string heldCaseText(std::string_view marker) {
    // The text-mode mask's "*" holds the case back from the archive: no workstation edits it.
    if (allTrim(marker) == kHeldBackMarker)
        return "Der Auftrag ist vom Archiv zurückgehalten (Kennzeichen „*“). Er kann erst geändert oder gelöscht "
               "werden, wenn das Kennzeichen in der Auftragsmaske des Textmodus unter „Archiv *=zurückhalten“ "
               "entfernt ist.";
    const std::optional<std::string> name = slotWorkstationName(marker);
    return "Der Auftrag wird an einem anderen Arbeitsplatz bearbeitet" +
           (name ? " (Arbeitsplatz " + *name + ")" : std::string()) + ". Er kann nur dort geändert oder gelöscht werden.";
}

// An empty result means the case may be changed. Both markers are trimmed first, so STERN "3 " and
// cPCNr " 3" match. If cPCNr is missing or no string, the own marker is empty and every filled
// marker refuses.
std::string heldCaseRefusal(const table::Table& cases) {
    if (!cases.isOpen() || cases.eof() || cases.fieldPos("STERN") == 0) return {};
    const std::string marker = allTrim(cases.get("STERN").strOr());
    const Value own = vars::find("cPCNr").value_or(Value());
    const std::string ownMarker = own.isString() ? allTrim(own.str()) : std::string();
    return marker.empty() || marker == ownMarker ? std::string() : heldCaseText(marker);
}

// True means the caller must not write. The message may come later, through tellAfterStep(), so
// the clerk need not have seen it yet.
bool refuseHeldCase(const table::Table& cases, const std::string& notDone) {
    const std::string held = heldCaseRefusal(cases);
    if (held.empty()) return false;
    const std::string refusal = notDone.empty() ? held : allTrim(notDone) + " " + held;
    // A print that records into the case finds it held inside its step, where no box may wait for
    // the clerk; the refusal stays true whatever becomes of the step, so it is told once it ended.
    // A step that meets the same refusal at several of its writes tells it once.
    static thread_local std::set<std::string> kept;
    if (!kept.insert(refusal).second) return true;
    // The lambda holds its own copy of the text because it can run after this function has
    // returned. It removes the text before opening the box, so a later refusal is told again. The
    // set is per thread: the lambda must run on the thread that inserted the text.
    data::tellAfterStep([refusal] {
        kept.erase(refusal);
        gui::msgBox(refusal);
    });
    return true;
}

// ---- TYPSETZEN ---------------------------------------------------------------------------------

std::string TYPSETZEN(std::string_view character, int position) {
    RoutineFrame frame("TYPSETZEN");
    auto& wa = table::areas();
    // select(0) below moves to a free work area so that use() does not replace the caller's table;
    // the caller's area is selected again at the end.
    const int remembered = wa.selected();
    std::string cF09 = ui_detail::textVar("cF09", "");
    const std::string ch = character.empty() ? std::string(" ") : left(character, 1);
    // Example: cF09 "ab", position 5 and "x" give first "ab   ", then "ab  x". With a position
    // below 1 the string stays as it is but is still written to the table.
    if (position >= 1) {
        // Every position belongs to one editor: a short string is widened with blanks first.
        if (std::int64_t(len(cF09)) < position) cF09 = padR(cF09, position);
        cF09 = stuff(cF09, position, 1, ch);
    }

    wa.select(0);
    const int area = wa.selected();
    table::UseOptions opt;
    opt.mode = table::OpenMode::Exclusive;
    opt.alias = "TYPSETZEN_MWSTDAT";
    bool written = false;
    // Another workstation with the table open makes the exclusive opening fail. raiseError() then
    // decides: Retry goes round again, any other answer leaves the loop without writing the table.
    for (;;) {
        if (wa.use("C:\\XOTR\\MWSTDAT", opt)) {
            table::Table* t = wa.table(area);
            t->goTop();
            if (!t->eof()) {
                t->put("F09", Value(cF09));
                t->commit();
            }
            wa.close(area);
            written = true;
            break;
        }
        ErrorInfo e;
        e.description = "Datei kann nicht exklusiv geöffnet werden";
        e.operation = "TYPSETZEN";
        e.subsystem = "DBFNTX";
        e.genCode = gen::Open;
        e.filename = "C:\\XOTR\\MWSTDAT.DBF";
        e.canRetry = true;
        e.canDefault = true;
        if (raiseError(e) != ErrorAction::Retry) break;
    }
    (void)written;
    wa.select(remembered);
    // Reached after a failed opening too, so variable and result carry the new string whether or
    // not the table took it.
    if (vars::exists("cF09"))
        vars::set("cF09", Value(cF09));
    else
        vars::setPublic("cF09", Value(cF09));
    return cF09;
}

// ---- F1, BS ------------------------------------------------------------------------------------

void F1(const std::string& first, const std::string& title, gui::Part* owner, double width, double height) {
    MODALDIALOG(first, title, owner, width, height);
    if (owner) gui::setFocus(owner);
}

namespace {

bool isIdentifier(std::string_view s) {
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

}  // namespace

std::string BS(std::string_view nameIn) {
    const std::string name = allTrim(nameIn);
    const auto arrow = name.find("->");
    // The name is pasted into code text below, so only a plain name or one alias with a field
    // passes: "KUNDE->NAME" does, "A->B->C" does not, since "B->C" is no identifier.
    const bool ok = arrow == std::string::npos
                        ? isIdentifier(name)
                        : isIdentifier(std::string_view(name).substr(0, arrow)) &&
                              isIdentifier(std::string_view(name).substr(arrow + 2));
    if (!ok) argError("BS", "Kein Feld- oder Variablenname: " + name);
    // BS("NAME") gives "{|x| IIF(x == NIL, TRIM(NAME), NAME := x)}": called without a value the
    // block reads the trimmed content, with one it assigns it.
    return "{|x| IIF(x == NIL, TRIM(" + name + "), " + name + " := x)}";
}

// ---- RUNDOSWIN, SCREENCENTER ---------------------------------------------------------------------

void RUNDOSWIN(gui::Part* owner, std::string_view routine, const Value&, const Value&, const std::string& title,
               std::vector<Value> args) {
    RoutineFrame frame("RUNDOSWIN");
    // Checked before any window exists, so an unknown name leaves nothing to undo.
    if (!routines::exists(routine)) {
        ErrorInfo e;
        e.description = "Unbekannte Funktion: " + std::string(routine);
        e.operation = "RUNDOSWIN";
        e.genCode = gen::NoFunc;
        throwError(e);
    }
    // 1.-4. Focus, desktop, position; the window is always 80 x 25 characters.
    gui::Part* saved = gui::focusPart();
    const gui::Size desk = gui::desktop().currentSize();
    const double W = desk.w, H = desk.h;
    // 80 columns of W / 80 fill the width, so x is 0. The height is 25 of 28 rows: a desktop 1080
    // high gives about 964.3 for the window and y = 57.
    const gui::Point pos{int((W - 80 * W / 80) / 2), int((H - 25 * H / 28) / 2)};

    // 5.-6. The console window.
    gui::PartArgs a;
    a.owner = owner;
    a.pos = pos;
    a.visible = false;
    auto crt = gui::make<gui::ConsoleWindow>(a, 25, 80, title);
    crt->setCellSize(W / 80, H / 28);
    crt->fontName = "8.Arial";
    crt->create();
    // 7.-9. Modal, the application window, shown; closing it only sends Page Down.
    crt->setModalState(2);
    crt->becomeApplicationWindow();
    crt->show();
    // The routine runs inside call() further down and still uses the window, so closing must not
    // destroy it; the routine just gets a key to react to.
    crt->setSlot(gui::SlotKind::Close, [](const Value&, const Value&, gui::Part& self) {
        gui::postKey(term::gkey::PgDn, &self);
    });
    // Focus and the normal cursor.
    gui::setFocus(crt.get());
    crt->screen().setCursorShape(term::CursorShape::Normal);

    // The routine, with five arguments (missing ones empty); its result is not used.
    args.resize(5);
    // Undoes the steps above and runs on both ways out; without it on an exception the window
    // would stay modal and in front.
    auto restore = [&] {
        // 12.-13. Hidden, modeless, the previous application window back, destroyed, focus back.
        crt->hide();
        crt->setModalState(1);
        crt->restoreApplicationWindow();
        crt->destroy();
        if (saved) gui::setFocus(saved);
    };
    try {
        routines::call(routine, args);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

gui::Point SCREENCENTER(gui::Part& window, bool move) {
    const gui::Part* parent = window.parent();
    // A window without a parent is centred on the desktop. 400 x 300 in 800 x 600 gives (200,
    // 150); a window larger than its parent gets negative coordinates.
    const gui::Size ps = parent ? parent->currentSize() : gui::desktop().currentSize();
    const gui::Size ws = window.currentSize();
    const gui::Point p{(ps.w - ws.w) / 2, (ps.h - ws.h) / 2};
    if (move) window.setPos(p);
    return p;
}

// ---- STICKDRIVE, ABSOLUTEPOS -------------------------------------------------------------------

std::string STICKDRIVE(std::string_view maskIn, std::string& path) {
    const std::string mask = maskIn.empty() ? std::string("\\*.*") : std::string(maskIn);
    int letter = 'R';
    for (; letter >= 'E'; --letter) {
        const std::string drive(1, char(letter));
        if (ISDRIVEREADY(drive) != 0) continue;
        // With the default mask, drive R gives "R:\*.*". A mask with * or ? is looked up as a
        // listing, any other as one file.
        const std::string full = drive + ":" + mask;
        // The default mask matches anything in the drive's root folder.
        const bool found = mask.find_first_of("*?") != std::string::npos ? !os::listDirectory(full, true).empty()
                                                                         : os::exists(full);
        if (found) {
            path = full;
            return drive;
        }
        // Runs for a ready drive without a match. If no drive was ready, path keeps what the
        // caller passed in, and the result is "D" as well.
        path.clear();
    }
    return "D";
}

gui::Point ABSOLUTEPOS(const gui::Part& element) {
    gui::Point p = element.currentPos();
    const gui::Part* e = &element;
    // Each position is relative to the parent, so they add up: (5, 10) in a part at (20, 30) in a
    // window at (100, 100) gives (125, 140). The desktop itself is not added.
    while (e->parent() && !e->parent()->isDesktop()) {
        e = e->parent();
        p.x += e->currentPos().x;
        p.y += e->currentPos().y;
    }
    return p;
}

// ---- registry ----------------------------------------------------------------------------------

namespace {

gui::Part* partArg(const Value& v) {
    if (!v.isObject()) return nullptr;
    return gui::Part::fromObject(v.object().get());
}

}  // namespace

void registerUiRoutines() {
    routines::add("SATZSP", [](Args& a) { return Value(SATZSP(partArg(a[0]))); });
    routines::add("MODALFEN", [](Args& a) {
        return Value(MODALFEN(a[0].isString() ? std::optional(a[0].str()) : std::nullopt,
                              a[1].isString() ? std::optional(a[1].str()) : std::nullopt, partArg(a[2]),
                              a[3].isNumber() ? std::optional(int(a[3].num())) : std::nullopt,
                              a[4].isNumber() ? std::optional(int(a[4].num())) : std::nullopt));
    });
    routines::add("HILITESLE", [](Args& a) {
        if (auto* p = partArg(a[0])) HILITESLE(*p);
        return Value();
    });
    routines::add("DEHILITESLE", [](Args& a) {
        if (auto* p = partArg(a[0])) DEHILITESLE(*p);
        return Value();
    });
    routines::add("ISINDEXUNIQUE", [](Args& a) { return Value(ISINDEXUNIQUE(a[0], a[1])); });
    routines::add("TYPSETZEN", [](Args& a) { return Value(TYPSETZEN(a[0].strOr(), int(a[1].numOr(0)))); });
    routines::add("BS", [](Args& a) { return Value(BS(a[0].strOr())); }, {1, 1, 'C'});
    routines::add("MODALDIALOG", [](Args& a) {
        // a.size() tells a sixth argument passed as nil from one left out; the seventh counts only
        // when it is a string.
        return Value(MODALDIALOG(a[0].strOr(), a[1].strOr(), partArg(a[2]), a[3].numOr(0), a[4].numOr(0),
                                 a.size() > 5 ? std::optional<Value>(a[5]) : std::nullopt,
                                 a[6].isString() ? std::optional(a[6].str()) : std::nullopt));
    });
    routines::add("MODALDIALOGA", [](Args& a) {
        // The three dates come and go by reference.
        std::optional<std::string> d[3];
        for (int i = 0; i < 3; ++i)
            if (a[6 + i].isString()) d[i] = a[6 + i].str();
        // Only dates passed as strings get a pointer, the others null. The pointers lead into d,
        // which lives until the changed texts have been written back with a.set().
        Value r = MODALDIALOGA(a[0], a[1].strOr(), partArg(a[2]), a[3].numOr(0), a[4].numOr(0), a[5],
                               d[0] ? &*d[0] : nullptr, d[1] ? &*d[1] : nullptr, d[2] ? &*d[2] : nullptr);
        for (int i = 0; i < 3; ++i)
            if (d[i]) a.set(std::size_t(6 + i), Value(*d[i]));
        return r;
    });
    routines::add("GUIOBJEKT", [](Args& a) {
        std::vector<gui::PartRef> controls;
        if (a[0].isArray())
            for (std::size_t i = 1; i <= a[0].arrayLen(); ++i)
                if (auto* p = partArg(a[0].at(i))) controls.push_back(p->shared_from_this());
        gui::Part* found = GUIOBJEKT(controls, a[1].strOr(), a[2].logicalOr(true));
        return found ? Value(ObjectRef(found->shared_from_this())) : Value();
    });
    routines::add("F1", [](Args& a) {
        F1(a[0].strOr(), a[1].strOr(), partArg(a[2]), a[3].numOr(0), a[4].numOr(0));
        return Value();
    });
    routines::add("STICKDRIVE", [](Args& a) {
        std::string path = a[1].strOr();
        std::string r = STICKDRIVE(a[0].strOr(), path);
        a.set(1, Value(path));
        return Value(r);
    });
    routines::add("RUNDOSWIN", [](Args& a) {
        std::vector<Value> rest;
        // Arguments 6 to 10 are the routine's own, at most five, matching what RUNDOSWIN() passes
        // on.
        for (std::size_t i = 5; i < a.size() && i < 10; ++i) rest.push_back(a[i]);
        RUNDOSWIN(partArg(a[0]), a[1].strOr(), a[2], a[3], a[4].strOr(), rest);
        return Value();
    });
}

bool invoicePrintRunsInThisMode(gui::Part* owner) {
    const std::optional<Value> mode = vars::find("xdmeu");
    // A missing xdmeu means printing is allowed; " d" is trimmed and raised to "D" and refuses.
    if (!mode || upper(allTrim(mode->strOr())) != "D") return true;
    gui::confirmBox(owner,
                    "Mit DM als führender Währung wird nicht gedruckt: Rechnung und Aufstellung werden nur mit "
                    "Euro als führender Währung gedruckt. Es wurde nichts gedruckt und nichts gespeichert.",
                    "Drucken im DM-Betrieb", gui::mb::Ok, gui::mb::Information);
    return false;
}

}  // namespace qvrx
