#include "platform/core/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/core/storable.h"
#include "platform/core/utf8.h"

namespace qvrx::cp {

namespace {

// Upper halves (bytes 0x80..0xFF) of the two code pages.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

const char16_t* high(CodePage cp) { return cp == CodePage::Cp850 ? kCp850High : kCp1252High; }

struct Reverse {
    std::unordered_map<char32_t, unsigned char> map;
    explicit Reverse(const char16_t* table) {
        for (int i = 0; i < 128; ++i) map.emplace(char32_t(table[i]), static_cast<unsigned char>(0x80 + i));
    }
};

const Reverse& reverse(CodePage cp) {
    static const Reverse r850(kCp850High);
    static const Reverse r1252(kCp1252High);
    return cp == CodePage::Cp850 ? r850 : r1252;
}

}  // namespace

char32_t toUnicode(unsigned char byte, CodePage cp) {
    if (byte < 0x80) return byte;
    return high(cp)[byte - 0x80];
}

int fromUnicode(char32_t c, CodePage cp) {
    if (c < 0x80) return int(c);
    const auto& m = reverse(cp).map;
    auto it = m.find(c);
    return it == m.end() ? -1 : int(it->second);
}

namespace {

// The UTF-8 form of every upper-half byte of a code page (at most three bytes: the tables hold
// characters below U+10000), worked out once with utf8::append.
struct HighForms {
    char bytes[128][4];
    unsigned char len[128];
    explicit HighForms(const char16_t* table) {
        for (int i = 0; i < 128; ++i) {
            std::string f;
            utf8::append(f, table[i]);
            len[i] = static_cast<unsigned char>(f.size());
            std::memcpy(bytes[i], f.data(), f.size());
        }
    }
};

const HighForms& highForms(CodePage cp) {
    static const HighForms f850(kCp850High);
    static const HighForms f1252(kCp1252High);
    return cp == CodePage::Cp850 ? f850 : f1252;
}

// Length of the leading run of ASCII bytes, eight bytes at a time.
std::size_t asciiRun(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

}  // namespace

std::string toUtf8(std::string_view bytes, CodePage cp) {
    // Field texts are mostly ASCII, which is the same in UTF-8: copied whole. Otherwise the
    // length is counted first and the text written in one piece.
    const std::size_t n = bytes.size();
    const std::size_t run = asciiRun(bytes.data(), n);
    if (run == n) return std::string(bytes);
    const HighForms& forms = highForms(cp);
    std::size_t len = run;
    for (std::size_t i = run; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        len += b < 0x80 ? 1 : forms.len[b - 0x80];
    }
    std::string out(len, '\0');
    char* o = out.data();
    std::memcpy(o, bytes.data(), run);
    o += run;
    for (std::size_t i = run; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
        } else {
            const unsigned k = b - 0x80u;
            std::memcpy(o, forms.bytes[k], forms.len[k]);
            o += forms.len[k];
        }
    }
    return out;
}

std::string fromUtf8(std::string_view s, CodePage cp) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        // A run of ASCII is the same in every code page: copied in one piece.
        std::size_t end = pos;
        while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
        if (end > pos) {
            out.append(s.data() + pos, end - pos);
            pos = end;
            continue;
        }
        const char32_t c = utf8::next(s, pos);
        const int e = fromUnicode(c, cp);
        out += e < 0 ? '?' : static_cast<char>(e);
    }
    return out;
}

bool representable(std::string_view s, CodePage cp) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (fromUnicode(utf8::next(s, pos), cp) < 0) return false;
    }
    return true;
}

bool storableInTables(char32_t c) { return fromUnicode(c, CodePage::Cp850) >= 0; }

std::optional<char32_t> firstUnstorable(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const char32_t c = utf8::next(s, pos);
        if (!storableInTables(c)) return c;
    }
    return std::nullopt;
}

