/*
 * Compiles key and filter texts into small tables of field positions and constants, then runs
 * those on raw record bytes. Both compile functions share the tokenizer and the field lookup, and
 * give up with nullptr at the first thing outside their grammar. A key becomes a list of parts
 * that are copied or mapped in order; a filter becomes a vector of nodes linked by index,
 * evaluated from the root down to single comparisons. Compiling fills the object; the later
 * methods are const and keep nothing between records. Bytes that cannot settle the answer are
 * reported as false for a key and Unknown for a filter.
 */
#include "platform/table/rawexpr.h"

#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace qvrx::table {

namespace {

// Only names and numbers carry text; for the other kinds it stays empty.
struct Token {
    enum Kind { Name, Number, Plus, Minus, Open, Close, Comma, Less, LessEq, Greater, GreaterEq, And, Or, Not, End } kind;
    std::string text;  // names upper case, numbers as written
};

// Cuts the whole text up before any parsing starts. On false, out still holds the tokens found so
// far, so the callers drop it.
bool tokenize(std::string_view s, std::vector<Token>& out) {
    std::size_t i = 0;
    auto upperWord = [&](std::size_t from, std::size_t to) {
        std::string w(s.substr(from, to - from));
        for (auto& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return w;
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.push_back({Token::Name, upperWord(i, j)});
            i = j;
        } else if (std::isdigit(c)) {
            std::size_t j = i;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            // The point belongs to the number only when a digit follows. In n>1.and.m<2 the scan
            // stops at 1, so the point can open .AND. on the next turn, while 5.5 stays one
            // number.
            if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            out.push_back({Token::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '.') {
            std::size_t j = i + 1;
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
            if (j >= s.size() || s[j] != '.') return false;
            std::string w = upperWord(i + 1, j);
            if (w == "AND") out.push_back({Token::And, {}});
            else if (w == "OR") out.push_back({Token::Or, {}});
            else if (w == "NOT") out.push_back({Token::Not, {}});
            else return false;
            i = j + 1;
        } else if (c == '<' || c == '>') {
            bool eq = i + 1 < s.size() && s[i + 1] == '=';
            // Without this test <> would come out as Less followed by Greater.
            if (!eq && i + 1 < s.size() && (s[i + 1] == '>' || s[i + 1] == '<')) return false;
            out.push_back({c == '<' ? (eq ? Token::LessEq : Token::Less) : (eq ? Token::GreaterEq : Token::Greater), {}});
            i += eq ? 2 : 1;
        } else if (c == '+' || c == '-' || c == '(' || c == ')' || c == ',') {
            out.push_back({c == '+' ? Token::Plus : c == '-' ? Token::Minus : c == '(' ? Token::Open
                                                                 : c == ')' ? Token::Close : Token::Comma, {}});
            ++i;
        } else {
            return false;
        }
    }
    // The End mark lets the parsers look ahead without bounds checks: as long as t[i] is not End,
    // t[i + 1] exists. Their tests run from left to right for this reason.
    out.push_back({Token::End, {}});
    return true;
}

// The first match wins. upperName must already be in capitals, as tokenize() leaves it. offset is
// written only on a match, and the result points into the layout's own field list.
const FieldDef* findField(const dbf::Layout& l, const std::string& upperName, std::size_t& offset) {
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
        if (l.fields[i].name.size() != upperName.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < upperName.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(l.fields[i].name[k])) == static_cast<unsigned char>(upperName[k]);
        if (same) {
            offset = l.offsets[i];
            return &l.fields[i];
        }
    }
    return nullptr;
}

// At most three digits, so std::stoi cannot overflow; 10.0 and 1000 are refused.
bool smallInt(const Token& t, int& out) {
    if (t.kind != Token::Number || t.text.find('.') != std::string::npos || t.text.size() > 3) return false;
    out = std::stoi(t.text);
    return true;
}

// What a byte of a character field becomes in a key: the field's text goes to UTF-8 and back
// to code page 850, through Upper() on the way where the key asks for it. Both work character by
// character, one byte to one character and back, so a table of the 256 bytes says it all.
const RawKey::ByteMap& byteMap(bool upperCase) {
    auto make = [](bool up) {
        RawKey::ByteMap m{};
        for (int b = 0; b < 256; ++b) {
            std::string text = cp::cp850ToUtf8(std::string(1, static_cast<char>(b)));
            std::string back = cp::utf8ToCp850(up ? upper(text) : text);
            // Each input byte must give one output byte, or the key would change its length; a
            // conversion that yields anything else is entered as '?'.
            m[std::size_t(b)] = static_cast<unsigned char>(back.size() == 1 ? back[0] : '?');
        }
        return m;
    };
    // Built on first use and kept until the program ends, so a Part may hold a bare pointer to a
    // map.
    static const RawKey::ByteMap plain = make(false);
    static const RawKey::ByteMap upperMap = make(true);
    return upperCase ? upperMap : plain;
}

bool isIdentity(const RawKey::ByteMap& m) {
    for (int b = 0; b < 256; ++b)
        if (m[std::size_t(b)] != b) return false;
    return true;
}

// Whether numeric field bytes stand exactly as Str() with the field's width and decimals writes
// their value: blanks, an optional minus (never before a zero value), the whole digits without
// leading zeros, and the decimals.
bool canonicalNumber(const char* p, std::size_t len, int dec) {
    std::size_t i = 0;
    while (i < len && p[i] == ' ') ++i;
    bool neg = i < len && p[i] == '-';
    if (neg) ++i;
    std::size_t intStart = i;
    while (i < len && p[i] >= '0' && p[i] <= '9') ++i;
    std::size_t intDigits = i - intStart;
    // Refuses a blank field, .50 and 007; a single 0 before the point passes, as in 0.29.
    if (intDigits == 0 || (intDigits > 1 && p[intStart] == '0')) return false;
    bool nonZero = false;
    for (std::size_t k = intStart; k < i; ++k) nonZero = nonZero || p[k] != '0';
    if (dec > 0) {
        if (i >= len || p[i] != '.') return false;
        ++i;
        for (int k = 0; k < dec; ++k, ++i) {
            if (i >= len || p[i] < '0' || p[i] > '9') return false;
            nonZero = nonZero || p[i] != '0';
        }
    }
    // The first test refuses bytes left behind the number, such as the blanks after a left-aligned
    // 12.5 in a field of one decimal. -0.00 fails because nonZero stays false, while -0.01 passes
    // by its last digit. The length limit counts leading blanks but not the minus.
    return i == len && (!neg || nonZero) && len - (neg ? 1 : 0) <= 16;
}

}  // namespace

// ---- keys -----------------------------------------------------------------------------------

std::unique_ptr<RawKey> RawKey::compile(std::string_view text, const dbf::Layout& layout, std::size_t keyLen) {
    std::vector<Token> t;
    if (!tokenize(text, t)) return nullptr;
    auto key = std::make_unique<RawKey>();
    std::size_t i = 0, total = 0;
    // Each turn reads one term and then needs a + or the end, so a trailing + fails on the next
    // turn, where a name is required. Only a parenthesis makes a function of UPPER or STR; without
    // one they are looked up as fields.
    for (;;) {
        if (t[i].kind != Token::Name) return nullptr;
        std::size_t off = 0;
        if (t[i].text == "UPPER" && t[i + 1].kind == Token::Open) {
            // UPPER(NAME + NAME ...) of character fields
            i += 2;
            for (;;) {
                const FieldDef* f = t[i].kind == Token::Name && t[i + 1].kind != Token::Open ? findField(layout, t[i].text, off) : nullptr;
                if (!f || f->type != 'C') return nullptr;
                key->parts_.push_back({off, std::size_t(f->len), -1, &byteMap(true)});
                total += std::size_t(f->len);
                ++i;
                if (t[i].kind == Token::Close) break;
                if (t[i].kind != Token::Plus) return nullptr;
                ++i;
            }
            ++i;
        } else if (t[i + 1].kind == Token::Open) {
            // STR(NAME, width [, decimals])
            if (t[i].text != "STR" || t[i + 2].kind != Token::Name || t[i + 3].kind != Token::Comma) return nullptr;
            const FieldDef* f = findField(layout, t[i + 2].text, off);
            int width = 0, dec = 0;
            if (!f || f->type != 'N' || !smallInt(t[i + 4], width)) return nullptr;
            i += 5;
            if (t[i].kind == Token::Comma) {
                if (!smallInt(t[i + 1], dec)) return nullptr;
                i += 2;
            }
            if (t[i].kind != Token::Close || width != f->len || dec != f->dec) return nullptr;
            ++i;
            // Decimals of 0 or more tell extract() to check the spelling before it copies;
            // character parts carry -1.
            key->parts_.push_back({off, std::size_t(f->len), f->dec, nullptr});
            total += std::size_t(f->len);
        } else {
            const FieldDef* f = findField(layout, t[i].text, off);
            if (!f || f->type != 'C') return nullptr;
            ++i;
            const ByteMap& m = byteMap(false);
            // When the map changes nothing, nullptr lets extract() copy the field with one memcpy.
            key->parts_.push_back({off, std::size_t(f->len), -1, isIdentity(m) ? nullptr : &m});
            total += std::size_t(f->len);
        }
        if (t[i].kind == Token::End) break;
        if (t[i].kind != Token::Plus) return nullptr;
        ++i;
    }
    // extract() writes every part in full with no bound of its own, so this match is what keeps it
    // inside a buffer of keyLen bytes.
    if (total != keyLen) return nullptr;
    return key;
}

// Parts are written one behind the other. When a later number is refused, the earlier parts
// already stand in out, so after false its content is not a key.
bool RawKey::extract(const char* rec, char* out) const {
    for (const Part& p : parts_) {
        const char* src = rec + p.offset;
        if (p.map) {
            for (std::size_t k = 0; k < p.len; ++k) out[k] = static_cast<char>((*p.map)[static_cast<unsigned char>(src[k])]);
        } else {
            if (p.numericDecimals >= 0 && !canonicalNumber(src, p.len, p.numericDecimals)) return false;
            std::memcpy(out, src, p.len);
        }
        out += p.len;
    }
    return true;
}

// ---- filters --------------------------------------------------------------------------------

namespace {

// Recursive descent with one method per level: .NOT. binds tightest, then .AND., then .OR. The
// cursor i stands on the first token not yet used. The methods returning int give a node index, or
// -1 for a text outside the grammar; nodes added before a failure stay in the vector until
// RawFilter::compile drops the filter.
struct FilterParser {
    const std::vector<Token>& t;
    const dbf::Layout& layout;
    std::vector<RawFilter::Node>& nodes;
    std::size_t i = 0;

