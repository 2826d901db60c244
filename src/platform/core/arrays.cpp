/*
 * Creates, resizes, searches, sorts and copies the arrays held in a Value. Positions passed in and
 * handed out count from 1, and the functions that take a start and a count turn them into a
 * clipped 0-based range first. Arrays are changed in place through the reference the Value holds,
 * except that cloning builds a new one. Blocks run in the middle of searching, sorting and
 * evaluating and may change the same array, so those loops hold a reference to it and check its
 * size again.
 */
#include "platform/core/arrays.h"

#include <algorithm>

#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/collation.h"

namespace qvrx {

namespace {

constexpr std::int64_t kMaxElements = 16 * 1024 * 1024;

[[noreturn]] void tooBig(const char* op) {
    ErrorInfo e;
    e.description = "Array zu groß";
    e.operation = op;
    e.genCode = gen::Limit;
    throwError(std::move(e));
}

// The range [first, last) of 0-based indexes for start/count, clipped to the array.
std::pair<std::size_t, std::size_t> range(const ArrayData& d, std::int64_t start, std::int64_t count) {
    // A start below 1 means the first element, and a negative count means up to the end. With 5
    // elements, start 2 and count 3 give [1, 4), the second to fourth elements; a start past the
    // end gives an empty range.
    if (start < 1) start = 1;
    const auto n = std::int64_t(d.size());
    if (start > n) return {d.size(), d.size()};
    std::int64_t last = count < 0 ? n : std::min(n, start - 1 + count);
    return {std::size_t(start - 1), std::size_t(last)};
}

// Recurses one dimension at a time, so each row gets an array of its own and changing one row
// leaves the others alone. The elements of the last dimension stay default values.
Value build(std::span<const std::int64_t> dims) {
    if (dims.empty()) return Value();
    const std::int64_t n = dims[0];
    if (n < 0 || n > kMaxElements) tooBig("ARRAY");
    ArrayData items(static_cast<std::size_t>(n));
    if (dims.size() > 1)
        for (auto& item : items) item = build(dims.subspan(1));
    return Value::array(std::move(items));
}

// Order for ASort without block: by type letter first, then by value.
bool sortsBefore(const Value& x, const Value& y) {
    // Every string is given the letter 'C' whatever its own type letter, so strings of different
    // types are compared by their text and not parted by type.
    const char tx = x.isString() ? 'C' : x.typeLetter();
    const char ty = y.isString() ? 'C' : y.typeLetter();
    if (tx != ty) return tx < ty;
    switch (tx) {
        case 'C': return collation::compare(x.str(), y.str()) < 0;
        case 'N': return x.num() < y.num();
        case 'D': return x.date() < y.date();
        case 'L': return !x.logical() && y.logical();
        // Values of other types count as equal among themselves, so the stable sort keeps them in
        // their old order.
        default: return false;
    }
}

}  // namespace

Value newArray(std::span<const std::int64_t> dims) {
    if (dims.empty()) return Value::array();
    std::int64_t total = 1;
    for (std::int64_t n : dims) {
        if (n < 0 || n > kMaxElements) tooBig("ARRAY");
        // A dimension of 0 counts as 1, so that it cannot hide the size of the others. Checking
        // after each factor also keeps the product far inside 64 bits: {4096, 4096} just reaches
        // the limit of 16777216, while {5000, 5000} is refused before anything is allocated.
        total *= std::max<std::int64_t>(n, 1);
        if (total > kMaxElements) tooBig("ARRAY");
    }
    return build(dims);
}

Value aadd(const Value& a, Value v) {
    a.arr()->push_back(v);
    return v;
}

void asize(const Value& a, std::int64_t n) {
    if (n < 0) n = 0;
    if (n > kMaxElements) tooBig("ASIZE");
    a.arr()->resize(std::size_t(n));
}

void ains(const Value& a, std::int64_t pos) {
    ArrayData& d = *a.arr();
    if (pos < 1 || pos > std::int64_t(d.size())) return;
    // Moves the last element to pos and the rest up by one; the next line overwrites it. The
    // length stays the same and the old last element is lost: 1, 2, 3 with pos 2 becomes 1, empty,
    // 2.
    std::rotate(d.begin() + (pos - 1), d.end() - 1, d.end());
    d[std::size_t(pos - 1)] = Value();
}

void adel(const Value& a, std::int64_t pos) {
    ArrayData& d = *a.arr();
    if (pos < 1 || pos > std::int64_t(d.size())) return;
    // Brings the deleted element to the end, where it is cleared. The length stays the same, so a
    // caller who wants a shorter array has to call asize afterwards.
    std::rotate(d.begin() + (pos - 1), d.begin() + pos, d.end());
    d.back() = Value();
}

void afill(const Value& a, const Value& v, std::int64_t start, std::int64_t count) {
    ArrayData& d = *a.arr();
    const auto [b, e] = range(d, start, count);
    for (std::size_t i = b; i < e; ++i) d[i] = v;
}

std::size_t ascan(const Value& a, const Value& search, std::int64_t start, std::int64_t count) {
    const ArrayRef ref = a.arr();  // keeps the array alive while a block runs
    const auto [b, e] = range(*ref, start, count);
    // The end was worked out before the first block ran, so the current size is tested as well in
    // case a block has shrunk the array.
    for (std::size_t i = b; i < e && i < ref->size(); ++i) {
        const Value element = (*ref)[i];
        if (search.isBlock()) {
            Value arg = element;
            if (search.eval(std::span<Value>(&arg, 1)).logicalOr(false)) return i + 1;
            continue;
        }
        // Strings match across string types; otherwise the types must be the same before the
        // values are compared. A nil search finds the first nil element without asking
        // valuesEqual.
        const bool sameKind = (element.isString() && search.isString()) || element.type() == search.type();
        if (!sameKind) continue;
        if (element.isNil() || valuesEqual(element, search)) return i + 1;
    }
    return 0;
}

namespace {

// A stable merge sort that stays inside the vector whatever the order says: a block may answer
// inconsistently, which the library's sorts are allowed to answer by reading past the ends.
template <class Less>
void mergeSort(std::vector<Value>& v, Less less) {
    // Merges runs of 1, 2, 4 and so on between two buffers. The right element goes first only when
    // it is strictly less, so equal elements keep their order. With 5 elements and width 1, the
    // last run has mid and hi both at 5 and is simply carried over.
    const std::size_t n = v.size();
    std::vector<Value> merged(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) merged[k++] = less(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
            while (i < mid) merged[k++] = std::move(v[i++]);
            while (j < hi) merged[k++] = std::move(v[j++]);
        }
        v.swap(merged);
    }
}

}  // namespace

