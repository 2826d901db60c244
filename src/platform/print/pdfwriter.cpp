/*
 * Writes a PDF as it is drawn: text, boxes and images become operators in one page buffer, and a
 * finished page goes to the PageCompressor, whose thread compresses it while the next is drawn.
 * Compressed pages come back in order and are appended through put() to an output buffer that goes
 * to disk in large pieces, each object's offset being noted as it starts. Fonts wait until
 * close(), since only then are the used glyphs known; shared resources, page tree, title and
 * cross-reference table follow. Faces are cached for the process and shared by documents, with
 * locks around their changing parts.
 */
#include "platform/print/pdfwriter.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <hb-subset.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/os/writeinside.h"
#include "platform/print/pdfcompress.h"
#include "platform/print/qtfont.h"

namespace qvrx::print::detail {

namespace {

// Points (the PDF's unit) per tenth of a millimetre.
constexpr double kPointsPerUnit = 72.0 / kUnitsPerInch;

// The file is written in pieces of about this size.
constexpr std::size_t kFlushBytes = std::size_t(1) << 20;

// Fixed object numbers; the others are given out as the document is written.
constexpr int kCatalog = 1, kPages = 2, kResources = 3, kInfo = 4, kFirstFree = 5;

// Appends a number with at most two decimals, trailing zeros left off.
void appendHundredths(std::string& out, long long hundredths) {
    // The sign is written by hand because the division by 100 would lose it for small values: -5
    // gives "-0.05", where -5 / 100 alone is 0.
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
    out.append(buf, r.ptr);
    // The two decimals are taken as digits, the second left off when zero: 1250 gives "12.5", 1205
    // gives "12.05", 1200 gives "12".
    const int frac = static_cast<int>(hundredths % 100);
    if (frac != 0) {
        out += '.';
        out += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
    }
}

long long toHundredths(double v) { return std::llround(v * 100.0); }

void appendNumber(std::string& out, double v) { appendHundredths(out, toHundredths(v)); }

void appendInt(std::string& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A colour component 0..255 as a fraction with three decimals at most.
void appendColor(std::string& out, std::uint32_t rgb) {
    // Red, green and blue in turn, each followed by a blank, so the caller appends its operator
    // (rg or RG) directly. For 128 the value is 501.96, rounded to 502 and written as "0.502 ".
    for (int shift : {16, 8, 0}) {
        const unsigned c = (rgb >> shift) & 0xffu;
        if (c == 0) out += '0';
        else if (c == 255) out += '1';
        else {
            // For 1 to 254 this lies between 4 and 996, so three digits are enough and a carry to
            // 1.000 cannot happen.
            const long long thousandths = std::llround(c * 1000.0 / 255.0);
            out += "0.";
            char buf[4] = {char('0' + thousandths / 100), char('0' + thousandths / 10 % 10), char('0' + thousandths % 10), 0};
            out += buf;
        }
        out += ' ';
    }
}

void appendHex4(std::string& out, unsigned v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += kHex[(v >> 12) & 15];
    out += kHex[(v >> 8) & 15];
    out += kHex[(v >> 4) & 15];
    out += kHex[v & 15];
}

// The character's UTF-16 code units in hexadecimal (a ToUnicode target).
void appendUtf16Hex(std::string& out, char32_t c) {
    // Beyond the 16-bit range a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, whose
    // upper bits give D83D and whose lower ten give DE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        appendHex4(out, 0xD800 + (c >> 10));
        appendHex4(out, 0xDC00 + (c & 0x3FF));
    } else {
        appendHex4(out, c);
    }
}

// The next code point of UTF-8 text; a broken sequence gives U+FFFD and steps one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Precondition: i is inside the text. Callers loop while i is below the size, and each path
    // moves i on by at least one byte, so such a loop ends on broken input too.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) extra = 1, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) extra = 2, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) extra = 3, c = b & 0x07;
    else {
        ++i;
        return 0xFFFD;
    }
    // The last byte of the sequence would stand at i + extra, so a sequence cut off by the end of
    // the text is caught before the loop reads past it.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Six bits come from each following byte: E2 82 AC starts with 2, becomes 0x82 and then
        // 0x20AC, the euro sign.
        c = (c << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return c;
}

// The glyph number as two bytes of a string, escaped where a string needs it; returns the bytes
// written (2 to 4).
int escapedGlyph(std::uint16_t g, char* out) {
    // Parentheses and the backslash would break the string's syntax, and a reader takes a bare
    // carriage return in a string for a line feed, which would change the glyph number. Glyph
    // 0x0028 becomes the three bytes 00, backslash, parenthesis. `out` needs room for four bytes.
    int n = 0;
    for (const unsigned char b : {static_cast<unsigned char>(g >> 8), static_cast<unsigned char>(g & 0xff)}) {
        switch (b) {
            case '(': out[n++] = '\\'; out[n++] = '('; break;
            case ')': out[n++] = '\\'; out[n++] = ')'; break;
            case '\\': out[n++] = '\\'; out[n++] = '\\'; break;
            case '\r': out[n++] = '\\'; out[n++] = 'r'; break;
            case '\n': out[n++] = '\\'; out[n++] = 'n'; break;
            default: out[n++] = static_cast<char>(b);
        }
    }
    return n;
}

std::uint16_t be16(const QByteArray& t, qsizetype at) {
    // Reading outside the table gives 0, so a missing or short table yields zeros and makeFace
    // needs no length check before each field.
    if (at < 0 || at + 2 > t.size()) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]));
}
std::int16_t bes16(const QByteArray& t, qsizetype at) { return static_cast<std::int16_t>(be16(t, at)); }
std::uint32_t be32(const QByteArray& t, qsizetype at) { return (std::uint32_t(be16(t, at)) << 16) | be16(t, at + 2); }

