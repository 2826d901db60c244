#include "data/ordernumber.h"

#include <cctype>

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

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

}  // namespace qvrx::data
