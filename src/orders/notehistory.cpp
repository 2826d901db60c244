/*
 * Shows how a case's note changed from save to save, working on a private extract and not on the
 * log itself. NOTIZVORIGE takes the order number from work area 1, and copyOrderRecords pulls that
 * order's records through area 32 into the local copy, closing the log before the window opens.
 * The same area then holds the copy, filtered to one record per save, and a modal loop steps
 * through it. The area selected on entry is selected again on return, and also when the loop
 * throws.
 */
#include "orders/notehistory.h"

#include <optional>

#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

// Must differ from area 1 (the cases) and area 31 (the branch copy), which stay open behind this
// window.
constexpr int kArea = 32;
constexpr const char* kCopy = "C:\\XOTR\\FB_temp.dbf";

// Empty when the table has no TTDATUM column; a value that is not a date is formatted as an empty
// Date.
std::string versionDate(table::Table& t) {
    if (t.fieldPos("TTDATUM") <= 0) return {};
    const Value d = t.get("TTDATUM");
    return dtoc(d.isDate() ? d.date() : Date{});
}

std::string titleOf(const std::string& dir, table::Table& t) { return dir + " - Strg-updown - " + versionDate(t); }

// The order's records of the change log, in the order they were written, into the local copy.
// False (with the user told why) when the log is missing or held by another workstation.
bool copyOrderRecords(const std::string& log, double order) {
    // Opens the log in whichever area is selected, so the caller selects kArea first.
    auto& wa = table::areas();
    if (!os::exists(log)) {
        gui::msgBox("Kein Änderungsprotokoll vorhanden:\r\n" + log, "Notiz-Historie");
        return false;
    }
    // A log that lacks its memo file, is damaged or cannot be read (a stick taken out) is said;
    // the history then has nothing to show.
    bool opened = false;
    // Two failures are kept apart: an error raised while opening or copying lands in `failed`,
    // while a refused open raises nothing and only leaves `opened` false.
    const std::optional<ErrorInfo> failed = guardedStep([&] {
        opened = wa.use(log, {.mode = table::OpenMode::Shared, .readOnly = true});
        if (!opened) return;
        table::Table& t = *wa.table();
        t.copyTo(table::resolveTableName(kCopy, ".dbf"), {.condition = table::Expr("AUFTRNR == " + str(order, 6, 0))});
    });
    // Runs before the outcome is looked at, so the log is not held open while a message box waits
    // for the user.
    wa.close();
    if (failed) {
        const std::string file = failed->filename.empty() ? log : failed->filename;
        gui::msgBox("Das Änderungsprotokoll kann nicht gelesen werden:\r\n" + file + "\r\n" +
                        (failed->genCode == gen::Corruption ? std::string("Die Datei ist beschädigt.")
                                                            : failed->description + "."),
                    "Notiz-Historie");
        return false;
    }
    if (!opened) {
        gui::msgBox("Das Änderungsprotokoll wird gerade an einem anderen Arbeitsplatz benutzt:\r\n" + log +
                        "\r\nBitte später noch einmal versuchen.",
                    "Notiz-Historie");
        return false;
    }
    return true;
}

}  // namespace

bool NOTIZVORIGE(const std::string& cDir) {
    auto& wa = table::areas();
    const int selected = wa.selected();
    table::Table& cases = areaTable(1, "NOTIZVORIGE");
    const double order = cases.get("AUFTRNR").numOr(0);
    gui::Part* ocb = partVariable("oCB");
    gui::Part* owner = ocb ? ocb->parent() : nullptr;

    wa.select(kArea);
    // The first two digits of the six-digit order number choose the log: 4711 becomes "004711" and
    // so F00BEST.DBF.
    const std::string log = cDir + "TTFL\\F" + left(strZero(order, 6), 2) + "BEST.DBF";
    if (!copyOrderRecords(log, order)) {
        wa.select(selected);
        return true;
    }
    wa.use(kCopy, {.mode = table::OpenMode::Exclusive});
    table::Table& copy = *wa.table();
    // The second record of every triple is the state after a save; positions count from the
    // first record of the copy.
    copy.goTop();
    const double first = double(copy.recNo()) - 2;
    // With a copy starting at record 1, first is -1 and the term reads "(RecNo() + 1)". Only
    // multiples of 3 pass the filter, so records 2, 5 and 8 stay visible and one skip moves a
    // whole save.
    const std::string shifted = "(RecNo() + " + allTrim(str(-first, 10, 0)) + ")";
    copy.setFilter(table::Expr("Int(" + shifted + " / 3) == " + shifted + " / 3"));
    // The copy keeps the log's order, so the last visible record is the newest save.
    copy.goBottom();

    const double fx = gui::scaleX(), fy = gui::scaleY();
    gui::PartArgs w;
    w.owner = owner;
    w.pos = {int(175 * fx), int(30 * fy)};
    w.size = {int(210 * fx), int(350 * fy)};
    w.visible = false;
    auto win = AKDIALOG(w);
    win->taskList = true;
    win->title = titleOf(cDir, copy);
    win->maxButton = false;
    win->border = 10;
    win->create();
    gui::DrawingArea& da = win->drawingArea();
    da.setPresParam({{gui::pp::Background, Value(12)}});
    auto at = [&](int x, int y, int wd, int h) {
        gui::PartArgs a;
        a.parent = &da;
        a.pos = {int(x * fx), int(y * fy)};
        a.size = {int(wd * fx), int(h * fy)};
        return a;
    };
    gui::make<gui::Static>(at(20, 305, 100, 20), gui::stype::Text, "Notiz in " + cDir + "-Logbuch:")->create();
    auto number = gui::make<gui::Sle>(at(130, 305, 60, 20));
    number->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    number->create();
    number->setData(transform(copy.get("AUFTRNR"), "@L0 999999"));
    number->disable();
    auto note = gui::make<gui::Mle>(at(5, 5, 200, 300));
    note->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    note->horizScroll = false;
    note->create();
    note->setEditable(false);
    note->setData(copy.get("NOTIZ").strOr());

    win->setModalState(2);
    win->show();
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            gui::Part* target = gui::targetOf(e);
            const int k = e.key();
            // These keys only post a Close to the window; the loop ends when that event comes
            // round and has been dispatched.
            if (e.code == gui::ev::ItemSelected || k == gk::Enter || k == gk::fn(10) || k == gk::Esc)
                gui::postEvent(gui::ev::Close, {}, {}, win.get());
            else if (k == gk::Ctrl + gk::Up || k == gk::Ctrl + gk::Down) {
                copy.skip(k == gk::Ctrl + gk::Up ? -1 : 1);
                note->setData(copy.get("NOTIZ").strOr());
                win->setTitle(titleOf(cDir, copy));
            }
            gui::dispatch(e);
            if (e.code == gui::ev::Close && target == win.get()) break;
        }
    } catch (...) {
        // Same cleanup as the normal way out below; a change to one belongs in the other, or an
        // error leaves the window modal or the copy open.
        wa.close(kArea);
        win->setModalState(1);
        win->destroy();
        wa.select(selected);
        throw;
    }
    wa.close(kArea);
    win->setModalState(1);
    win->destroy();
    wa.select(selected);
    return true;
}

void registerNoteHistoryRoutines() {
    routines::add("NOTIZVORIGE", [](Args& a) -> Value { return Value(NOTIZVORIGE(a[0].strOr())); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'L'});
}

}  // namespace qvrx
