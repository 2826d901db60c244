#include "case/history.h"

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "data/opener.h"
#include "ui/dialog.h"
#include "ui/helpers.h"

namespace qvrx::caseform {

namespace {

constexpr const char* kCopy = "C:\\XOTR\\FB_temp.dbf";
constexpr const char* kCopyIndex = "C:\\XOTR\\FB_temp.ntx";

// The order-number key the log and its copy are read in.
table::Expr orderKeyExpr(table::Table& t) {
    return table::Expr("Str(auftrnr,6,0)", [&t] { return Value(str(t.get("AUFTRNR").numOr(0), 6, 0)); });
}

}  // namespace

bool refusedInHistory(const CaseForm& f) {
    if (!f.history) return false;
    gui::msgBox("In der Fall-Historie nicht möglich. Bitte das Programm mit Ende/Esc verlassen.");
    return true;
}

std::string historyLog(double number, bool preNeed) {
    const std::string dir = ui_detail::textVar("cDatver", "");
    if (preNeed) return dir + "TTFL\\FVBEST.DBF";
    return dir + "TTFL\\F" + left(strZero(number, 6), 2) + "BEST.DBF";
}

std::uint32_t copyHistoryBlock(table::Table& log, const std::string& block, const std::string& target) {
    table::CopyOptions o;
    o.condition = table::Expr("Left(Str(auftrnr,6,0),3)==block", [&log, block] {
        return Value(left(str(log.get("AUFTRNR").numOr(0), 6, 0), std::int64_t(block.size())) == block);
    });
    return log.sortTo(os::resolvePath(target), orderKeyExpr(log), false, o);
}

void historyView(CaseForm& f) {
    if (gui::confirmBox(f.oDlg.get(),
                        "Wollen Sie wirklich die Logbuch-Einträge sehen?\r\n"
                        "Achtung: Wenn Sie diese Funktion dann verlassen wollen,\r\n"
                        "müssen Sie mit Ende/Esc das Programm verlassen!\r\n"
                        "abbrechen mit <Esc>",
                        "Funktion Fall-Historie!", gui::mb::OkCancel, gui::mb::Question) != gui::mb::ResOk)
        return;
    // A second use while the view is on would copy over the table it shows.
    if (f.history) {
        gui::msgBox("Die Fall-Historie wird bereits angezeigt.");
        return;
    }
    auto& wa = table::areas();
    table::Table& cases = areaTable(1, "BEST4P");
    const double number = cases.get("AUFTRNR").numOr(0);
    const std::string cAuf_1 = str(number, 6, 0);
    const std::string cFDatei = historyLog(number, f.cV == "V");

    // The log is read whole and alone; missing or busy, the form stays as it is.
    const auto logPath = os::tryResolvePath(cFDatei);
    if (!logPath || !os::exists(cFDatei)) {
        gui::msgBox("Für diesen Auftrag gibt es kein Logbuch:\r\n" + cFDatei);
        return;
    }
    auto log = table::Table::open(*logPath, table::OpenMode::Exclusive);
    if (!log) {
        gui::msgBox("Das Logbuch wird gerade benutzt; bitte später noch einmal versuchen:\r\n" + cFDatei);
        return;
    }
    copyHistoryBlock(*log, left(cAuf_1, 3), kCopy);
    log->close();

    // The copy takes the case table's place in work area 1; the case table is kept aside.
    const int previous = wa.select(1);
    CaseForm::History h;
    h.alias = wa.alias(1);
    h.tracking = vars::exists("nTracking") ? vars::get("nTracking") : Value(1);
    h.cases = wa.detach(1);
    f.history = std::move(h);
    table::UseOptions o;
    o.mode = table::OpenMode::Shared;
    if (!wa.use(kCopy, o)) {
        endHistoryView(f);
        wa.select(previous);
        gui::msgBox("Die Kopie des Logbuchs lässt sich nicht öffnen:\r\n" + std::string(kCopy));
        return;
    }
    table::Table& copy = *wa.table(1);
    copy.createIndex(os::resolvePath(kCopyIndex), orderKeyExpr(copy));
    copy.goTop();
    // Each change is three records: before, after, difference. The second of each is shown.
    const long long nRec = (long long)(copy.recNo()) - 2;
    copy.setFilter(table::Expr("Mod(RecNo()-nRec,3)==0", [&copy, nRec] { return Value((copy.recNo() - nRec) % 3 == 0); }));
    copy.seek(Value(cAuf_1), false);
    SCATTER(f.aEditControls);
    // The states are read, not edited: nothing typed could be kept.
    for (const auto& c : f.aEditControls) c->disable();
    f.area->setPresParam({{gui::pp::Background, Value(f.nBSFarbe)}});
    vars::set("nTracking", Value(0));
}

void endHistoryView(CaseForm& f) {
    if (!f.history) return;
    auto& wa = table::areas();
    const int previous = wa.select(1);
    wa.close(1);
    if (f.history->cases) wa.attach(std::move(f.history->cases), f.history->alias);
    vars::set("nTracking", f.history->tracking);
    f.history.reset();
    wa.select(previous);
}

}  // namespace qvrx::caseform
