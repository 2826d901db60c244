/*
 * Turns numbers into text and text in German notation back into numbers, and enters both
 * directions in the routine registry. The output functions combine a few local building blocks and
 * add a currency label, a unit or the place of the case around the result. Notation, picture and
 * label are looked up by variable name during the call, so a changed variable shows in the next
 * text. The reader tells decimal sign from grouping by whether the text holds a comma.
 */
#include "data/numtext.h"

#include <array>

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// A variable that is missing or holds something other than a string counts as unset, and the
// caller gets the default.
std::string textVar(std::string_view name, std::string_view dflt) {
    if (auto v = vars::find(name); v && v->isString()) return v->str();
    return std::string(dflt);
}

std::string plainText(const Number& n, OptInt length, OptInt decimals) {
    return str(n, length.value_or(-1), decimals.value_or(-1));
}

std::string zeroText(const Number& n, OptInt length, OptInt decimals) {
    return strZero(n, length.value_or(-1), decimals.value_or(-1));
}

// The picture text when the start-up chose the comma notation, else the plain text.
std::string amountText(const Number& n, OptInt length, OptInt decimals) {
    // In the comma notation the picture alone shapes the text, and length and decimals are
    // ignored. An unset cKomma reads as "." and so leads to the plain text.
    if (textVar("cKomma", ".") == ",") return transformNumber(n, textVar("cPicture", "@ 99,999.99"));
    return plainText(n, length, decimals);
}

std::string currencyLabel() { return textVar("w_g", ""); }

// The sibling edition shows the place of the case in front of its numbers.
bool siblingEdition(OptInt length) {
    // A length that is not given becomes -1 and so counts as other than 6. The file name is
    // capitalised before the comparison, so "dobrx.exe" matches too.
    return length.value_or(-1) != 6 && upper(os::programFileName()) == kSiblingEdition;
}

std::string placeOfCase() {
    return allTrim(areaTable(1, "VER_ORT").get("VER_ORT").str());
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Removes the points of a digit run that group its digits in threes ("1.234.567"); a run whose
// points do not group that way keeps them (the first one is then a decimal point).
std::string dropGroupingPoints(const std::string& t) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t start = i;
    while (i < t.size() && (isDigitChar(t[i]) || t[i] == '.')) ++i;
    const std::string run = t.substr(start, i - start);
    std::vector<std::string> groups;
    std::size_t from = 0;
    for (;;) {
        std::size_t p = run.find('.', from);
        groups.push_back(run.substr(from, p == std::string::npos ? std::string::npos : p - from));
        if (p == std::string::npos) break;
        from = p + 1;
    }
    // A single group means the run has no point, so there is nothing to remove.
    if (groups.size() < 2) return t;
    // The leading group needs one to three digits: "1234.567" and ".500" come back unchanged,
    // their point left as the decimal point.
    if (groups[0].empty() || groups[0].size() > 3) return t;
    for (std::size_t g = 1; g < groups.size(); ++g)
        if (groups[g].size() != 3) return t;
    std::string digits;
    for (const auto& g : groups) digits += g;
    // "-1.234.567" splits into "1", "234" and "567" and becomes "-1234567"; the blanks and sign
    // before the run and whatever follows it are kept.
    return t.substr(0, start) + digits + t.substr(i);
}

}  // namespace

std::string STRX(const Number& value, OptInt length, OptInt decimals) { return zeroText(value, length, decimals); }

std::string STRP(const Number& value, OptInt length, OptInt decimals) { return amountText(value, length, decimals); }

std::string STRL(const Number& value, OptInt length, OptInt decimals) {
    // Set before the test below, so that leaving decimals out takes the amount text; only an
    // explicit 0 goes round the picture.
    if (!decimals) decimals = 2;
    const std::string s = *decimals == 0 ? plainText(value, length, decimals) : amountText(value, length, decimals);
    return lTrim(s);
}

std::string STRPE(const Number& value, OptInt length, OptInt decimals) {
    return amountText(value, length, decimals) + " " + currencyLabel();
}

