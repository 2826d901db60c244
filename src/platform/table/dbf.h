// The DBF and DBT file formats, byte for byte, and the conversion of field values.
//
// DBF (level 3)
// -------------
//   Header, 32 bytes:
//     0      version: 0x03 plain table, 0x83 table with a DBT memo file
//     1..3   date of last update: year - 1900, month, day
//     4..7   record count (uint32, little endian) - records in the file, deleted ones included
//     8..9   header length (uint16): 32 + 32 * fields + 1
//     10..11 record length (uint16): 1 (deletion flag) + sum of field lengths
//     12..28 zero
//     29     language driver: 0x02 (code page 850)
//     30..31 zero
//   Field descriptors, 32 bytes each:
//     0..10  name, upper case, NUL padded (at most 10 characters)
//     11     type: C, N, D, L, M (F is read as N)
//     12..15 zero
//     16     length; 17 decimals (for C longer than 255: 16 low byte, 17 high byte)
//     18..31 zero
//   0x0D ends the descriptors; then the records, then one 0x1A end marker.
//   A record: deletion flag (' ' alive, '*' deleted) and the fields, all as text in code page 850:
//     C  the text, blank padded;   N  right-aligned number with the field's decimals, blanks = 0
//     D  yyyymmdd, eight blanks for the empty date;   L  T/F (Y/y/T/t read as true, blank false)
//     M  the first block number in the DBT, ten characters right-aligned, blanks = no memo
//
// DBT (memo file)
// ---------------
//   512-byte blocks. Block 0 is the header: bytes 0..3 the next free block (uint32, little endian),
//   the rest zero (byte 16 = 0x03, the version). A memo starts at a block boundary and ends with
//   0x1A 0x1A; its text is code page 850. A changed memo is always written to fresh blocks at the
//   end and only then is the record's pointer changed; the old blocks are left unused.
//
// Write order (crash consistency)
// -------------------------------
//   Append: take the append byte of the lock map; read the header's record count and the file
//   size (count = the larger of the header count and the whole records the file holds, so a record
//   written by a process killed before it updated the header is kept); write the new record and
//   the end marker in one write; write the header's count and date; add the record's entries to
//   the open indexes; release the append byte.
//   Changed record: memo blocks first (then the DBT header's next-free block), then the record in
//   one write, then the index entries. A process killed at any point therefore leaves a table
//   that opens with every record written before the kill; a header count behind the file's size
//   is normal after such a kill and is not damage. An exclusive handle, which nobody else can
//   read, collects its appended records in a buffer of up to 256 KB that goes to the file in one
//   write (with the end mark) when full, on commit, on close and before any read of the file;
//   its header count is written on commit and close. A process killed meanwhile loses those
//   appends, never a record written before them. An exclusive rebuild of an index and pack first
//   write the header count that the rule above gives, so that no index entry and no record lies
//   beyond the header's count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::table {

// One field of a table structure as the engine reports and creates it: {name, type, len, dec}.
struct FieldDef {
    std::string name;  // upper case, at most 10 characters
    char type = 'C';   // C N D L M
    int len = 0;
    int dec = 0;
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};
using Structure = std::vector<FieldDef>;

namespace dbf {

inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionMemo = 0x83;
inline constexpr std::uint8_t kLanguageDriver850 = 0x02;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kFieldDescSize = 32;
inline constexpr std::uint32_t kMemoBlock = 512;
inline constexpr int kMaxFields = 1024;

struct Layout {
    std::uint8_t version = kVersionPlain;
    std::uint32_t recCount = 0;
    std::uint16_t headerLen = 0;
    std::uint16_t recLen = 0;
    std::uint8_t languageDriver = 0;
    Structure fields;
    std::vector<std::uint32_t> offsets;  // byte offset of each field within a record
    bool hasMemo() const;
};

// Checks a structure for creation (names, types, lengths); returns "" or a German message.
std::string validateStructure(const Structure& s);
// Normalises types and lengths the way they are stored (D 8, L 1, M 10, upper-case names).
Structure normalise(const Structure& s);

// The mark of the space a zap kept (Table::zapKeepingSpace) at header bytes 16-21, reserved in
// the format and left zero by other programs: "QK" and the number of records the file held then.
// Records behind the header's count up to that number are left over from before the zap.
inline constexpr std::size_t kKeptSpaceOffset = 16;
inline constexpr std::size_t kKeptSpaceSize = 6;
std::uint32_t keptSpaceOf(const unsigned char* mark);  // 0 without the mark
void encodeKeptSpace(std::uint32_t records, unsigned char out[kKeptSpaceSize]);

// Header bytes of a new, empty table.
std::string buildHeader(const Structure& s, std::uint32_t recCount);
// Parses header bytes (at least the whole header); returns "" or a description of the damage.
std::string parseHeader(std::string_view bytes, std::uint64_t fileSize, Layout& out);
// Bytes 1..7 of the header: update date (today) and the record count.
void encodeCountAndDate(std::uint32_t recCount, unsigned char out[7]);

// Field values <-> record bytes. `raw` is the field's slice of a record.
Value decodeField(const FieldDef& f, std::string_view raw);  // memo fields: not handled here

// The usual form of a stored number: blanks, an optional minus, digits, an optional point and
// digits (at most 15 digits in all). false for anything else; decodeField then reads it the
// general way. One division by an exact power of ten gives the correctly rounded value.
// The parts of such a number: its sign, its digits as one whole number and how many of them
// stand after the point.
inline bool splitSimpleNumber(std::string_view raw, bool& neg, std::uint64_t& mant, int& frac) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end && *p == ' ') ++p;
    neg = false;
    if (p < end && *p == '-') {
        neg = true;
        ++p;
    }
    mant = 0;
    frac = 0;
    int digits = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits) mant = mant * 10 + std::uint64_t(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits, ++frac)
            mant = mant * 10 + std::uint64_t(*p - '0');
    }
    return p == end && digits <= 15;
}
inline constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline bool decodeSimpleNumber(std::string_view raw, double& out) {
    bool neg;
    std::uint64_t mant;
    int frac;
    if (!splitSimpleNumber(raw, neg, mant, frac)) return false;
    double v = double(mant) / kPow10[frac];
    out = neg && v != 0 ? -v : v;
    return true;
}
// Encodes a value for a field (not memo); throws RuntimeError DataType / DataWidth.
void encodeField(const FieldDef& f, const Value& v, char* out);
// Number rounded half away from zero to `dec` decimals, formatted right-aligned in `width`;
// returns false when it does not fit.
bool formatNumber(double v, int width, int dec, std::string& out);
// Memo pointer field <-> block number (0 = none); false on a malformed pointer.
bool parseMemoPointer(std::string_view raw, std::uint32_t& block);
void formatMemoPointer(std::uint32_t block, char* out10);

}  // namespace dbf
}  // namespace qvrx::table
