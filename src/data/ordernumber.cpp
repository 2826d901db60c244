#include "data/ordernumber.h"

#include <cctype>

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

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

std::string typedOrderKey(std::string_view typed, const table::Table& t, int order) {
    const TypedOrder o = parseTypedOrder(typed);
    if (!o.valid()) return std::string(typed);
    return orderIndexKey(o.number, zeroFilledOrderIndex(t, order));
}

std::string orderTextKey(std::string_view text) {
    const TypedOrder o = parseTypedOrder(text);
    return o.valid() ? orderIndexKey(o.number) : std::string(text);
}

bool orderNumberTakenElsewhere(table::Table& t, std::uint32_t own, double number) {
    bool taken = false;
    const std::uint32_t count = t.lastRec();
    for (std::uint32_t r = 1; r <= count && !taken; ++r) {
        if (r == own) continue;
        t.goTo(r);
        taken = !t.deleted() && t.get("AUFTRNR").numOr(-1) == number;
    }
    t.goTo(own);
    return taken;
}

namespace {

// The first open order of t whose key begins with the order number (in either key form).
int orderNumberOrder(const table::Table& t) {
    for (int n = 1; n <= t.orderCount(); ++n) {
        std::string key;
        for (const char c : upper(t.orderKey(n)))
            if (c != ' ') key += c;
        if (key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0 ||
            key.rfind("STRZERO(AUFTRNR,6,0)", 0) == 0 || key.rfind("STRZERO(AUFTRNR,6)", 0) == 0)
            return n;
    }
    return 0;
}

// Whether an undeleted record of t carries the order number: sought through its order-number
// index, read record by record where it has none. t's order and record are left as they were.
bool carries(table::Table& t, double number) {
    const std::uint32_t saved = t.recNo();
    const bool wasEof = t.eof();
    const int order = t.order();
    bool any = false;
    t.suspendNotifications();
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
