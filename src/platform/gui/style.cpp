#include "platform/gui/style.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <cctype>
#include <cmath>

namespace qvrx::gui {

std::optional<QColor> colorOf(long long code, bool asBackground) {
    if (code >= clr::RgbBase) {
        long long n = code - clr::RgbBase;
        return QColor(int(n % 256), int((n / 256) % 256), int((n / 65536) % 256));
    }
    const QPalette pal = QApplication::palette();
    switch (code) {
        case clr::White: return QColor(255, 255, 255);
        case clr::Black: return QColor(0, 0, 0);
        case clr::Default: return asBackground ? pal.color(QPalette::Window) : pal.color(QPalette::WindowText);
        case clr::Blue: return QColor(0, 0, 255);
        case clr::Red: return QColor(255, 0, 0);
        case clr::Pink: return QColor(255, 0, 255);
        case clr::Green: return QColor(0, 255, 0);
        case clr::Cyan: return QColor(0, 255, 255);
        case clr::Yellow: return QColor(255, 255, 0);
        case clr::Neutral: return QColor(192, 192, 192);
        case clr::DarkGray: return QColor(128, 128, 128);
        case clr::DarkBlue: return QColor(0, 0, 128);
        case clr::DarkRed: return QColor(128, 0, 0);
        case clr::DarkPink: return QColor(128, 0, 128);
        case clr::DarkGreen: return QColor(0, 128, 0);
        case clr::DarkCyan: return QColor(0, 128, 128);
        case clr::Brown: return QColor(128, 128, 0);
        case clr::PaleGray: return QColor(224, 224, 224);
        case clr::SysEntryBackground: return pal.color(QPalette::Base);
        default: return std::nullopt;
    }
}

namespace {

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool endsWithWord(std::string& face, std::string_view word) {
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
        if (size > 500) { size = 0; break; }
    }
    if (size > 0) f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

std::string compoundFromFont(const QFont& font) {
    int size = font.pointSize();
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
            if (p.first == ch.first) { p.second = ch.second; found = true; }
        }
        if (!found) params.push_back(ch);
    }
}

Value presParamValue(const PresParams& params, int kind) {
    Value v;
    for (const auto& p : params)
        if (p.first == kind) v = p.second;
    return v;
}

}  // namespace qvrx::gui
