#include "billing/invoiceversions.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "billing/invoicelines.h"
#include "exchange/sendreading.h"
#include "exchange/stamps.h"
#include "data/opener.h"
#include "data/schema.h"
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

// The order's change log read as saves, as the merge reads a transfer table (exchange/sendreading.h;
// contract/lines.md, "A section send"): every triple of the log in record order, and of each save
// the sections it records.
struct LogReading {
    std::vector<exchange::LineTripleView> triples;  // every triple of the log
    std::vector<std::string> codes;                 // per triple, its after state's section code
    std::vector<std::size_t> ofOrder;               // the order's triples, as the list holds them
    std::vector<exchange::LineSaveRead> saves;
    std::vector<int> saveOf;                        // per triple, its save (-1: none)
};

// Reads the log; an empty reading when the log cannot be read now.
LogReading readLog(double order) {
    LogReading out;
    std::unique_ptr<table::Table> log;
    try {
        log = table::Table::open(table::resolveTableName(orderLogPath(order), ".dbf"), table::OpenMode::Shared, true);
    } catch (const std::exception&) {
        return {};
    }
    if (!log) return {};
    const int codePos = log->fieldPos("RN"), orderPos = log->fieldPos("AUFTRNR");
    if (codePos <= 0 || orderPos <= 0) return {};
    const auto at = [&](const char* name) {
        const int pos = log->fieldPos(name);
        return pos > 0 ? log->get(pos) : Value();
    };
    const auto text = [&](const char* name) {
        const Value v = at(name);
        return v.isString() ? v.str() : std::string();
    };
    // Per field: a tracking or writer field (never part of a line), a key field of an order line,
    // the order or the code, or the line's data.
    enum : char { Data, Tracking, Key, OrderOrCode };
    std::set<std::string> tracking;
    for (const table::Structure* s : {&data::trackingFields(), &data::changeLogFields()})
        for (const auto& f : *s) tracking.insert(upper(f.name));
    std::vector<char> role;
    for (int i = 1; i <= log->fieldCount(); ++i) {
        const std::string name = upper(log->field(i).name);
        role.push_back(tracking.contains(name)                ? Tracking
                       : name == "AUFTRNR" || name == "RN"    ? OrderOrCode
                       : name == "KENNZ" || name == "ZEILE"   ? Key
                                                              : Data);
    }
    const auto emptyBut = [&](std::initializer_list<char> spared) {
        for (int i = 1; i <= log->fieldCount(); ++i) {
            const char r = role[std::size_t(i - 1)];
            if (r == Tracking || std::find(spared.begin(), spared.end(), r) != spared.end()) continue;
            if (!isEmpty(log->get(i))) return false;
        }
        return true;
    };
    for (std::uint32_t r = 1; r + 2 <= log->lastRec(); r += 3) {
        log->goTo(r + 1);
        if (log->deleted()) continue;
        exchange::LineTripleView t;
        const bool afterEmpty = emptyBut({});
        const bool onlyOrderAndCode = emptyBut({OrderOrCode});
        t.order = long(log->get(orderPos).numOr(0));
        t.user = allTrim(text("TTUSER"));
        t.moment = exchange::stampOf(at("TTDATUM"), at("TTZEIT"), at("TTUSER")).moment();
        const std::string rn = log->get(codePos).strOr();
        t.section = exchange::sectionOfCode(rn);
        t.row = int(val(trim(text("ZEILE"))).value);
        t.indexKey = exchange::lineIndexKey(t.order, rn, text("KENNZ"), text("ZEILE"));
        log->goTo(r);
        t.kind = exchange::lineTripleKind(afterEmpty, onlyOrderAndCode, t.order, emptyBut({OrderOrCode, Key}));
        if (t.order == long(order) && t.kind != exchange::LineTripleKind::EndOfBlock) out.ofOrder.push_back(out.triples.size());
        out.triples.push_back(t);
        out.codes.push_back(rn);
    }
    log->close();
    out.saves = exchange::readLineSaves(out.triples);
    out.saveOf.assign(out.triples.size(), -1);
    for (std::size_t s = 0; s < out.saves.size(); ++s)
        for (std::size_t i : out.saves[s].triples) out.saveOf[i] = int(s);
    return out;
}

// The sections a save of the log records: exactly those it sends, read as the merge reads a save.
// The invoice editors' send names sections I and II (rows, or the empty-section triple of an
// empty one) and is followed by its section III (rows, the empty-section triple of a section III
// it emptied, or nothing because it held none): it records all three. Only where the same tracked
// save (its writer and stamp) sends section III as a send of its own (the whole case's transfer,
// section by section) does section III belong to that send alone. A save that no end of block
// closes was written by an earlier version, which logged the editors' saves without it (and
// without section III, and not always with the empty-section triple of an empty section): it
// records the sections every save of the kind writes, and any other section of its own triples.
std::set<data::OrderSection> recordedSections(const LineKind& kind, const LogReading& log, std::size_t save) {
    const exchange::LineSaveRead& read = log.saves[save];
    std::set<data::OrderSection> out;
    if (!read.send) out.insert(kind.sectionsEverySave.begin(), kind.sectionsEverySave.end());
    for (std::size_t i : read.triples)
        if (kind.inVersion(log.codes[i])) out.insert(data::orderSection(log.codes[i]));
    if (read.send && exchange::namesInvoice(read.sections) && kind.inVersion("A")) {
        const exchange::LineTripleView& first = log.triples[read.triples.front()];
        const bool sentApart = std::any_of(log.saves.begin(), log.saves.end(), [&](const exchange::LineSaveRead& other) {
            const exchange::LineTripleView& o = log.triples[other.triples.front()];
            return &other != &read && o.order == first.order && o.user == first.user && o.moment == first.moment &&
                   std::find(other.sections.begin(), other.sections.end(), "A") != other.sections.end();
        });
        if (!sentApart) out.insert(data::OrderSection::III);
    }
    return out;
}

