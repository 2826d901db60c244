#include "platform/expr/ops.h"

#include <cmath>

#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/sizelimit.h"
#include "platform/core/text.h"
#include "platform/expr/node.h"

namespace qvrx::expr {

namespace {

std::string show(const Value& v) {
    switch (v.type()) {
        case ValType::Character:
        case ValType::Memo: return "\"" + v.str() + "\"";
        case ValType::Numeric: return str(v.numInfo());
        case ValType::Date: return dtoc(v.date());
        case ValType::Logical: return v.logical() ? ".T." : ".F.";
        case ValType::Nil: return "NIL";
        default: return std::string("{") + v.typeLetter() + "}";
    }
}

[[noreturn]] void operandError(const char* op, const Value& a, const Value* b) {
    ErrorInfo e;
    e.description = "Argumentfehler";
    e.operation = op;
    e.genCode = gen::Arg;
    e.args.push_back(show(a));
    if (b) e.args.push_back(show(*b));
    raise(std::move(e));
}

// A text joined by "+" or "-" stays within the size limit in force, as the text functions' results
// do: text read from a file cannot double a text until memory runs out.
void checkJoinedSize(const char* op, std::size_t bytes) {
    if (bytes <= sizeLimit()) return;
    ErrorInfo e;
    e.description = "Zeichenkette zu lang";
    e.operation = op;
    e.genCode = gen::StrOverflow;
    raise(std::move(e));
}

std::string_view rtrimView(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A date moved by a number of days (rounded to whole days). An empty date stays empty; a move
// that leaves the dates a date can hold, or that is no finite number, is a numeric overflow and
// never a count wrapped or cut in a conversion.
Value shiftedDate(const Value& date, double days, const char* op, const Value& a, const Value& b) {
    const Date d = date.date();
    if (d.empty()) return Value(d);
    // More days than lie between the first and the last date a date can hold.
    constexpr double kWidestMove = 4000000;
    if (std::isfinite(days) && std::fabs(days) <= kWidestMove) {
        const Date moved = addDays(d, std::int64_t(std::llround(days)));
        if (!moved.empty()) return Value(moved);
    }
    ErrorInfo e;
    e.description = "Numerischer Überlauf";
    e.operation = op;
    e.genCode = gen::NumOverflow;
    e.args = {show(a), show(b)};
    raise(std::move(e));
}

}  // namespace

Value opAdd(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(addNumbers(a.numInfo(), b.numInfo()));
    if (a.isString() && b.isString()) {
        checkJoinedSize("+", a.str().size() + b.str().size());
        std::string s;
        s.reserve(a.str().size() + b.str().size());
        s += a.str();
        s += b.str();
        if (a.isMemo() || b.isMemo()) return Value::memo(std::move(s));
        return Value(std::move(s));
    }
    if (a.isDate() && b.isNumber()) return shiftedDate(a, b.num(), "+", a, b);
    if (a.isNumber() && b.isDate()) return shiftedDate(b, a.num(), "+", a, b);
    operandError("+", a, &b);
}

Value opSub(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(subtractNumbers(a.numInfo(), b.numInfo()));
    if (a.isString() && b.isString()) {
        checkJoinedSize("-", a.str().size() + b.str().size());
        // The trailing blanks of the left text move behind the right text.
        std::string_view l = a.str();
        std::string_view t = rtrimView(l);
        std::string s(t);
        s += b.str();
        s.append(l.size() - t.size(), ' ');
        return Value(std::move(s));
    }
    if (a.isDate() && b.isNumber()) return shiftedDate(a, -b.num(), "-", a, b);
    if (a.isDate() && b.isDate()) return Value(Number{double(dayDifference(a.date(), b.date())), -1, 0});
    operandError("-", a, &b);
}

Value opMul(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(multiplyNumbers(a.numInfo(), b.numInfo()));
    operandError("*", a, &b);
}

Value opDiv(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (b.num() == 0 && quiet()) {
            ErrorInfo e;
            e.description = "Division durch Null";
            e.operation = "/";
            e.genCode = gen::ZeroDiv;
            raise(std::move(e));
        }
        return Value(divideNumbers(a.numInfo(), b.numInfo()));
    }
    operandError("/", a, &b);
}

Value opMod(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (b.num() == 0) {
            ErrorInfo e;
            e.description = "Division durch Null";
            e.operation = "%";
            e.genCode = gen::ZeroDiv;
            e.canDefault = true;
            e.args = {show(a), show(b)};
            if (quiet()) raise(std::move(e));
            raiseError(std::move(e));
            return Value(Number{0, -1, 0});
        }
        return Value(Number{std::fmod(a.num(), b.num()), -1, std::int16_t(effectiveDecimals(a.numInfo()))});
    }
    operandError("%", a, &b);
}

Value opPow(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        double r = std::pow(a.num(), b.num());
        if (!std::isfinite(r)) r = 0;
        return Value(Number{r, -1, -1});
    }
    operandError("**", a, &b);
}

Value opNeg(const Value& a) {
    if (a.isNumber()) {
        Number n = a.numInfo();
        n.value = -n.value;
        return Value(n);
    }
    operandError("-", a, nullptr);
}

namespace {
// Character and memo are one kind for the comparisons.
char kind(const Value& v) { return v.isMemo() ? 'C' : v.typeLetter(); }
}  // namespace

// The operand types are checked here too, so that a Type() test of a mismatch answers without
// reaching the error block.
bool opEqual(const Value& a, const Value& b) {
    if (kind(a) != kind(b) && !a.isNil() && !b.isNil()) operandError("=", a, &b);
    return valuesEqual(a, b);
}

bool opExactEqual(const Value& a, const Value& b) {
    if (kind(a) != kind(b) && !a.isNil() && !b.isNil()) operandError("==", a, &b);
    return valuesExactlyEqual(a, b);
}

int opCompare(const Value& a, const Value& b, const char* opName) {
    const char k = kind(a);
    if (k != kind(b) || (k != 'C' && k != 'N' && k != 'D' && k != 'L')) operandError(opName, a, &b);
    return compareValues(a, b, opName);
}

bool opContains(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return contains(a.str(), b.str());
    operandError("$", a, &b);
}

bool asCondition(const Value& v, const char* opName) {
    if (v.isLogical()) return v.logical();
    operandError(opName, v, nullptr);
}

}  // namespace qvrx::expr
