// The operators of expression text on values. Each raises the argument error of its operator
// (operation "+", "<", ...) when the operand types do not fit.
#pragma once

#include "platform/core/value.h"

namespace qvrx::expr {

Value opAdd(const Value& a, const Value& b);
Value opSub(const Value& a, const Value& b);
Value opMul(const Value& a, const Value& b);
Value opDiv(const Value& a, const Value& b);
Value opMod(const Value& a, const Value& b);
Value opPow(const Value& a, const Value& b);
Value opNeg(const Value& a);

// "=" : texts compared over the length of the right-hand text unless exact comparison is set
// (then trailing blanks are ignored); an empty right-hand text always matches.
bool opEqual(const Value& a, const Value& b);
// "==": exact (same type and same content; arrays, blocks and objects by identity).
bool opExactEqual(const Value& a, const Value& b);
// "<", "<=", ">", ">=": numbers, dates, logicals (.F. < .T.), texts in the German collation order.
// Returns <0, 0, >0; raises for types that have no order.
int opCompare(const Value& a, const Value& b, const char* opName);
// "$": text a occurs in text b (case-sensitive).
bool opContains(const Value& a, const Value& b);

// Logical value of an operand of .AND./.OR./.NOT./IIF; raises for other types.
bool asCondition(const Value& v, const char* opName);

}  // namespace qvrx::expr
