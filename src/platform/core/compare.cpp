/*
 * Compares values of varying type by first reducing their types to a few kinds, which decide
 * whether a pair can be compared and how. Both equality functions settle NIL before they match the
 * kinds, so NIL against another type gives false instead of an error. Text under "=" and in
 * ordering reads the exact-comparison setting on each call; "==" does not depend on it.
 */
#include "platform/core/compare.h"

#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"

namespace qvrx {

namespace {

std::string_view trimRight(std::string_view s) {
    const std::size_t p = s.find_last_not_of(' ');
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p + 1);
}

// Does not return, which lets the switches below end in a default branch without a result.
[[noreturn]] void mismatch(const Value& a, const Value& b, const char* op) {
    ErrorInfo e;
    e.description = "Argumentfehler";
    e.operation = op;
    e.genCode = gen::Arg;
    e.args = {std::string(1, a.typeLetter()), std::string(1, b.typeLetter())};
    throwError(std::move(e));
}

enum class Kind { Nil, Text, Number, Date, Logical, Other };

Kind kind(const Value& v) {
    switch (v.type()) {
        case ValType::Nil: return Kind::Nil;
        case ValType::Character:
        case ValType::Memo: return Kind::Text;
        case ValType::Numeric: return Kind::Number;
        case ValType::Date: return Kind::Date;
        case ValType::Logical: return Kind::Logical;
        default: return Kind::Other;
    }
}

}  // namespace

bool textEquals(std::string_view left, std::string_view right) {
    // In this mode an empty right-hand text matches only a left one that is empty or all blanks.
    if (settings::exact()) return trimRight(left) == trimRight(right);
    if (right.empty()) return true;
    return left.size() >= right.size() && left.compare(0, right.size(), right) == 0;
}

bool textEqualsExact(std::string_view left, std::string_view right) { return left == right; }

int textOrder(std::string_view left, std::string_view right) {
    if (settings::exact()) return collation::compare(trimRight(left), trimRight(right));
    // The cut counts characters, not bytes: "Müller" against "Mu" is cut to "Mü" and ranks higher,
    // while a cut after two bytes would split the ü.
    const std::size_t rightChars = utf8::length(right);
    if (utf8::length(left) > rightChars) left = utf8::sub(left, 0, rightChars);
    return collation::compare(left, right);
}

bool valuesEqual(const Value& a, const Value& b) {
    const Kind ka = kind(a), kb = kind(b);
    if (ka == Kind::Nil || kb == Kind::Nil) return ka == kb;
    if (ka != kb) mismatch(a, b, "=");
    switch (ka) {
        case Kind::Text: return textEquals(a.str(), b.str());
        case Kind::Number: return a.num() == b.num();
        case Kind::Date: return a.date() == b.date();
        case Kind::Logical: return a.logical() == b.logical();
        // Two values of kind Other, such as arrays, end here: "=" raises an error for them, unlike
        // "==".
        default: mismatch(a, b, "=");
    }
}

bool valuesExactlyEqual(const Value& a, const Value& b) {
    const Kind ka = kind(a), kb = kind(b);
    if (ka == Kind::Nil || kb == Kind::Nil) return ka == kb;
    // Has to come before the switch, which has no case for Other and would raise the error.
    if (ka == Kind::Other && kb == Kind::Other) return a.identical(b);
    if (ka != kb) mismatch(a, b, "==");
    switch (ka) {
        case Kind::Text: return textEqualsExact(a.str(), b.str());
        case Kind::Number: return a.num() == b.num();
        case Kind::Date: return a.date() == b.date();
        case Kind::Logical: return a.logical() == b.logical();
        default: mismatch(a, b, "==");
    }
}

int compareValues(const Value& a, const Value& b, const char* op) {
    const Kind ka = kind(a), kb = kind(b);
    // Unlike the equality functions, ordering has no answer for NIL, so even two NILs raise the
    // error.
    if (ka != kb || ka == Kind::Nil || ka == Kind::Other) mismatch(a, b, op);
    switch (ka) {
        case Kind::Text: return textOrder(a.str(), b.str());
        case Kind::Number: return a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
        case Kind::Date: return a.date() < b.date() ? -1 : a.date() > b.date() ? 1 : 0;
        case Kind::Logical: return int(a.logical()) - int(b.logical());
        default: mismatch(a, b, op);
    }
}

}  // namespace qvrx