// The save the list's record `rec` (an after state) belongs to; -1 for none.
int saveOfListRecord(const LogReading& log, std::uint32_t rec) {
    if (rec < 2) return -1;
    const std::size_t k = (rec - 2) / 3;
    return k < log.ofOrder.size() ? log.saveOf[log.ofOrder[k]] : -1;
}

// The sections as the versions list names them: "I+II+III", "II", ...
std::string sectionsText(const std::set<data::OrderSection>& sections) {
    std::string out;
    for (data::OrderSection s : sections) {
        const char* name = s == data::OrderSection::I     ? "I"
                           : s == data::OrderSection::II  ? "II"
                           : s == data::OrderSection::III ? "III"
                           : s == data::OrderSection::Statement ? "Aufst."
                                                                : "";
        if (!*name) continue;
        out += (out.empty() ? "" : "+") + std::string(name);
    }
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
    wa.select(listArea);
    const std::uint32_t highlighted = list.recNo();
    auto rowOf = [&] {
        Value row = Value::arrayOf(std::size_t(copy.fieldCount()));
        for (int i = 1; i <= copy.fieldCount() && i <= list.fieldCount(); ++i) row.at(std::size_t(i)) = list.get(i);
        return row;
    };
    // The save the highlighted line belongs to, read from the order's change log as the merge
    // reads a save: its own lines and the sections it records.
    table::Table* best = wa.table(kCaseArea);
    const double order = best ? best->get("AUFTRNR").numOr(0) : 0;
    const LogReading log = readLog(order);
    const int save = saveOfListRecord(log, highlighted);
    std::set<data::OrderSection> recorded;
    std::vector<Value> rows;
    if (save >= 0) {
        recorded = recordedSections(kind, log, std::size_t(save));
        // The list holds the order's triples in log order: the k-th one's after state is record
        // 3k + 2. An empty-section triple brings no line.
        for (std::size_t i : log.saves[std::size_t(save)].triples) {
            const auto k = std::lower_bound(log.ofOrder.begin(), log.ofOrder.end(), i);
            if (k == log.ofOrder.end() || *k != i) continue;
            list.goTo(std::uint32_t(k - log.ofOrder.begin()) * 3 + 2);
            const Value row = rowOf();
            if (!blankLine(copy, row) && kind.inVersion(list.get("RN").strOr())) rows.push_back(row);
        }
    } else {
        // A line no save holds (a line changed on its own): the lines from line 1 of its run on
        // while their numbers rise, with the sections every save of the kind records.
        recorded.insert(kind.sectionsEverySave.begin(), kind.sectionsEverySave.end());
        while (!list.bof() && lineNumber(list) > 1) {
            list.skip(-1);
            if (list.bof()) break;
        }
        if (list.bof()) list.goTop();
        for (;;) {
            const double current = lineNumber(list);
            const Value row = rowOf();
            const bool emptySection = blankLine(copy, row);
            if (!emptySection) {
                rows.push_back(row);
                recorded.insert(data::orderSection(list.get("RN").strOr()));
            }
            list.skip(1);
            if (emptySection || list.eof() || lineNumber(list) <= current) break;
        }
    }
    list.goTo(highlighted);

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

std::string versionSections(const LineKind& kind, double order, std::uint32_t listRecord) {
    const LogReading log = readLog(order);
    const int save = saveOfListRecord(log, listRecord);
    return save >= 0 ? sectionsText(recordedSections(kind, log, std::size_t(save))) : std::string();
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
    // Which sections the save of each line holds (those a put back replaces).
    auto held = std::make_shared<std::vector<std::string>>();
    if (kind.versionSectionsColumn) {
        LogReading reading = readLog(order);
        for (std::size_t s = 0; s < reading.saves.size(); ++s)
            held->push_back(sectionsText(recordedSections(kind, reading, s)));
        auto saveOf = std::make_shared<LogReading>(std::move(reading));
        browse->fieldDef({.readBlock = Value(makeBlock([held, saveOf, &list](std::span<Value>) {
                              const int s = saveOfListRecord(*saveOf, list.recNo());
                              return Value(s >= 0 ? (*held)[std::size_t(s)] : std::string());
                          })),
                          .width = 8,
                          .heading = "Abschn.",
                          .readOnly = true});
    }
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
