#include "exchange/tracking.h"

#include <optional>
#include <string>
#include <vector>

#include "data/ordernumber.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

std::string busyText(int nArea) {
    switch (nArea) {
        case 2: return "Ein anderer Eintrag wird jetzt gerade transferiert!";
        case 5: return "Eine andere Adresse wird jetzt gerade transferiert!";
        default: return "Ein anderer Auftrag wird jetzt gerade transferiert!";
    }
}

std::vector<int> keyElements(int nArea) {
    switch (nArea) {
        case 2: return {1, 23};
        case 3: return {1, 14, 2, 3};
        default: return {1};
    }
}

Value diffKind(int nArea) { return Value(nArea); }

void appendStamped(table::Table& t, int area, const Value& values, std::string_view flag, int skip) {
    if (!t.appendBlank()) {
        ErrorInfo e;
        e.description = "Datensatz kann nicht angehängt werden";
        e.operation = "APPEND";
        e.subsystem = "DBFNTX";
        e.genCode = gen::AppendLock;
        e.filename = t.path().string();
        throwError(e);
    }
    SATZPUT(area, t.recNo(), values, flag, skip);
}

std::string diffKindText(int nArea) {
    switch (nArea) {
        case 2: return "VV";
        case 3: return "AUFTR";
        default: return std::to_string(nArea);
    }
}

}  // namespace exchange

namespace {

using namespace exchange;

struct SelectBack {
    int previous;
    SelectBack() : previous(table::areas().selected()) {}
    ~SelectBack() { table::areas().select(previous); }
};

Value firstN(const Value& arr, int n) {
    ArrayData out(std::size_t(n > 0 ? n : 0));
    for (int i = 1; i <= n; ++i)
        if (arr.isArray() && std::size_t(i) <= arr.arrayLen()) out[std::size_t(i - 1)] = arr.at(std::size_t(i));
    return Value::array(std::move(out));
}

Value copyOf(const Value& arr) {
    if (!arr.isArray()) return Value::array();
    return Value::array(*arr.arr());
}

bool sameKeys(const Value& a, const Value& b, const std::vector<int>& keys) {
    for (int k : keys) {
        Value x = (a.isArray() && std::size_t(k) <= a.arrayLen()) ? a.at(std::size_t(k)) : Value();
        Value y = (b.isArray() && std::size_t(k) <= b.arrayLen()) ? b.at(std::size_t(k)) : Value();
        if (!x.identical(y)) return false;
    }
    return true;
}

std::string userName() { return session().cUserName.getOr(os::userName()); }
std::string pcName() { return session().cPCName.getOr(os::computerName()); }

// Difference over the first n fields, computed on the base table of `area` (n4 = 0).
Value differenceOn(int area, const Value& before, const Value& after) {
    int prev = table::areas().select(area);
    Value d = SATZDIFF(diffKind(area), before, after, diffKindText(area), 0);
    table::areas().select(prev);
    return d;
}

// Appends records to a change log in area 21 (created on demand) with the writer's names.
void appendToLog(const std::string& logPath, const table::Structure& transfer, const std::vector<Value>& records,
                 int area) {
    table::Table& log = openExclusiveWaiting(kLogArea, logPath, changeLogStructureOf(transfer), busyText(area));
    std::string drive = left(dataDirectory(), 1);
    for (const Value& r : records) {
        appendStamped(log, kLogArea, r, "0", kLogFieldCount);
        log.put("USERNAME", Value(userName()));
        log.put("PCNAME", Value(pcName()));
        log.put("PCART", Value(drive));
    }
    log.commit();
    table::areas().close(kLogArea);
}

// Completes a T-file whose record count is not a multiple of three: the dangling records are
// copied into the repair log "TTFL\R" + T-file + ".DBF" and completed into a triple (a missing
// difference is computed, a missing after state repeats the before state). Nothing is removed.
void repairCount(table::Table& tf, int area, const std::string& tname, int n) {
    std::uint32_t count = tf.lastRec();
    std::uint32_t r = count % 3;
    if (r == 0) return;
    std::uint32_t first = count - r + 1;
    std::vector<Value> dangling;
    for (std::uint32_t rec = first; rec <= count; ++rec) dangling.push_back(SATZGET(kTransferArea, rec));
    {
        table::Table& log = openExclusiveWaiting(kLogArea, dataDirectory() + "TTFL\\R" + upper(tname) + ".DBF",
                                                 changeLogStructureOf(tf.structure()), busyText(area));
        for (const Value& v : dangling) {
            if (!log.appendBlank()) {
                ErrorInfo e;
                e.description = "Reparaturprotokoll nicht beschreibbar";
                e.operation = "TRCKNG";
                throw RuntimeError(e);
            }
            for (int i = 1; i <= tf.fieldCount() && std::size_t(i) <= v.arrayLen(); ++i) log.put(i, v.at(std::size_t(i)));
            log.put("USERNAME", Value(userName()));
            log.put("PCNAME", Value(pcName()));
            log.put("PCART", Value(left(dataDirectory(), 1)));
        }
        log.commit();
        table::areas().close(kLogArea);
    }
    table::areas().select(kTransferArea);
    Value before = firstN(dangling[0], n);
    Value after = r == 2 ? firstN(dangling[1], n) : copyOf(before);
    int prev = table::areas().select(kTransferArea);
    Value diff = SATZDIFF(diffKind(area), before, after, diffKindText(area), kTrackingFieldCount);
    table::areas().select(prev);
    if (r == 1) appendStamped(tf, kTransferArea, after, "0");
    appendStamped(tf, kTransferArea, diff, "0");
    tf.commit();
}

}  // namespace

