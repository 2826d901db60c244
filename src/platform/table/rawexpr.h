// Simple key and filter texts worked out straight on the record bytes, without the value layer.
//
// The engine still compiles every text with the installed expression compiler (its errors and its
// meaning stay the authority); where a text has one of the plain forms below, the engine also
// builds a raw form of it and uses that on the records it fits, falling back to the compiled
// evaluator for a record whose bytes are not in the plain form (a number written by another
// program in another spelling). The raw form gives the same result as
// the evaluator wherever it answers.
//
// Keys (character keys only): a `+` chain of
//   NAME             a character field: its bytes
//   UPPER(NAME+...)  character fields in capitals, as Upper() gives them
//   STR(NAME,w[,d])  a numeric field of exactly width w and d decimals (d omitted: 0): its bytes,
//                    when they read as the number right-aligned the way Str() writes it
// Filters: comparisons `NAME op number` or `number op NAME` of a numeric field with a number
// constant (op one of < <= > >=), joined by .AND., .OR., .NOT. and parentheses.
// Names are fields of the table, without regard to case (a field comes before any variable of
// that name, as in the compiled text). Anything else has no raw form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::table {

class RawKey {
public:
    // The raw form of a key text of `keyLen` bytes, or nullptr.
    static std::unique_ptr<RawKey> compile(std::string_view text, const dbf::Layout& layout, std::size_t keyLen);
    // Writes the key of the record (layout.recLen bytes) to out (keyLen bytes); false when this
    // record needs the evaluator.
    bool extract(const char* rec, char* out) const;

    using ByteMap = std::array<unsigned char, 256>;
    struct Part {
        std::size_t offset;
        std::size_t len;
        int numericDecimals;  // -1: character field; else a numeric field with these decimals
        const ByteMap* map;   // character fields: what each byte becomes (nullptr: itself)
    };

private:
    std::vector<Part> parts_;
};

class RawFilter {
public:
    enum Result { No, Yes, Unknown };
    // Bytes of room behind the last record that rejected() may read.
    static constexpr std::size_t kSlack = 16;
    static std::unique_ptr<RawFilter> compile(std::string_view text, const dbf::Layout& layout);
    Result test(const char* rec) const;
    // How many of the `count` records from `first` on (recLen bytes each, kSlack bytes readable
    // behind the last) the filter surely rejects before the first it may let through; deleted
    // records count as rejected when hideDeleted.
    std::size_t rejected(const char* first, std::size_t count, std::size_t recLen, bool hideDeleted) const;

    struct Node {
        enum Kind { And, Or, Not, Less, LessEq, Greater, GreaterEq } kind;
        int a = -1, b = -1;          // operands (nodes) of And/Or/Not
        std::size_t offset = 0, len = 0;  // the field of a comparison
        double constant = 0;
        // The constant times 10^f as a whole number, where that is exact (scaledOk bit f): the
        // field's digits compare with it as integers, which gives the same answer as the
        // comparison of the field's value with the constant.
        std::int64_t scaled[16] = {};
        std::uint32_t scaledOk = 0;
        // A constant of no sign that the field can hold exactly, written as the field writes
        // it: a field in the same spelling compares with it byte by byte.
        bool byBytes = false;
        char bytes[16] = {};
        int intEnd = 0;              // where the whole digits end (the point, or the field's end)
        std::uint32_t pointMask = 0;  // the bit of the decimal point
    };

private:
    Result eval(int node, const char* rec, bool padded) const;
    Result compare(const Node& n, const char* rec, bool padded) const;
    std::vector<Node> nodes_;
    int root_ = -1;
    std::size_t recLen_ = 0;
};

}  // namespace qvrx::table