std::string STREP(const Number& value, OptInt length, OptInt decimals) {
    return currencyLabel() + " " + amountText(value, length, decimals);
}

std::string STRU(const Number& value, OptInt length, OptInt decimals) {
    if (value.value == 0) return "";
    return plainText(value, length.value_or(5), decimals.value_or(2)) + " Uhr";
}

std::string STRV(const Number& value, OptInt length, OptInt decimals) {
    const std::string z = zeroText(value, length, decimals);
    // Returning here keeps work area 1 untouched unless the place of the case is really needed.
    if (!siblingEdition(length)) return z;
    return placeOfCase() + " " + z;
}

std::string STRS(const Number& value, OptInt length, OptInt decimals) {
    const std::string z = zeroText(value, length, decimals);
    if (!siblingEdition(length)) return z;
    // Positions count from 1, so the first character of the zero text is dropped: 102001 with
    // length 7 and 0 decimals is "0102001", of which "102001" follows the place.
    return placeOfCase() + substr(z, 2, 6);
}

Number KWERT(const Value& value) {
    // Going through the default text and back drops the digits that this text does not show.
    if (value.isNumber()) return val(str(value.numInfo()));
    if (!value.isString()) return Number{0, -1, 0};
    std::string t = value.str();
    // "1.234,56" has its last comma at index 5: the head loses its point and becomes "1234", and
    // the joined text "1234.56" is what val() reads.
    const std::size_t comma = t.rfind(',');
    if (comma != std::string::npos) {
        // German notation: the last comma is the decimal sign, points before it group thousands.
        std::string head;
        for (std::size_t i = 0; i < comma; ++i)
            if (t[i] != '.') head += t[i];
        t = head + "." + t.substr(comma + 1);
    } else {
        t = dropGroupingPoints(t);
    }
    return val(t);
}

void registerNumberTextRoutines() {
    using Fn = std::string (*)(const Number&, OptInt, OptInt);
    // The functions listed here share one signature, so a single adapter serves them; KWERT takes
    // a Value and returns a Number and is therefore registered separately.
    struct Entry {
        const char* name;
        Fn fn;
    };
    static const std::array<Entry, 8> entries{{{"STRX", STRX},
                                               {"STRP", STRP},
                                               {"STRL", STRL},
                                               {"STRPE", STRPE},
                                               {"STREP", STREP},
                                               {"STRU", STRU},
                                               {"STRV", STRV},
                                               {"STRS", STRS}}};
    for (const auto& e : entries) {
        const std::string name = e.name;
        const Fn fn = e.fn;
        // The lambda holds its own copies of name and function pointer, because it is called after
        // the loop variables are gone.
        routines::add(
            name,
            [name, fn](Args& a) {
                if (!a[0].isNumber()) argError(name);
                auto optInt = [&a, &name](std::size_t i) -> OptInt {
                    // An argument not given stays nullopt instead of becoming 0, so STRL and STRU
                    // can still apply their own defaults.
                    if (!a.has(i)) return std::nullopt;
                    if (!a[i].isNumber()) argError(name);
                    return int(a[i].num());
                };
                return Value(fn(a[0].numInfo(), optInt(1), optInt(2)));
            },
            {1, 3, 'C'});
    }
    routines::add("KWERT", [](Args& a) { return Value(KWERT(a[0])); }, {0, 1, 'N'});
    // Names that templates and macros of older versions still use; they do nothing.
    for (const char* name : {"MAGICHELPLABEL", "CLICKCALC", "CLICKDATE", "KOMPLEMENT", "BMPMANIP", "CONVTOANSICPAK",
                             "CONVTOOEMCPAK", "BDVIDEO", "ORTOHNEPLZ", "DRUCKERWAHL", "GUIPREVIEW", "VORSCHAU_AUSGABE",
                             "DIRWAHL", "FILEWAHL", "IMAGEVIEW", "MANIPULATE", "MCOMBOBOX", "WIN_CLIP_FILE"})
        routines::add(name, [](Args&) { return Value(false); }, {0, -1, 'L'});
}

}  // namespace qvrx