bool TRCKNG(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind) {
    RoutineFrame frame("TRCKNG");
    SelectBack back;
    Value aNew = SATZGET(nArea, nRec);
    if (settings().nTracking.getOr(0) != 1) return false;
    const std::string tracked = trackedTableOfArea(nArea, cKind);
    if (tracked.empty()) return false;
    table::Table* base = table::areas().table(nArea);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    const std::string tname = "t" + tracked;
    const std::vector<int> keys = keyElements(nArea);

    table::Table& tf = openExclusiveWaiting(kTransferArea, dataDirectory() + tname,
                                            transferStructureOf(baseStructure), busyText(nArea));
    Value before = firstN(aOld, n);
    bool repaired = false;
    try {
        if (tf.lastRec() % 3 != 0) {
            repairCount(tf, nArea, tname, n);
            repaired = true;
        }
        if ((nArea == 1 || nArea == 2) && aNew.at(1).numOr(0) > 0 &&
            !aNew.at(1).identical(before.at(1))) {
            // The snapshot belongs to another record: keep it in the repair log and send the
            // saved record whole, so that nothing of it is lost.
            appendToLog(dataDirectory() + "TTFL\\R" + upper(tname) + ".DBF", tf.structure(), {before}, nArea);
            before = Value::array(ArrayData(std::size_t(n)));
            repaired = true;
        }
    } catch (const std::exception&) {
        table::areas().close(kTransferArea);
        exchangeUi().tone();
        exchangeUi().notice(std::string(kDataErrorFatal));
        return false;
    }
    if (repaired) {
        exchangeUi().tone();
        exchangeUi().notice(std::string(kDataError));
    }
    if (differingFields(before, aNew, n) == 0) {
        table::areas().close(kTransferArea);
        return true;
    }
    Value logBefore = copyOf(before);
    Value logDiff = differenceOn(nArea, logBefore, aNew);
    // Written by field name, so a T-file made before a table was widened still gets every field.
    const table::Structure tStructure = tf.structure();
    auto toT = [&](const Value& v) { return mapByName(v, baseStructure, tStructure); };

    // A triple of the same record that this system wrote and that is still waiting takes the
    // new state; its before state stays the first one. For order lines only while no later
    // triple of the same order (or an end-of-block triple) follows it: a receiver applies the
    // triples in table order, so a change merged back past a section send would be undone by it.
    const std::string system = currentSystem();
    std::uint32_t count = tf.lastRec();
    std::optional<std::uint32_t> pending;
    const Value orderOfSave = aNew.at(1);
    for (long first = long(count) - 2; first >= 1; first -= 3) {
        Value after = mapByName(SATZGET(kTransferArea, std::uint32_t(first + 1)), tStructure, baseStructure);
        if (!sameKeys(after, aNew, keys)) {
            if (nArea == 3) {
                const Value order = after.isArray() && after.arrayLen() >= 1 ? after.at(1) : Value();
                if (order.numOr(0) == 0 || order.numOr(0) == orderOfSave.numOr(0)) break;
            }
            continue;
        }
        tf.goTo(std::uint32_t(first));
        bool deleted = tf.deleted();
        std::string flag = tf.get("TTFLAG").strOr();
        if (!deleted && !flagClosed(flag) && flagAt(flag, system) == kPending && trim(tf.get("TTUSER").strOr()) == trim(system))
            pending = std::uint32_t(first);
        break;
    }
    if (pending) {
        Value firstBefore = mapByName(SATZGET(kTransferArea, *pending), tStructure, baseStructure);
        Value diff = differenceOn(nArea, firstBefore, aNew);
        SATZPUT(kTransferArea, *pending + 1, toT(aNew), "0");
        SATZPUT(kTransferArea, *pending + 2, toT(diff), "0");
    } else {
        appendStamped(tf, kTransferArea, toT(logBefore), "0");
        appendStamped(tf, kTransferArea, toT(aNew), "0");
        appendStamped(tf, kTransferArea, toT(logDiff), "0");
    }
    tf.commit();
    const table::Structure transfer = tf.structure();
    table::areas().close(kTransferArea);

    double order = aNew.at(1).isNumber() ? aNew.at(1).num() : 0;
    appendToLog(dataDirectory() + changeLogName(tracked, order), transfer, {toT(logBefore), toT(aNew), toT(logDiff)},
                nArea);
    return true;
}

