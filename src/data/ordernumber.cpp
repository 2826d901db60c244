#include "data/ordernumber.h"

#include <cctype>
#include <optional>

#include "data/committedread.h"
#include "data/stepwait.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {

TypedOrder parseTypedOrder(std::string_view typed) {
    std::size_t b = 0, e = typed.size();
    while (b < e && typed[b] == ' ') ++b;
    while (e > b && typed[e - 1] == ' ') --e;
    if (b == e) return {};
    // Six digits at most (the field's width); more cannot be an order number.
    if (e - b > 6) return {TypedOrder::Kind::Invalid, 0};
    double n = 0;
    for (std::size_t i = b; i < e; ++i) {
        const unsigned char c = static_cast<unsigned char>(typed[i]);
        if (!std::isdigit(c)) return {TypedOrder::Kind::Invalid, 0};
        n = n * 10 + (c - '0');
    }
    return {TypedOrder::Kind::Number, n};
}

std::string orderNumberRefusal(std::string_view typed) {
    const TypedOrder o = parseTypedOrder(typed);
    if (o.valid() && o.number > 0) return {};
    return "\"" + allTrim(std::string(typed)) + "\" ist keine gültige Auftrags-Nr. (eine Zahl von 1 bis 999999).";
}

std::string orderIndexKey(double number, bool zeroFilled) {
    return zeroFilled ? strZero(number, 6) : str(number, 6, 0);
}

bool zeroFilledOrderIndex(const table::Table& t, int order) {
    const int n = order > 0 ? order : t.order();
    if (n <= 0 || n > t.orderCount()) return false;
    // The key's order-number part comes first; a zero-filled part further on (the letter number
    // of "str(auftrnr,6,0) + StrZero(Val(bb),2,0)") does not make the order number zero-filled.
    std::string key;
    for (const char c : upper(t.orderKey(n)))
        if (c != ' ') key += c;
    return key.rfind("STRZERO(", 0) == 0;
}

namespace {

// Whether an index key begins with the order number in either key form.
bool ledByOrderNumber(const std::string& orderKey) {
    std::string key;
    for (const char c : upper(orderKey))
        if (c != ' ') key += c;
    return key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0 ||
           key.rfind("STRZERO(AUFTRNR,6,0)", 0) == 0 || key.rfind("STRZERO(AUFTRNR,6)", 0) == 0;
}

}  // namespace

bool orderNumberLeads(const table::Table& t) {
    return t.order() > 0 && !t.orderDescending() && ledByOrderNumber(t.orderKey());
}

std::string typedOrderKey(std::string_view typed, const table::Table& t, int order) {
    const TypedOrder o = parseTypedOrder(typed);
    if (!o.valid()) return std::string(typed);
    return orderIndexKey(o.number, zeroFilledOrderIndex(t, order));
}

std::string orderTextKey(std::string_view text) {
    const TypedOrder o = parseTypedOrder(text);
    return o.valid() ? orderIndexKey(o.number) : std::string(text);
}

namespace {

// What the records of t other than `own` say of a number: carried by a record that stands (or
// by a new case under way that was begun first), and whether a new case under way that was begun
// after `own` still carries it. Reads every record as its file holds it, steps under way included:
// a check that a number is free sees another desk's case being made.
struct Carriers {
    bool taken = false, laterUnderway = false;
};
Carriers carriersOf(table::Table& t, std::uint32_t own, double number) {
    // The records other workstations' steps under way have written: a new case being made there.
    const table::WriteStep::RecordsUnderway underway =
        own != 0 ? table::WriteStep::recordsUnderway(std::vector<const table::Table*>{&t})
                 : table::WriteStep::RecordsUnderway{false};
    const auto* named = underway.known ? &underway.records.at(t.path().string()) : nullptr;
    const table::SeeUnderway asWritten;
    Carriers out;
    const std::uint32_t count = t.lastRec();
    for (std::uint32_t r = 1; r <= count && !out.taken; ++r) {
        if (r == own) continue;
        t.goTo(r);
        if (t.deleted() || t.get("AUFTRNR").numOr(-1) != number) continue;
        if (named && named->count(r) && r > own) out.laterUnderway = true;
        else out.taken = true;
    }
    return out;
}

}  // namespace

