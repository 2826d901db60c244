/*
 * Turns the numeric colour codes and compound font names of dialog parts into Qt colours and
 * fonts, and keeps lists of presentation parameters. Colour codes are resolved in order: RGB
 * numbers first, then the special codes, then a fixed table for 1 to 15; drawings put a stronger
 * table in front of the same path. Font names are parsed and written here as well, so both
 * directions must agree on the dot, the style words and the meaning of size 0.
 */
#include <QFontMetrics>
#include "platform/gui/style.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qvrx::gui {

std::optional<QColor> colorOf(long long code, bool asBackground) {
    // Red is the lowest byte: 16810239 less the base is 33023, which gives red 255, green 128,
    // blue 0.
    if (code >= clr::RgbBase) {
        long long n = code - clr::RgbBase;
        return QColor(int(n % 256), int((n / 256) % 256), int((n / 65536) % 256));
    }
    // Read on every call, so the theme-dependent codes follow a palette change; the tables below
    // stay fixed.
    const QPalette pal = QApplication::palette();
    switch (code) {
        case clr::White: return QColor(255, 255, 255);
        case clr::Black: return QColor(0, 0, 0);
        case clr::Default: return asBackground ? pal.color(QPalette::Window) : pal.color(QPalette::WindowText);
        case clr::SysEntryBackground: return pal.color(QPalette::Base);
        default: break;
    }
    // Keeps the table index within 0 to 14. Codes such as -3, 16 or 16777215 end here without a
    // colour.
    if (code < clr::Blue || code > clr::PaleGray) return std::nullopt;
    // The palette's colours keep their hue but not their full strength: a background is a light,
    // quiet tone of it, a text a dark one, so that any text colour of the palette reads on any
    // background colour of it (contrast ratio at least 4.5 : 1) and a window can be looked at all
    // day.
    struct Tones {
        QColor background, text;
    };
    // Ordered by palette code, since the lookup subtracts the code of blue; a new row must keep
    // that order.
    static const Tones tones[] = {
        {QColor(200, 208, 240), QColor(0, 0, 200)},     // 1 blue
        {QColor(240, 200, 198), QColor(130, 0, 0)},     // 2 red
        {QColor(236, 204, 232), QColor(112, 0, 112)},   // 3 pink
        {QColor(204, 232, 204), QColor(0, 72, 0)},      // 4 green
        {QColor(200, 232, 236), QColor(0, 66, 76)},     // 5 cyan
        {QColor(244, 238, 196), QColor(70, 62, 0)},     // 6 yellow
        {QColor(214, 214, 214), QColor(60, 60, 60)},    // 7 neutral
        {QColor(176, 176, 176), QColor(55, 55, 55)},    // 8 dark grey
        {QColor(170, 176, 220), QColor(0, 0, 128)},     // 9 dark blue
        {QColor(216, 168, 166), QColor(110, 0, 0)},     // 10 dark red
        {QColor(208, 170, 204), QColor(96, 0, 96)},     // 11 dark pink
        {QColor(170, 206, 170), QColor(0, 56, 0)},      // 12 dark green
        {QColor(166, 204, 208), QColor(0, 58, 64)},     // 13 dark cyan
        {QColor(212, 206, 160), QColor(64, 58, 0)},     // 14 brown
        {QColor(232, 232, 232), QColor(62, 62, 62)},    // 15 pale grey
    };
    const Tones& t = tones[code - clr::Blue];
    return asBackground ? t.background : t.text;
}

std::optional<QColor> drawingColorOf(long long code) {
    static const QColor full[] = {QColor(0, 0, 255),   QColor(255, 0, 0),   QColor(255, 0, 255), QColor(0, 255, 0),
                                  QColor(0, 255, 255), QColor(255, 255, 0), QColor(192, 192, 192), QColor(128, 128, 128),
                                  QColor(0, 0, 128),   QColor(128, 0, 0),   QColor(128, 0, 128), QColor(0, 128, 0),
                                  QColor(0, 128, 128), QColor(128, 128, 0), QColor(224, 224, 224)};
    // Every other code, RGB numbers included, resolves as a background, so code 0 fills with the
    // window colour.
    if (code >= clr::Blue && code <= clr::PaleGray) return full[code - clr::Blue];
    return colorOf(code, true);
}

double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Undoes the sRGB gamma of one channel, because luminance is a weighted sum of linear
        // light.
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter. Black on white gives
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Cuts the word off `face` only on a match, ignoring case; otherwise `face` is untouched. The text
// must already be trimmed at its end.
bool endsWithWord(std::string& face, std::string_view word) {
    // A face consisting of the word alone remains a face name; this also keeps the index of the
    // preceding space valid.
    if (face.size() <= word.size()) return false;
    std::string tail = face.substr(face.size() - word.size());
    for (auto& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string w(word);
    for (auto& c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail != w || face[face.size() - word.size() - 1] != ' ') return false;
    face = trim(face.substr(0, face.size() - word.size()));
    return true;
}

}  // namespace

QFont fontFromCompound(std::string_view compound) {
    QFont f = QApplication::font();
    auto dot = compound.find('.');
    std::string sizeText = trim(dot == std::string_view::npos ? std::string_view{} : compound.substr(0, dot));
    std::string face = trim(dot == std::string_view::npos ? compound : compound.substr(dot + 1));
    bool bold = false, italic = false;
    // Repeats until a pass removes nothing, so the words may come in either order: "Courier New
    // Fett Kursiv" loses "Kursiv" in the first pass and "Fett" in the second.
    for (bool more = true; more;) {
        more = false;
        if (endsWithWord(face, "Fett") || endsWithWord(face, "Bold")) bold = more = true;
        if (endsWithWord(face, "Kursiv") || endsWithWord(face, "Italic")) italic = more = true;
    }
    if (!face.empty()) f.setFamily(QString::fromUtf8(face.c_str()));
    int size = 0;
    for (char c : sizeText) {
        if (!std::isdigit(static_cast<unsigned char>(c))) { size = 0; break; }
        size = size * 10 + (c - '0');
        // Stops before a long row of digits can overflow; 501 and above count as unreadable.
        if (size > 500) { size = 0; break; }
    }
    if (size > 0) f.setPointSize(size);
    // Set even when false, so a bold or italic application font does not carry over.
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

int textPixels(std::string_view compound, const std::string& text) {
    return QFontMetrics(fontFromCompound(compound)).horizontalAdvance(QString::fromUtf8(text.c_str(), int(text.size())));
}

std::string compoundFromFont(const QFont& font) {
    int size = font.pointSize();
    // A font sized in pixels reports -1 for both point sizes and is written with size 0, which
    // reads back as the default size.
    if (size <= 0) size = int(std::lround(font.pointSizeF()));
    std::string s = std::to_string(size > 0 ? size : 0) + "." + font.family().toStdString();
    if (font.bold()) s += " Fett";
    if (font.italic()) s += " Kursiv";
    return s;
}

void mergePresParams(PresParams& params, const PresParams& changes) {
    for (const auto& ch : changes) {
        bool found = false;
        for (auto& p : params) {
            // No early exit: should a kind occur twice in `params`, both entries take the new
            // value.
            if (p.first == ch.first) { p.second = ch.second; found = true; }
        }
        // Appended entries are searched for the following changes too, so of two changes of one
        // new kind the later wins.
        if (!found) params.push_back(ch);
    }
}

Value presParamValue(const PresParams& params, int kind) {
    Value v;
    // The last entry of a kind wins.
    for (const auto& p : params)
        if (p.first == kind) v = p.second;
    return v;
}

}  // namespace qvrx::gui
