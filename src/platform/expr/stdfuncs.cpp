// The standard functions of the value core, registered under their upper-case names so that
// expression text can call them.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/arrays.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/sizelimit.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/expr.h"
#include "platform/expr/node.h"
#include "platform/expr/routines.h"

namespace qvrx::expr {

namespace {

std::set<std::string, std::less<>>& standardNames() {
    static auto* s = new std::set<std::string, std::less<>>();
    return *s;
}
// The standard value functions (text, numbers, dates, conversions): what a text read from a file
// may call.
std::set<std::string, std::less<>>& valueNames() {
    static auto* s = new std::set<std::string, std::less<>>();
    return *s;
}
std::mutex g_namesMutex;

void def(const char* name, RoutineFn fn, int minArgs = 0, int maxArgs = -1, char type = 0) {
    {
        std::lock_guard lock(g_namesMutex);
        standardNames().insert(name);
    }
    routines::add(name, std::move(fn), RoutineInfo{minArgs, maxArgs, type});
}

// A standard value function: computes its result from its arguments alone.
void defValue(const char* name, RoutineFn fn, int minArgs = 0, int maxArgs = -1, char type = 0) {
    def(name, std::move(fn), minArgs, maxArgs, type);
    std::lock_guard lock(g_namesMutex);
    valueNames().insert(name);
}

// Typed argument access; a wrong type is the function's argument error.
struct A {
    Args& a;
    const char* fn;
    const std::string& s(std::size_t i) const {
        if (!a[i].isString()) argFail(fn);
        return a[i].str();
    }
    double n(std::size_t i) const {
        if (!a[i].isNumber()) argFail(fn);
        return a[i].num();
    }
    const Number& num(std::size_t i) const {
        if (!a[i].isNumber()) argFail(fn);
        return a[i].numInfo();
    }
    std::int64_t i64(std::size_t i) const {
        double d = n(i);
        if (!std::isfinite(d)) argFail(fn);
        if (d > 9e15) return std::int64_t(9e15);
        if (d < -9e15) return std::int64_t(-9e15);
        return std::int64_t(d);
    }
    // Optional integer: dflt when absent or NIL.
    std::int64_t i64or(std::size_t i, std::int64_t dflt) const { return a.has(i) ? i64(i) : dflt; }
    int intOr(std::size_t i, int dflt) const {
        std::int64_t v = i64or(i, dflt);
        if (v > 1000000) v = 1000000;
        if (v < -1000000) v = -1000000;
        return int(v);
    }
    Date d(std::size_t i) const {
        if (!a[i].isDate()) argFail(fn);
        return a[i].date();
    }
    bool l(std::size_t i) const {
        if (!a[i].isLogical()) argFail(fn);
        return a[i].logical();
    }
    std::string sOr(std::size_t i, std::string_view dflt) const { return a.has(i) ? s(i) : std::string(dflt); }
};

// Largest array a call from text may build.
constexpr std::int64_t kMaxArrayElements = 1024 * 1024;
// The most elements an array function makes now: fewer while a size limit is in force.
std::int64_t arrayLimit() { return std::min(kMaxArrayElements, std::int64_t(sizeLimit())); }

Value whole(std::int64_t n) { return Value(Number{double(n), -1, 0}); }

// A size or count past the limit in force: the rule's refusal (gen::Limit), which text read from a
// file turns into its error value.
[[noreturn]] void tooLarge(const char* fn, const char* description = "Größe über der Grenze") {
    ErrorInfo e;
    e.description = description;
    e.operation = fn;
    e.genCode = gen::Limit;
    raise(std::move(e));
}

// Width/decimals arguments of Str/StrZero: -1 when not given; limited so that no argument can
// ask for a gigantic text.
int widthArg(const A& x, std::size_t i) {
    if (!x.a.has(i)) return -1;
    std::int64_t w = x.i64(i);
    if (w > 255) w = 255;
    return int(w);
}

}  // namespace

namespace {

void registerText() {
    defValue("LEN", [](Args& a) {
        const Value& v = a[0];
        if (v.isString()) return whole(std::int64_t(len(v.str())));
        if (v.isArray()) return whole(std::int64_t(v.arrayLen()));
        argFail("LEN");
    }, 1, 1, 'N');
    defValue("SUBSTR", [](Args& a) {
        A x{a, "SUBSTR"};
        if (a.has(2)) return Value(substr(x.s(0), x.i64(1), x.i64(2)));
        return Value(substr(x.s(0), x.i64(1)));
    }, 2, 3, 'C');
    defValue("LEFT", [](Args& a) { A x{a, "LEFT"}; return Value(left(x.s(0), x.i64(1))); }, 2, 2, 'C');
    defValue("RIGHT", [](Args& a) { A x{a, "RIGHT"}; return Value(right(x.s(0), x.i64(1))); }, 2, 2, 'C');
    defValue("AT", [](Args& a) {
        A x{a, "AT"};
        if (a.has(2)) return whole(std::int64_t(at(x.s(0), x.s(1), x.i64(2))));
        return whole(std::int64_t(at(x.s(0), x.s(1))));
    }, 2, 3, 'N');
    defValue("RAT", [](Args& a) { A x{a, "RAT"}; return whole(std::int64_t(rat(x.s(0), x.s(1)))); }, 2, 2, 'N');
    defValue("UPPER", [](Args& a) { A x{a, "UPPER"}; return Value(upper(x.s(0))); }, 1, 1, 'C');
    defValue("LOWER", [](Args& a) { A x{a, "LOWER"}; return Value(lower(x.s(0))); }, 1, 1, 'C');
    defValue("ALLTRIM", [](Args& a) { A x{a, "ALLTRIM"}; return Value(allTrim(x.s(0))); }, 1, 1, 'C');
    defValue("LTRIM", [](Args& a) { A x{a, "LTRIM"}; return Value(lTrim(x.s(0))); }, 1, 1, 'C');
    defValue("RTRIM", [](Args& a) { A x{a, "RTRIM"}; return Value(rTrim(x.s(0))); }, 1, 1, 'C');
    defValue("TRIM", [](Args& a) { A x{a, "TRIM"}; return Value(rTrim(x.s(0))); }, 1, 1, 'C');
    auto pad = [](const char* name, std::string (*f)(std::string_view, std::int64_t, std::string_view)) {
        defValue(name, [name, f](Args& a) {
            A x{a, name};
            std::string s;
            const Value& v = a[0];
            if (v.isString()) s = v.str();
            else if (v.isNumber()) s = allTrim(str(v.numInfo()));
            else if (v.isDate()) s = dtoc(v.date());
            else if (v.isLogical()) s = v.logical() ? "T" : "F";
            else if (!v.isNil()) argFail(name);
            std::int64_t n = x.i64(1);
            if (n > std::int64_t(sizeLimit())) tooLarge(name);
            return Value(f(s, n, x.sOr(2, " ")));
        }, 2, 3, 'C');
    };
    pad("PADR", padR);
    pad("PAD", padR);
    pad("PADL", padL);
    pad("PADC", padC);
    defValue("SPACE", [](Args& a) { A x{a, "SPACE"}; return Value(space(x.i64(0))); }, 1, 1, 'C');
    defValue("REPLICATE", [](Args& a) { A x{a, "REPLICATE"}; return Value(replicate(x.s(0), x.i64(1))); }, 2, 2, 'C');
    defValue("STRTRAN", [](Args& a) {
        A x{a, "STRTRAN"};
        return Value(strTran(x.s(0), x.s(1), x.sOr(2, ""), x.i64or(3, 1), x.i64or(4, -1)));
    }, 2, 5, 'C');
    defValue("STUFF", [](Args& a) { A x{a, "STUFF"}; return Value(stuff(x.s(0), x.i64(1), x.i64(2), x.s(3))); }, 4, 4, 'C');
    defValue("CHR", [](Args& a) { A x{a, "CHR"}; return Value(chr(x.i64(0))); }, 1, 1, 'C');
    defValue("ASC", [](Args& a) { A x{a, "ASC"}; return whole(asc(x.s(0))); }, 1, 1, 'N');
    defValue("ISDIGIT", [](Args& a) { A x{a, "ISDIGIT"}; return Value(isDigit(x.s(0))); }, 1, 1, 'L');
    defValue("ISALPHA", [](Args& a) { A x{a, "ISALPHA"}; return Value(isAlpha(x.s(0))); }, 1, 1, 'L');
    defValue("ISUPPER", [](Args& a) { A x{a, "ISUPPER"}; return Value(isUpper(x.s(0))); }, 1, 1, 'L');
    defValue("ISLOWER", [](Args& a) { A x{a, "ISLOWER"}; return Value(isLower(x.s(0))); }, 1, 1, 'L');
    defValue("MLCOUNT", [](Args& a) {
        A x{a, "MLCOUNT"};
        bool wrap = a.has(3) ? x.l(3) : true;
        return whole(std::int64_t(mlCount(x.s(0), x.intOr(1, 79), x.intOr(2, 4), wrap)));
    }, 1, 4, 'N');
    defValue("MEMOLINE", [](Args& a) {
        A x{a, "MEMOLINE"};
        bool wrap = a.has(4) ? x.l(4) : true;
        // A line is padded to its width: no wider than the size limit allows.
        const int width = x.intOr(1, 79);
        if (std::uint64_t(std::max(width, 0)) > sizeLimit()) tooLarge("MEMOLINE");
        return Value(memoLine(x.s(0), width, x.i64or(2, 1), x.intOr(3, 4), wrap));
    }, 1, 5, 'C');
}

void registerNumbers() {
    defValue("STR", [](Args& a) {
        A x{a, "STR"};
        return Value(str(x.num(0), widthArg(x, 1), widthArg(x, 2)));
    }, 1, 3, 'C');
    defValue("STRZERO", [](Args& a) {
        A x{a, "STRZERO"};
        return Value(strZero(x.num(0), widthArg(x, 1), widthArg(x, 2)));
    }, 1, 3, 'C');
    defValue("VAL", [](Args& a) { A x{a, "VAL"}; return Value(val(x.s(0))); }, 1, 1, 'N');
    defValue("ROUND", [](Args& a) {
        A x{a, "ROUND"};
        return Value(roundNumber(x.num(0), x.intOr(1, 0)));
    }, 2, 2, 'N');
    defValue("INT", [](Args& a) { A x{a, "INT"}; return Value(intNumber(x.num(0))); }, 1, 1, 'N');
    defValue("ABS", [](Args& a) { A x{a, "ABS"}; return Value(absNumber(x.num(0))); }, 1, 1, 'N');
    defValue("MOD", [](Args& a) { A x{a, "MOD"}; return Value(modNumber(x.num(0), x.num(1))); }, 2, 2, 'N');
    auto sameKind = [](Args& a, const char* fn) {
        if (!((a[0].isNumber() && a[1].isNumber()) || (a[0].isDate() && a[1].isDate()))) argFail(fn);
    };
    defValue("MAX", [sameKind](Args& a) {
        sameKind(a, "MAX");
        return maxValue(a[0], a[1]);
    }, 2, 2);
    defValue("MIN", [sameKind](Args& a) {
        sameKind(a, "MIN");
        return minValue(a[0], a[1]);
    }, 2, 2);
}

void registerDates() {
    defValue("DATE", [](Args&) { return Value(today()); }, 0, 0, 'D');
    defValue("TIME", [](Args&) { return Value(timeString()); }, 0, 0, 'C');
    defValue("SECONDS", [](Args&) { return Value(Number{secondsOfDay(), -1, 2}); }, 0, 0, 'N');
    defValue("YEAR", [](Args& a) { A x{a, "YEAR"}; return Value(yearNumber(x.d(0))); }, 1, 1, 'N');
    defValue("MONTH", [](Args& a) { A x{a, "MONTH"}; return Value(monthNumber(x.d(0))); }, 1, 1, 'N');
    defValue("DAY", [](Args& a) { A x{a, "DAY"}; return Value(dayNumber(x.d(0))); }, 1, 1, 'N');
    defValue("DOW", [](Args& a) { A x{a, "DOW"}; return whole(dow(x.d(0))); }, 1, 1, 'N');
    defValue("CDOW", [](Args& a) { A x{a, "CDOW"}; return Value(cdow(x.d(0))); }, 1, 1, 'C');
    defValue("CMONTH", [](Args& a) { A x{a, "CMONTH"}; return Value(cmonth(x.d(0))); }, 1, 1, 'C');
    defValue("DTOC", [](Args& a) { A x{a, "DTOC"}; return Value(dtoc(x.d(0))); }, 1, 1, 'C');
    defValue("CTOD", [](Args& a) { A x{a, "CTOD"}; return Value(ctod(x.s(0))); }, 1, 1, 'D');
    defValue("DTOS", [](Args& a) { A x{a, "DTOS"}; return Value(dtos(x.d(0))); }, 1, 1, 'C');
    // Not stod(): with a std::string argument, argument-dependent lookup would pick std::stod.
    defValue("STOD", [](Args& a) { A x{a, "STOD"}; return Value(dateFromDtos(x.s(0))); }, 1, 1, 'D');
}

void registerValues() {
    defValue("VALTYPE", [](Args& a) { return Value(std::string(1, a[0].typeLetter())); }, 0, 1, 'C');
    defValue("EMPTY", [](Args& a) { return Value(isEmpty(a[0])); }, 0, 1, 'L');
    def("TYPE", [](Args& a) { A x{a, "TYPE"}; return Value(type(x.s(0))); }, 1, 1, 'C');
    def("EVAL", [](Args& a) {
        if (!a[0].isBlock()) argFail("EVAL");
        std::span<Value> rest = a.values().subspan(1);
        return a[0].block()->eval(rest);
    }, 1);
    defValue("TRANSFORM", [](Args& a) { A x{a, "TRANSFORM"}; return Value(transform(a[0], x.s(1))); }, 2, 2, 'C');
}

}  // namespace

void checkNesting(const Value& v, const char* op, const Value* into) {
    if (!v.isArray()) return;
    // Longest chain of nested arrays below v, each shared array measured once; an array met again
    // while it is still being measured contains itself.
    std::unordered_map<const ArrayData*, int> depth;  // -1 while on the path
    struct Step {
        const ArrayData* arr;
        std::size_t next;
        int deepest;
    };
    auto tooDeep = [op] {
        ErrorInfo err;
        err.description = "Arrays zu tief geschachtelt";
        err.operation = op;
        err.genCode = gen::Limit;
        raise(std::move(err));
    };
    // The array that receives v counts as being on the path: v reaching it would make it contain
    // itself through v.
    if (into && into->isArray()) {
        if (into->arr() == v.arr()) tooDeep();
        depth[into->arr().get()] = -1;
    }
    std::vector<Step> path{{v.arr().get(), 0, 0}};
    depth[v.arr().get()] = -1;
    while (!path.empty()) {
        Step& s = path.back();
        if (s.next >= s.arr->size()) {
            int d = s.deepest + 1;
            depth[s.arr] = d;
            path.pop_back();
            if (!path.empty()) path.back().deepest = std::max(path.back().deepest, d);
            continue;
        }
        const Value& e = (*s.arr)[s.next++];
        if (!e.isArray()) continue;
        const ArrayData* child = e.arr().get();
        auto it = depth.find(child);
        if (it != depth.end()) {
            if (it->second < 0) tooDeep();  // contains itself
            s.deepest = std::max(s.deepest, it->second);
            continue;
        }
        if (int(path.size()) + 1 >= kMaxArrayNesting) tooDeep();
        depth[child] = -1;
        path.push_back({child, 0, 0});
    }
    // v goes into an array: one level more.
    if (depth[v.arr().get()] + 1 >= kMaxArrayNesting) tooDeep();
}

namespace {

// A deep copy follows every nested array and copies a shared one each time it occurs: one that
// contains itself (which text can build with AAdd(a, a)) would never end, and arrays shared many
// times over would multiply. Such arrays are refused instead of copied.
bool clonable(const Value& v) {
    if (!v.isArray()) return true;
    constexpr std::size_t kMaxDepth = 256;
    std::size_t budget = std::size_t(kMaxArrayElements);
    struct Step {
        const ArrayData* arr;
        std::size_t next;
    };
    std::vector<Step> path{{v.arr().get(), 0}};
    while (!path.empty()) {
        Step& s = path.back();
        if (s.next >= s.arr->size()) {
            path.pop_back();
            continue;
        }
        const Value& e = (*s.arr)[s.next++];
        if (budget-- == 0) return false;
        if (!e.isArray()) continue;
        const ArrayData* child = e.arr().get();
        for (const Step& p : path)
            if (p.arr == child) return false;
        if (path.size() >= kMaxDepth) return false;
        path.push_back({child, 0});
    }
    return true;
}

// The walk of copyForText and checkTextSize: every nested array visited (and copied, when
// asked), elements and text bytes counted against the limits in force.
struct TextWalk {
    const char* op;
    bool copying;
    std::size_t elements = 0;
    std::size_t bytes = 0;
    std::vector<const ArrayData*> path;

