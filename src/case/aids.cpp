/*
 * Shows the help text, lists neighbouring cases that share an order number, and displays the
 * record's field names in the form's entry fields. The list and the field names both work on area
 * 1 through its order-number index: they remember the record, suspend the table's notifications,
 * move about, then go back before notifications resume. The list returns the path of the file it
 * wrote, while the other two act on the form itself.
 */
#include "case/aids.h"

#include "output/printjob.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "data/opener.h"
#include "ui/dialog.h"
#include "ui/helpers.h"
#include "ui/modal.h"

namespace qvrx::caseform {

namespace {

std::string dataDir() { return ui_detail::textVar("cDatver", ""); }

void focusOrderNumber(CaseForm& f) {
    if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
}

// One line of the list: number, name and first name as stored, CR LF.
std::string listLine(table::Table& t) {
    // The number is padded to six places, so 5678 gives "  5678"; an empty number counts as 0.
    return str(t.get("AUFTRNR").numOr(0), 6, 0) + "," + t.get("NAME").strOr() + "," + t.get("VORNAME").strOr() +
           "\r\n";
}

}  // namespace

void helpText(CaseForm& f, gui::Part* target) {
    MODALDIALOG(dataDir() + "f1.dbf", "Bedienungshinweise", f.oDlg.get(), 600 * gui::scaleX(), 480 * gui::scaleY());
    focusOrderNumber(f);
    // `target` may be null; then only the focus moves.
    if (target) target->enable();
}

std::string duplicateList() {
    table::Table& t = areaTable(1, "BEST4P");
    std::string text;
    const std::uint32_t nRec = t.recNo();
    t.suspendNotifications();

    const double number = t.get("AUFTRNR").numOr(0);
    // This prefix is only for the file name and keeps its blanks: 5678 gives "  5" and so "Dopp
    // 5.txt".
    const std::string cAufGr = left(str(number, 6, 0), 3);
    // The seek uses the index's own form of the number (zeros for the pre-need contracts).
    const std::string seekBlock = left(orderKey(number), 3);
    // For case 123456 the block is "123": the seek goes to 123001 and the walk ends after 123999.
    const double last = val(seekBlock + "999").value;
    // When the seek finds nothing the walk is skipped, and the file is still written, without case
    // lines.
    if (t.seek(Value(seekBlock + "001"), false)) {
        std::string previous = str(t.get("AUFTRNR").numOr(0), 6, 0);
        t.skip(1);
        std::string current = str(t.get("AUFTRNR").numOr(0), 6, 0);
        while (!t.eof() && t.get("AUFTRNR").numOr(0) <= last) {
            // Equal numbers stand next to each other in index order, so comparing neighbours is
            // enough. Three cases with one number make two pairs and so four lines.
            if (previous == current) {
                // Both of the pair: the record before, then this one again.
                t.skip(-1);
                text += listLine(t);
                // Back on the later record of the pair, so that the skip below moves on by exactly
                // one.
                t.skip(1);
                text += listLine(t);
            }
            previous = current;
            t.skip(1);
            current = str(t.get("AUFTRNR").numOr(0), 6, 0);
        }
    }

    // The list goes through the positioned output into its file; the print file in force
    // before is restored.
    const std::string file = dataDir() + "Dopp" + cAufGr + ".txt";
    term::Console& con = term::console();
    con.setDevice(term::Device::Printer);
    const std::string cPrintFile = con.setPrinterTo(file);
    SAGE(1, 1, Value(text));
    con.setPrinterTo(cPrintFile);
    con.setDevice(term::Device::Screen);

    // The record must be the shown case again before notifications resume.
    t.goTo(nRec);
    t.resumeNotifications();
    return file;
}

void fieldNames(CaseForm& f) {
    table::Table& t = areaTable(1, "BEST4P");
    // Returns before notifications are suspended, so there is nothing to undo here.
    if (t.get("AUFTRNR").numOr(0) != 66) {
        gui::msgBox("Suchen/erzeugen Sie zuerst den Fall 66!");
        return;
    }
    const std::uint32_t nRec = t.recNo();
    t.suspendNotifications();
    const int answer = gui::confirmBox(f.area,
                                       "Klick auf OK zeigt in den Feldern die Feldnamen.\r\n"
                                       "Vorher musste auf den Fall 66 umgestellt werden,\r\n"
                                       "danach wieder zurück auf den aktuellen Fall.\r\n"
                                       "abbrechen mit <Esc>",
                                       "Funktion Feldname im Feld zeigen:", gui::mb::OkCancel, gui::mb::Question);
    if (answer == gui::mb::ResOk && t.seek(Value(orderKey(66)), false)) {
        // The names are shown only: written into case 66 they would reach every office with
        // its next save.
        for (std::size_t i = 1; i < f.aEditControls.size(); ++i) {
            gui::Part* c = f.aEditControls[i].get();
            if (!c->cargo.isString()) continue;
            const std::string name = c->cargo.str();
            const int pos = t.fieldPos(name);
            // Skips entries whose name is no field of the table or whose field type is not C, N, D
            // or M.
            if (pos == 0 || std::string_view("CNDM").find(t.field(pos).type) == std::string_view::npos) continue;
            if (auto* s = dynamic_cast<gui::Sle*>(c)) s->setData(name);
            else if (auto* m = dynamic_cast<gui::Mle*>(c)) m->setData(name);
        }
        gui::msgBox("Dieses ist die Anzeige der Feldnamen.\r\nDer Feldname der Auftragsnummer 66 ist AUFTRNR.");
        t.goTo(nRec);
        // Refills the entries from the record, which replaces the names; the record therefore has
        // to be restored first.
        SCATTER(f.aEditControls);
    }
    // Also covers Cancel and a failed seek, which skip the block above.
    t.goTo(nRec);
    t.resumeNotifications();
}

}  // namespace qvrx::caseform
