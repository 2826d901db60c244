/*
 * Turns DBF header, record and memo-pointer bytes into the engine's structures and values, and
 * back. A new table's structure goes through normalise, then validateStructure, which knows only
 * the upper-case stored types, and then buildHeader; parseHeader goes the other way and fills the
 * Layout whose offsets locate each field's slice for decodeField and encodeField. The structure
 * and header checks report trouble as a message, with an empty string meaning success, while
 * encodeField raises through tableError. The functions keep no state between calls and write only
 * to what the caller passes in.
 */
#include "platform/table/bytes.h"
#include "platform/table/dbf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

// Does not return: encodeField relies on this, because after a type error its next lines would
// read the value as the wrong type.
[[noreturn]] void tableError(int genCode, std::string description, std::string operation,
                             std::string filename, int osCode) {
    ErrorInfo e;
    e.description = std::move(description);
    e.operation = std::move(operation);
    e.subsystem = "DBFNTX";
    e.genCode = genCode;
    e.filename = std::move(filename);
    e.osCode = osCode;
    throwError(std::move(e));
}

namespace dbf {

namespace {
using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;
// The cast matters because the cctype functions are undefined for negative char values, which
// bytes above 127 can be.
bool validNameChar(char c, bool first) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '_');
}
}  // namespace

// Goes by the field types, not the version byte, so a file marked 0x83 without an M field counts
// as having no memo.
bool Layout::hasMemo() const {
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == 'M'; });
}

// Works on a copy. N keeps its length and decimals, and unknown types pass through for
// validateStructure to reject.
Structure normalise(const Structure& s) {
    Structure out = s;
    for (auto& f : out) {
        for (auto& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
        if (f.type == 'F') f.type = 'N';
        switch (f.type) {
        case 'D': f.len = 8; f.dec = 0; break;
        case 'L': f.len = 1; f.dec = 0; break;
        case 'M': f.len = 10; f.dec = 0; break;
        case 'C': f.dec = 0; break;
        default: break;
        }
    }
    return out;
}

std::string validateStructure(const Structure& s) {
    if (s.empty()) return "Die Tabelle hat keine Felder";
    if (s.size() > std::size_t(kMaxFields)) return "Zu viele Felder";
    std::vector<std::string> seen;
    // Starts at 1 for the deletion flag in front of the fields.
    long total = 1;
    for (const auto& f : s) {
        if (f.name.empty() || f.name.size() > 10) return "Ungültiger Feldname: " + f.name;
        for (std::size_t i = 0; i < f.name.size(); ++i)
            if (!validNameChar(f.name[i], i == 0)) return "Ungültiger Feldname: " + f.name;
        std::string up = f.name;
        for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Compared in upper case, so "Name" and "NAME" clash.
        if (std::find(seen.begin(), seen.end(), up) != seen.end()) return "Doppelter Feldname: " + f.name;
        seen.push_back(up);
        switch (f.type) {
        case 'C':
            if (f.len < 1 || f.len > 65535) return "Ungültige Feldlänge: " + f.name;
            break;
        case 'N':
            // Decimals need two more places, for the point and one digit before it: length 5
            // allows at most 3 decimals, as in 9.999.
            if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
                return "Ungültige Feldlänge: " + f.name;
            break;
        case 'D': case 'L': case 'M': break;
        default: return std::string("Ungültiger Feldtyp: ") + f.type;
        }
        total += f.len;
    }
    // The header stores the record length in 16 bits, so a longer record could not be described.
    if (total > 65535) return "Datensatz zu lang";
    return {};
}

std::string buildHeader(const Structure& s, std::uint32_t recCount) {
    // The zero fill supplies the NUL padding of the names and all reserved bytes; the extra byte
    // is for the end mark 0x0D.
    std::string h(kHeaderSize + kFieldDescSize * s.size() + 1, '\0');
    auto* p = reinterpret_cast<unsigned char*>(h.data());
    bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& f) { return f.type == 'M'; });
    p[0] = memo ? kVersionMemo : kVersionPlain;
    encodeCountAndDate(recCount, p + 1);
    // Even 1024 fields give only 32 + 32 * 1024 + 1 = 32801, which fits the 16 bits.
    put16(p + 8, static_cast<std::uint32_t>(h.size()));
    std::uint32_t recLen = 1;
    for (const auto& f : s) recLen += static_cast<std::uint32_t>(f.len);
    put16(p + 10, recLen);
    p[29] = kLanguageDriver850;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char* d = p + kHeaderSize + i * kFieldDescSize;
        // Stops at 10 of the 11 name bytes, so the last stays NUL.
        std::memcpy(d, s[i].name.data(), std::min<std::size_t>(s[i].name.size(), 10));
        d[11] = static_cast<unsigned char>(s[i].type);
        // Length 300 is 0x012C: byte 16 gets 0x2C and byte 17 gets 1.
        if (s[i].type == 'C' && s[i].len > 255) {
            d[16] = s[i].len & 0xFF;
            d[17] = (s[i].len >> 8) & 0xFF;
        } else {
            d[16] = static_cast<unsigned char>(s[i].len);
            // A C field must come with 0 decimals, as normalise leaves it: parseHeader takes byte
            // 17 of a C field as the high length byte, so length 10 with 2 decimals would be read
            // back as 522.
            d[17] = static_cast<unsigned char>(s[i].dec);
        }
    }
    p[h.size() - 1] = 0x0D;
    return h;
}

