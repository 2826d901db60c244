// Positioned fields of a form as HTML, page frames, and the printed width of a text.
//
// The form builders parse a template's placeholders into fields (a value, a position, optionally
// a width and a height, all in hundredths of a centimetre) and hand each one to FormRenderer,
// which either joins it into the last element of the form HTML or writes a new absolutely
// positioned element: a text element, or in the fill-in mode "PDF" an input field, a check box, a
// radio button or a text area. The form HTML is a fragment; the form document writer puts it into
// its document.
//
// Values come from cases that any user types, so a value is escaped wherever it enters the HTML:
// in attributes and text areas always; in text, the marks that TRIMVT puts around a value on
// purpose ("<b>", "<u>", "<i>" and their closing marks) stay markup when the placeholder calls
// TRIMVT, and a value the template itself carries (a quoted literal of the placeholder, a
// literal spanning lines) is written as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

// FONTBREITE(cFont, cSize, cBuchstabe): the printed width in centimetres of cBuchstabe in the
// face cFont at the size cSize's leading number gives in points, measured on the printer's
// presentation space. A text of one character (none counts as one blank) is measured ten times
// over, which is numerically the width of one character in millimetres. TRIMVT's marks around a
// value are not measured. cFont may be a CSS family list ("\"Consolas\", monospace"): the first
// family that can be printed is measured.
double FONTBREITE(std::string_view cFont, std::string_view cSize, std::optional<std::string_view> cBuchstabe = {});
// The face FONTBREITE measures for a CSS family list: the first family that is installed or has
// a metric-compatible substitute (the generic families as Courier New, Times New Roman, Arial);
// the first family of the list when none can be printed.
std::string measuringFace(std::string_view cssFamilies);

// Where a value comes from, which decides how it is written into text.
enum class ValueSource {
    Data,      // a value of the case: escaped
    Marked,    // the result of TRIMVT: escaped, its marks stay markup
    Template,  // text the template carries: written as it stands
};
// The source of a value evaluated from expression `e`.
ValueSource valueSourceOf(const std::string& value, const std::string& e);
// A value as HTML text for its source; attributes and text areas use Data.
std::string htmlText(std::string_view value, ValueSource source);
// The value of an attribute or text area back as plain text.
std::string plainText(std::string_view html);

// Decimal text without blanks that CSS reads as the same length ("10.5", "24.44", "6").
std::string decimalText(double n);

// How a renderer writes its elements: the current way, or as the oldest builder did (text blocks
// with a CSS "font" shorthand sized by the character count, right-aligned blocks in
// "Courier-Bold", no centring, and a value without place may widen the page picture).
enum class FormStyle { Current, Oldest };

// One field of a positioned template.
struct FormField {
    std::string value;                  // V, plain text
    ValueSource source = ValueSource::Data;
    int count = 0;                      // numbers left in the field's list (2 makes an element)
    double x = 0, y = 0;                // hundredths of a centimetre
    std::string width = "0";            // Wt: "0" or a length such as "6cm"
    std::string height;                 // Ht: "" or a length
    std::string top, left;              // CSS positions
    std::string cssSize;                // Cs, points
    std::string boxHeight;              // Bh of input fields
    std::string lineHeight;             // H, the line-height argument
    std::string font, size;             // F and Sz after the last font placeholder
    std::string cFS, cFF;               // the private font size and face
    std::string mode;                   // cAusfuell: "HTML" or "PDF"
    double charMm = 0;                  // width of one character in millimetres (oldest style)
};

// Appends fields and page frames to a form HTML.
class FormRenderer {
public:
    explicit FormRenderer(std::string& html, FormStyle style = FormStyle::Current) : html_(html), style_(style) {}

    // Joins the field into the last element (position 0, 0 or the previous field's line, and a
    // value) or writes it as a new element when its list holds two numbers.
    void field(const FormField& f);
    // Closes the page frame before and opens page n with its image (none when empty) and size.
    void pageFrame(int n, const std::string& image, const std::string& width, const std::string& height);

private:
    void join(const FormField& f);
    void newElement(const FormField& f);
    void textElement(const FormField& f, const std::string& v, char mark);
    void fillInElement(const FormField& f, const std::string& v, char mark);
    void joinOldest(const FormField& f);
    void oldestTextElement(const FormField& f, const std::string& v, char mark);

    std::string& html_;
    FormStyle style_;
    double previousY_ = 0;
    // A field element has been written since the start or the last page frame: only such an
    // element can be joined.
    bool element_ = false;
};

// The size attribute of a font tag for a font size text (mode "HTML").
std::string htmlFontSize(const std::string& cFS);

}  // namespace qvrx