namespace {

// The usual stand-in of a character that code page 850 or 1252 lacks, "" when there is none.
// Every stand-in is plain ASCII, so it exists in both.
const char* standIn(char32_t c) {
    switch (c) {
    case 0x20AC: return "EUR";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2022: return "*";
    case 0x2122: return "(TM)";
    case 0x2030: return "o/oo";
    case 0x2020: case 0x2021: return "+";
    case 0x02C6: return "^";
    case 0x02DC: return "~";
    case 0x0160: return "S";
    case 0x0161: return "s";
    case 0x017D: return "Z";
    case 0x017E: return "z";
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x0178: return "Y";
    // The Turkish letters neither code page has: their base letter.
    case 0x015E: return "S";
    case 0x015F: return "s";
    case 0x011E: return "G";
    case 0x011F: return "g";
    case 0x0130: return "I";
    // The characters only code page 850 has: box drawing, shades and blocks.
    case 0x2017: return "_";
    case 0x0131: return "i";
    case 0x25A0: return "*";
    case 0x2550: return "=";
    case 0x2591: case 0x2592: case 0x2593: case 0x2580: case 0x2584: case 0x2588: case 0x258C: case 0x2590:
        return "#";
    default: break;
    }
    if (c >= 0x2500 && c <= 0x257F) {
        switch (c) {
        case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509: case 0x254C: case 0x254D:
        case 0x2574: case 0x2576: case 0x2578: case 0x257A: case 0x257C: case 0x257E:
            return "-";
        case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B: case 0x254E: case 0x254F:
        case 0x2551: case 0x2575: case 0x2577: case 0x2579: case 0x257B: case 0x257D: case 0x257F:
            return "|";
        default: return "+";  // corners, tees and crossings
        }
    }
    return "";
}

// A character that shows nothing by itself (a control code, a blank of its own width, a mark of
// direction or joining, a byte of a damaged text): named by its number instead.
bool invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF);
}

// The character's number in four (or six) hex digits.
std::string hexOf(char32_t c) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += kHex[(c >> shift) & 0xF];
    return hex;
}

}  // namespace

namespace {

// The refusal of a character: named (an invisible one by its number), what cannot be done with
// it, and what to write instead where there is a usual stand-in.
std::string refusal(char32_t c, const char* cannot) {
    std::string name;
    if (invisible(c)) {
        name = "Ein unsichtbares Zeichen (U+" + hexOf(c) + ")";
    } else {
        name = "Das Zeichen \"" + utf8::encode(c) + "\"";
    }
    std::string text = name + " " + cannot;
    if (const std::string instead = standIn(c); !instead.empty()) text += " - bitte \"" + instead + "\" schreiben";
    return text + ".";
}

}  // namespace

std::string unstorableRefusal(char32_t c) { return refusal(c, "kann hier nicht gespeichert werden"); }

std::string unusableRefusal(char32_t c) { return refusal(c, "kann in diesem Feld nicht verwendet werden"); }

FittedText fitted(std::string_view s, CodePage cp) {
    FittedText out;
    out.text.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        const char32_t c = utf8::next(s, pos);
        if (fromUnicode(c, cp) >= 0) {
            out.text.append(s.data() + at, pos - at);
            continue;
        }
        const std::string instead = *standIn(c) ? standIn(c) : "?";
        out.text += instead;
        const bool known = std::any_of(out.replaced.begin(), out.replaced.end(),
                                       [c](const Replacement& r) { return r.character == c; });
        if (!known) out.replaced.push_back({c, instead});
    }
    return out;
}

std::string fromUtf8WithStandIns(std::string_view utf8, CodePage cp) { return fromUtf8(fitted(utf8, cp).text, cp); }

std::string standInNotice(std::string_view source, const std::vector<Replacement>& replaced) {
    if (replaced.empty()) return {};
    std::string list;
    for (const Replacement& r : replaced) {
        if (!list.empty()) list += ", ";
        list += (invisible(r.character) ? "das unsichtbare Zeichen U+" + hexOf(r.character) : "\"" + utf8::encode(r.character) + "\"") +
                " als \"" + r.standIn + "\"";
    }
    return std::string(source) + " enthält Zeichen, die hier nicht gespeichert werden können. Gespeichert und gedruckt wird " +
           list + ".";
}

}  // namespace qvrx::cp
