// Functions of the work areas that expression text calls: record position and state of the
// table whose fields bare names read (the context table, inside alias->(...) that area's), the
// selected area and aliases, and field access by position.
#include "platform/core/error.h"
#include "platform/expr/node.h"
#include "platform/expr/routines.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::expr {

// Registers the functions that let expression text ask about the context table and the work areas.
// Those working on a table fetch it through ctx() at each call, so they follow a change of context
// between calls, and give a neutral result instead of an error when no open table is there. SELECT
// and ALIAS ask the work areas directly.
void defineStandard(const char* name, RoutineFn fn, int minArgs, int maxArgs, char type);  // stdfuncs.cpp

namespace {

// A closed table counts as none, so callers need a single null test.
table::Table* ctx() {
    table::Table* t = table::contextTable();
    return t && t->isOpen() ? t : nullptr;
}

Value whole(double n) { return Value(Number{n, -1, 0}); }

// Turns the first argument into a field position, or 0 when it lies outside 1 to fieldCount(); t
// must not be null. The negated test also catches NaN, and it runs before the cast because
// converting an out-of-range double to int is undefined. With 5 fields, 2.9 gives 2 and 5.5 gives
// 0.
int fieldArg(Args& a, const char* fn, table::Table* t) {
    if (!a[0].isNumber()) argFail(fn);
    double d = a[0].num();
    if (!(d >= 1 && d <= t->fieldCount())) return 0;
    return int(d);
}

}  // namespace

void registerTableFunctions() {
    defineStandard("RECNO", [](Args&) {
        table::Table* t = ctx();
        return whole(t ? double(t->recNo()) : 0.0);
    }, 0, 0, 'N');
    // Without a table both EOF and BOF are true, as if there were no record to stand on.
    defineStandard("EOF", [](Args&) {
        table::Table* t = ctx();
        return Value(t ? t->eof() : true);
    }, 0, 0, 'L');
    defineStandard("BOF", [](Args&) {
        table::Table* t = ctx();
        return Value(t ? t->bof() : true);
    }, 0, 0, 'L');
    defineStandard("DELETED", [](Args&) {
        table::Table* t = ctx();
        return Value(t ? t->deleted() : false);
    }, 0, 0, 'L');
    defineStandard("FOUND", [](Args&) {
        table::Table* t = ctx();
        return Value(t ? t->found() : false);
    }, 0, 0, 'L');
    auto lastRec = [](Args&) {
        table::Table* t = ctx();
        return whole(t ? double(t->lastRec()) : 0.0);
    };
    defineStandard("LASTREC", lastRec, 0, 0, 'N');
    defineStandard("RECCOUNT", lastRec, 0, 0, 'N');
    defineStandard("FCOUNT", [](Args&) {
        table::Table* t = ctx();
        return whole(t ? double(t->fieldCount()) : 0.0);
    }, 0, 0, 'N');
    // The table is tested first, so without one even an argument of the wrong type yields an empty
    // text.
    auto fieldName = [](Args& a) {
        table::Table* t = ctx();
        if (!t) return Value("");
        int p = fieldArg(a, "FIELDNAME", t);
        return Value(p ? t->field(p).name : std::string());
    };
    defineStandard("FIELDNAME", fieldName, 1, 1, 'C');
    defineStandard("FIELD", fieldName, 1, 1, 'C');
    defineStandard("FIELDPOS", [](Args& a) {
        if (!a[0].isString()) argFail("FIELDPOS");
        table::Table* t = ctx();
        return whole(t ? double(t->fieldPos(a[0].str())) : 0.0);
    }, 1, 1, 'N');
    defineStandard("FIELDGET", [](Args& a) {
        table::Table* t = ctx();
        if (!t) return Value();
        int p = fieldArg(a, "FIELDGET", t);
        return p ? t->get(p) : Value();
    }, 1, 1, 0);
    // Hands back the value passed in, not one read again from the field; an empty Value means
    // nothing was written.
    defineStandard("FIELDPUT", [](Args& a) {
        table::Table* t = ctx();
        if (!t) return Value();
        int p = fieldArg(a, "FIELDPUT", t);
        if (!p) return Value();
        t->put(p, a[1]);
        return a[1];
    }, 2, 2, 0);
    // Reports an area number without changing the selection; a numeric argument comes back as it
    // is.
    defineStandard("SELECT", [](Args& a) {
        if (a.has(0)) {
            if (a[0].isNumber()) return whole(a[0].num());
            if (!a[0].isString()) argFail("SELECT");
            return whole(double(table::areas().areaOf(a[0].str())));
        }
        return whole(double(table::areas().selected()));
    }, 0, 1, 'N');
    defineStandard("ALIAS", [](Args& a) {
        int n = 0;
        if (a.has(0)) {
            if (!a[0].isNumber()) argFail("ALIAS");
            double d = a[0].num();
            // Checked as a double before the cast, so NaN and huge numbers give an empty text.
            if (!(d >= 0 && d <= table::kMaxAreas)) return Value("");
            n = int(d);
        }
        return Value(table::areas().alias(n));
    }, 0, 1, 'C');
    defineStandard("USED", [](Args&) { return Value(ctx() != nullptr); }, 0, 0, 'L');
}

}  // namespace qvrx::expr
