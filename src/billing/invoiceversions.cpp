#include "billing/invoiceversions.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "billing/invoicelines.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "masterdata/browsedialog.h"
#include "exchange/tfiles.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kListArea = 21;
constexpr int kRows = 25;
constexpr const char* kIndex = "C:\\XOTR\\FAUFTR";
constexpr const char* kExport = "C:\\XOTR\\FA_temp.dbf";

std::string text(std::string_view name) { return vars::get(name).strOr(); }
double lineNumber(table::Table& t) { return val(t.get("ZEILE").strOr()).value; }

// The rows of a table in record order (deleted ones left out), one value per field.
std::vector<Value> rowsOf(table::Table& t) {
    std::vector<Value> out;
    for (t.goTop(); !t.eof(); t.skip(1)) {
        Value row = Value::arrayOf(std::size_t(t.fieldCount()));
        for (int i = 1; i <= t.fieldCount(); ++i) row.at(std::size_t(i)) = t.get(i);
        out.push_back(row);
    }
    return out;
}

// A row of the copy that holds nothing but its order number and codes (a filler row).
bool blankLine(table::Table& t, const Value& row) {
    for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= row.arrayLen(); ++i) {
        const std::string name = upper(t.field(i).name);
        if (name == "AUFTRNR" || name == "RN" || name == "KENNZ" || name == "MWST_SCHL") continue;
        if (!isEmpty(row.at(std::size_t(i)))) return false;
    }
    return true;
}

// The table rewritten with these rows, then filled up with blank rows to 25.
void rewrite(table::Table& t, const std::vector<Value>& rows) {
    t.zap();
    for (const Value& row : rows) {
        SATZAPPEND();
        for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= row.arrayLen(); ++i) t.put(i, row.at(std::size_t(i)));
    }
    while (t.lastRec() < kRows) SATZAPPEND();
    t.commit();
    t.goTop();
}

// The change log of the order's number range, read by the versions window and the swap.
std::string orderLogPath(double order) { return exchange::dataDirectory() + exchange::changeLogName("auftr", order); }

// One triple of the change log, by its after state (the second record).
struct LogTriple {
    bool ofOrder = false;     // a triple of the order whose versions are listed
    bool endOfBlock = false;  // the end of block: empty but for the tracking fields
    bool empty = false;       // an empty-section triple: nothing but the order and the codes
    std::string rn;
    double line = 0;
};

// The triples of the log file in record order; nothing when the log cannot be read now.
std::vector<LogTriple> logTriples(double order, int lineFields) {
    std::vector<LogTriple> out;
    std::unique_ptr<table::Table> log;
    try {
        log = table::Table::open(table::resolveTableName(orderLogPath(order), ".dbf"), table::OpenMode::Shared, true);
    } catch (const std::exception&) {
        return {};
    }
    if (!log) return {};
    const int codePos = log->fieldPos("RN"), linePos = log->fieldPos("ZEILE"), orderPos = log->fieldPos("AUFTRNR");
    if (codePos <= 0 || orderPos <= 0) return {};
    for (std::uint32_t r = 2; r <= log->lastRec(); r += 3) {
        log->goTo(r);
        if (log->deleted()) continue;
        LogTriple t;
        const double of = log->get(orderPos).numOr(0);
        t.rn = log->get(codePos).strOr();
        t.line = linePos > 0 ? val(log->get(linePos).strOr()).value : 0;
        t.ofOrder = of == order;
        bool blank = true;
        for (int i = 1; i <= lineFields && i <= log->fieldCount() && blank; ++i) {
            const std::string name = upper(log->field(i).name);
            if (name == "AUFTRNR" || name == "RN" || name == "KENNZ" || name == "MWST_SCHL") continue;
            if (!isEmpty(log->get(i))) blank = false;
        }
        t.endOfBlock = of == 0 && allTrim(t.rn).empty() && blank;
        t.empty = t.ofOrder && blank;
        out.push_back(t);
    }
    log->close();
    return out;
}