bool orderNumberTakenElsewhere(table::Table& t, std::uint32_t own, double number) {
    // Two desks making a case of the same number at once each write the number first and then
    // look: at least one of them sees the other. Where both do, the case appended first keeps the
    // number and the later one gives it up; a case appended later that is still being made is
    // waited for (bounded) until its step has ended, given up or kept: kept, it took the number
    // before this one was written, and this one gives it up. So exactly one stands.
    Carriers seen = carriersOf(t, own, number);
    if (!seen.taken && seen.laterUnderway) {
        const bool settled = waitInStep(
            StepWaitFor("Die Auftrags-Nr " + allTrim(str(number, 6, 0)), [&t] { return stepsHolding({&t}); }), [&] {
                seen = carriersOf(t, own, number);
                return seen.taken || !seen.laterUnderway;
            });
        // Still being made elsewhere past the bound: the number is not this case's to take.
        if (!settled) seen.taken = true;
    }
    t.goTo(own);
    return seen.taken;
}

namespace {

// The first open order of t whose key begins with the order number (in either key form).
int orderNumberOrder(const table::Table& t) {
    for (int n = 1; n <= t.orderCount(); ++n)
        if (ledByOrderNumber(t.orderKey(n))) return n;
    return 0;
}

// Whether an undeleted record of t carries the order number: sought through its order-number
// index, read record by record where it has none. t's order and record are left as they were.
// A check that the number is free: a record another desk's step under way wrote counts.
bool carries(table::Table& t, double number) {
    const std::uint32_t saved = t.recNo();
    const bool wasEof = t.eof();
    const int order = t.order();
    bool any = false;
    t.suspendNotifications();
    std::optional<table::SeeUnderway> asWritten(std::in_place);
    if (const int byNumber = orderNumberOrder(t); byNumber > 0) {
        t.setOrder(byNumber);
        const std::string key = orderIndexKey(number, zeroFilledOrderIndex(t, byNumber));
        for (bool at = t.seek(Value(key), false); at && !t.eof() && !any; t.skip(1)) {
            if (t.get("AUFTRNR").numOr(-1) != number) break;
            any = !t.deleted();
        }
        t.setOrder(order);
    } else {
        for (std::uint32_t r = 1; r <= t.lastRec() && !any; ++r) {
            t.goTo(r);
            any = !t.deleted() && t.get("AUFTRNR").numOr(-1) == number;
        }
    }
    // Left standing on its record as every reader sees it.
    asWritten.reset();
    if (wasEof) t.goTo(t.lastRec() + 1);
    else t.goTo(saved);
    t.resumeNotifications();
    return any;
}

}  // namespace

std::string rowsLeftUnder(double number) {
    std::string text;
    const std::pair<int, const char*> kinds[] = {{2, "Versicherungsschreiben/Zahlungen"}, {3, "Rechnungszeilen"}};
    for (const auto& [area, name] : kinds) {
        table::Table* rows = table::areas().table(area);
        if (!rows || rows->fieldPos("AUFTRNR") == 0) continue;
        if (carries(*rows, number)) text += (text.empty() ? "" : " und ") + std::string(name);
    }
    return text;
}

std::string newOrderNumberRefusal(double number) {
    if (table::Table* cases = table::areas().table(1); cases && cases->fieldPos("AUFTRNR") > 0 && carries(*cases, number))
        return kOrderNumberTaken;
    if (const std::string what = rowsLeftUnder(number); !what.empty())
        return "Zur Nr. " + allTrim(str(number, 6, 0)) + " gibt es noch " + what + "!";
    return {};
}

}  // namespace qvrx::data
