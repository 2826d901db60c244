#include "platform/print/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cctype>
#include <cmath>
#include <mutex>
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

std::string resolvedFamily(std::string_view face) {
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

namespace detail {

QFont toQFont(const FontSpec& font) {
    QFont f(QString::fromStdString(resolvedFamily(font.face)));
    f.setPointSizeF(font.points);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoFontMerging));
    return f;
}

}  // namespace detail

FontMetrics fontMetrics(const FontSpec& font) {
    const QFontMetricsF fm(detail::toQFont(font), &referenceDevice());
    FontMetrics m;
    m.ascent = fm.ascent() * kUnitsPerDevicePixel;
    m.descent = fm.descent() * kUnitsPerDevicePixel;
    m.height = m.ascent + m.descent;
    m.averageCharWidth = fm.averageCharWidth() * kUnitsPerDevicePixel;
    m.maxCharWidth = fm.maxWidth() * kUnitsPerDevicePixel;
    return m;
}

double textAdvance(const FontSpec& font, std::string_view utf8) {
    if (utf8.empty()) return 0;
    const QFontMetricsF fm(detail::toQFont(font), &referenceDevice());
    return fm.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) *
           kUnitsPerDevicePixel;
}

}  // namespace qvrx::print
