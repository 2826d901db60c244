#include "platform/print/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/print/qtfont.h"

namespace qvrx::print {

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Substitute {
    const char* face;        // lower case
    const char* replacement;
};

constexpr Substitute kSubstitutes[] = {
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
};

constexpr const char* kFallbackFamily = "Liberation Sans";

// Installed families, looked up without regard to case. The font database is read once.
const std::vector<QString>& installedFamilies() {
    static std::once_flag once;
    static std::vector<QString> families;
    std::call_once(once, [] {
        const QStringList all = QFontDatabase::families();
        families.assign(all.begin(), all.end());
    });
    return families;
}

// The installed spelling of a family, or "" when it is not installed.
QString installedSpelling(const QString& family) {
    for (const QString& f : installedFamilies()) {
        if (f.compare(family, Qt::CaseInsensitive) == 0) return f;
    }
    return {};
}

// The reference device all text is measured on (see kReferenceDpi).
const QImage& referenceDevice() {
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = static_cast<int>(std::lround(detail::kReferenceDpi / 0.0254));
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return image;
}

constexpr double kUnitsPerDevicePixel = detail::kUnitsPerInch / detail::kReferenceDpi;

}  // namespace

std::string FontSpec::compoundName() const {
    std::string size;
    if (points == std::floor(points)) {
        size = std::to_string(static_cast<long long>(points));
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", points);
        size = buf;
    }
    std::string out = size + "." + face;
    if (bold) out += " Fett";
    if (italic) out += " Kursiv";
    return out;
}

FontSpec parseFontName(std::string_view compound) {
    FontSpec font;
    std::string_view rest = trim(compound);
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits > 0 && digits < rest.size() && rest[digits] == '.') {
        const double size = std::stod(std::string(rest.substr(0, digits)));
        if (size > 0 && size <= 1000) font.points = size;
        rest.remove_prefix(digits + 1);
    } else if (digits == rest.size() && digits > 0) {
        // A bare number: a size without a face.
        const double size = std::stod(std::string(rest));
        if (size > 0 && size <= 1000) font.points = size;
        rest = {};
    }
    rest = trim(rest);
    // Style words are taken from the end, so a face name that happens to contain one in the
    // middle is left alone.
    for (;;) {
        const std::size_t blank = rest.find_last_of(' ');
        if (blank == std::string_view::npos) break;
        const std::string word = lowerAscii(rest.substr(blank + 1));
        if (word == "fett" || word == "bold") {
            font.bold = true;
        } else if (word == "kursiv" || word == "italic") {
            font.italic = true;
        } else {
            break;
        }
        rest = trim(rest.substr(0, blank));
    }
    font.face = rest.empty() ? std::string("Courier New") : std::string(rest);
    return font;
}

std::string substituteFor(std::string_view face) {
    const std::string key = lowerAscii(trim(face));
    for (const Substitute& s : kSubstitutes) {
        if (key == s.face) return s.replacement;
    }
    return {};
}

bool isFontInstalled(std::string_view face) {
    return !installedSpelling(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()))).isEmpty();
}

namespace {

// The installed family for a face, found without the cache.
std::string lookUpFamily(std::string_view face) {
    const QString named = installedSpelling(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
    if (!named.isEmpty()) return named.toStdString();
    const std::string sub = substituteFor(face);
    if (!sub.empty()) {
        const QString s = installedSpelling(QString::fromStdString(sub));
        if (!s.isEmpty()) return s.toStdString();
    }
    const QString fallback = installedSpelling(QString::fromUtf8(kFallbackFamily));
    if (!fallback.isEmpty()) return fallback.toStdString();
    return QFont().defaultFamily().toStdString();
}

QFont makeQFont(const FontSpec& font, const std::string& family) {
    QFont f(QString::fromStdString(family));
    f.setPointSizeF(font.points);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoFontMerging));
    return f;
}

// ---- whether a font shapes each character on its own --------------------------------------------

std::uint16_t be16(const QByteArray& t, qsizetype at) {
    if (at < 0 || at + 2 > t.size()) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]));
}

// Layout features the shaping engine applies to Latin text unless asked not to, and that may change
// an advance depending on the neighbours (ligatures, contextual forms, cursive joining, spacing).
// Kerning is switched off for every font (toQFont); "mark" and "mkmk" only move marks, which the
// characters measured one by one do not include.
bool changesAdvancesInContext(const char* tag) {
    static constexpr const char* kContextual[] = {"abvm", "blwm", "ccmp", "locl", "rlig", "calt", "clig",
                                                  "curs", "dist", "liga", "rclt", "rvrn", "ltra", "ltrm",
                                                  "rand", "trak", "frac", "numr", "dnom", "dlig"};
    for (const char* c : kContextual) {
        if (std::memcmp(c, tag, 4) == 0) return true;
    }
    return false;
}

}  // namespace