void putBe16(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
}
void putBe32(std::string& out, std::uint32_t v) {
    putBe16(out, v >> 16);
    putBe16(out, v & 0xffff);
}

// The sum of the table's big-endian 32-bit words, wrapping on overflow, as the font file's table
// directory holds it. A last word that is cut short counts as filled up with zero bytes.
std::uint32_t tableChecksum(const QByteArray& t) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

}  // namespace

// One installed face as the documents embed it: the font file, its measures in thousandths of
// an em and its glyphs of the Latin-1 characters. Made once per process; further characters are
// looked up under the cache's lock. Each document embeds only the glyphs it used, cut out of the
// font file by the subsetter when the document closes.
struct EmbeddedFace {
    // Not copyable: the object owns subsetSource, and that in turn reads the memory of this
    // object's own fontFile.
    EmbeddedFace() = default;
    EmbeddedFace(const EmbeddedFace&) = delete;
    EmbeddedFace& operator=(const EmbeddedFace&) = delete;
    ~EmbeddedFace() {
        // The destructor's body runs before the members are destroyed, so the HarfBuzz face goes
        // while the font bytes it points to still exist.
        if (subsetSource) hb_face_destroy(subsetSource);
    }

    std::string name;             // the name the document gives it
    bool trueTypeOutlines = true; // glyf outlines (else CFF)
    std::string fontFile;         // the whole face; empty when the face's tables could not be read
    hb_face_t* subsetSource = nullptr;  // the subsetter's view of fontFile
    std::mutex subsetMutex;             // one subset at a time from the face
    double bbox[4] = {0, 0, 0, 0};
    // These values stand when the font cannot be loaded; otherwise makeFace replaces them with the
    // font's own.
    double ascent = 800, descent = -200, capHeight = 700, italicAngle = 0;
    bool fixedPitch = false, italic = false;
    std::vector<double> widths;  // per glyph
    std::array<std::uint16_t, 256> latin{};
    // Glyph bytes in a fixed array, so that text() can copy all four without a branch and then
    // advance by `size`, the number that count.
    struct Bytes {
        char bytes[4];
        int size;
    };
    std::array<Bytes, 256> latinBytes{};  // the glyph of each Latin-1 character as string bytes
    QRawFont raw;
    // Glyphs of characters from 256 up, filled on demand by glyphOf under the cache's lock.
    // Characters without a glyph are stored as 0, so they too are looked up once.
    std::unordered_map<char32_t, std::uint16_t> others;
};

namespace {

// The mutex guards the map and also the `others` table of each face in it.
struct FaceCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<EmbeddedFace>> faces;
};

FaceCache& faceCache() {
    // Allocated and not deleted, so that no destructor at process exit takes the faces from a
    // thread still using them.
    static FaceCache* cache = new FaceCache;  // used until the process ends
    return *cache;
}