// The sections the save whose line 1 stands at the list's triple `k` (counted from 0 over the
// order's triples, the list being the order's triples in log order) records itself: the
// sections of its rows and of its empty-section triples. A save writes its sections in order
// (I, II, then III), each as rows numbered on or as its one empty-section triple; a save that
// ends its block of sections I and II in the log records section III as well (it writes the
// rows of section III, or its empty-section triple when it removed stored ones, or nothing
// because there were none), while the logs of installations that never logged section III
// hold no end of block: for such a save section III stays unsaid. Those every save of the kind
// writes count always.
std::set<data::OrderSection> recordedSections(const LineKind& kind, double order, int lineFields, std::size_t k) {
    std::set<data::OrderSection> out(kind.sectionsEverySave.begin(), kind.sectionsEverySave.end());
    const std::vector<LogTriple> log = logTriples(order, lineFields);
    std::size_t j = 0, seen = 0;
    for (; j < log.size(); ++j)
        if (log[j].ofOrder && seen++ == k) break;
    if (j >= log.size()) return out;
    const auto section = [](const LogTriple& t) { return data::orderSection(t.rn); };
    const auto ours = [&](const LogTriple& t) { return t.ofOrder && kind.inVersion(t.rn); };
    if (!ours(log[j])) return out;
    out.insert(section(log[j]));
    // Before line 1: the empty-section triples of the save's earlier sections.
    data::OrderSection lowest = section(log[j]);
    for (std::size_t i = j; i-- > 0;) {
        if (!ours(log[i]) || !log[i].empty || section(log[i]) >= lowest) break;
        lowest = section(log[i]);
        out.insert(lowest);
    }
    // From line 1 on: rows numbered on and empty-section triples of later sections, across the
    // save's one end of block.
    data::OrderSection highest = section(log[j]);
    double line = log[j].line;
    bool ended = false;
    for (std::size_t i = j + 1; i < log.size(); ++i) {
        const LogTriple& t = log[i];
        if (t.endOfBlock) {
            if (ended) break;
            ended = true;
            continue;
        }
        if (!ours(t) || section(t) < highest) break;
        if (t.empty) {
            if (section(t) == highest) break;
        } else if (t.line <= line) {
            break;
        } else {
            line = t.line;
        }
        highest = section(t);
        out.insert(highest);
    }
    if (ended && kind.inVersion("A")) out.insert(data::OrderSection::III);
    return out;
}

bool isAltF(int k, int n) { return k == gk::Alt + gk::fn(n) || k == gk::Ctrl + gk::Alt + gk::fn(n); }

}  // namespace

bool R3DOPPELT() {
    RoutineFrame frame("R3DOPPELT");
    return removeDuplicates(invoiceKind());
}

bool removeDuplicates(const LineKind& kind) {
    PrivateScope scope;
    scope.declare("aRechPos");
    const int area = table::areas().selected();
    table::Table& t = areaTable(area, "R3DOPPELT");
    auto joined = [&] {
        std::string out;
        for (const std::string& f : kind.textFields) out += t.get(f).strOr();
        return out;
    };
    t.goTop();
    std::string art = t.get("ZUGR_Z_ST").strOr();
    std::string bez = joined();
    t.skip(1);
    while (!t.eof()) {
        const std::string thisArt = t.get("ZUGR_Z_ST").strOr();
        const std::string thisBez = joined();
        if (thisArt == art && thisBez == bez && !allTrim(t.get(kind.textFields.front()).strOr()).empty()) {
            // The row editor's values: number, text fields, amount, section, group, row number.
            std::vector<Value> values{Value(thisArt)};
            for (const std::string& f : kind.textFields) values.push_back(t.get(f));
            for (const std::string& f : {text("b_g"), std::string("RN"), std::string("KENNZ"), std::string("ZEILE")})
                values.push_back(t.get(f));
            const Value pos = Value::array(values);
            vars::set("aRechPos", pos);
            if (kind.deleteRoutine(pos) == 0) {
                table::areas().select(area);
                t.deleteRecord();
            }
        }
        // The row just deleted still counts as the one above the next.
        art = thisArt;
        bez = thisBez;
        t.skip(1);
    }
    t.goTop();
    t.skip(1);
    const int answer = gui::confirmBox(
        partVariable("oCB"), "Die doppelten Datensätze sind gelöscht!\r\nSoll dieser neue Stand zur Zentrale übertragen werden?",
        kind.transferTitle, gui::mb::YesNo, gui::mb::Question);
    vars::set("lTrans", Value(answer != gui::mb::ResNo));
    return true;
}

bool R3SWAP(int copyArea, int listArea) {
    RoutineFrame frame("R3SWAP");
    return swapVersion(invoiceKind(), copyArea, listArea);
}