    // Operands are linked by index because push_back may move the nodes, which would break
    // pointers.
    int add(RawFilter::Node n) {
        nodes.push_back(n);
        return int(nodes.size()) - 1;
    }
    int orExpr() {
        int a = andExpr();
        while (a >= 0 && t[i].kind == Token::Or) {
            ++i;
            int b = andExpr();
            if (b < 0) return -1;
            a = add({RawFilter::Node::Or, a, b});
        }
        return a;
    }
    int andExpr() {
        int a = notExpr();
        while (a >= 0 && t[i].kind == Token::And) {
            ++i;
            int b = notExpr();
            if (b < 0) return -1;
            a = add({RawFilter::Node::And, a, b});
        }
        return a;
    }
    int notExpr() {
        if (t[i].kind == Token::Not) {
            ++i;
            int a = notExpr();
            return a < 0 ? -1 : add({RawFilter::Node::Not, a});
        }
        // Parentheses group conditions, not operands: (N) > 1 fails because a whole comparison is
        // expected inside.
        if (t[i].kind == Token::Open) {
            ++i;
            int a = orExpr();
            if (a < 0 || t[i].kind != Token::Close) return -1;
            ++i;
            return a;
        }
        return comparison();
    }
    // The minus is a token of its own and is applied after the digits are read. A leading plus or
    // a second minus is refused, and so is a constant beyond the range of a double.
    bool number(double& v) {
        bool neg = t[i].kind == Token::Minus;
        if (neg) ++i;
        if (t[i].kind != Token::Number) return false;
        const std::string& s = t[i].text;
        if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return false;
        if (neg) v = -v;
        ++i;
        return true;
    }
    bool field(std::size_t& off, std::size_t& len, int& dec) {
        if (t[i].kind != Token::Name || t[i + 1].kind == Token::Open) return false;
        const FieldDef* f = findField(layout, t[i].text, off);
        if (!f || f->type != 'N') return false;
        len = std::size_t(f->len);
        dec = f->dec;
        ++i;
        return true;
    }
    int comparison() {
        RawFilter::Node n{RawFilter::Node::Less};
        int dec = 0;
        // The first token fixes the order, and the other side must then be of the other sort, so N
        // < M has no raw form.
        bool fieldFirst = t[i].kind == Token::Name;
        if (fieldFirst ? !field(n.offset, n.len, dec) : !number(n.constant)) return -1;
        Token::Kind op = t[i].kind;
        if (op != Token::Less && op != Token::LessEq && op != Token::Greater && op != Token::GreaterEq) return -1;
        ++i;
        if (fieldFirst ? !number(n.constant) : !field(n.offset, n.len, dec)) return -1;
        // The node always reads "field op constant": a constant first turns the operator round.
        if (!fieldFirst) op = op == Token::Less ? Token::Greater : op == Token::LessEq ? Token::GreaterEq
                                : op == Token::Greater ? Token::Less : Token::LessEq;
        // For 12.5, f = 0 sets no bit, f = 1 stores 125 and f = 2 stores 1250. The limit is tested
        // first, so the cast stays in range. Dividing back must return the same constant, because
        // the slower path of compare() gets a field's value by that same division and both have to
        // agree on equality.
        for (int f = 0; f < 16; ++f) {
            double k = n.constant * dbf::kPow10[f];
            if (std::fabs(k) < 1e15 && k == std::trunc(k) && double(std::int64_t(k)) / dbf::kPow10[f] == n.constant) {
                n.scaled[f] = std::int64_t(k);
                n.scaledOk |= 1u << f;
            }
        }
        // The constant as the field would hold it: right-aligned, its decimals after the point.
        const int width = int(n.len);
        // At most 15 bytes fit one 16-byte load, and dec < width - 1 leaves room for a whole
        // digit. These two tests must come first, as they also bound dec before it serves as shift
        // and index. Negative constants stay out because signed spellings do not order by their
        // bytes.
        if (width <= 15 && dec < width - 1 && (n.scaledOk & (1u << dec)) && n.scaled[dec] >= 0) {
            std::string digits = std::to_string(n.scaled[dec]);
            // 0.25 with two decimals arrives as 25 and is filled up to 025, so that the point has
            // a digit before it.
            if (int(digits.size()) < dec + 1) digits.insert(0, std::size_t(dec + 1) - digits.size(), '0');
            if (dec > 0) digits.insert(digits.size() - std::size_t(dec), 1, '.');
            // With width 10 and two decimals, 12.5 becomes five blanks and 12.50, with intEnd 7
            // and bit 7 as pointMask. A constant too wide for the field leaves byBytes false and
            // is compared as a number.
            if (int(digits.size()) <= width) {
                std::string text = std::string(std::size_t(width) - digits.size(), ' ') + digits;
                std::memcpy(n.bytes, text.data(), text.size());
                n.intEnd = dec > 0 ? width - dec - 1 : width;
                n.pointMask = dec > 0 ? 1u << n.intEnd : 0;
                n.byBytes = true;
            }
        }
        n.kind = op == Token::Less ? RawFilter::Node::Less : op == Token::LessEq ? RawFilter::Node::LessEq
                 : op == Token::Greater ? RawFilter::Node::Greater : RawFilter::Node::GreaterEq;
        return add(n);
    }
};

}  // namespace

std::unique_ptr<RawFilter> RawFilter::compile(std::string_view text, const dbf::Layout& layout) {
    std::vector<Token> t;
    if (!tokenize(text, t)) return nullptr;
    auto f = std::make_unique<RawFilter>();
    f->recLen_ = layout.recLen;
    FilterParser p{t, layout, f->nodes_};
    f->root_ = p.orExpr();
    // Tokens left over also refuse the text: N > 1 ) gives a valid node but stops before the
    // parenthesis.
    if (f->root_ < 0 || t[p.i].kind != Token::End) return nullptr;
    return f;
}

// Three-valued logic: an Unknown on the left does not end the work, since the right side may still
// settle it. Unknown .AND. No is No and Unknown .OR. Yes is Yes; otherwise the Unknown is passed
// up.
RawFilter::Result RawFilter::eval(int node, const char* rec, bool padded) const {
    const Node& n = nodes_[std::size_t(node)];
    switch (n.kind) {
    case Node::And: {
        Result a = eval(n.a, rec, padded);
        if (a == No) return No;
        Result b = eval(n.b, rec, padded);
        return b == No ? No : (a == Yes && b == Yes) ? Yes : Unknown;
    }
    case Node::Or: {
        Result a = eval(n.a, rec, padded);
        if (a == Yes) return Yes;
        Result b = eval(n.b, rec, padded);
        return b == Yes ? Yes : (a == No && b == No) ? No : Unknown;
    }
    case Node::Not: {
        Result a = eval(n.a, rec, padded);
        return a == Unknown ? Unknown : a == Yes ? No : Yes;
    }
    default: return compare(n, rec, padded);
    }
}

// One comparison of a numeric field with the constant.
inline RawFilter::Result RawFilter::compare(const Node& n, const char* rec, bool padded) const {
    auto answer = [&n](int c) {
        bool r = n.kind == Node::Less ? c < 0 : n.kind == Node::LessEq ? c <= 0 : n.kind == Node::Greater ? c > 0 : c >= 0;
        return r ? Yes : No;
    };
#if defined(__SSE2__)
    // The load reads 16 bytes whatever the field's length, so they must lie inside the record
    // unless the caller vouches for room behind it.
    if (n.byBytes && (padded || n.offset + 16 <= recLen_)) {
        // A field spelled as the field writes numbers of no sign (leading blanks, the whole
        // digits without leading zeros, the point in its place) orders as its bytes do.
        const char* q = rec + n.offset;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // One bit for each byte of the field; it masks out whatever the load picked up behind it.
        const std::uint32_t full = (1u << n.len) - 1;
        const std::uint32_t blanks = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & full;
        // The comparison is signed, so bytes from 0x80 up count as negative and fail the lower
        // bound.
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
        const std::uint32_t digits = std::uint32_t(_mm_movemask_epi8(digit)) & full;
        const int lead = std::countr_one(blanks);
        // Every byte must be a blank, a digit or the point, with the blanks in one run at the
        // front and at least one whole digit after them. A leading 0 is allowed only right before
        // intEnd. A minus fails here and goes to the path below.
        if ((blanks | digits | n.pointMask) == full && (blanks & (blanks + 1)) == 0 &&
            (n.pointMask == 0 || q[n.intEnd] == '.') && lead < n.intEnd && (q[lead] != '0' || lead == n.intEnd - 1)) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.bytes));
            const std::uint32_t differ = ~std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))) & full;
            if (!differ) return answer(0);
            // The lowest differing bit is the leftmost differing byte, and it decides because both
            // sides are right-aligned and a blank sorts below the digits. Against 12.50, a field
            // of 9.99 has a blank where the constant has its 1, so it is less.
            const int at = std::countr_zero(differ);
            return answer(static_cast<unsigned char>(q[at]) < static_cast<unsigned char>(n.bytes[at]) ? -1 : 1);
        }
    }
