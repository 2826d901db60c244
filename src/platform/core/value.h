// The dynamic value every routine of the program passes around: NIL, character, numeric,
// date, logical, memo, array, code block and object handle.
//
// Numbers keep the width and decimals attached to them (a field's N(w,d), or the defaults of a
// computed value, see numbers.h), because Str() without width and the console's output depend on
// them. Arrays are shared by reference, as the original runtime did: copying a Value that holds an
// array copies the reference. Text is UTF-8; every text function counts characters, not bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvrx {

class Value;

// Type letters as Type()/ValType() report them.
enum class ValType : char {
    Nil = 'U',
    Character = 'C',
    Numeric = 'N',
    Date = 'D',
    Logical = 'L',
    Memo = 'M',
    Array = 'A',
    Block = 'B',
    Object = 'O',
};

// A calendar date as a day number (Julian day number); 0 is the empty date.
struct Date {
    std::int32_t jd = 0;
    constexpr bool empty() const { return jd == 0; }
    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date, Date) = default;
};

// A number with the width and decimals attached to it. width < 0 means "no width attached"
// (the default-width rule of numbers.h applies when it is formatted).
struct Number {
    double value = 0.0;
    std::int16_t width = -1;
    std::int16_t decimals = -1;
};

using ArrayData = std::vector<Value>;
using ArrayRef = std::shared_ptr<ArrayData>;

// A code block: compiled once, evaluated with arguments. The expression layer provides the
// implementations; C++ code can wrap a lambda with makeBlock().
class CodeBlock {
public:
    virtual ~CodeBlock() = default;
    virtual Value eval(std::span<Value> args) const = 0;
    // Source text where the block came from text; empty for blocks made in C++.
    virtual std::string text() const { return {}; }
};
using BlockRef = std::shared_ptr<const CodeBlock>;

// Handle of an object the system exposes to expressions (windows, controls, Get objects, ...).
class Object {
public:
    virtual ~Object() = default;
    virtual std::string className() const = 0;
};
using ObjectRef = std::shared_ptr<Object>;

class Value {
public:
    struct Memo {
        std::string text;
    };

    Value() = default;  // NIL
    Value(std::nullptr_t) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Number n) : v_(n) {}
    Value(double d) : v_(Number{d, -1, -1}) {}
    Value(int i) : v_(Number{double(i), -1, 0}) {}
    Value(long i) : v_(Number{double(i), -1, 0}) {}
    Value(long long i) : v_(Number{double(i), -1, 0}) {}
    Value(Date d) : v_(d) {}
    Value(bool b) : v_(b) {}
    Value(Memo m) : v_(std::move(m)) {}
    Value(ArrayRef a) : v_(std::move(a)) {}
    Value(BlockRef b) : v_(std::move(b)) {}
    Value(ObjectRef o) : v_(std::move(o)) {}

    static Value number(double d, int width, int decimals) {
        return Value(Number{d, std::int16_t(width), std::int16_t(decimals)});
    }
    static Value memo(std::string s) { return Value(Memo{std::move(s)}); }
    static Value array(ArrayData items = {}) { return Value(std::make_shared<ArrayData>(std::move(items))); }
    static Value arrayOf(std::size_t n) { return array(ArrayData(n)); }

    ValType type() const;
    char typeLetter() const { return static_cast<char>(type()); }

    bool isNil() const { return std::holds_alternative<std::monostate>(v_); }
    // Character or memo.
    bool isString() const { return std::holds_alternative<std::string>(v_) || std::holds_alternative<Memo>(v_); }
    bool isMemo() const { return std::holds_alternative<Memo>(v_); }
    bool isNumber() const { return std::holds_alternative<Number>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isLogical() const { return std::holds_alternative<bool>(v_); }
    bool isArray() const { return std::holds_alternative<ArrayRef>(v_); }
    bool isBlock() const { return std::holds_alternative<BlockRef>(v_); }
    bool isObject() const { return std::holds_alternative<ObjectRef>(v_); }

    // Accessors raise a run-time error (argument error, subsystem BASE) on a type mismatch.
    const std::string& str() const;
    double num() const;
    const Number& numInfo() const;
    Date date() const;
    bool logical() const;
    const ArrayRef& arr() const;
    const BlockRef& block() const;
    const ObjectRef& object() const;

    // Lenient accessors: a default when the type does not match.
    std::string strOr(std::string_view dflt = {}) const;
    double numOr(double dflt = 0.0) const;
    bool logicalOr(bool dflt = false) const;

    // Array element access, 1-based as in the language; raises a bound error when out of range.
    Value& at(std::size_t index1) const;
    std::size_t arrayLen() const;

    // Evaluates a code block with arguments; raises when the value is not a block.
    Value eval(std::span<Value> args = {}) const;

    // Same type and same content; arrays, blocks and objects by identity. Text compared exactly.
    bool identical(const Value& other) const;

private:
    std::variant<std::monostate, std::string, Memo, Number, Date, bool, ArrayRef, BlockRef, ObjectRef> v_;
};

// Wraps a C++ callable into a code block.
template <class F>
BlockRef makeBlock(F f, std::string text = {}) {
    struct Impl final : CodeBlock {
        F f;
        std::string t;
        Impl(F fn, std::string s) : f(std::move(fn)), t(std::move(s)) {}
        Value eval(std::span<Value> args) const override { return f(args); }
        std::string text() const override { return t; }
    };
    return std::make_shared<Impl>(std::move(f), std::move(text));
}

// The empty value of a type letter ("C" -> "", "N" -> 0, "D" -> empty date, "L" -> .F., else NIL).
Value emptyValueOf(char typeLetter);

// Empty(): "" or blanks only, 0, empty date, .F., NIL, empty array.
bool isEmpty(const Value& v);

}  // namespace qvrx