// Gives the font's glyph number for one character, or 0, the missing glyph, when the font is
// invalid, has none, or has a number that does not fit the two bytes a page's string spends on a
// glyph.
std::uint16_t lookUpGlyph(const QRawFont& raw, char32_t c) {
    if (!raw.isValid()) return 0;
    QChar units[2];
    int n = 1;
    if (c >= 0x10000) {
        units[0] = QChar(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units[1] = QChar(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        n = 2;
    } else {
        units[0] = QChar(static_cast<char16_t>(c));
    }
    quint32 glyphs[2] = {0, 0};
    // Goes in as the room in `glyphs` and comes back as the number of glyphs found.
    int count = 2;
    if (!raw.glyphIndexesForChars(units, n, glyphs, &count) || count < 1) return 0;
    return static_cast<std::uint16_t>(glyphs[0] <= 0xFFFF ? glyphs[0] : 0);
}

// Keeps ASCII letters, digits and hyphens, as a blank or a delimiter would end a name in the PDF:
// "Courier New" in bold becomes "CourierNew-Bold". A family with none of these characters gets a
// fixed word.
std::string pdfName(const QString& family, bool bold, bool italic) {
    std::string out;
    for (const QChar ch : family) {
        const char16_t u = ch.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-') out += char(u);
    }
    if (out.empty()) out = "Schrift";
    if (bold && italic) out += "-BoldItalic";
    else if (bold) out += "-Bold";
    else if (italic) out += "-Italic";
    return out;
}

std::shared_ptr<EmbeddedFace> makeFace(const QFont& qfont) {
    auto face = std::make_shared<EmbeddedFace>();
    face->raw = QRawFont::fromFont(qfont);
    face->italic = qfont.italic();
    face->name = pdfName(qfont.family(), qfont.bold(), qfont.italic());
    const QRawFont& raw = face->raw;
    for (unsigned c = 0; c < 256; ++c) {
        // Control characters get glyph 0 without asking the font.
        face->latin[c] = c < 32 ? 0 : lookUpGlyph(raw, c);
        face->latinBytes[c].size = escapedGlyph(face->latin[c], face->latinBytes[c].bytes);
    }
    // An unusable font still gives a face, with all Latin-1 glyphs 0, no widths and an empty
    // fontFile. The document then names the font without embedding it.
    if (!raw.isValid()) return face;

    const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea"), maxp = raw.fontTable("maxp"),
                     hmtx = raw.fontTable("hmtx"), post = raw.fontTable("post"), os2 = raw.fontTable("OS/2");
    // The font's units per em, from which k turns its measures into thousandths of an em: with
    // 2048 units, a width of 1229 becomes about 600.1. The fallback keeps the division from being
    // by zero.
    const double em = be16(head, 18) > 0 ? be16(head, 18) : 1000;
    const double k = 1000.0 / em;
    for (int i = 0; i < 4; ++i) face->bbox[i] = bes16(head, 36 + 2 * i) * k;
    face->ascent = bes16(hhea, 4) * k;
    face->descent = bes16(hhea, 6) * k;
    // The capital height exists from version 2 of the OS/2 table and ends at byte 90; without it
    // the ascent stands in.
    face->capHeight = (os2.size() >= 90 && be16(os2, 0) >= 2) ? bes16(os2, 88) * k : face->ascent;
    // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, which divided by 65536 gives -12
    // degrees.
    face->italicAngle = static_cast<std::int32_t>(be32(post, 4)) / 65536.0;
    face->fixedPitch = be32(post, 12) != 0;
    const int glyphCount = be16(maxp, 4);
    const int metrics = be16(hhea, 34);
    face->widths.resize(static_cast<std::size_t>(glyphCount));
    for (int g = 0; g < glyphCount; ++g) {
        // hmtx may hold fewer entries than there are glyphs; the remaining glyphs share the last
        // entry's width. With one entry, as a fixed-pitch font may have, each glyph reads entry 0.
        // An entry is four bytes: the width and the left side bearing.
        const int m = std::min(g, std::max(metrics - 1, 0));
        face->widths[static_cast<std::size_t>(g)] = be16(hmtx, 4 * m) * k;
    }

    // The font file put together again from its tables.
    const bool glyf = !raw.fontTable("glyf").isEmpty();
    face->trueTypeOutlines = glyf;
    static constexpr const char* kTables[] = {"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head", "hhea",
                                              "hmtx", "loca", "maxp", "name", "post", "prep", "CFF "};
    std::vector<std::pair<std::string, QByteArray>> tables;
    for (const char* tag : kTables) {
        if (!glyf && (std::strcmp(tag, "glyf") == 0 || std::strcmp(tag, "loca") == 0)) continue;
        QByteArray t = raw.fontTable(tag);
        if (!t.isEmpty()) tables.emplace_back(tag, std::move(t));
    }
    // The directory of a font file lists its tables in ascending byte order of their tags, so
    // capitals come first: "CFF ", "OS/2", "cmap".
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Without these tables no usable file can be put together. fontFile then stays empty and
    // subsetSource null, which fontProgram checks before it subsets.
    const bool complete = glyf ? (!head.isEmpty() && !hhea.isEmpty() && !maxp.isEmpty() && !hmtx.isEmpty() && glyphCount > 0)
                               : !raw.fontTable("CFF ").isEmpty();
    if (!complete) return face;
    std::string file;
    const unsigned n = static_cast<unsigned>(tables.size());
    // The directory's search fields come from the largest power of two not above the table count.
    // With 12 tables power is 8 and log2 is 3, so the fields written are 128, 3 and 64.
    unsigned power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    putBe32(file, glyf ? 0x00010000u : 0x4F54544Fu);  // TrueType, or "OTTO"
    putBe16(file, n);
    putBe16(file, power * 16);
    putBe16(file, log2);
    putBe16(file, n * 16 - power * 16);
    // The first table starts after the 12-byte header and one 16-byte directory record per table:
    // 204 with 12 tables.
    std::uint32_t at = 12 + 16 * n;
    for (const auto& [tag, t] : tables) {
        file.append(tag, 0, 4);
        putBe32(file, tableChecksum(t));
        putBe32(file, at);
        putBe32(file, static_cast<std::uint32_t>(t.size()));
        // Offsets advance by the length rounded up to four, in step with the padding written
        // below: a table of 54 bytes takes 56. The record itself holds the true length.
        at += (static_cast<std::uint32_t>(t.size()) + 3u) & ~3u;
    }
    for (const auto& [tag, t] : tables) {
        file.append(t.constData(), static_cast<std::size_t>(t.size()));
        // The outer remainder keeps a table whose length is already a multiple of four from
        // getting four needless bytes.
        file.append((4 - t.size() % 4) % 4, '\0');
    }
    face->fontFile = std::move(file);
    // The blob refers to fontFile's memory without copying it, so it is made after the string has
    // reached its final place, and fontFile must not change while subsetSource lives.
    hb_blob_t* blob = hb_blob_create(face->fontFile.data(), static_cast<unsigned>(face->fontFile.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->subsetSource = hb_face_create(blob, 0);  // holds the blob
    hb_blob_destroy(blob);
    return face;
}

// Returns the process-wide face for a font, making it at first use. The key holds family, bold and
// italic but not the size ("Arial|bi"), because the measures are relative to the em, so all sizes
// share one face and one embedded program.
std::shared_ptr<EmbeddedFace> embeddedFace(const FontSpec& font) {
    const QFont qfont = toQFont(font);
    const std::string key = qfont.family().toStdString() + (qfont.bold() ? "|b" : "|") + (qfont.italic() ? "i" : "");
    FaceCache& cache = faceCache();
    // Held while the face is made, so two threads asking for the same new font get one object.
    // faceIndex relies on that when it compares pointers.
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.faces[key];
    if (!slot) slot = makeFace(qfont);
    return slot;
}

// Latin-1 glyphs are read without the lock because nothing changes them after makeFace. The lock
// is not recursive, so this must not be called with it held; makeFace, which runs under it, uses
// lookUpGlyph instead.
std::uint16_t glyphOf(EmbeddedFace& face, char32_t c) {
    if (c < 256) return face.latin[c];
    FaceCache& cache = faceCache();
    std::lock_guard lock(cache.mutex);
    const auto it = face.others.find(c);
    if (it != face.others.end()) return it->second;
    const std::uint16_t g = lookUpGlyph(face.raw, c);
    face.others.emplace(c, g);
    return g;
}

// A font program as a document embeds it: the face cut down to the glyphs the document used (and
// the glyph 0 every font keeps, and the parts of composite glyphs), each glyph at its own number,
// so that the glyph numbers of the pages already written, the widths and the map back to the
// characters stand as they are. The glyphs' hinting programs are left out: they only fit outlines
// to a screen's pixels at small sizes, and they are half of a small subset's bytes. Its name
// carries the six capital letters that mark a subset for readers, made from the face and the
// glyphs used (the same document gives the same file; another choice of glyphs another name).
// When the subsetter refuses, the whole face under its own name.
struct FontProgram {
    std::string name;
    std::string bytes;
};

// `charOfGlyph` is indexed by glyph number and holds the character that glyph was drawn for, 0
// marking an unused glyph. A face without font bytes gives an empty program, and writeFace then
// leaves the font file out.
FontProgram fontProgram(EmbeddedFace& face, const std::vector<char32_t>& charOfGlyph) {
    FontProgram out{face.name, {}};
    if (face.fontFile.empty()) return out;
    if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
        hb_set_t* glyphs = hb_subset_input_glyph_set(input);
        hb_set_t* chars = hb_subset_input_unicode_set(input);
        std::uint32_t hash = 2166136261u;  // FNV-1a over the face's name and the glyph numbers
        for (const char c : face.name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        for (std::size_t g = 0; g < charOfGlyph.size(); ++g) {
            if (charOfGlyph[g] == 0) continue;
            hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
            // The characters go in beside the glyphs so that the subset's own character map keeps
            // their entries.
            hb_set_add(chars, static_cast<hb_codepoint_t>(charOfGlyph[g]));
            for (const unsigned byte : {unsigned(g & 0xff), unsigned(g >> 8)}) hash = (hash ^ byte) * 16777619u;
        }
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
        hb_face_t* subset = nullptr;
        {
            // Only the subsetting needs the shared face; the input and the result belong to this
            // call.
            std::lock_guard lock(face.subsetMutex);
            subset = hb_subset_or_fail(face.subsetSource, input);
        }
        hb_subset_input_destroy(input);
        if (subset) {
            hb_blob_t* blob = hb_face_reference_blob(subset);
            unsigned length = 0;
            const char* data = hb_blob_get_data(blob, &length);
            if (data && length > 0) {
                out.bytes.assign(data, length);
                // Six digits to base 26, lowest first, with A for 0: a hash of 27 gives "BBAAAA".
                std::string tag(6, 'A');
                for (char& c : tag) {
                    c = static_cast<char>('A' + hash % 26);
                    hash /= 26;
                }
                out.name = tag + '+' + face.name;
            }
            hb_blob_destroy(blob);
            hb_face_destroy(subset);
        }
    }
    // Also reached when the input could not be made or the subset came out empty. The name is then
    // still the face's own, without the subset mark.
    if (out.bytes.empty()) out.bytes = face.fontFile;
    return out;
}

}  // namespace

// One compressor, and so one thread, serves all documents of this writer. close() empties its ring
// before it returns, so the next document starts with no pages pending.
PdfWriter::PdfWriter() : deflater_(std::make_unique<PageCompressor>()) {}

// Finishes a document left open. Its success is not reported here, so a caller who needs to know
// calls close() first.
PdfWriter::~PdfWriter() {
    if (file_) close();
}

// Starts a document, finishing one still open. On failure file_ stays null and the drawing calls
// do nothing. The first page is open at once, without newPage().
bool PdfWriter::open(const std::filesystem::path& file, double width, double height, std::string_view title) {
    if (file_) close();
    // Made only as a regular file inside its folder: a link at the name is replaced, not followed.
    std::error_code ec;
    file_ = os::openWriteStream(file, os::Disposition::CreateAlways, ec);
    if (!file_) return false;
    path_ = file;
    failed_ = false;
    offset_ = 0;
    out_.clear();
    // Reserves the entries of the four fixed objects, so the first newObject() returns kFirstFree.
    objectOffsets_.assign(kFirstFree - 1, 0);
    widthPt_ = width * kPointsPerUnit;
    heightPt_ = height * kPointsPerUnit;
    title_ = title;
    pages_.clear();
    images_.clear();
    faces_.clear();
    lastFace_ = std::size_t(-1);
    // The second line is a comment of four bytes above 127, which tells programs handling the file
    // that it is binary.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    content_.clear();
    inText_ = false;
    // No face is set yet, so the first text writes its font. The colour starts as 0 because black
    // is a page's initial fill colour and needs no operator.
    textFace_ = std::size_t(-1);
    textColor_ = 0;
    return true;
}

// Only ends the current page, since endPage() leaves an empty buffer that is already the next one.
// Called straight after open() it gives a blank first page.
void PdfWriter::newPage() {
    if (!file_) return;
    endPage();
}

void PdfWriter::beginText() {
    if (inText_) return;
    content_ += "BT\n";
    inText_ = true;
    // BT sets the text position back to the origin, so the first Td of a text object is measured
    // from 0, 0.
    lineX_ = lineY_ = 0;
}

// Must come before anything that is not text, as paths, images and q/Q may not stand inside a text
// object. Font and colour outlast ET, so textFace_ and textColor_ remain valid.
void PdfWriter::endText() {
    if (!inText_) return;
    content_ += "ET\n";
    inText_ = false;
}

// Gives the face's position in this document's list, which is also its resource name: index 2 is
// /F2 on the pages and in close(). Repeated use of the same font takes the shortcut without the
// cache's lock.
std::size_t PdfWriter::faceIndex(const FontSpec& font) {
    if (lastFace_ != std::size_t(-1) && font == lastFont_) return lastFace_;
    std::shared_ptr<EmbeddedFace> face = embeddedFace(font);
    std::size_t i = 0;
    while (i < faces_.size() && faces_[i].face != face) ++i;
    if (i == faces_.size()) {
        UsedFace used;
        // One entry per glyph, and at least one, so that glyph 0 has a place even when the face
        // has no widths.
        used.charOfGlyph.assign(std::max<std::size_t>(face->widths.size(), 1), 0);
        used.face = std::move(face);
        faces_.push_back(std::move(used));
    }
    lastFont_ = font;
    lastFace_ = i;
    return i;
}

// Writes one line of text starting at `at`. Font and colour operators are written only when they
// differ from the page's current ones; consecutive texts share one text object, each placed
// relative to the one before.
void PdfWriter::text(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) {
    if (!file_) return;
    // Blanks at either end draw nothing: the trailing ones are left off, the leading ones become
    // the distance they take (a list's padded fields and right-aligned numbers are mostly blanks,
    // and every byte of a page is compressed).
    std::size_t lead = 0;
    while (lead < utf8.size() && utf8[lead] == ' ') ++lead;
    std::size_t end = utf8.size();
    while (end > lead && utf8[end - 1] == ' ') --end;
    if (end == lead) return;
    const std::size_t fi = faceIndex(font);
    UsedFace& used = faces_[fi];
    EmbeddedFace& face = *used.face;
    if (lead) {
        const std::uint16_t blank = face.latin[' '];
        const double width = blank < face.widths.size() ? face.widths[blank] : 0;
        // Thousandths of an em times the size give points, then the caller's units: three blanks
        // of 600 at 10 points move the start by 18 points.
        at.x += static_cast<double>(lead) * width * font.points / 1000.0 / kPointsPerUnit;
    }
    utf8 = utf8.substr(lead, end - lead);
    beginText();
    if (fi != textFace_ || font.points != textSize_) {
        content_ += "/F";
        appendInt(content_, static_cast<long long>(fi));
        content_ += ' ';
        appendNumber(content_, font.points);
        content_ += " Tf\n";
        textFace_ = fi;
        textSize_ = font.points;
    }
    if (color != textColor_) {
        appendColor(content_, color);
        content_ += "rg\n";
        textColor_ = color;
    }
    // The start of the text as the next line start, moved to from the last one in hundredths of a
    // point, so that rounding never adds up.
    const long long x = toHundredths(at.x * kPointsPerUnit), y = toHundredths(at.y * kPointsPerUnit);
    const long long lx = std::llround(lineX_), ly = std::llround(lineY_);
    appendHundredths(content_, x - lx);
    content_ += ' ';
    appendHundredths(content_, y - ly);
    content_ += " Td(";
    lineX_ = static_cast<double>(x);
    lineY_ = static_cast<double>(y);
    // The glyph numbers, two bytes each, escaped as a string wants them; a Latin-1 character's
    // bytes come ready from the face.
    if (scratch_.size() < utf8.size() * 4) scratch_.resize(utf8.size() * 4);
    // Four bytes per input byte are enough, since each character takes at least one input byte and
    // writes at most four. That also covers the fixed four-byte copy below at the last character.
    char* const start = scratch_.data();
    char* p = start;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const char32_t c = b < 0x80 ? (++i, char32_t(b)) : nextCodePoint(utf8, i);
        if (c < 256) {
            const EmbeddedFace::Bytes& e = face.latinBytes[c];
            std::memcpy(p, e.bytes, 4);
            p += e.size;
            // Just a mark; close() turns it into the glyph's entry in charOfGlyph, which keeps
            // this loop short.
            used.latinUsed[c] = true;
            continue;
        }
        const std::uint16_t g = glyphOf(face, c);
        // The first character drawn with a glyph stands for it when text is taken out of the
        // document. Glyph numbers beyond the face's widths are not recorded.
        if (g < used.charOfGlyph.size() && used.charOfGlyph[g] == 0) used.charOfGlyph[g] = c;
        p += escapedGlyph(g, p);
    }
    content_.append(start, static_cast<std::size_t>(p - start));
    content_ += ")Tj\n";
}

void PdfWriter::box(const Rect& r, const BoxStyle& style) {
    if (!file_ || (!style.outline && !style.fill)) return;
    endText();
    // q and Q enclose the box, so its colours and line width do not leak into later text, whose
    // colour textColor_ still describes.
    content_ += "q ";
    if (style.outline) {
        appendColor(content_, style.lineColor);
        content_ += "RG ";
        // A negative width counts as 0, which PDF draws as the thinnest line the device has.
        appendNumber(content_, std::max(0.0, style.lineWidth) * kPointsPerUnit);
        content_ += " w 0 j ";
    }
    if (style.fill) {
        appendColor(content_, style.fillColor);
        content_ += "rg ";
    }
    // The corners may come in any order: the smaller coordinates give the origin and the absolute
    // differences the size.
    const double x0 = std::min(r.x0, r.x1), y0 = std::min(r.y0, r.y1);
    appendNumber(content_, x0 * kPointsPerUnit);
    content_ += ' ';
    appendNumber(content_, y0 * kPointsPerUnit);
    content_ += ' ';
    appendNumber(content_, std::abs(r.x1 - r.x0) * kPointsPerUnit);
    content_ += ' ';
    appendNumber(content_, std::abs(r.y1 - r.y0) * kPointsPerUnit);
    // B fills and strokes, f fills, S strokes. The early return has ruled out a box with neither.
    content_ += style.outline && style.fill ? " re B Q\n" : style.fill ? " re f Q\n" : " re S Q\n";
}

// Writes the picture as an object of its own right away, ahead of the page that shows it, and puts
// only a reference into the page. Each call stores the picture anew, even the same one.
void PdfWriter::image(const Rect& target, const QImage& picture) {
    if (!file_ || picture.isNull()) return;
    // Transparent parts lie on white paper.
    QImage rgb(picture.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QPainter p(&rgb);
        p.drawImage(0, 0, picture);
    }
    std::string pixels;
    const int w = rgb.width(), h = rgb.height();
    pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // Copied row by row because QImage pads its rows to multiples of four bytes, while the PDF
    // wants them packed: a row of 5 pixels is 15 bytes of 16.
    for (int y = 0; y < h; ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<std::size_t>(w) * 3);
    const int number = newObject();
    std::string dict = "/Type /XObject /Subtype /Image /Width ";
    appendInt(dict, w);
    dict += " /Height ";
    appendInt(dict, h);
    dict += " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    std::string packed;
    // A stream of its own, since the page compressor's may be in use by its thread at this moment.
    // If compression fails the pixels are written as they are.
    Deflate deflate(Z_DEFAULT_COMPRESSION);
    if (const auto done = deflate.run(pixels, packed)) writeStream(number, dict + " /Filter /FlateDecode", *done);
    else writeStream(number, dict, pixels);
    const int name = static_cast<int>(images_.size()) + 1;
    images_.emplace_back(name, number);

    endText();
    content_ += "q ";
    // An image fills the unit square, so the matrix scales it to the target's size and moves it to
    // the lower corner.
    const double x0 = std::min(target.x0, target.x1), y0 = std::min(target.y0, target.y1);
    appendNumber(content_, std::abs(target.x1 - target.x0) * kPointsPerUnit);
    content_ += " 0 0 ";
    appendNumber(content_, std::abs(target.y1 - target.y0) * kPointsPerUnit);
    content_ += ' ';
    appendNumber(content_, x0 * kPointsPerUnit);
    content_ += ' ';
    appendNumber(content_, y0 * kPointsPerUnit);
    content_ += " cm /Im";
    appendInt(content_, name);
    content_ += " Do Q\n";
}

// Numbers the page, hands its content to the compressor and resets the drawing state. The object
// numbers and the entry in pages_ are given here, in drawing order, though the objects are written
// later.
void PdfWriter::endPage() {
    endText();
    PageCompressor& d = *deflater_;
    // Writes what is ready, and waits only when the ring is full: handOver needs a free slot, and
    // waiting for one page provides it.
    writeCompressedPages(d.full());
    const int contents = newObject();
    const int page = newObject();
    pages_.push_back(page);
    d.handOver(content_, contents, page);
    // A new page starts with no font and black fill, whatever the last page used, so the
    // remembered state must go back with it.
    textFace_ = std::size_t(-1);
    textSize_ = -1;
    textColor_ = 0;
}

// Appends the pages that are compressed by now, oldest first. The slots between `written` and
// `done` are no longer touched by the thread, so they are read without the lock. Pages finished
// during the loop wait for the next call.
void PdfWriter::writeCompressedPages(bool wait) {
    PageCompressor& d = *deflater_;
    for (std::uint64_t n = d.writable(wait); n > 0; --n) {
        const PageCompressor::Slot& slot = d.ring[d.written % PageCompressor::kSlots];
        if (slot.compressed)
            writeStream(slot.contents, "/Filter /FlateDecode", std::string_view(slot.output.data(), slot.outputSize));
        else
            writeStream(slot.contents, "", slot.input);
        startObject(slot.page);
        std::string p = "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /MediaBox [0 0 ";
        appendNumber(p, widthPt_);
        p += ' ';
        appendNumber(p, heightPt_);
        p += "] /Contents ";
        appendInt(p, slot.contents);
        p += " 0 R >>\nendobj\n";
        put(p);
        // Counted last, because this frees the slot: handOver may reuse its buffers once the
        // page's bytes have gone through put().
        std::lock_guard lock(d.mutex);
        ++d.written;
    }
}

// Numbers start at 1, so number n has its offset at index n - 1. Each number taken must get its
// startObject() before the cross-reference table is written, or its entry there stays 0.
int PdfWriter::newObject() {
    objectOffsets_.push_back(0);
    return static_cast<int>(objectOffsets_.size());
}

void PdfWriter::startObject(int number) {
    // Bytes already flushed plus those still buffered give the position in the file. It is taken
    // before the heading is appended, as it must point to the object's number.
    objectOffsets_[static_cast<std::size_t>(number - 1)] = offset_ + out_.size();
    std::string head;
    appendInt(head, number);
    head += " 0 obj\n";
    put(head);
}

// `dictionary` holds the entries without the enclosing brackets. `length1` is the uncompressed
// size that an embedded TrueType program must state; 0 leaves it out. /Length counts the data
// alone, not the line break before endstream.
void PdfWriter::writeStream(int number, std::string_view dictionary, std::string_view data, std::size_t length1) {
    startObject(number);
    std::string head = "<< ";
    head += dictionary;
    if (length1) {
        head += " /Length1 ";
        appendInt(head, static_cast<long long>(length1));
    }
    head += " /Length ";
    appendInt(head, static_cast<long long>(data.size()));
    head += " >>\nstream\n";
    put(head);
    put(data);
    put("\nendstream\nendobj\n");
}

// Writes a font's objects: the Type0 font the pages refer to, its descendant with the widths, the
// descriptor, the map to characters and the font program. charOfGlyph must be complete, so close()
// merges the Latin-1 marks first. The program's name, subset mark included, must be the same in
// each place.
void PdfWriter::writeFace(const UsedFace& used, int type0Number) {
    EmbeddedFace& face = *used.face;
    const FontProgram program = fontProgram(face, used.charOfGlyph);
    const int cid = newObject(), descriptor = newObject(), toUnicode = newObject();
    // 0 means there is no program to embed; the descriptor then has no font file entry.
    const int fontFile = program.bytes.empty() ? 0 : newObject();

    std::string s = "<< /Type /Font /Subtype /Type0 /BaseFont /" + program.name +
                    " /Encoding /Identity-H /DescendantFonts [";
    appendInt(s, cid);
    s += " 0 R] /ToUnicode ";
    appendInt(s, toUnicode);
    s += " 0 R >>\nendobj\n";
    startObject(type0Number);
    put(s);

    // The widths of the glyphs used, consecutive glyphs in one run.
    s = "<< /Type /Font /Subtype /";
    s += face.trueTypeOutlines ? "CIDFontType2" : "CIDFontType0";
    s += " /BaseFont /" + program.name +
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
    appendInt(s, descriptor);
    s += " 0 R";
    if (face.trueTypeOutlines) s += " /CIDToGIDMap /Identity";
    s += " /DW 1000 /W [";
    std::size_t g = 0;
    const std::size_t count = std::min(used.charOfGlyph.size(), face.widths.size());
    // Each run is its first glyph number and a list of widths: glyphs 36, 37 and 40 give "36 [w w]
    // 40 [w]". Glyphs without an entry fall under the default of 1000.
    while (g < count) {
        if (used.charOfGlyph[g] == 0) {
            ++g;
            continue;
        }
        appendInt(s, static_cast<long long>(g));
        s += " [";
        for (bool first = true; g < count && used.charOfGlyph[g] != 0; ++g, first = false) {
            if (!first) s += ' ';
            appendNumber(s, face.widths[g]);
        }
        s += "] ";
    }
    s += "] >>\nendobj\n";
    startObject(cid);
    put(s);

    s = "<< /Type /FontDescriptor /FontName /" + program.name + " /Flags ";
    // The flag bits: 1 fixed pitch, 4 symbolic, 64 italic. A fixed-pitch italic face gets 69.
    appendInt(s, 4 + (face.fixedPitch ? 1 : 0) + (face.italic ? 64 : 0));
    s += " /FontBBox [";
    for (double v : face.bbox) {
        appendNumber(s, v);
        s += ' ';
    }
    s += "] /ItalicAngle ";
    appendNumber(s, face.italicAngle);
    s += " /Ascent ";
    appendNumber(s, face.ascent);
    s += " /Descent ";
    appendNumber(s, face.descent);
    s += " /CapHeight ";
    appendNumber(s, face.capHeight);
    s += " /StemV 80";
    if (fontFile) {
        s += face.trueTypeOutlines ? " /FontFile2 " : " /FontFile3 ";
        appendInt(s, fontFile);
        s += " 0 R";
    }
    s += " >>\nendobj\n";
    startObject(descriptor);
    put(s);

    // The characters of the glyphs used, for readers that take the text out.
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::size_t> glyphs;
    for (std::size_t i = 0; i < used.charOfGlyph.size(); ++i)
        if (used.charOfGlyph[i] != 0) glyphs.push_back(i);
    // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
    // and 50.
    for (std::size_t start = 0; start < glyphs.size(); start += 100) {
        const std::size_t end = std::min(glyphs.size(), start + 100);
        appendInt(cmap, static_cast<long long>(end - start));
        cmap += " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            cmap += '<';
            appendHex4(cmap, static_cast<unsigned>(glyphs[i]));
            cmap += "> <";
            appendUtf16Hex(cmap, used.charOfGlyph[glyphs[i]]);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    std::string packed;
    Deflate deflate(Z_DEFAULT_COMPRESSION);
    if (const auto done = deflate.run(cmap, packed)) writeStream(toUnicode, "/Filter /FlateDecode", *done);
    else writeStream(toUnicode, "", cmap);

    if (fontFile) {
        std::string dict = face.trueTypeOutlines ? "" : "/Subtype /OpenType";
        const std::size_t length1 = face.trueTypeOutlines ? program.bytes.size() : 0;
        // Reuses `packed`, which the result of the previous run pointed into; that stream has
        // already been written.
        if (const auto done = deflate.run(program.bytes, packed)) {
            dict += dict.empty() ? "/Filter /FlateDecode" : " /Filter /FlateDecode";
            writeStream(fontFile, dict, *done, length1);
        } else {
            writeStream(fontFile, dict, program.bytes, length1);
        }
    }
}

void PdfWriter::put(std::string_view bytes) {
    out_.append(bytes);
    // put() may write to the file at any call, so positions are reckoned from offset_ and out_
    // together, a sum that flushing does not change.
    if (out_.size() >= kFlushBytes) flush();
}

void PdfWriter::flush() {
    if (!file_ || out_.empty()) return;
    // A failed write is only noted. The offset moves on as if it had succeeded, the document is
    // finished as usual, and close() reports the failure.
    if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) failed_ = true;
    offset_ += out_.size();
    out_.clear();
}

// Finishes the document: last page, remaining compressed pages, fonts, resources, page tree,
// catalog, title, cross-reference table. Returns false when nothing was open or a write failed.
bool PdfWriter::close() {
    if (!file_) return false;
    // The current page is written even when nothing was drawn on it, so a document has at least
    // one page.
    endPage();
    while (deflater_->handed != deflater_->written) writeCompressedPages(true);

    std::string fonts, s;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        // The glyphs of the Latin-1 characters drawn, the lower character first where two share one.
        UsedFace& used = faces_[i];
        // A glyph already taken by a character above Latin-1 during drawing keeps that character.
        for (unsigned c = 0; c < 256; ++c) {
            const std::uint16_t g = used.face->latin[c];
            if (used.latinUsed[c] && g < used.charOfGlyph.size() && used.charOfGlyph[g] == 0) used.charOfGlyph[g] = c;
        }
        const int type0 = newObject();
        writeFace(faces_[i], type0);
        fonts += "/F";
        appendInt(fonts, static_cast<long long>(i));
        fonts += ' ';
        appendInt(fonts, type0);
        fonts += " 0 R ";
    }
    s = "<< /ProcSet [/PDF /Text /ImageC] /Font << " + fonts + ">> /XObject << ";
    for (const auto& [name, number] : images_) {
        s += "/Im";
        appendInt(s, name);
        s += ' ';
        appendInt(s, number);
        s += " 0 R ";
    }
    s += ">> >>\nendobj\n";
    // The pages written long before refer to this fixed number, which lets all of them share one
    // list of fonts and images that is complete only now.
    startObject(kResources);
    put(s);

    s = "<< /Type /Pages /Count ";
    appendInt(s, static_cast<long long>(pages_.size()));
    s += " /Kids [";
    for (int p : pages_) {
        appendInt(s, p);
        s += " 0 R ";
    }
    s += "] >>\nendobj\n";
    startObject(kPages);
    put(s);

    startObject(kCatalog);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

    // The title as UTF-16 with its byte order mark.
    s = "<< /Creator (qvrx) /Producer (qvrx)";
    if (!title_.empty()) {
        s += " /Title <FEFF";
        // Each character becomes four hexadecimal digits, or eight for a surrogate pair: "A" is
        // 0041. Hexadecimal needs no escaping of parentheses or backslashes in the title.
        for (std::size_t i = 0; i < title_.size();) appendUtf16Hex(s, nextCodePoint(title_, i));
        s += '>';
    }
    s += " >>\nendobj\n";
    startObject(kInfo);
    put(s);

    // Where the table itself will start, taken after the last object and before the table's first
    // byte.
    const std::uint64_t xref = offset_ + out_.size();
    s = "xref\n0 ";
    // One more than the objects, for entry 0, the head of the free list that the format requires.
    appendInt(s, static_cast<long long>(objectOffsets_.size()) + 1);
    s += "\n0000000000 65535 f \n";
    for (const std::uint64_t at : objectOffsets_) {
        char line[24];
        // A reader finds entries by calculation, so each must be exactly 20 bytes: ten digits, a
        // blank, five digits, a blank, the letter, a blank and the line feed.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        s += line;
    }
    s += "trailer\n<< /Size ";
    appendInt(s, static_cast<long long>(objectOffsets_.size()) + 1);
    s += " /Root 1 0 R /Info 4 0 R >>\nstartxref\n";
    appendInt(s, static_cast<long long>(xref));
    s += "\n%%EOF\n";
    put(s);
    flush();
    // Bytes the C library still holds are written here, so a full disk may show up only now.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    // Drops this document's glyph records; the faces themselves live on in the cache.
    faces_.clear();
    lastFace_ = std::size_t(-1);
    // An incomplete file is removed instead of being left under the chosen name. An error in
    // removing it is ignored, as the result is false anyway.
    if (failed_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    return !failed_;
}

}  // namespace qvrx::print::detail