namespace detail {

// Whether a GSUB or GPOS table leaves Latin and common-script text alone but for kerning and
// marks: no feature of the scripts "latn", "DFLT" and "dflt" (any language) is one that changes
// advances in context, and none of them has a required feature. A table that cannot be read
// counts as one that does.
bool layoutTableIsContextFree(const QByteArray& t) {
    if (t.isEmpty()) return true;
    if (t.size() < 10) return false;
    const qsizetype scripts = be16(t, 4);
    const qsizetype features = be16(t, 6);
    const int featureCount = be16(t, features);
    const int scriptCount = be16(t, scripts);
    if (scripts == 0 || features == 0 || scripts + 2 + 6 * scriptCount > t.size() ||
        features + 2 + 6 * featureCount > t.size())
        return false;
    auto langSysContextFree = [&](qsizetype ls) {
        if (ls + 6 > t.size()) return false;
        if (be16(t, ls + 2) != 0xFFFF) return false;  // a required feature
        const int count = be16(t, ls + 4);
        if (ls + 6 + 2 * count > t.size()) return false;
        for (int k = 0; k < count; ++k) {
            const int index = be16(t, ls + 6 + 2 * k);
            if (index >= featureCount) return false;
            if (changesAdvancesInContext(t.constData() + features + 2 + 6 * index)) return false;
        }
        return true;
    };
    for (int i = 0; i < scriptCount; ++i) {
        const qsizetype record = scripts + 2 + 6 * i;
        const QByteArray tag = t.mid(record, 4);
        if (tag != "latn" && tag != "DFLT" && tag != "dflt") continue;
        const qsizetype script = scripts + be16(t, record + 4);
        if (script + 4 > t.size()) return false;
        if (const qsizetype dflt = be16(t, script); dflt != 0 && !langSysContextFree(script + dflt)) return false;
        const int langCount = be16(t, script + 2);
        if (script + 4 + 6 * langCount > t.size()) return false;
        for (int l = 0; l < langCount; ++l) {
            if (!langSysContextFree(script + be16(t, script + 4 + 6 * l + 4))) return false;
        }
    }
    return true;
}

}  // namespace detail

namespace {

bool shapesCharactersAlone(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Latin);
    if (!raw.isValid()) return false;
    // Fonts with their own layout machine (morx) are shaped by it, not by the tables above.
    if (!raw.fontTable("morx").isEmpty() || !raw.fontTable("mort").isEmpty()) return false;
    return detail::layoutTableIsContextFree(raw.fontTable("GSUB")) && detail::layoutTableIsContextFree(raw.fontTable("GPOS"));
}

// The characters whose advances are kept one by one: printable Latin-1 (U+0020 to U+007E and
// U+00A0 to U+00FF) without the soft hyphen, which is shown or not depending on its place.
bool keptAlone(unsigned c) { return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff && c != 0xad); }

// The character at `i` of a text when it is one of U+0000..U+00FF (one byte, or two beginning with
// 0xC2/0xC3), moving `i` past it; nullopt for any other (longer sequences are measured as a whole).
std::optional<unsigned> nextLatin1(std::string_view utf8, std::size_t& i) {
    const unsigned c = static_cast<unsigned char>(utf8[i++]);
    if (c < 0x80) return c;
    if ((c != 0xc2 && c != 0xc3) || i >= utf8.size()) return std::nullopt;
    const unsigned next = static_cast<unsigned char>(utf8[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    ++i;
    return ((c & 0x1f) << 6) | (next & 0x3f);
}

// ---- the measuring font -------------------------------------------------------------------------

// Everything measured about one font, made once: the family that prints it, the Qt font, its
// metrics and, for a font that shapes each character on its own, the advance of every Latin-1
// character as it is measured the first time.
struct MeasuringFont {
    MeasuringFont(const FontSpec& wanted, std::string resolved)
        : font(wanted),
          family(std::move(resolved)),
          qfont(makeQFont(wanted, family)),
          qmetrics(qfont, &referenceDevice()),
          alone(shapesCharactersAlone(qfont)) {
        metrics.ascent = qmetrics.ascent() * kUnitsPerDevicePixel;
        metrics.descent = qmetrics.descent() * kUnitsPerDevicePixel;
        metrics.height = metrics.ascent + metrics.descent;
        metrics.averageCharWidth = qmetrics.averageCharWidth() * kUnitsPerDevicePixel;
        metrics.maxCharWidth = qmetrics.maxWidth() * kUnitsPerDevicePixel;
        advances.fill(-1);
    }

    // The advance in device pixels of a text made of kept characters only; nullopt for any other.
    std::optional<double> keptAdvance(std::string_view utf8) {
        if (!alone) return std::nullopt;
        double sum = 0;
        for (std::size_t i = 0; i < utf8.size();) {
            const std::optional<unsigned> c = nextLatin1(utf8, i);
            if (!c || !keptAlone(*c)) return std::nullopt;
            double& a = advances[*c];
            if (a < 0) a = qmetrics.horizontalAdvance(QString(QChar(char16_t(*c))));
            sum += a;
        }
        return sum;
    }

    FontSpec font;
    std::string family;
    QFont qfont;
    QFontMetricsF qmetrics;
    FontMetrics metrics;
    bool alone;
    std::array<double, 256> advances{};
};

// The measuring fonts and resolved families made so far. A program uses a handful of fonts; the
// lists are bounded all the same, since sizes and faces come from settings and forms. The cache is
// never destroyed, so that no Qt font outlives the application object in a static destructor.
struct FontCache {
    std::mutex mutex;
    std::vector<std::unique_ptr<MeasuringFont>> fonts;  // the last one used first
    std::vector<std::pair<std::string, std::string>> families;
};

constexpr std::size_t kCachedFonts = 32;
constexpr std::size_t kCachedFamilies = 64;

FontCache& fontCache() {
    static FontCache* cache = new FontCache;
    return *cache;
}

const std::string& cachedFamily(FontCache& cache, std::string_view face) {
    for (const auto& [named, family] : cache.families) {
        if (named == face) return family;
    }
    if (cache.families.size() >= kCachedFamilies) cache.families.clear();
    cache.families.emplace_back(std::string(face), lookUpFamily(face));
    return cache.families.back().second;
}

// The measuring font of a font description, made when it is not cached yet. Called with the
// cache locked; the reference stays valid until the next call.
MeasuringFont& measuringFont(FontCache& cache, const FontSpec& font) {
    auto& fonts = cache.fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i]->font == font) {
            if (i != 0) std::swap(fonts[0], fonts[i]);
            return *fonts[0];
        }
    }
    if (fonts.size() >= kCachedFonts) fonts.pop_back();
    fonts.insert(fonts.begin(), std::make_unique<MeasuringFont>(font, cachedFamily(cache, font.face)));
    return *fonts[0];
}

}  // namespace

