/*
 * Turns parsed form fields into absolutely positioned HTML, appended to a string the caller owns.
 * A field enters through FormRenderer::field, which either grows the last element or starts a new
 * one: text, text area, check box, radio button or entry field. Joining keeps no model of the
 * page. It searches the HTML written so far, from the end, for fixed endings and style names, so
 * what the element writers emit and what the join methods look for must change together. Text
 * widths come from FONTBREITE; values are escaped by htmlText and read back by plainText.
 */
#include "letters/formrender.h"

#include <cmath>
#include <cstdio>

#include "letters/templatelang.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/print/backends.h"
#include "platform/print/fonts.h"

namespace qvrx {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The marks template functions put around values, opening ones first.
constexpr std::string_view kMarks[] = {"<b>", "<u>", "<i>", "</b>", "</u>", "</i>"};
// The endings by which a join recognises the last element.
constexpr std::string_view kDivEnd = "</div>";
// The closing div starts 4 characters into this ending and 11 characters into the text area
// ending. The limits +5 and +12 in the join methods rest on these distances and must follow any
// change here.
constexpr std::string_view kInputEnd = "\" /></div>";
constexpr std::string_view kTextAreaEnd = "</textarea></div>";
constexpr std::string_view kFontEnd = "</font></div>";
// More characters than any aligned field on a page can show.
constexpr std::int64_t kMaxAlignedCharacters = 1000;

double num(std::string_view s) { return val(s).value; }

// 1-based position of the last occurrence, 0 when absent.
std::size_t lastAt(const std::string& s, std::string_view what) {
    // Absence is 0, which sorts before every found position, so callers compare positions without
    // testing for npos. They subtract 1 to get back to a string index.
    const std::size_t p = s.rfind(what);
    return p == std::string::npos ? 0 : p + 1;
}

bool holdsMark(std::string_view s) {
    // Opening marks alone count, because this is the condition of the removal loop in FONTBREITE;
    // a text with just a closing mark gives false.
    for (std::string_view m : {"<b>", "<u>", "<i>"})
        if (s.find(m) != std::string_view::npos) return true;
    return false;
}

// A font family list inside a double-quoted attribute: its quotes become single quotes, which
// CSS reads the same way.
std::string inAttribute(std::string_view family) { return strTran(family, "\"", "'"); }

std::string cm(double n) { return decimalText(n) + "cm"; }

// "5 places with 2 decimals, without leading blanks".
std::string twoDecimals(double n) { return lTrim(str(n, 5, 2)); }

}  // namespace