bool trackRenumbering(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind) {
    RoutineFrame frame("TRCKNG");
    SelectBack back;
    if (settings().nTracking.getOr(0) != 1 || nArea != 1) return false;
    const std::string tracked = trackedTableOfArea(nArea, cKind);
    if (tracked.empty()) return false;
    Value aNew = SATZGET(nArea, nRec);
    table::Table* base = table::areas().table(nArea);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    Value before = firstN(aOld, n);
    const double oldNumber = before.at(1).numOr(0);
    const double newNumber = aNew.at(1).numOr(0);
    if (oldNumber <= 0 || newNumber <= 0 || oldNumber == newNumber) return false;

    // The old number's deletion mark, as the deletion of a case records it.
    Value marked = copyOf(before);
    for (const char* field : {"NAME", "ANSP_NAME"}) {
        const int pos = base->fieldPos(field);
        if (pos <= 0 || std::size_t(pos) > marked.arrayLen()) continue;
        const std::string v = marked.at(std::size_t(pos)).strOr();
        if (!v.starts_with('#')) marked.at(std::size_t(pos)) = Value("#" + v);
    }
    Value markDiff = differenceOn(nArea, copyOf(before), marked);
    // The record whole under the new number: a before state empty but for nothing.
    Value empty = Value::array(ArrayData(std::size_t(n)));
    Value wholeDiff = differenceOn(nArea, copyOf(empty), aNew);

    table::Table& tf = openExclusiveWaiting(kTransferArea, dataDirectory() + "t" + tracked,
                                            transferStructureOf(baseStructure), busyText(nArea));
    try {
        if (tf.lastRec() % 3 != 0) repairCount(tf, nArea, "t" + tracked, n);
    } catch (const std::exception&) {
        table::areas().close(kTransferArea);
        exchangeUi().tone();
        exchangeUi().notice(std::string(kDataErrorFatal));
        return false;
    }
    const table::Structure tStructure = tf.structure();
    auto toT = [&](const Value& v) { return mapByName(v, baseStructure, tStructure); };
    const std::vector<Value> markTriple = {toT(before), toT(marked), toT(markDiff)};
    const std::vector<Value> wholeTriple = {toT(empty), toT(aNew), toT(wholeDiff)};
    for (const auto* triple : {&markTriple, &wholeTriple})
        for (const Value& v : *triple) appendStamped(tf, kTransferArea, v, "0");
    tf.commit();
    table::areas().close(kTransferArea);
    appendToLog(dataDirectory() + changeLogName(tracked, oldNumber), tStructure, markTriple, nArea);
    appendToLog(dataDirectory() + changeLogName(tracked, newNumber), tStructure, wholeTriple, nArea);
    return true;
}