std::uint32_t keptSpaceOf(const unsigned char* mark) {
    if (mark[0] != 'Q' || mark[1] != 'K') return 0;
    return get32(mark + 2);
}

// A count of 0 writes six zero bytes, which clears the mark.
void encodeKeptSpace(std::uint32_t records, unsigned char out[kKeptSpaceSize]) {
    out[0] = records ? 'Q' : 0;
    out[1] = records ? 'K' : 0;
    put32(out + 2, records);
}

void encodeCountAndDate(std::uint32_t recCount, unsigned char out[7]) {
    Ymd t = toYmd(today());
    // Without a usable current date the header still gets a valid month and day.
    if (t.year == 0) t = {2000, 1, 1};
    // One byte holds the year: 2024 becomes 124, and years after 2155 stay at 255.
    out[0] = static_cast<unsigned char>(std::clamp(t.year - 1900, 0, 255));
    out[1] = static_cast<unsigned char>(t.month);
    out[2] = static_cast<unsigned char>(t.day);
    put32(out + 3, recCount);
}

// Fills `out` as it goes, so after an error message the layout is incomplete and must not be used.
std::string parseHeader(std::string_view bytes, std::uint64_t fileSize, Layout& out) {
    if (bytes.size() < kHeaderSize) return "Dateikopf zu kurz";
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint8_t ver = p[0];
    // Only the low three bits are compared, so 0x03 and 0x83 both pass.
    if ((ver & 0x07) != 0x03) return "Keine DBF-Datei (Kennbyte " + std::to_string(ver) + ")";
    out.version = ver;
    out.recCount = get32(p + 4);
    out.headerLen = static_cast<std::uint16_t>(get16(p + 8));
    out.recLen = static_cast<std::uint16_t>(get16(p + 10));
    out.languageDriver = p[29];
    if (out.headerLen < kHeaderSize + kFieldDescSize + 1) return "Ungültige Kopflänge";
    if (fileSize < out.headerLen) return "Datei abgeschnitten (Kopf unvollständig)";
    // From here on every offset below headerLen can be read from `bytes`.
    if (bytes.size() < out.headerLen) return "Dateikopf zu kurz";
    out.fields.clear();
    out.offsets.clear();
    std::uint32_t off = 1;
    // Only whole descriptors are read, so a header lacking the 0x0D mark still ends the loop at
    // headerLen.
    for (std::size_t pos = kHeaderSize; pos + kFieldDescSize <= out.headerLen; pos += kFieldDescSize) {
        if (p[pos] == 0x0D) break;
        const unsigned char* d = p + pos;
        FieldDef f;
        std::size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.name.assign(reinterpret_cast<const char*>(d), n);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        // ASCII only, whatever locale the process runs in: the names are looked up the same way.
        for (auto& c : f.name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        f.type = static_cast<char>(std::toupper(d[11]));
        f.len = d[16];
        f.dec = d[17];
        if (f.type == 'F') f.type = 'N';
        if (f.type == 'C') {
            f.len = d[16] | (d[17] << 8);
            f.dec = 0;
        }
        if (f.name.empty()) return "Leerer Feldname im Kopf";
        if (f.type != 'C' && f.type != 'N' && f.type != 'D' && f.type != 'L' && f.type != 'M')
            return std::string("Nicht unterstützter Feldtyp ") + f.type + " (" + f.name + ")";
        if (f.len <= 0) return "Feldlänge 0 (" + f.name + ")";
        // formatMemoPointer writes ten characters, so another width would not match the field.
        if (f.type == 'M' && f.len != 10) return "Ungültige Memofeldlänge (" + f.name + ")";
        out.fields.push_back(f);
        out.offsets.push_back(off);
        off += static_cast<std::uint32_t>(f.len);
    }
    if (out.fields.empty()) return "Keine Felder im Kopf";
    // With the sum equal to recLen, each field's offset plus its length stays within the record.
    if (off != out.recLen) return "Satzlänge passt nicht zu den Feldern";
    return {};
}

bool formatNumber(double v, int width, int dec, std::string& out) {
    // The limit of 15 decimals is the last index of both power tables.
    if (!std::isfinite(v) || dec < 0 || dec > 15 || width < 1) return false;
    static const std::uint64_t kIPow10[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                            10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                            100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                            100000000000000ULL, 1000000000000000ULL};
    // Half away from zero, with a small allowance for the binary error of the double.
    double a = std::fabs(v) * kPow10[dec];
    // 1.005 times 100 comes out just below 100.5 in binary; the allowance lifts it over, giving
    // 1.01 instead of 1.00.
    double r = a < 1e15 ? std::floor(a + 0.5 + a * 1e-15 + 1e-9) : std::floor(a + 0.5);
    if (r < 1e15) {
        std::uint64_t u = static_cast<std::uint64_t>(r);
        char buf[40];
        char* e = buf + sizeof buf;
        char* p = e;
        // Digits are written from the right: -3.14159 with 2 decimals gives u = 314, split into 3
        // and 14, and ends as "-3.14".
        std::uint64_t ip = u / kIPow10[dec], fp = u % kIPow10[dec];
        if (dec > 0) {
            // Runs exactly `dec` times, which keeps leading zeros: a fraction of 5 with 2 decimals
            // becomes "05".
            for (int i = 0; i < dec; ++i) {
                *--p = char('0' + fp % 10);
                fp /= 10;
            }
            *--p = '.';
        }
        // Runs at least once, so 0.5 gets its zero before the point.
        do {
            *--p = char('0' + ip % 10);
            ip /= 10;
        } while (ip);
        // Testing u keeps a value that rounds to zero from being shown as "-0.00".
        if (v < 0 && u != 0) *--p = '-';
        std::size_t len = std::size_t(e - p);
        if (len > std::size_t(width)) return false;
        out.assign(std::size_t(width) - len, ' ');
        out.append(p, len);
        return true;
    }
    r /= kPow10[dec];
    if (v < 0) r = -r;
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%*.*f", width, dec, r);
    if (n < 0 || n > width) return false;
    out.assign(buf, std::size_t(n));
    return true;
}

Value decodeField(const FieldDef& f, std::string_view raw) {
    switch (f.type) {
    case 'C': return Value(cp::cp850ToUtf8(raw));
    case 'N': {
        double fast;
        // An all-blank field also ends here, as 0 with no digits.
        if (decodeSimpleNumber(raw, fast)) return Value::number(fast, f.len, f.dec);
        std::string t(raw);
        std::size_t b = t.find_first_not_of(' ');
        double v = 0;
        if (b != std::string::npos) {
            std::string s = t.substr(b);
            for (auto& c : s)
                if (c == ',') c = '.';
            char* end = nullptr;
            // Reads the longest numeric start, so "1,5" gives 1.5 and "12 " gives 12; text with no
            // number, such as "****", gives 0.
            v = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || !std::isfinite(v)) v = 0;
        }
        return Value::number(v, f.len, f.dec);
    }
    case 'D': return Value(stod(raw));
    case 'L': {
        char c = raw.empty() ? ' ' : raw[0];
        return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default: return Value();
    }
}

// `out` must have room for the whole field. It is filled completely, without a terminator, and nil
// becomes blanks, or F in a logical field.
void encodeField(const FieldDef& f, const Value& v, char* out) {
    auto typeError = [&] {
        tableError(gen::DataType, "Datentypfehler", "FIELDPUT " + f.name);
    };
    switch (f.type) {
    case 'C': {
        if (!v.isString()) {
            if (v.isNil()) { std::memset(out, ' ', f.len); return; }
            typeError();
        }
        // Converted before cutting, because code page 850 has one byte per character; cutting the
        // UTF-8 text could split one. Text that is too long is cut silently, while a number that
        // is too wide raises an error.
        std::string b = cp::utf8ToCp850(v.str());
        std::size_t n = std::min<std::size_t>(b.size(), std::size_t(f.len));
        std::memcpy(out, b.data(), n);
        std::memset(out + n, ' ', f.len - n);
        return;
    }
    case 'N': {
        if (!v.isNumber()) {
            if (v.isNil()) { std::memset(out, ' ', f.len); return; }
            typeError();
        }
        std::string s;
        if (!formatNumber(v.num(), f.len, f.dec, s))
            tableError(gen::DataWidth, "Datenbreitenfehler: Zahl zu groß für das Feld", "FIELDPUT " + f.name);
        // formatNumber pads to exactly the field length, so the copy fills the field.
        std::memcpy(out, s.data(), f.len);
        return;
    }
    case 'D': {
        if (!v.isDate()) {
            if (v.isNil()) { std::memset(out, ' ', 8); return; }
            typeError();
        }
        std::string s = dtos(v.date());
        // A date without an eight-character text is stored as blanks.
        if (s.size() != 8) s.assign(8, ' ');
        std::memcpy(out, s.data(), 8);
        return;
    }
    case 'L':
        if (!v.isLogical()) {
            if (v.isNil()) { out[0] = 'F'; return; }
            typeError();
        }
        out[0] = v.logical() ? 'T' : 'F';
        return;
    default: typeError();
    }
}

// Blanks alone give block 0 and true. On false, `block` may hold the digits read so far, so check
// the result first.
bool parseMemoPointer(std::string_view raw, std::uint32_t& block) {
    // Right-aligned ("        12"), left-aligned ("12        ") and NUL-filled pointers all occur.
    block = 0;
    std::size_t b = 0, e = raw.size();
    while (b < e && (raw[b] == ' ' || raw[b] == '\0')) ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
    for (std::size_t i = b; i < e; ++i) {
        char c = raw[i];
        if (c < '0' || c > '9') return false;
        // Computed in 64 bits so that 4294967296 is seen as too large instead of wrapping to 0.
        std::uint64_t nb = std::uint64_t(block) * 10 + std::uint64_t(c - '0');
        if (nb > 0xFFFFFFFFULL) return false;
        block = static_cast<std::uint32_t>(nb);
    }
    return true;
}

void formatMemoPointer(std::uint32_t block, char* out10) {
    if (block == 0) {
        std::memset(out10, ' ', 10);
        return;
    }
    char buf[16];
    // The largest block number, 4294967295, has exactly ten digits, so the text always fits the
    // field.
    std::snprintf(buf, sizeof buf, "%10u", block);
    std::memcpy(out10, buf, 10);
}

}  // namespace dbf
}  // namespace qvrx::table