void asort(const Value& a, std::int64_t start, std::int64_t count, const Value& block) {
    const ArrayRef ref = a.arr();
    ArrayData& d = *ref;
    const auto [b, e] = range(d, start, count);
    if (block.isBlock()) {
        // The block sees copies of the elements and may change the array itself (add, shrink):
        // the sort works on a copy of the range, whose elements go back to the places that are
        // still there afterwards.
        std::vector<Value> part(d.begin() + std::ptrdiff_t(b), d.begin() + std::ptrdiff_t(e));
        // If the block throws, the write-back below is not reached and the array keeps its
        // elements, since only the copy was being rearranged.
        mergeSort(part, [&](const Value& x, const Value& y) {
            Value args[2] = {x, y};
            return block.eval(args).logicalOr(false);
        });
        ArrayData& now = *ref;
        for (std::size_t i = 0; i < part.size() && b + i < now.size(); ++i) now[b + i] = std::move(part[i]);
    } else {
        std::stable_sort(d.begin() + std::ptrdiff_t(b), d.begin() + std::ptrdiff_t(e), sortsBefore);
    }
}

// Copies nested arrays at every depth, so changes to the clone's rows do not reach the original. A
// value that is no array comes back as it is.
Value aclone(const Value& a) {
    if (!a.isArray()) return a;
    ArrayData copy;
    copy.reserve(a.arr()->size());
    for (const Value& v : *a.arr()) copy.push_back(v.isArray() ? aclone(v) : v);
    return Value::array(std::move(copy));
}

void acopy(const Value& src, const Value& dst, std::int64_t start, std::int64_t count, std::int64_t target) {
    const ArrayData& s = *src.arr();
    ArrayData& d = *dst.arr();
    const auto [b, e] = range(s, start, count);
    if (target < 1) target = 1;
    std::size_t t = std::size_t(target - 1);
    // Stops at the end of whichever runs out first, the source range or the target; the target
    // never grows.
    for (std::size_t i = b; i < e && t < d.size(); ++i, ++t) d[t] = s[i];
}

void aeval(const Value& a, const Value& block, std::int64_t start, std::int64_t count) {
    const ArrayRef ref = a.arr();
    const auto [b, e] = range(*ref, start, count);
    for (std::size_t i = b; i < e && i < ref->size(); ++i) {
        // The block gets the element and its position counted from 1. Its answer is ignored, so it
        // cannot end the loop by what it returns.
        Value args[2] = {(*ref)[i], Value(std::int64_t(i + 1))};
        block.eval(args);
    }
}

Value atail(const Value& a) {
    const ArrayData& d = *a.arr();
    return d.empty() ? Value() : d.back();
}

}  // namespace qvrx