namespace {

// Appends whole-record triples (empty before state) for the given records of `area`; an
// std::nullopt entry writes a triple of three empty records.
void sendWhole(int area, const std::string& tracked, const std::vector<std::optional<std::uint32_t>>& recs) {
    table::Table* base = table::areas().table(area);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    table::Table& tf = openExclusiveWaiting(kTransferArea, dataDirectory() + "t" + tracked,
                                            transferStructureOf(baseStructure), busyText(area));
    for (const auto& rec : recs) {
        Value empty = Value::array(ArrayData(std::size_t(n)));
        if (!rec) {
            appendStamped(tf, kTransferArea, empty, "0");
            appendStamped(tf, kTransferArea, Value::array(ArrayData(std::size_t(n))), "0");
            appendStamped(tf, kTransferArea, Value::array(ArrayData(std::size_t(n))), "0");
            continue;
        }
        Value after = SATZGET(area, *rec);
        Value diff = differenceOn(area, empty, after);
        const table::Structure tStructure = tf.structure();
        appendStamped(tf, kTransferArea, mapByName(empty, baseStructure, tStructure), "0");
        appendStamped(tf, kTransferArea, mapByName(after, baseStructure, tStructure), "0");
        appendStamped(tf, kTransferArea, mapByName(diff, baseStructure, tStructure), "0");
    }
    tf.commit();
    table::areas().close(kTransferArea);
}

// Records of `area` that belong to an order, in the area's controlling order; the record
// pointer is put back afterwards. When the controlling index begins with the order number
// right-aligned in six places (ascending), the order's records stand together in it: the walk
// seeks the first of them and stops after the last instead of reading every record.
std::vector<std::uint32_t> rowsOfOrder(int area, double order) {
    std::vector<std::uint32_t> rows;
    table::Table* t = table::areas().table(area);
    if (!t) return rows;
    std::uint32_t saved = t->recNo();
    auto take = [&] {
        if (!t->deleted() && t->get("AUFTRNR").numOr(-1) == order) rows.push_back(t->recNo());
    };
    const bool seekable = [&] {
        if (t->order() == 0 || t->orderDescending()) return false;
        if (!(order >= 0 && order <= 999999) || double(long(order)) != order) return false;
        std::string key;
        for (const char c : upper(t->orderKey()))
            if (c != ' ') key += c;
        return key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0;
    }();
    if (seekable) {
        // Every record whose key begins with the order's number text; the number itself decides.
        const std::string key = data::orderIndexKey(order);
        for (t->seek(Value(key), false); !t->eof() && data::orderIndexKey(t->get("AUFTRNR").numOr(-1)) == key;
             t->skip(1))
            take();
    } else {
        for (t->goTop(); !t->eof(); t->skip(1)) take();
    }
    t->goTo(saved);
    return rows;
}

}  // namespace

Value TTAUSBEST(const Value& xArg) {
    RoutineFrame frame("TTAUSBEST");
    auto& ui = exchangeUi();
    std::vector<std::string> answers = {"j", "j", "j"};
    if (xArg.isNil()) {
        if (!ui.okCancel("Die Daten dieser Maske wirklich übertragen?", "abbrechen mit <Esc>")) return Value();
        auto typed = ui.prompt("Daten übertragen mit j : ", {"Bestattungsdaten", "Rechnung", "Zahlungen"},
                               {"j", "j", "j"});
        if (!typed) return Value();
        answers = *typed;
        answers.resize(3);
    }
    auto yes = [&](int i) { return !answers[std::size_t(i)].empty() && answers[std::size_t(i)][0] == 'j'; };
    table::Table* cases = table::areas().table(1);
    if (!cases) return Value();
    const bool preNeed = upper(left(table::areas().alias(1), 5)) == "VBEST";
    const std::uint32_t rec = cases->recNo();
    const double order = cases->get(1).numOr(0);

    if (yes(0)) sendWhole(1, preNeed ? "vbest" : "best", {rec});
    // Letters and lines of pre-need contracts have no transfer tables of their own; they are
    // not sent, so that they can never land in the case tables of another office.
    if (!preNeed) {
        if (yes(2) && table::areas().table(2)) {
            std::vector<std::optional<std::uint32_t>> recs;
            for (auto r : rowsOfOrder(2, order)) recs.push_back(r);
            if (!recs.empty()) sendWhole(2, "vv", recs);
        }
        if (yes(1) && table::areas().table(3)) {
            std::vector<std::optional<std::uint32_t>> recs;
            std::vector<std::uint32_t> rows = rowsOfOrder(3, order);
            table::Table* lines = table::areas().table(3);
            bool inSection3 = false;
            std::uint32_t saved = lines->recNo();
            for (auto r : rows) {
                lines->goTo(r);
                bool three = trim(lines->get("RN").strOr()) == "3";
                if (three && !inSection3) recs.push_back(std::nullopt);
                if (!three && inSection3) recs.push_back(std::nullopt);
                inSection3 = three;
                recs.push_back(r);
            }
            if (inSection3) recs.push_back(std::nullopt);
            lines->goTo(saved);
            if (!recs.empty()) sendWhole(3, "auftr", recs);
        }
    }
    table::areas().select(1);
    ui.tone();
    return Value();
}

}  // namespace qvrx
