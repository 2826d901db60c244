#include "platform/expr/ops.h"

#include <cmath>

#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"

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
    throwError(std::move(e));
}

std::string_view rtrimView(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

Value opAdd(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(addNumbers(a.numInfo(), b.numInfo()));
    if (a.isString() && b.isString()) {
        std::string s;
        s.reserve(a.str().size() + b.str().size());
        s += a.str();
        s += b.str();
        if (a.isMemo() || b.isMemo()) return Value::memo(std::move(s));
        return Value(std::move(s));
    }
    if (a.isDate() && b.isNumber()) return Value(addDays(a.date(), std::int64_t(std::llround(b.num()))));
    if (a.isNumber() && b.isDate()) return Value(addDays(b.date(), std::int64_t(std::llround(a.num()))));
    operandError("+", a, &b);
}

Value opSub(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(subtractNumbers(a.numInfo(), b.numInfo()));
    if (a.isString() && b.isString()) {
        // The trailing blanks of the left text move behind the right text.
        std::string_view l = a.str();
        std::string_view t = rtrimView(l);
        std::string s(t);
        s += b.str();
        s.append(l.size() - t.size(), ' ');
        return Value(std::move(s));
    }
    if (a.isDate() && b.isNumber()) return Value(addDays(a.date(), -std::int64_t(std::llround(b.num()))));
    if (a.isDate() && b.isDate()) return Value(Number{double(dayDifference(a.date(), b.date())), -1, 0});
    operandError("-", a, &b);
}

Value opMul(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(multiplyNumbers(a.numInfo(), b.numInfo()));
    operandError("*", a, &b);
}

Value opDiv(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return Value(divideNumbers(a.numInfo(), b.numInfo()));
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

bool opEqual(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) {
        std::string_view l = a.str(), r = b.str();
        if (settings::exact()) return rtrimView(l) == rtrimView(r);
        if (r.empty()) return true;
        return l.size() >= r.size() && l.compare(0, r.size(), r) == 0;
    }
    if (a.isNumber() && b.isNumber()) return a.num() == b.num();
    if (a.isDate() && b.isDate()) return a.date() == b.date();
    if (a.isLogical() && b.isLogical()) return a.logical() == b.logical();
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    if (a.type() == b.type() && (a.isArray() || a.isBlock() || a.isObject())) return a.identical(b);
    operandError("=", a, &b);
}

bool opExactEqual(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return a.str() == b.str();
    if (a.isNumber() && b.isNumber()) return a.num() == b.num();
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    if (a.type() != b.type()) operandError("==", a, &b);
    return a.identical(b);
}

int opCompare(const Value& a, const Value& b, const char* opName) {
    if (a.isNumber() && b.isNumber()) return a.num() < b.num() ? -1 : (a.num() > b.num() ? 1 : 0);
    if (a.isString() && b.isString()) {
        std::string_view l = a.str(), r = b.str();
        if (!settings::exact() && l.size() > r.size()) {
            // Non-exact: the left text counts only over the length of the right one, as "=" does.
            // (Compared character-wise by the collation, so cut by characters, not bytes.)
            int c = collation::compare(l, r);
            if (c > 0) {
                // A left text that begins with the right one compares equal.
                if (l.compare(0, r.size(), r) == 0) return 0;
            }
            return c;
        }
        return collation::compare(l, r);
    }
    if (a.isDate() && b.isDate()) return a.date().jd < b.date().jd ? -1 : (a.date().jd > b.date().jd ? 1 : 0);
    if (a.isLogical() && b.isLogical()) return int(a.logical()) - int(b.logical());
    operandError(opName, a, &b);
}

bool opContains(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return b.str().find(a.str()) != std::string::npos;
    operandError("$", a, &b);
}

bool asCondition(const Value& v, const char* opName) {
    if (v.isLogical()) return v.logical();
    operandError(opName, v, nullptr);
}

}  // namespace qvrx::expr
