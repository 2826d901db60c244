/*
 * Implements the checked side of the dynamic value: which type it holds, access to the content,
 * comparison and emptiness. The strict accessors look for their own variant alternative and raise
 * an argument error naming the wanted and the found type letter. The lenient ones test the type
 * first and so do not reach that error. Element access and block evaluation go through the strict
 * accessors and inherit their errors.
 */
#include "platform/core/value.h"

#include "platform/core/error.h"

namespace qvrx {

namespace {
// Being noreturn, this lets the accessors below end without a return after the call.
[[noreturn]] void typeMismatch(const Value& v, const char* wanted) {
    ErrorInfo e;
    e.description = std::string("Datentypfehler: ") + wanted + " erwartet, " + v.typeLetter() + " gefunden";
    e.operation = "VALUE";
    e.genCode = gen::Arg;
    throwError(std::move(e));
}
}  // namespace

ValType Value::type() const {
    // The numbers are positions in the variant's type list in the header. Reordering or inserting
    // an alternative there means changing this switch and the one in identical() as well.
    switch (v_.index()) {
        case 0: return ValType::Nil;
        case 1: return ValType::Character;
        case 2: return ValType::Memo;
        case 3: return ValType::Numeric;
        case 4: return ValType::Date;
        case 5: return ValType::Logical;
        case 6: return ValType::Array;
        case 7: return ValType::Block;
        default: return ValType::Object;
    }
}

// Character and memo both answer here. The reference points into this value and ends with it or
// with the next assignment to it.
const std::string& Value::str() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (auto m = std::get_if<Memo>(&v_)) return m->text;
    typeMismatch(*this, "C");
}

double Value::num() const { return numInfo().value; }

const Number& Value::numInfo() const {
    if (auto p = std::get_if<Number>(&v_)) return *p;
    typeMismatch(*this, "N");
}

Date Value::date() const {
    if (auto p = std::get_if<Date>(&v_)) return *p;
    typeMismatch(*this, "D");
}

bool Value::logical() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    typeMismatch(*this, "L");
}

const ArrayRef& Value::arr() const {
    if (auto p = std::get_if<ArrayRef>(&v_)) return *p;
    typeMismatch(*this, "A");
}

const BlockRef& Value::block() const {
    if (auto p = std::get_if<BlockRef>(&v_)) return *p;
    typeMismatch(*this, "B");
}

const ObjectRef& Value::object() const {
    if (auto p = std::get_if<ObjectRef>(&v_)) return *p;
    typeMismatch(*this, "O");
}

// Returns a copy, since the default is only a view and may belong to a temporary.
std::string Value::strOr(std::string_view dflt) const { return isString() ? str() : std::string(dflt); }
double Value::numOr(double dflt) const { return isNumber() ? num() : dflt; }
bool Value::logicalOr(bool dflt) const { return isLogical() ? logical() : dflt; }

// A const value still hands out a writable element, because the array is shared and not part of
// the value. The reference does not survive a resize of the array.
Value& Value::at(std::size_t index1) const {
    const ArrayRef& a = arr();
    if (index1 < 1 || index1 > a->size()) {
        ErrorInfo e;
        e.description = "Array-Zugriff außerhalb der Grenzen";
        e.operation = "[" + std::to_string(index1) + "]";
        e.genCode = gen::Bound;
        throwError(std::move(e));
    }
    return (*a)[index1 - 1];
}

std::size_t Value::arrayLen() const { return arr()->size(); }

Value Value::eval(std::span<Value> args) const { return block()->eval(args); }

bool Value::identical(const Value& o) const {
    // With equal positions the std::get calls below cannot throw. It also makes a character and a
    // memo with the same text different.
    if (v_.index() != o.v_.index()) return false;
    switch (v_.index()) {
        case 0: return true;
        case 1: return std::get<1>(v_) == std::get<1>(o.v_);
        case 2: return std::get<2>(v_).text == std::get<2>(o.v_).text;
        // Width and decimals are left out: 1 and 1.00 are identical.
        case 3: return std::get<3>(v_).value == std::get<3>(o.v_).value;
        case 4: return std::get<4>(v_) == std::get<4>(o.v_);
        case 5: return std::get<5>(v_) == std::get<5>(o.v_);
        case 6: return std::get<6>(v_) == std::get<6>(o.v_);
        case 7: return std::get<7>(v_) == std::get<7>(o.v_);
        default: return std::get<8>(v_) == std::get<8>(o.v_);
    }
}

Value emptyValueOf(char t) {
    switch (t) {
        case 'C': return Value(std::string());
        case 'M': return Value::memo({});
        case 'N': return Value(0);
        case 'D': return Value(Date{});
        case 'L': return Value(false);
        // Each call makes a new array, so two empty values do not share elements.
        case 'A': return Value::array();
        default: return Value();
    }
}

bool isEmpty(const Value& v) {
    switch (v.type()) {
        case ValType::Nil: return true;
        case ValType::Character:
        case ValType::Memo:
            // An empty text skips the loop and counts as empty, like one of blanks, tabs and line
            // ends.
            for (char c : v.str())
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            return true;
        case ValType::Numeric: return v.num() == 0.0;
        case ValType::Date: return v.date().empty();
        case ValType::Logical: return !v.logical();
        case ValType::Array: return v.arr()->empty();
        default: return false;
    }
}

}  // namespace qvrx