bool swapVersion(const LineKind& kind, int copyArea, int listArea) {
    auto& wa = table::areas();
    table::Table& list = areaTable(listArea, kind.swapRoutine);
    // An empty list has no earlier version to offer: nothing happens.
    if (list.eof() || (kind.versionNeedsLineNumber && lineNumber(list) <= 0)) return false;
    if (gui::confirmBox(partVariable("oCB"), kind.swapQuestion, "Rechnung ersetzen?", gui::mb::YesNo,
                        gui::mb::Question) == gui::mb::ResNo)
        return false;
    table::Table& copy = areaTable(copyArea, kind.swapRoutine);

    // Back to line 1 of the highlighted save.
    wa.select(listArea);
    while (!list.bof() && lineNumber(list) > 1) {
        list.skip(-1);
        if (list.bof()) break;
    }
    if (list.bof()) list.goTop();
    // The sections this save's own log records; the list holds the order's triples in log order,
    // line 1 being the after state (second record) of its triple.
    table::Table* best = wa.table(kCaseArea);
    const double order = best ? best->get("AUFTRNR").numOr(0) : 0;
    const std::set<data::OrderSection> recorded =
        recordedSections(kind, order, copy.fieldCount(), std::size_t(list.recNo() >= 2 ? (list.recNo() - 2) / 3 : 0));
    std::vector<Value> rows;
    for (;;) {
        const double current = lineNumber(list);
        Value row = Value::arrayOf(std::size_t(copy.fieldCount()));
        for (int i = 1; i <= copy.fieldCount() && i <= list.fieldCount(); ++i) row.at(std::size_t(i)) = list.get(i);
        // An empty-section row (nothing but the order and the code) is a save that left the
        // section empty: a version of its own, with no line to put into the copy.
        const bool emptySection = blankLine(copy, row);
        if (!emptySection) rows.push_back(row);
        list.skip(1);
        if (emptySection || list.eof() || lineNumber(list) <= current) break;
    }

    // Every section the version records comes back exactly as it holds it; rows that never
    // reach the change log stay, and so do the lines of a section the log never records (the
    // pre-financed costs in logs of installations that never logged them).
    const std::size_t rnAt = std::size_t(copy.fieldPos("RN"));
    wa.select(copyArea);
    for (const Value& row : rowsOf(copy)) {
        const std::string rn = row.at(rnAt).strOr();
        const bool notRecorded = kind.inVersion(rn) && !recorded.contains(data::orderSection(rn)) && !blankLine(copy, row);
        if (kind.keptBySwap(rn) || notRecorded) rows.push_back(row);
    }
    rewrite(copy, rows);
    return true;
}

bool R3VORIGE() {
    RoutineFrame frame("R3VORIGE");
    return showVersions(invoiceKind());
}