std::string resolvedFamily(std::string_view face) {
    FontCache& cache = fontCache();
    std::lock_guard lock(cache.mutex);
    return cachedFamily(cache, face);
}

namespace detail {

QFont toQFont(const FontSpec& font) {
    FontCache& cache = fontCache();
    std::lock_guard lock(cache.mutex);
    return measuringFont(cache, font).qfont;
}

double shapedAdvance(const FontSpec& font, std::string_view utf8) {
    const QFontMetricsF fm(makeQFont(font, lookUpFamily(font.face)), &referenceDevice());
    return fm.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) *
           kUnitsPerDevicePixel;
}

}  // namespace detail

FontMetrics fontMetrics(const FontSpec& font) {
    FontCache& cache = fontCache();
    std::lock_guard lock(cache.mutex);
    return measuringFont(cache, font).metrics;
}

namespace {

// A thread's copies of the advances that the cache has measured for the last few fonts it asked
// for, so that a list measuring text after text in the same fonts takes no lock and no search
// for each. A text is summed from a copy only when every one of its characters is kept and
// measured there; the sum is taken in the same order as keptAdvance takes it, so the result is
// the same number. Anything else goes to the cache, and the copy is taken again afterwards.
struct KeptAdvances {
    bool used = false;
    FontSpec font;
    std::array<double, 256> advances{};
};

std::optional<double> sumOfKept(const std::array<double, 256>& advances, std::string_view utf8) {
    double sum = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::optional<unsigned> c = nextLatin1(utf8, i);
        if (!c || !keptAlone(*c)) return std::nullopt;
        const double a = advances[*c];
        if (a < 0) return std::nullopt;
        sum += a;
    }
    return sum;
}

constexpr std::size_t kThreadFonts = 4;

}  // namespace

double textAdvance(const FontSpec& font, std::string_view utf8) {
    if (utf8.empty()) return 0;
    thread_local std::array<KeptAdvances, kThreadFonts> copies;
    thread_local std::size_t nextCopy = 0;
    KeptAdvances* copy = nullptr;
    for (KeptAdvances& k : copies) {
        if (k.used && k.font == font) {
            copy = &k;
            break;
        }
    }
    if (copy) {
        if (const auto kept = sumOfKept(copy->advances, utf8)) return *kept * kUnitsPerDevicePixel;
    }
    FontCache& cache = fontCache();
    std::lock_guard lock(cache.mutex);
    MeasuringFont& m = measuringFont(cache, font);
    const auto kept = m.keptAdvance(utf8);
    if (m.alone) {
        if (!copy) {
            copy = &copies[nextCopy];
            nextCopy = (nextCopy + 1) % kThreadFonts;
            copy->font = font;
            copy->used = true;
        }
        copy->advances = m.advances;
    }
    if (kept) return *kept * kUnitsPerDevicePixel;
    return m.qmetrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) *
           kUnitsPerDevicePixel;
}

}  // namespace qvrx::print