// Four decimals are written, then trailing zeros and a bare point are stripped: 10.5 goes from
// "10.5000" to "10.5", and 100 from "100.0000" over "100." to "100". The point stops the
// stripping, so whole numbers keep their own zeros.
std::string decimalText(double n) {
    // Infinity and NaN would print as words, which are no CSS length.
    if (!std::isfinite(n)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", n);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 prints as "-0.0000" and shrinks to "-0".
    if (s == "-0") s = "0";
    return s;
}

// Walks the list from left to right and stops at the first printable name. Generic names are
// mapped before the test, so the fallback is a mapped name too: "serif" alone yields "Times New
// Roman" even when nothing matches. A list without any name, such as ",", comes back unchanged.
std::string measuringFace(std::string_view cssFamilies) {
    std::string first;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = cssFamilies.find(',', start);
        std::string name = allTrim(cssFamilies.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                              : comma - start));
        // Quotes are removed as a matching pair. The length test keeps a lone quote character from
        // counting as both ends.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = allTrim(name.substr(1, name.size() - 2));
        const std::string generic = lower(name);
        if (generic == "monospace") name = "Courier New";
        else if (generic == "serif") name = "Times New Roman";
        else if (generic == "sans-serif") name = "Arial";
        // Empty entries, as left by a doubled or trailing comma, are passed over and never become
        // the fallback.
        if (!name.empty()) {
            if (first.empty()) first = name;
            if (print::isFontInstalled(name) || !print::substituteFor(name).empty()) return name;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return first.empty() ? std::string(cssFamilies) : first;
}

// Measures on a newly opened printer space, so no font setting carries over between calls. Mind
// the two units of the result: a text of two or more characters gives centimetres, one character
// gives its width in millimetres. Callers wanting a text width therefore append a letter or blanks
// to the value.
double FONTBREITE(std::string_view cFont, std::string_view cSize, std::optional<std::string_view> cBuchstabe) {
    print::FontSpec font = print::parseFontName("");
    font.face = measuringFace(cFont);
    const double points = num(cSize);
    // A size of zero, below zero, above 1000 or NaN is ignored and the points of the default font
    // stay in force.
    if (points > 0 && points <= 1000) font.points = points;
    std::string text = cBuchstabe ? std::string(*cBuchstabe) : std::string(" ");
    // Marks are taken out while an opening mark is left; a lone closing mark is measured.
    while (holdsMark(text)) {
        // One pass takes out at most one occurrence of each mark, so repeated marks need further
        // passes. Every pass removes at least one opening mark, which ends the loop.
        for (std::string_view m : kMarks)
            if (std::size_t p = text.find(m); p != std::string::npos) text.erase(p, m.size());
    }
    auto space = print::openPrinterSpace();
    space->setFont(font);
    // The length is taken after the marks are gone: a bold "x" is one character here and is
    // repeated ten times. If ten of them span 2.1 cm, one is 2.1 mm wide and 2.1 is returned.
    const std::string measured = len(text) > 1 ? text : replicate(text.empty() ? " " : text, 10);
    return space->measure(measured).dx / 100.0;
}

// Decides whether htmlText escapes the value, so the order matters: a literal of the template wins
// even if the expression also calls TRIMVT. The call is found in any letter case, but the bracket
// must follow the name directly. An empty value is never Template.
ValueSource valueSourceOf(const std::string& value, const std::string& e) {
    if (!value.empty() && writtenAsLiteral(value, e)) return ValueSource::Template;
    if (upper(e).find("TRIMVT(") != std::string::npos) return ValueSource::Marked;
    return ValueSource::Data;
}

// Escapes character by character. For Marked, a bold "a<b" keeps its bold marks while the inner
// "<" becomes an entity; for Data the marks are escaped as well. Single quotes pass unchanged, so
// the result belongs in double-quoted attributes.
std::string htmlText(std::string_view value, ValueSource source) {
    if (source == ValueSource::Template) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (source == ValueSource::Marked && value[i] == '<') {
            bool mark = false;
            // Marks match exactly, in lower case and without attributes. A match moves i past the
            // whole mark, and the loop then continues so that i is not advanced a second time.
            for (std::string_view m : kMarks)
                if (value.substr(i, m.size()) == m) {
                    out += m;
                    i += m.size();
                    mark = true;
                    break;
                }
            if (mark) continue;
        }
        switch (value[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += value[i];
        }
        ++i;
    }
    return out;
}

// The ampersand entity must be resolved last. Text typed as "&lt;" is stored as "&amp;lt;";
// resolving the ampersand first would turn it into "<" instead of giving back what was typed.
std::string plainText(std::string_view html) {
    std::string s(html);
    s = strTran(s, "&lt;", "<");
    s = strTran(s, "&gt;", ">");
    s = strTran(s, "&quot;", "\"");
    return strTran(s, "&amp;", "&");
}

std::string htmlFontSize(const std::string& cFS) {
    const double n = num(cFS);
    // One character below 8 is already a font tag size. Without this exit "7" would index the
    // table and come out as "1".
    if (len(cFS) == 1 && n < 8) return cFS;
    // The index is the size rounded down: "12" picks "3", and "10.5" uses entry 10, which is "2".
    static constexpr std::string_view kSizes[] = {
        "1", "2", "3", "4", "5", "6", "7", "1", "1", "2", "2", "3", "3", "4", "4", "4", "5", "5", "5",
        "5", "6", "6", "6", "6", "6", "6", "6", "6", "7", "7", "7", "7", "7", "7", "7", "7", "7"};
    // Sizes beyond the list print at the largest size, negative ones at the smallest.
    const long i = long(std::floor(n));
    if (i < 0) return "1";
    if (i >= long(std::size(kSizes))) return "7";
    return std::string(kSizes[i]);
}

void FormRenderer::field(const FormField& f) {
    // A list without a vertical position (one number, or none) gives no element at all.
    if (f.count < 2) return;
    // This test must come before the general one: the oldest style joins even when no field
    // element exists yet, since joinOldest can also append to a page picture. Other zero positions
    // join when y is 0 or exactly the previous y; after a field at y 300, x 0 with y 400 starts a
    // new element.
    if (style_ == FormStyle::Oldest && f.x == 0 && (f.y == 0 || f.y == previousY_) && !f.value.empty()) {
        joinOldest(f);
        return;
    }
    if (f.x == 0 && (f.y == 0 || f.y == previousY_) && !f.value.empty() && element_) {
        join(f);
        return;
    }
    newElement(f);
}

void FormRenderer::joinOldest(const FormField& f) {
    // The last "</div>" may also end the layer of a page image: the value then widens the page
    // picture and stands after it.
    const std::size_t div = lastAt(html_, kDivEnd);
    const std::size_t input = lastAt(html_, kInputEnd);
    const std::size_t area = lastAt(html_, kTextAreaEnd);
    // The page picture ends like an entry field; a value after it is text.
    constexpr std::string_view kPictureEnd = "title=\"Seite2ff\" /></div>";
    const std::size_t picture = lastAt(html_, kPictureEnd);
    // The picture's ending contains the entry field's ending as its tail, 15 characters in. If
    // that tail is also the last entry field ending found, the picture is the last such element
    // and must not be treated as a field.
    const bool afterPicture = picture > 0 && picture + kPictureEnd.size() - kInputEnd.size() == input;
    const bool startsWithComma = f.value.front() == ',';
    if (afterPicture || (div > input + 5 && div > area + 12)) {
        const std::size_t ws = html_.rfind("width:");
        const std::size_t he = html_.rfind(";height:");
        // Without a width followed by a height the text is still inserted, just without widening
        // anything.
        if (ws != std::string::npos && he != std::string::npos && ws + 6 <= he) {
            const double old = num(std::string_view(html_).substr(ws + 6, he - ws - 6));
            // Nine characters of 2 mm add (9 + 1) * 2 / 10 = 2 cm; the extra character allows for
            // the separating blank.
            html_.replace(ws + 6, he - ws - 6, cm(old + double(len(f.value) + 1) * f.charMm / 10));
        }
        // The closing div is searched again because the new width may have shifted every later
        // position.
        html_.insert(html_.rfind(kDivEnd), (startsWithComma ? "" : " ") + htmlText(f.value, f.source));
        return;
    }
    // Nothing to extend before the first element.
    if (input == 0 && area == 0) return;
    // The later of the two endings is the element to extend, and the text goes right before its
    // closing quote or closing textarea tag. It is escaped as Data because it lands in an
    // attribute or a text area. Unlike join, nothing already there is trimmed or refitted.
    const std::string v = htmlText(startsWithComma ? f.value + " " : " " + f.value, ValueSource::Data);
    html_.insert(input > area ? input - 1 : area - 1, v);
}

// The width comes from the character count alone. For a ">" value f.left is the right edge: 9
// characters of 2 mm are 2 cm wide, so left 10cm becomes 8cm.
void FormRenderer::oldestTextElement(const FormField& f, const std::string& v, char mark) {
    const std::string width = cm(double(len(v) + 1) * f.charMm / 10);
    const std::string leftPos = mark == '>' ? cm(num(f.left) - num(width)) : f.left;
    const std::string align = mark == '>' ? "text-align:right;" : "";
    const std::string font = mark == '>' ? std::string("Courier-Bold") : inAttribute(f.font);
    html_ += "<div style=\"position:absolute;top:" + f.top + ";left:" + leftPos + ";width:" + width +
             ";height:" + f.lineHeight + ";background-color:rgba(255,255,255,0.01);" + align + "font:" + f.cssSize +
             " " + font + " ! important;\" >" + htmlText(v, f.source) + "</div>";
    html_ += kCrLf;
}

// Extends the last element in the HTML, which the three endings identify as text, entry field or
// text area. Text is inserted and its box widened; the other two have their content read back,
// combined and rewritten.
void FormRenderer::join(const FormField& f) {
    const std::size_t div = lastAt(html_, kDivEnd);
    const std::size_t input = lastAt(html_, kInputEnd);
    const std::size_t area = lastAt(html_, kTextAreaEnd);
    // An alignment counts when it stands after the last opening div, since an earlier one belongs
    // to another element.
    const std::size_t lastDiv = lastAt(html_, "<div ");
    const bool centred = lastAt(html_, "text-align:center") > lastDiv;
    const bool right = lastAt(html_, "text-align:right") > lastDiv;
    const bool startsWithComma = f.value.front() == ',';
    // An entry field has its closing div 4 characters after the ending's start and a text area 11,
    // so both fail this test. It holds once a later element closes with a plain div.
    if (div > input + 5 && div > area + 12) {
        // A text element grows by the width of the new text (and a blank's worth).
        const bool fontEnd = lastAt(html_, kFontEnd) > 0 && lastAt(html_, kFontEnd) < div;
        const double w = FONTBREITE(f.font, f.size, f.value + "W");
        const std::size_t ws = html_.rfind("width:");
        const std::size_t he = html_.rfind(";height:");
        if (ws != std::string::npos && he != std::string::npos && ws + 6 <= he) {
            const double old = num(std::string_view(html_).substr(ws + 6, he - ws - 6));
            html_.replace(ws + 6, he - ws - 6, (centred || right ? decimalText(old + w) : twoDecimals(old + w)) + "cm");
        }
        // With left 8, width 2 and w 1.5 the width is now 3.5. Right-aligned text moves to left
        // 6.5 and still ends at 10; centred text moves to 7.25 and keeps its centre at 9.
        if (centred || right) {
            // The element keeps its right edge or its centre.
            const double n = centred ? 2 : 1;
            const std::size_t ls = html_.rfind("left:");
            const std::size_t we = html_.rfind(";width:");
            if (ls != std::string::npos && we != std::string::npos && ls + 5 <= we) {
                const double old = num(std::string_view(html_).substr(ls + 5, we - ls - 5));
                html_.replace(ls + 5, we - ls - 5, cm(old - w / n));
            }
        }
        const std::string text = (startsWithComma ? "" : " ") + htmlText(f.value, f.source);
        const std::size_t at = fontEnd ? html_.rfind(kFontEnd) : html_.rfind(kDivEnd);
        html_.insert(at, text);
        return;
    }
    if (input > area) {
        const std::size_t vs = html_.rfind("value=\"");
        const std::size_t end = input - 1;
        if (vs == std::string::npos || vs + 7 > end) return;
        // Entities have to be resolved before counting and combining: an ampersand must count as
        // one character, and escaping stored text again would double its entities.
        const std::string old = plainText(std::string_view(html_).substr(vs + 7, end - vs - 7));
        const auto room = std::int64_t(len(old));
        const std::string inh = allTrim(old);
        std::string combined = startsWithComma ? inh + f.value + " " : " " + inh + " " + f.value;
        // Aligned fields hold their position by fill blanks, so the old length is kept. With 10
        // characters of room, "abc" joined by "de" gives " abc de", 7 characters, padded back to
        // 10. A longer result loses its end. Fields without alignment may grow.
        if (centred) combined = len(combined) > std::size_t(room) ? left(combined, room) : padC(combined, room);
        else if (right) combined = len(combined) > std::size_t(room) ? left(combined, room) : padL(combined, room);
        html_.replace(vs + 7, end - vs - 7, htmlText(combined, ValueSource::Data));
        return;
    }
    // The letter case of both tags matches what fillInElement writes; the search is
    // case-sensitive.
    const std::size_t open = html_.rfind("<TEXTAREA");
    const std::size_t close = html_.rfind("</textarea>");
    if (open == std::string::npos || close == std::string::npos) return;
    const std::size_t gt = html_.find('>', open);
    // The first ">" must end the opening tag before the content closes, otherwise the length
    // computed below would wrap around.
    if (gt == std::string::npos || gt >= close) return;
    const std::string old = allTrim(plainText(std::string_view(html_).substr(gt + 1, close - gt - 1)));
    const std::string combined = startsWithComma ? old + f.value + " " : " " + old + f.value;
    html_.replace(gt + 1, close - gt - 1, htmlText(combined, ValueSource::Data));
}

// Picks the kind of element for a field. A list that does not hold exactly two numbers leaves
// without touching element_ or previousY_, so later fields still join the element before it.
void FormRenderer::newElement(const FormField& f) {
    if (f.count != 2) return;
    element_ = true;
    previousY_ = f.y;
    // The exact value SENDEN becomes a submit button in every style and mode, before marks or
    // widths are looked at.
    if (f.value == "SENDEN") {
        html_ += "<div style=\"position:absolute;top:" + f.top + ";left:" + f.left + ";width:" + f.width +
                 ";height:" + f.lineHeight + ";\">";
        html_ += "<INPUT TYPE=\"SUBMIT\" VALUE=\"SENDEN\" STYLE=\"width:3cm;height:" + f.boxHeight + ";\" /></div>";
        html_ += kCrLf;
        return;
    }
    // A leading ">" right-aligns the value, a "^" centres it; the mark is not written.
    char mark = 0;
    std::string v = f.value;
    // In the oldest style a leading "^" is ordinary text and is written. At most one mark is
    // removed, so ">>a" prints ">a".
    if (!v.empty() && (v.front() == '>' || (v.front() == '^' && style_ == FormStyle::Current))) {
        mark = v.front();
        v.erase(0, 1);
    }
    if (style_ == FormStyle::Oldest && num(f.width) == 0)
        oldestTextElement(f, v, mark);
    else if (num(f.width) == 0 || f.mode == "HTML")
        textElement(f, v, mark);
    else
        fillInElement(f, v, mark);
}

// Here x is the right edge for ">" and the centre for "^", so the box is shifted by its width or
// half of it. In the current style fillInElement leaves the box at x and aligns inside it.
void FormRenderer::textElement(const FormField& f, const std::string& value, char mark) {
    std::string v = value;
    std::string width;
    std::string leftPos = f.left;
    std::string align;
    if (f.mode == "HTML" && num(f.width) > 0) {
        width = f.width;
    } else if (mark) {
        width = decimalText(FONTBREITE(f.font, f.size, v + "W")) + "cm";
    } else {
        // Unmarked text gets one blank of slack per ten characters, at least one: 35 characters
        // get 3, 8 characters get 1.
        width = twoDecimals(FONTBREITE(f.font, f.size, v + replicate(" ", std::max<std::int64_t>(1, len(v) / 10)))) +
                "cm";
    }
    if (mark == '>') {
        leftPos = cm(num(leftPos) - num(width));
        align = "text-align:right;";
    } else if (mark == '^') {
        // A width of 3cm centred on 10cm starts at 8.5cm.
        leftPos = cm(num(leftPos) - num(width) / 2);
        align = "text-align:center;";
    }
    const std::string font = (mark == '>' && f.mode == "PDF") ? std::string("Courier") : f.font;
    // The sequence left, width, height is what join cuts apart to move and widen the element, and
    // the alignment has to stay in this div for join to see it.
    html_ += "<div style=\"position:absolute;top:" + f.top + ";left:" + leftPos + ";width:" + width +
             ";height:" + f.lineHeight +
             ";background-color:rgba(255,255,255,0.01);border:1px solid rgba(255,255,255,0.01);" + align +
             "font-size:" + f.cssSize + ";font-family:" + inAttribute(font) + ";\" >";
    if (f.mode == "HTML") {
        // Check boxes and radio buttons print as a cross or a blank.
        if (v == "Cx") v = " ";
        else if (v == "CX") v = "X";
        else if (len(v) == 3 && v[0] == 'R' && (v[2] == 'X' || v[2] == 'x')) v = v[2] == 'X' ? "X" : " ";
        if (len(f.cFS) == 1 && num(f.cFS) < 8)
            html_ += "<font size=" + f.cFS + " face=" + inAttribute(f.cFF) + ">";
        else
            html_ += "<font size=" + htmlFontSize(f.cFS) + " face=\"" + inAttribute(f.cFF) + "\">";
        html_ += htmlText(v, f.source) + "</font></div>";
    } else {
        html_ += htmlText(v, f.source) + "</div>";
    }
    html_ += kCrLf;
}

// Chooses by height first, then by content: a positive height gives a text area, otherwise the
// first and last characters select a check box, a radio button or a plain entry field.
void FormRenderer::fillInElement(const FormField& f, const std::string& value, char mark) {
    std::string v = value;
    const std::string family = inAttribute(f.font);
    if (num(f.height) > 0) {
        // The area grows upwards from the bottom of the text line: y 1000 with line height 0.5cm
        // and height 3cm gives top 10 + 0.5 - 3 = 7.5cm.
        const std::string top = cm(f.y / 100 + num(f.lineHeight) - num(f.height));
        html_ += "<div style=\"position:absolute;top:" + top + ";left:" + f.left + ";width:" + f.width +
                 ";height:" + f.height + ";\">";
        html_ += "<TEXTAREA TYPE=TEXT NAME=\"Textfeld1\" STYLE=\"font-size: " + f.cssSize + ";font-family:" + family +
                 "; width:" + f.width + ";height:" + f.height + " !important;overflow:hidden;\">" +
                 htmlText(v, ValueSource::Data) + "</textarea></div>";
        html_ += kCrLf;
        return;
    }
    const std::string align = mark == '>' ? "text-align:right;" : mark == '^' ? "text-align:center;padding:auto;" : "";
    const bool oldest = style_ == FormStyle::Oldest;
    if (oldest && mark)
        // The oldest builder lets a right-aligned field end at x.
        html_ += "<div style=\"position:absolute;text-align:right;top:" + f.top + ";left:" +
                 cm(num(f.left) - num(f.width)) + ";width:" + f.width + ";height:" + f.lineHeight +
                 ";background-color:rgba(255,255,255,0.01);\" >";
    else if (mark)
        html_ += "<div style=\"position:absolute;top:" + f.top + ";left:" + f.left + ";width:" + f.width +
                 ";height:" + f.lineHeight + ";" + align + "background-color:rgba(255,255,255,0.01);\" >";
    else
        html_ += "<div style=\"position:absolute;top:" + f.top + ";left:" + f.left + ";width:" + f.width +
                 ";height:" + f.lineHeight + ";padding-bottom:0px;background-color:rgba(255,255,255,0.01);\">";
    // An empty value yields 0 for both characters and so falls through to the plain entry field.
    const char first = v.empty() ? 0 : v.front();
    const char last = v.empty() ? 0 : v.back();
    // A capital X means checked, a small x unchecked.
    const std::string check = last == 'X' ? "checked=\"checked\"" : "";
    const std::string boxStyle = "STYLE=\"font-size: " + f.cssSize + ";font-family:" + family + "; width:" +
                                 f.lineHeight + ";height:" + f.lineHeight + " !important;\"";
    if ((first == 'C' || first == 'c') && (last == 'X' || last == 'x')) {
        html_ += "<INPUT TYPE=CHECKBOX NAME=\"CHECKBOX1\" " + boxStyle + " value=\"" + htmlText(v, ValueSource::Data) +
                 "\" " + check + " /></div>";
    } else if ((first == 'R' || first == 'r') && (last == 'X' || last == 'x')) {
        // Dropping the last character gives the group name: "R1X" and "R1x" both belong to "R1",
        // so a browser lets one of them be chosen.
        const std::string group = v.substr(0, v.size() - 1);
        html_ += "<INPUT TYPE=RADIO NAME=\"" + htmlText(group, ValueSource::Data) + "\" " + boxStyle + " value=\"" +
                 htmlText(v, ValueSource::Data) + "\" " + check + " /></div>";
    } else {
        std::string inputFont = family;
        if (align.find("right") != std::string::npos || align.find("center") != std::string::npos) {
            // Aligned text is filled with blanks in a fixed-pitch face to the characters that fit.
            inputFont = "Courier";
            // A blank that cannot be measured gives no character count: the value stays as it is.
            if (const double blank = FONTBREITE("Courier", f.cssSize); blank > 0) {
                // A field wider than any page (a width typed with too many digits) is cut to
                // what the longest value could fill.
                const double fits = std::floor(num(f.width) * 10 / blank + 1);
                // The blank is in millimetres, hence the width times 10: 6cm with a blank of 2.5
                // mm fits 60 / 2.5 + 1 = 25 characters. The limits are tested on the double
                // because converting one beyond the integer's range is undefined; NaN fails the
                // first test and gives 0.
                const std::int64_t k = !(fits > 0)                             ? 0
                                       : fits < double(kMaxAlignedCharacters) ? std::int64_t(fits)
                                                                             : kMaxAlignedCharacters;
                // Longer values keep their beginning. The fill blanks also fix the length that
                // join later takes as the room for combined text.
                if (len(v) > std::size_t(std::max<std::int64_t>(k, 0))) v = left(v, k);
                else v = mark == '>' ? padL(v, k) : padC(v, k);
            }
        }
        html_ += std::string(oldest ? "<INPUT TYPE=TEXT NAME=\"Textfeld1\" STYLE=\"position:absolute;width:"
                                    : "<INPUT TYPE=TEXT NAME=\"Textfeld1\" STYLE=\"position:absolute;display:inline-block;margin:auto;width:") +
                 f.width + ";height:" + f.boxHeight +
                 " !important;border-color:rgba(255,255,255,0.01);background-color:rgba(255,255,255,0.71);font-size: " +
                 f.cssSize + ";font-family:" + inputFont + ";" + align + "\" value=\"" + htmlText(v, ValueSource::Data) +
                 "\" /></div>";
    }
    html_ += kCrLf;
}

// Expects an open frame, since it starts by closing one, and leaves its own frame open. Frames use
// upper-case DIV, which the case-sensitive searches for lower-case divs pass over.
void FormRenderer::pageFrame(int n, const std::string& image, const std::string& width, const std::string& height) {
    const std::string N = std::to_string(n);
    html_ += "</DIV>";
    html_ += kCrLf;
    html_ += "<DIV id=\"Rahmen" + N + "\" style=\"position:relative;width:" + width + ";height:" + height +
             ";margin:0px;padding:0px;border:none;float:left;background-color:transparent;border:0;"
             "page-break-before:always;\">";
    html_ += kCrLf;
    html_ += "<div style=\"position:absolute;top:0;left:0;width:" + width + ";height:" + height +
             ";margin:0px;padding:0px;border:none;background-color:transparent;\">";
    html_ += kCrLf;
    // A page without an image (its name was refused) has the frame alone.
    if (!image.empty())
        html_ += "<img src=\"" + image + "\" alt=\"Bild" + N +
                 "\" align=\"left\" style=\"position:absolute;margin:0px;padding:0px;border:none;width:" + width +
                 ";height:" + height + ";\" title=\"Seite2ff\" />";
    // Following the image tag directly, this completes the ending by which joinOldest recognises a
    // page picture.
    html_ += "</div>";
    html_ += kCrLf;
    // From here a value without position starts a new element in the current style instead of
    // joining across the page break. previousY_ is kept.
    element_ = false;
}

}  // namespace qvrx
