// The standard array functions. Arrays are shared by reference: the functions change the array
// the value refers to, as the original runtime did. Positions are 1-based.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/value.h"

namespace qvrx {

// Array(n1[, n2 ...]): nested arrays of NIL.
Value newArray(std::span<const std::int64_t> dims);
// AAdd(a, v): appends v and returns it.
Value aadd(const Value& a, Value v);
// ASize(a, n): shortens or lengthens (with NIL).
void asize(const Value& a, std::int64_t n);
// AIns(a, pos): NIL at pos, the elements after it move up, the last one is lost.
void ains(const Value& a, std::int64_t pos);
// ADel(a, pos): the element at pos goes, the elements after it move down, NIL at the end.
void adel(const Value& a, std::int64_t pos);
// AFill(a, v[, start[, count]])
void afill(const Value& a, const Value& v, std::int64_t start = 1, std::int64_t count = -1);
// AScan(a, search[, start[, count]]): position of the first element equal to search by "="
// (elements of another type never match), or for which a block search returns .T.; 0 if none.
std::size_t ascan(const Value& a, const Value& search, std::int64_t start = 1, std::int64_t count = -1);
// ASort(a[, start[, count[, block]]]): ascending by the ordering of compare.h (exact text
// order by the collation), or by a block {|x, y| ...} that answers .T. when x goes before y.
// Elements of different types sort by type letter. The sort is stable.
void asort(const Value& a, std::int64_t start = 1, std::int64_t count = -1, const Value& block = Value());
// AClone(a): a deep copy of nested arrays.
Value aclone(const Value& a);
// ACopy(src, dst[, start[, count[, target]]]): copies elements into an existing array.
void acopy(const Value& src, const Value& dst, std::int64_t start = 1, std::int64_t count = -1, std::int64_t target = 1);
// AEval(a, block[, start[, count]]): runs the block with each element and its position.
void aeval(const Value& a, const Value& block, std::int64_t start = 1, std::int64_t count = -1);
// ATail(a): the last element, NIL for an empty array.
Value atail(const Value& a);

}  // namespace qvrx