    [[noreturn]] void refuse(const char* description) const { tooLarge(op, description); }
    Value walk(const Value& v) {
        if (v.isString()) {
            bytes += v.str().size();
            if (bytes > sizeLimit()) refuse("Array zu groß");
            return copying ? v : Value();
        }
        if (!v.isArray()) return copying ? v : Value();
        const ArrayData* d = v.arr().get();
        if (std::find(path.begin(), path.end(), d) != path.end()) refuse("Array enthält sich selbst");
        if (int(path.size()) >= kMaxArrayNesting) refuse("Arrays zu tief geschachtelt");
        elements += d->size();
        if (std::int64_t(elements) > arrayLimit()) refuse("Array zu groß");
        path.push_back(d);
        ArrayData out;
        if (copying) out.reserve(d->size());
        for (const Value& e : *d) {
            Value c = walk(e);
            if (copying) out.push_back(std::move(c));
        }
        path.pop_back();
        return copying ? Value::array(std::move(out)) : Value();
    }
};

}  // namespace

Value copyForText(const Value& v, const char* op) {
    if (!v.isArray()) return v;
    return TextWalk{op, true}.walk(v);
}

void checkTextSize(const Value& v, const char* op) {
    if (v.isArray()) (void)TextWalk{op, false}.walk(v);
}

namespace {

// The array argument of an array function, checked here so that a Type() test of a wrong call
// answers without reaching the error block.
const Value& arrayArg(Args& a, const char* fn) {
    if (!a[0].isArray()) argFail(fn);
    return a[0];
}

void registerArrays() {
    def("ARRAY", [](Args& a) {
        A x{a, "ARRAY"};
        std::vector<std::int64_t> dims;
        std::int64_t total = 1;
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::int64_t n = x.i64(i);
            if (n < 0) argFail("ARRAY");
            if (n > arrayLimit()) tooLarge("ARRAY");
            total *= (n == 0 ? 1 : n);
            if (total > arrayLimit()) tooLarge("ARRAY");
            dims.push_back(n);
        }
        return newArray(dims);
    }, 1, 8, 'A');
    def("AADD", [](Args& a) {
        checkNesting(a[1], "AADD", &a[0]);
        return aadd(arrayArg(a, "AADD"), a[1]);
    }, 2, 2);
    def("ASIZE", [](Args& a) {
        A x{a, "ASIZE"};
        std::int64_t n = x.i64(1);
        if (n < 0) argFail("ASIZE");
        if (n > arrayLimit()) tooLarge("ASIZE");
        asize(arrayArg(a, "ASIZE"), n);
        return a[0];
    }, 2, 2, 'A');
    def("AINS", [](Args& a) { A x{a, "AINS"}; ains(arrayArg(a, "AINS"), x.i64(1)); return a[0]; }, 2, 2, 'A');
    def("ADEL", [](Args& a) { A x{a, "ADEL"}; adel(arrayArg(a, "ADEL"), x.i64(1)); return a[0]; }, 2, 2, 'A');
    def("AFILL", [](Args& a) {
        A x{a, "AFILL"};
        checkNesting(a[1], "AFILL", &a[0]);
        afill(arrayArg(a, "AFILL"), a[1], x.i64or(2, 1), x.i64or(3, -1));
        return a[0];
    }, 2, 4, 'A');
    def("ASCAN", [](Args& a) {
        A x{a, "ASCAN"};
        return whole(std::int64_t(ascan(arrayArg(a, "ASCAN"), a[1], x.i64or(2, 1), x.i64or(3, -1))));
    }, 2, 4, 'N');
    def("ASORT", [](Args& a) {
        A x{a, "ASORT"};
        if (a.has(3) && !a[3].isBlock()) argFail("ASORT");
        asort(arrayArg(a, "ASORT"), x.i64or(1, 1), x.i64or(2, -1), a[3]);
        return a[0];
    }, 1, 4, 'A');
    def("ACLONE", [](Args& a) {
        if (!clonable(arrayArg(a, "ACLONE"))) argFail("ACLONE", "Array enthält sich selbst oder ist zu tief geschachtelt");
        return aclone(a[0]);
    }, 1, 1, 'A');
    def("ACOPY", [](Args& a) {
        A x{a, "ACOPY"};
        // Copying an array onto itself adds no containment; onto another, an element reaching
        // the target would make it contain itself.
        const bool ontoItself = a[0].isArray() && a[1].isArray() && a[0].arr() == a[1].arr();
        checkNesting(a[0], "ACOPY", ontoItself ? nullptr : &a[1]);
        if (!a[1].isArray()) argFail("ACOPY");
        acopy(arrayArg(a, "ACOPY"), a[1], x.i64or(2, 1), x.i64or(3, -1), x.i64or(4, 1));
        return a[1];
    }, 2, 5, 'A');
    def("AEVAL", [](Args& a) {
        A x{a, "AEVAL"};
        if (!a[1].isBlock()) argFail("AEVAL");
        aeval(arrayArg(a, "AEVAL"), a[1], x.i64or(2, 1), x.i64or(3, -1));
        return a[0];
    }, 2, 4, 'A');
    def("ATAIL", [](Args& a) { return atail(arrayArg(a, "ATAIL")); }, 1, 1);
}

}  // namespace

void defineStandard(const char* name, RoutineFn fn, int minArgs, int maxArgs, char type) {
    def(name, std::move(fn), minArgs, maxArgs, type);
}
void registerTableFunctions();  // tablefuncs.cpp

void registerStandardFunctions();

const std::set<std::string, std::less<>>& valueFunctionNames() {
    registerStandardFunctions();
    return valueNames();
}

const std::set<std::string, std::less<>>& standardFunctionNames() {
    registerStandardFunctions();
    return standardNames();
}

bool isStandardFunction(std::string_view upperName) {
    registerStandardFunctions();  // the names are known only once the registry was first used
    std::lock_guard lock(g_namesMutex);
    return standardNames().count(upperName) > 0;
}

// Called once by the routine registry on its first use (routines.cpp).
void defineStandardFunctions() {
    registerText();
    registerNumbers();
    registerDates();
    registerValues();
    registerArrays();
    registerTableFunctions();
}

// Any use of the registry registers the standard functions first.
void registerStandardFunctions() { (void)routines::exists("STR"); }

}  // namespace qvrx::expr
