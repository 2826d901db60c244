#include "billing/editorprint.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "billing/invoiceprint.h"
#include "billing/lineeditor.h"
#include "masterdata/browsedialog.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/helpers.h"

namespace qvrx {

namespace {

constexpr int kCopyArea = 13;

// The order's rows of the work copy as the print reads them, in an order of their own: what a
// save keeps of a row (not its row number, which the save renumbers).
std::string printedRows(const std::string& cAuf) {
    table::Table* copy = table::areas().table(kCopyArea);
    if (!copy) return {};
    const double order = val(cAuf).value;
    const std::string amount = allTrim(vars::get("b_g").strOr());
    const std::uint32_t rec = copy->recNo();
    std::vector<std::string> rows;
    copy->suspendNotifications();
    for (copy->goTop(); !copy->eof(); copy->skip()) {
        if (copy->deleted() || copy->get("AUFTRNR").numOr(0) != order) continue;
        std::string row;
        for (const char* f : {"RN", "KENNZ", "ZUGR_Z_ST", "BEZEICH", "BEZEICHF1", "BEZEICHF2", "MWST_SCHL"})
            row += rTrim(copy->get(f).strOr()) + '\x01';
        row += str(copy->get(amount).numOr(0), 14, 2);
        rows.push_back(std::move(row));
    }
    if (rec) copy->goTo(rec);
    copy->resumeNotifications();
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const std::string& r : rows) all += r + '\x02';
    return all;
}

// A print made without saving: its order, the rows it printed and how to record it.
struct Unrecorded {
    std::string cAuf;
    std::string rows;
    std::function<void()> record;
};
thread_local std::optional<Unrecorded> unrecorded;

}  // namespace

void markWorkCopyChanged() {
    if (vars::find("lModi")) vars::set("lModi", Value(true));
}

void forgetUnrecordedPrint() { unrecorded.reset(); }

bool editorPrintRunsInThisMode() { return invoicePrintRunsInThisMode(partVariable("oCB")); }

void printFromEditor(EditorRun& run, BrowseEditDialog& dlg, const EditorPrint& p) {
    // The check first: what it changes is saved with the print or asked about at close.
    p.lineCheck(run.cAuf);
    bool record = true;
    if (vars::get("lModi").logical()) {
        const int answer = gui::confirmBox(partVariable("oCB"), p.question, p.title, gui::mb::YesNoCancel,
                                           gui::mb::Question);
        if (answer != gui::mb::ResYes && answer != gui::mb::ResNo) return;
        if (answer == gui::mb::ResYes) {
            // An earlier print without saving is superseded by this one.
            unrecorded.reset();
            const bool written = saveWorkCopy(run, true);
            // The row list shows the copy as the save left it (checked, packed, renumbered).
            gui::postEvent(BrowseEditDialog::RefreshEvent, {}, {}, partVariable("oCB"));
            dlg.editor().goNext();
            dlg.editor().goPrevious();
            if (!written) return;
        } else {
            record = false;
        }
    }
    const std::string rows = record ? std::string() : printedRows(run.cAuf);
    Value printed;
    {
        std::optional<PrintRecordingPause> paused;
        if (!record) paused.emplace();
        printed = p.print();
    }
    const bool wentOut = !printed.isLogical() || printed.logical();
    if (record) {
        unrecorded.reset();
    } else if (wentOut) {
        unrecorded = Unrecorded{run.cAuf, rows, p.recordSaved};
    }
}

bool saveRecordingPrint(EditorRun& run, const std::function<bool()>& save) {
    const bool pending = unrecorded && unrecorded->cAuf == run.cAuf;
    const std::string rows = pending ? printedRows(run.cAuf) : std::string();
    const int area = table::areas().selected();
    const bool written = save();
    if (!written) return false;
    if (pending && rows == unrecorded->rows && unrecorded->record) {
        // The print is forgotten only once its record has run: a record that did not return
        // (broken off) leaves it remembered, so that the save made again records it. A record
        // given up inside its own step has told the clerk what stands and how it is entered.
        const std::function<void()> record = unrecorded->record;
        record();
        table::areas().select(area);
    }
    unrecorded.reset();
    return true;
}

}  // namespace qvrx