#endif
    // The same reading of the field as Table::get() (dbf::decodeSimpleNumber); other spellings
    // go to the evaluator.
    bool neg;
    std::uint64_t mant;
    int frac;
    if (!dbf::splitSimpleNumber(std::string_view(rec + n.offset, n.len), neg, mant, frac)) return Unknown;
    int c;
    // frac comes from the bytes, not from the declared decimals, hence a scaled constant for each
    // count. A field read as 125 with frac 1 cannot be compared with 12.49 in tenths, so that pair
    // is compared as doubles.
    if (n.scaledOk & (1u << frac)) {
        std::int64_t x = neg ? -std::int64_t(mant) : std::int64_t(mant);
        c = x < n.scaled[frac] ? -1 : x > n.scaled[frac] ? 1 : 0;
    } else {
        double v = double(mant) / dbf::kPow10[frac];
        if (neg && v != 0) v = -v;
        c = v < n.constant ? -1 : v > n.constant ? 1 : 0;
    }
    return answer(c);
}

// Nothing is promised about the bytes behind a single record, so padded is false.
RawFilter::Result RawFilter::test(const char* rec) const { return eval(root_, rec, false); }

// Stops at Unknown as well as Yes, because only a clear No may be skipped without the evaluator.
// The result is the index of the record where it stopped, or count when all were rejected.
std::size_t RawFilter::rejected(const char* first, std::size_t count, std::size_t recLen, bool hideDeleted) const {
    std::size_t k = 0;
    const Node& top = nodes_[std::size_t(root_)];
    // A filter of one comparison skips the recursive eval() for each record.
    const Node* leaf = top.kind == Node::And || top.kind == Node::Or || top.kind == Node::Not ? nullptr : &top;
    for (const char* p = first; k < count; ++k, p += recLen) {
        if (hideDeleted && p[0] == '*') continue;
        // padded is true on the strength of the kSlack bytes the caller must provide behind the
        // last record.
        if ((leaf ? compare(*leaf, p, true) : eval(root_, p, true)) != No) break;
    }
    return k;
}

}  // namespace qvrx::table
