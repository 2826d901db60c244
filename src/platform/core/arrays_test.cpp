/*
 * Checks the array functions on small arrays whose whole content is mostly compared as one
 * comma-separated line. One helper builds an array of texts, the other turns an array back into
 * that line, so a step reads as a call followed by the expected state. The functions change the
 * array behind a const Value, and later steps of a test start from what the earlier ones left, so
 * their order matters.
 */
#include "platform/core/arrays.h"

#include <gtest/gtest.h>

#include "platform/core/compare.h"
#include "platform/core/error.h"

namespace qvrx {
namespace {

// Numbers are cut to whole ones by int(), so 2.7 would show as 2; NIL is spelled out to make
// padding visible.
std::string joined(const Value& a) {
    std::string s;
    for (const Value& v : *a.arr()) {
        if (!s.empty()) s += ",";
        s += v.isNil() ? "NIL" : v.isString() ? v.str() : std::to_string(int(v.num()));
    }
    return s;
}

Value texts(std::initializer_list<const char*> items) {
    ArrayData d;
    for (const char* s : items) d.emplace_back(s);
    return Value::array(std::move(d));
}

TEST(ArraysTest, CreateAddSize) {
    const std::int64_t dims[] = {2, 3};
    const Value a = newArray(dims);
    EXPECT_EQ(a.arrayLen(), 2u);
    EXPECT_EQ(a.at(2).arrayLen(), 3u);
    EXPECT_TRUE(a.at(2).at(3).isNil());
    const Value b = Value::array();
    EXPECT_EQ(aadd(b, Value("x")).str(), "x");
    aadd(b, Value("y"));
    EXPECT_EQ(joined(b), "x,y");
    asize(b, 3);
    EXPECT_EQ(joined(b), "x,y,NIL");
    asize(b, 1);
    EXPECT_EQ(joined(b), "x");
    EXPECT_TRUE(atail(Value::array()).isNil());
    EXPECT_EQ(atail(b).str(), "x");
}

TEST(ArraysTest, InsertDeleteFill) {
    const Value a = texts({"a", "b", "c"});
    // The length stays 3: b moves to position 3 and c drops out.
    ains(a, 2);
    EXPECT_EQ(joined(a), "a,NIL,b");
    adel(a, 1);
    EXPECT_EQ(joined(a), "NIL,b,NIL");
    // With no count the fill runs from position 2 to the end.
    afill(a, Value("z"), 2);
    EXPECT_EQ(joined(a), "NIL,z,z");
    afill(a, Value("q"), 1, 1);
    EXPECT_EQ(joined(a), "q,z,z");
    ains(a, 9);  // outside: nothing happens
    EXPECT_EQ(joined(a), "q,z,z");
}

TEST(ArraysTest, ScanUsesNonExactEquality) {
    const Value a = texts({"Meier", "Müller", "Mü"});
    EXPECT_EQ(ascan(a, Value("Mü")), 2u);  // "Müller" = "Mü"
    // The search skips "Müller", yet the result counts from the start of the array, not from
    // position 3.
    EXPECT_EQ(ascan(a, Value("Mü"), 3), 3u);
    EXPECT_EQ(ascan(a, Value("X")), 0u);
    EXPECT_EQ(ascan(a, Value(1)), 0u);  // other types never match, no error
    // Only "Meier" has five bytes; "Müller" takes seven in UTF-8.
    const Value blk(makeBlock([](std::span<Value> args) { return Value(args[0].str().size() == 5); }));
    EXPECT_EQ(ascan(a, blk), 1u);
}

TEST(ArraysTest, SortCloneCopyEval) {
    // "Müller" stands before "Muller" here, so a stable sort that took them as equal would leave
    // them in the wrong order.
    const Value a = texts({"Nagel", "Müller", "Muller", "Abel"});
    asort(a);
    EXPECT_EQ(joined(a), "Abel,Muller,Müller,Nagel");
    const Value desc(makeBlock([](std::span<Value> args) { return Value(greaterThan(args[0], args[1])); }));
    asort(a, 1, -1, desc);
    EXPECT_EQ(joined(a), "Nagel,Müller,Muller,Abel");
    const Value nested = Value::array({Value::array({Value(1)}), Value(2)});
    const Value copy = aclone(nested);
    copy.at(1).at(1) = Value(9);
    EXPECT_EQ(nested.at(1).at(1).num(), 1);
    const Value dst = Value::arrayOf(3);
    // Two elements go to positions 2 and 3; position 1 keeps its NIL.
    acopy(texts({"x", "y"}), dst, 1, -1, 2);
    EXPECT_EQ(joined(dst), "NIL,x,y");
    int sum = 0;
    aeval(Value::array({Value(1), Value(2), Value(3)}), Value(makeBlock([&](std::span<Value> args) {
              sum += int(args[0].num() * args[1].num());
              return Value();
          })));
    EXPECT_EQ(sum, 1 + 4 + 9);
}

TEST(ArraysTest, SortByABlockStaysInsideTheArrayWhateverTheBlockDoes) {
    // Equal keys keep their order.
    const Value a = texts({"b2", "a1", "b1", "a2", "c1"});
    // Looks at the first letter only, so b2 and b1 tie and b2 stays first.
    const Value byLetter(makeBlock([](std::span<Value> args) { return Value(args[0].str()[0] < args[1].str()[0]); }));
    asort(a, 1, -1, byLetter);
    EXPECT_EQ(joined(a), "a1,a2,b2,b1,c1");

    // A block that grows the array while it sorts: the range sorted goes back in place, the added
    // elements stay behind it.
    const Value grown = texts({"d", "c", "b", "a"});
    const Value adding(makeBlock([&](std::span<Value> args) {
        aadd(grown, Value("z"));
        return Value(args[0].str() < args[1].str());
    }));
    asort(grown, 1, -1, adding);
    ASSERT_GT(grown.arrayLen(), 4u);
    EXPECT_EQ(grown.at(1).str() + grown.at(2).str() + grown.at(3).str() + grown.at(4).str(), "abcd");

    // A block that empties the array: nothing to put back, and no element read outside it.
    const Value shrunk = texts({"d", "c", "b", "a"});
    const Value emptying(makeBlock([&](std::span<Value> args) {
        // The texts are compared after the array is emptied, so the arguments must not refer to
        // its elements.
        asize(shrunk, 0);
        return Value(args[0].str() < args[1].str());
    }));
    asort(shrunk, 1, -1, emptying);
    EXPECT_EQ(shrunk.arrayLen(), 0u);

    // Answers without any order (always true) still sort every element exactly once.
    std::vector<std::string> many;
    ArrayData numbers;
    for (int i = 0; i < 100; ++i) {
        many.push_back(std::to_string(i));
        numbers.emplace_back(many.back());
    }
    const Value all = Value::array(std::move(numbers));
    asort(all, 1, -1, Value(makeBlock([](std::span<Value>) { return Value(true); })));
    ASSERT_EQ(all.arrayLen(), 100u);
    std::vector<std::string> back;
    for (std::size_t i = 1; i <= 100; ++i) back.push_back(all.at(i).str());
    // The order that comes out is open, so both lists are sorted as text before comparing; a lost
    // or doubled element would show.
    std::sort(back.begin(), back.end());
    std::sort(many.begin(), many.end());
    EXPECT_EQ(back, many);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

TEST(ArraysTest, HugeArraysAreRefused) {
    // 100000 * 100000 makes ten thousand million elements.
    const std::int64_t dims[] = {100000, 100000};
    EXPECT_THROW(newArray(dims), RuntimeError);
    const std::int64_t negative[] = {-1};
    EXPECT_THROW(newArray(negative), RuntimeError);
}

}  // namespace
}  // namespace qvrx