bool showVersions(const LineKind& kind) {
    auto& wa = table::areas();
    const int copyArea = wa.selected();
    table::Table* best = wa.table(kCaseArea);
    const double order = best ? best->get("AUFTRNR").numOr(0) : 0;
    const std::string log = orderLogPath(order);
    const std::string key = str(order, 6);
    auto back = [&](bool result) {
        wa.close(kListArea);
        wa.select(copyArea);
        return result;
    };
    if (!os::exists(log)) {
        gui::confirmBox(partVariable("oCB"), "Zu diesem Auftrag ist noch keine Rechnung gespeichert worden.",
                        "Keine Vorversionen vorhanden!", gui::mb::Ok, gui::mb::Information);
        return back(false);
    }

    // The log read shared, so that a save on another workstation is not kept from writing; the
    // index and the export are this workstation's own.
    wa.select(kListArea);
    table::UseOptions shared;
    shared.mode = table::OpenMode::Shared;
    if (!wa.use(log, shared)) {
        gui::confirmBox(partVariable("oCB"), "Bitte versuchen Sie es gleich noch einmal.",
                        "Die gespeicherten Rechnungen werden gerade geschrieben!", gui::mb::Ok, gui::mb::Information);
        return back(false);
    }
    table::Table& changes = *wa.table(kListArea);
    changes.createIndex(os::resolvePath(std::string(kIndex) + ".ntx"),
                        table::Expr("Str(auftrnr,6,0)", [] { return Value(str(table::contextTable()->get("AUFTRNR").numOr(0), 6)); }));
    changes.setScope(Value(key), Value(key));
    changes.copyTo(os::resolvePath(kExport));
    wa.close(kListArea);
    wa.select(kListArea);
    if (!wa.use(kExport, shared)) return back(false);
    table::Table& list = *wa.table(kListArea);

    // Shown: the after state (second record) of every triple, rows of the kind's sections (with
    // a line number where the kind needs one).
    list.goTop();
    const double nRec = double(list.recNo()) - 2;
    const std::function<bool(const std::string&)> inVersion = kind.inVersion;
    const bool needsLine = kind.versionNeedsLineNumber;
    list.setFilter(table::Expr("(recno() - nRec) / 3 = int((recno() - nRec) / 3) .and. inVersion(rn)",
                               [nRec, inVersion, needsLine] {
                                   table::Table* t = table::contextTable();
                                   const double d = (double(t->recNo()) - nRec) / 3;
                                   const std::string rn = t->get("RN").strOr();
                                   return Value(d == double(long(d)) && inVersion(rn) &&
                                                (!needsLine || val(t->get("ZEILE").strOr()).value > 0));
                               }));
    // The list opens on line 1 of the newest save.
    list.goBottom();
    while (!list.eof() && lineNumber(list) != 1) {
        list.skip(-1);
        if (list.bof()) break;
    }
    if (list.bof()) list.goTop();

    // The window over the editor's window.
    gui::Part* cb = partVariable("oCB");
    gui::PartArgs a;
    a.owner = cb ? ownerArgument(cb->cargo) : nullptr;
    a.pos = {gui::sx(400), gui::sy(180)};
    a.size = {gui::sx(400), gui::sy(400)};
    a.visible = false;
    auto win = AKDIALOG(a);
    win->taskList = true;
    win->title = "Rechnungs-Vorversion auswählen und Alt-F9 ||| Dann: akzeptieren mit ENTER / abbrechen mit ESC";
    win->maxButton = false;
    win->border = 10;
    win->create();
    win->drawingArea().setPresParam({{gui::pp::Background, Value(12)}});
    gui::PartArgs b;
    b.parent = &win->drawingArea();
    b.presParams = {{gui::pp::Font, Value(text("cBFont"))}};
    auto browse = gui::make<gui::Browse>(b, &list, gui::Docking{gui::Dock::Top, 100});
    browse->fieldDef({.name = "AUFTRNR", .width = 5, .heading = "Auftrag"});
    browse->fieldDef({.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."});
    for (const LineKind::Column& c : kind.versionTextColumns)
        browse->fieldDef({.name = c.field, .width = c.width, .heading = c.heading});
    browse->fieldDef({.name = text("b_g"), .width = 6, .heading = "Betrag/" + text("w_g")});
    browse->fieldDef({.name = "RN", .width = 1, .heading = "L", .readOnly = true});
    browse->fieldDef({.name = "KENNZ", .width = 1, .heading = "K", .readOnly = true});
    browse->fieldDef({.name = "ZEILE", .width = 2, .heading = "Z", .readOnly = true});
    browse->display();
    win->setModalState(2);
    win->show();
    gui::Part* focusBefore = gui::focusPart();
    gui::setFocus(browse.get());

    // What the work copy held before the window: Esc puts it back.
    table::Table& copy = areaTable(copyArea, kind.swapRoutine);
    const std::vector<Value> before = rowsOf(copy);
    bool swapped = false;
    bool result = false;
    auto closeWindow = [&] {
        win->setModalState(1);
        win->destroy();
        if (focusBefore) gui::setFocus(focusBefore);
    };
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            gui::Part* target = gui::targetOf(e);
            auto postClose = [&] { gui::postEvent(gui::ev::Close, {}, {}, win.get()); };
            bool passOn = true;
            if (e.code == gui::ev::LbDblClick && target == browse.get()) {
                postClose();
            } else if (e.isKey()) {
                const int k = e.key();
                if (k == gk::Enter || k == gk::fn(10)) {
                    postClose();
                } else if (k == gk::Esc) {
                    result = false;
                    if (swapped) {
                        wa.select(copyArea);
                        rewrite(copy, before);
                        swapped = false;
                    }
                    postClose();
                } else if (isAltF(k, 9)) {
                    // A save once put into the work copy stays there until Esc, even when a later
                    // Alt+F9 is declined.
                    if (swapVersion(kind, copyArea, kListArea)) swapped = true;
                    result = swapped;
                    wa.select(copyArea);
                    copy.goTop();
                    wa.select(kListArea);
                    browse->refreshAll();
                    passOn = false;
                }
            }
            if (passOn) gui::dispatch(e);
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        closeWindow();
        back(false);
        throw;
    }
    closeWindow();
    return back(result);
}

void registerInvoiceToolRoutines() {
    routines::add("R3DOPPELT", [](Args&) -> Value { return Value(R3DOPPELT()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
    routines::add("R3VORIGE", [](Args&) -> Value { return Value(R3VORIGE()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
    routines::add("R3SWAP", [](Args& a) -> Value {
        return Value(R3SWAP(int(a[0].numOr(13)), int(a.size() > 1 ? a[1].numOr(21) : 21)));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
}

}  // namespace qvrx
