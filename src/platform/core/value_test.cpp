/*
 * Checks the dynamic value from outside: the type letters, the number format kept with a value,
 * what counts as empty, sharing of arrays, calls of blocks and the accessors with defaults. Each
 * test builds its values through the public constructors and factories, and the error cases expect
 * a RuntimeError.
 */
#include "platform/core/value.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

namespace qvrx {
namespace {

TEST(ValueTest, TypeLetters) {
    struct Case {
        Value v;
        char letter;
    } cases[] = {
        {Value(), 'U'},          {Value("x"), 'C'},           {Value::memo("m"), 'M'},
        {Value(1), 'N'},         {Value(1.5), 'N'},           {Value(Date{2460000}), 'D'},
        {Value(true), 'L'},      {Value::array(), 'A'},
        {Value(makeBlock([](std::span<Value>) { return Value(); })), 'B'},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.typeLetter(), c.letter);
    // A memo reports its own letter but still reads as text.
    EXPECT_TRUE(Value::memo("m").isString());
    EXPECT_EQ(Value::memo("m").str(), "m");
}

TEST(ValueTest, NumbersKeepWidthAndDecimals) {
    const Value f = Value::number(12.5, 8, 2);
    EXPECT_EQ(f.numInfo().width, 8);
    EXPECT_EQ(f.numInfo().decimals, 2);
    EXPECT_EQ(Value(7).numInfo().width, -1);
    // A whole number carries 0 decimals, whereas a double leaves them unset at -1.
    EXPECT_EQ(Value(7).numInfo().decimals, 0);
    EXPECT_EQ(Value(7.5).numInfo().decimals, -1);
}

TEST(ValueTest, EmptyValues) {
    // The empty value of each letter must keep that type and not turn into NIL.
    for (char t : std::string("CMNDLA")) {
        const Value e = emptyValueOf(t);
        EXPECT_EQ(e.typeLetter(), t);
        EXPECT_TRUE(isEmpty(e)) << t;
    }
    EXPECT_TRUE(emptyValueOf('X').isNil());
    struct Case {
        Value v;
        // An array with one NIL element is not empty: the length decides, not the content.
        bool empty;
    } cases[] = {
        {Value("   "), true},   {Value(" \r\n\t"), true}, {Value(" x "), false}, {Value(0), true},
        {Value(0.001), false},  {Value(Date{}), true},    {Value(Date{1}), false}, {Value(false), true},
        {Value(true), false},   {Value(), true},          {Value::arrayOf(1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isEmpty(c.v), c.empty) << c.v.typeLetter();
}

TEST(ValueTest, ArraysAreSharedByReference) {
    Value a = Value::arrayOf(2);
    Value b = a;
    // Written through b and read through a, as both hold the same array.
    b.at(1) = Value("eins");
    EXPECT_EQ(a.at(1).str(), "eins");
    EXPECT_TRUE(a.identical(b));
    // Same length and same NIL elements, but another array: identity counts.
    EXPECT_FALSE(a.identical(Value::arrayOf(2)));
    EXPECT_EQ(a.arrayLen(), 2u);
    // Index 0 is out of range because counting starts at 1.
    EXPECT_THROW(a.at(0), RuntimeError);
}

TEST(ValueTest, BlocksEvaluateWithArguments) {
    const Value blk(makeBlock([](std::span<Value> args) { return Value(args.empty() ? 0.0 : args[0].num() * 2); }, "{|x| x*2}"));
    Value arg(21);
    EXPECT_EQ(blk.eval(std::span<Value>(&arg, 1)).num(), 42);
    EXPECT_EQ(blk.block()->text(), "{|x| x*2}");
    // A number is no block, so the type error comes before any evaluation.
    EXPECT_THROW(Value(1).eval(), RuntimeError);
}

TEST(ValueTest, LenientAccessors) {
    EXPECT_EQ(Value(1).strOr("d"), "d");
    EXPECT_EQ(Value("x").numOr(3), 3);
    // NIL is not a logical value, so the default is returned instead of .F.
    EXPECT_TRUE(Value().logicalOr(true));
    EXPECT_EQ(Value("x").strOr(), "x");
}

}  // namespace
}  // namespace qvrx
