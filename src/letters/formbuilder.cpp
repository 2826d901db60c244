#include "letters/formbuilder.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "letters/formrender.h"
#include "letters/mergeexport.h"
#include "letters/templatelang.h"
#include "platform/core/sizelimit.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/part.h"
#include "letters/letteroutput.h"

namespace qvrx {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr double kPointMm = 0.352778;

bool holds(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }
double num(std::string_view s) { return val(s).value; }
std::string textOf(const Value& v) { return v.isString() ? v.str() : std::string(); }

// 1-based positions as the grammar counts them; 0 when absent.
std::size_t at1(std::string_view s, std::string_view what, std::size_t from1 = 1) {
    if (from1 < 1) from1 = 1;
    if (from1 > s.size() + 1) return 0;
    const std::size_t p = s.find(what, from1 - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}
std::size_t rat1(std::string_view s, std::string_view what) {
    const std::size_t p = s.rfind(what);
    return p == std::string_view::npos ? 0 : p + 1;
}
// Characters from 1-based position `from` on, `count` of them (none for a count below 1).
std::string sub1(std::string_view s, std::int64_t from, std::int64_t count) {
    if (count < 1 || from < 1 || std::size_t(from) > s.size()) return {};
    return std::string(s.substr(std::size_t(from - 1), std::size_t(count)));
}

// An expression that is a bare number ("250", "300"): only such an expression stands for a
// width or a height. One that merely begins with a number ("25->name") is evaluated.
std::optional<double> bareNumber(const std::string& e) {
    const std::string t = allTrim(e);
    if (t.empty()) return std::nullopt;
    bool digit = false;
    bool point = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digit) return std::nullopt;
    return num(t);
}

// What both builders share: the template text being filled and the values of its placeholders.
class TemplateFill {
public:
    explicit TemplateFill(std::string text) : text_(std::move(text)) {}

    // The next "$" not yet examined; what was written in place of a placeholder is never
    // examined again, so a "$" in a value stays text.
    std::optional<std::size_t> next() const {
        const std::size_t p = text_.find('$', from_);
        if (p == std::string::npos) return std::nullopt;
        return p;
    }
    const std::string& text() const { return text_; }

    // Counts a value about to be written against the fill's budget; false (nothing counted) when
    // it is too long: the caller writes the error value instead.
    bool admit(const std::string& value) { return budget_.take(value.size()); }

    // Replaces "$" and the placeholder text at p by the value.
    void replace(std::size_t p, std::size_t placeholderLength, const std::string& value) {
        text_.replace(p, std::min(placeholderLength + 1, text_.size() - p), value);
        from_ = p + value.size();
    }
    // A faulty expression: its box, and "X X X X X" over as many characters from the "$" as the
    // expression is long (the rest of the placeholder stays in the text).
    void fault(std::size_t p, const std::string& e) {
        // Characters, not bytes: step over the continuation bytes of the text's UTF-8.
        std::size_t end = p;
        for (std::size_t chars = len(e); chars > 0 && end < text_.size(); --chars) {
            ++end;
            while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
        }
        text_.replace(p, end - p, kErrorValue);
        from_ = p + kErrorValue.size();
    }

private:
    std::string text_;
    std::size_t from_ = 0;
    FillBudget budget_;
};

struct FieldValue {
    std::string text;
    ValueSource source = ValueSource::Data;
};

// A literal of the template that spans lines: its first two quotes removed, written as it stands.
FieldValue lineLiteral(std::string e) {
    for (int i = 0; i < 2; ++i)
        if (std::size_t q = e.find('\''); q != std::string::npos) e.erase(q, 1);
    return {e, ValueSource::Template};
}

// A value of e written by type, without leading and trailing blanks.
FieldValue typedValue(const Value& v, const std::string& e) {
    std::string text;
    if (v.isNumber() && !holds(e, "->") && !holds(e, ")"))
        text = lTrim(str(v.numInfo()));  // no field and no digits before a ")": its plain text
    else
        text = formatPlaceholderValue(v, e, v.isNumber() && holds(e, "->") ? F_INFO(e) : Value());
    text = allTrim(text);
    return {text, valueSourceOf(text, e)};
}

// E evaluated without the type test: it must give a text. Nothing when a run-time error stops e,
// or when it gives anything else (its box shown, naming what went wrong): the placeholder's error
// value, and the fill goes on.
std::optional<FieldValue> textValue(const std::string& e) {
    const std::optional<Value> evaluated = evaluatePlaceholder(compileTemplateExpression(e), e);
    if (!evaluated) return std::nullopt;
    const Value& v = *evaluated;
    if (v.isString()) return FieldValue{v.str(), valueSourceOf(v.str(), e)};
    placeholderFault(e, "Der Ausdruck ergibt keinen Text");
    return std::nullopt;
}

// Size, line height and character width of the current font.
struct FontMeasures {
    double size = 0;      // S, points
    double lineMm = 0;    // LH
    double charMm = 0;    // CW
};
double lineHeightMm(double size, const std::string& lineHeight) {
    const double v = num(lineHeight);
    return v < 0.2 ? size * kPointMm * v * 10 : v * 10;
}

// ---- absolute layout -------------------------------------------------------------------------

// The generations of the absolute builder differ only in these options.
struct PositionedOptions {
    // Font placeholders ("FNT_SET") and the font variables cFS, cFF, cFB and cFC of templates.
    bool fontPlaceholders = true;
    // The progress bar on the desktop while the template is filled.
    bool progressBar = true;
    // The fill-in mode cAusfuell is read; without it every sized field is a fill-in field.
    bool fillInModes = true;
    // An expression of one character is evaluated without the type test.
    bool oneCharacterUntested = false;
    // An expression with a ")" before its last character is evaluated without the type test.
    bool innerParenthesisUntested = true;
    // The earlier copies evaluated an expression anew for every type test and for the value:
    // once more for a field reference, then a text twice, a number three times, a date four.
    bool repeatedEvaluation = false;
    // A call without a declared fill-in mode fills in as "PDF" (the choosers of the earlier
    // copies do not declare one).
    bool pdfWithoutMode = false;
    // The value of a block literal is quoted with apostrophes only: a text holding one is a
    // faulty expression instead of being quoted the other way.
    bool apostropheQuotesOnly = false;
    // The number list is split off as the substitution splits a positioned expression.
    bool substitutionSplit = false;
    // How the elements are written.
    FormStyle style = FormStyle::Current;
};
// VARIPOSITION_2, the current builder.
constexpr PositionedOptions kVariposition2{};
// VARIPOSITION_1: the current builder as the earlier copy evaluates.
constexpr PositionedOptions kVariposition1{true, true, true, true, true, true, true, true, false, FormStyle::Current};
// VARIPOSITION_01: the oldest copy.
constexpr PositionedOptions kVariposition01{false, false, false, true, false, true, true, true, true, FormStyle::Oldest};

// E evaluated anew as the earlier copies did after their type test, once for the value and then
// again: template functions with side effects run that often. Nothing when the read-only rule's
// limits stop e (its box shown).
std::optional<FieldValue> evaluatedAgain(const std::string& e) {
    const ExprRef x = compileTemplateExpression(e);
    const std::optional<Value> v = evaluatePlaceholder(x, e);
    if (!v) return std::nullopt;
    const FieldValue written = typedValue(*v, e);
    const std::optional<Value> again = evaluatePlaceholder(x, e);
    if (!again) return std::nullopt;
    int times = again->isString() ? 2 : again->isNumber() ? 3 : again->isDate() ? 4 : 3;
    if (holds(e, "->")) ++times;
    for (int i = 2; i < times; ++i)
        if (!evaluatePlaceholder(x, e)) return std::nullopt;
    return written;
}

// E evaluated without the type test where the earlier copies did so for any expression: a
// run-time error gives the error value in place of the value, not the error block.
FieldValue untestedValue(const std::string& e) {
    std::optional<Value> v;
    {
        ErrorBlockScope quiet([](const ErrorInfo&) { return ErrorAction::Break; });
        try {
            v = compileTemplateExpression(e)->eval();
        } catch (const RuntimeError&) {
            return {std::string(kErrorValue), ValueSource::Template};
        }
    }
    const std::string text = allTrim(formatPlaceholderValue(*v, e, Value()));
    return FieldValue{text, valueSourceOf(text, e)};
}

// The number list and expression of a positioned placeholder text t. The oldest builder splits
// as the substitution does: only block literals, a ")" and the first "," decide.
void positionedParts(const std::string& t, std::string& list, std::string& e, bool substitutionSplit = false) {
    const std::size_t n = t.size();
    const std::size_t lastComma = rat1(t, ",");
    const std::size_t firstBrace = at1(t, "}");
    const bool blockLit = holds(t, "{||");
    bool noPosition = false;
    if (holds(t, substitutionSplit ? "{||" : "{|") && holds(t, "})")) noPosition = true;
    else if (lastComma == 0 || (blockLit && firstBrace > lastComma)) noPosition = true;
    else if (holds(t, "')") && at1(t, ")") > lastComma) noPosition = true;
    else if (holds(t, "))") && at1(t, "))") == n - 1) noPosition = true;
    if (noPosition) {
        list = "0,0";
        e = sub1(t, 2, std::int64_t(n) - 2);
        return;
    }
    std::size_t b;
    const std::size_t lastCommaClose = rat1(t, "),");
    if (substitutionSplit) {
        if (blockLit && firstBrace > 0 && firstBrace < lastComma)
            b = at1(t, ",", firstBrace) + 1;
        else if (const std::size_t close = n > 1 ? rat1(std::string_view(t).substr(0, n - 1), ")") : 0; close > 0)
            b = close + 2;
        else
            b = at1(t, ",") + 1;
    } else if (holds(t, "{|") && at1(t, "IIf(", at1(t, "{|") + 1) > 0) {
        b = rat1(t, ")},") + 3;
    } else if (holds(t, "IIf(")) {
        b = lastCommaClose + 2;
    } else if (!holds(t, "{|") && at1(t, "(", 3) > 5 && (lastCommaClose == 0 || lastCommaClose < n - 5)) {
        b = lastCommaClose + 2;
    } else if (holds(t, "('") && holds(t, "',")) {
        b = at1(t, "',") + 2;
    } else if (holds(t, "{|") && firstBrace > 0 && firstBrace < lastComma) {
        b = at1(t, ",", firstBrace) + 1;
    } else if (const std::size_t close = n > 1 ? rat1(std::string_view(t).substr(0, n - 1), ")") : 0; close > 0) {
        b = close + 2;
    } else {
        b = at1(t, ",") + 1;
    }
    list = sub1(t, std::int64_t(b), std::int64_t(n) - std::int64_t(b));
    e = sub1(t, 2, std::int64_t(b) - 3);
}

// Splits "600,1050,2480" into numbers; the last one (the vertical position) is raised by the
// line height.
std::vector<double> splitNumbers(std::string list, double lineMm) {
    std::vector<double> out;
    for (std::size_t c; (c = list.find(',')) != std::string::npos;) {
        out.push_back(num(list.substr(0, c)));
        list.erase(0, c + 1);
    }
    if (!list.empty()) {
        const double y = num(list);
        out.push_back(y == 0 ? 0 : std::trunc(y - lineMm * 10));
    }
    return out;
}

class AbsoluteBuilder {
public:
    AbsoluteBuilder(std::string tpl, std::string& html, std::string font, std::string size, std::string lineHeight,
                    const PositionedOptions& options = kVariposition2)
        : o_(options), fill_(std::move(tpl)), font_(std::move(font)), size_(std::move(size)),
          lineHeight_(std::move(lineHeight)), renderer_(html, options.style) {}

    std::string run() {
        PrivateScope scope;
        // What the template's blocks build stays within what a page holds.
        SizeLimit limit(kFileTextSizeLimit);
        scope.declare("cVariable");
        scope.declare("xVariable");
        scope.declare("nSp", Value(0));
        scope.declare("aGruen");
        if (o_.fontPlaceholders) {
            scope.declare("cFC", Value(""));
            scope.declare("cFS", Value(size_));
            scope.declare("cFF", Value(font_));
            scope.declare("cFB", Value(str(Number{num(size_) * 0.195})));
        }
        measure("M");
        vars::set("nInpFBreite", Value(FONTBREITE(font_, decimalText(fm_.size - 1) + "pt", "M")));
        if (!o_.fillInModes || (o_.pdfWithoutMode && !vars::find("cAusfuell")))
            mode_ = "PDF";
        else
            mode_ = textOf(vars::get("cAusfuell"));
        std::optional<letters::WriterProgress> progress;
        if (o_.progressBar) progress.emplace();
        {
            // One box for the fill's faulty placeholders and missing files, shown while the
            // bar still stands.
            FillMessages gathered;
            while (std::optional<std::size_t> p = fill_.next()) placeholder(*p, progress ? &*progress : nullptr);
        }
        return fill_.text();
    }

private:
    const PositionedOptions& o_;
    TemplateFill fill_;
    std::string font_, size_, lineHeight_;
    std::string mode_;
    FontMeasures fm_;
    FormRenderer renderer_;
    int pages_ = 0;

    void measure(std::string_view letter) {
        fm_.size = num(size_);
        fm_.lineMm = lineHeightMm(fm_.size, lineHeight_);
        fm_.charMm = FONTBREITE(font_, size_, letter);
    }

    void placeholder(std::size_t p, letters::WriterProgress* progress) {
        const std::string& text = fill_.text();
        const std::size_t close = text.find(") ", p);
        const std::string t = close == std::string::npos ? std::string() : text.substr(p + 1, close - p);
        vars::set("cVariable", Value(t));
        if (o_.fontPlaceholders && holds(upper(t), "FNT_SET")) {
            fontPlaceholder(p, t);
            if (progress) progress->step();
            return;
        }
        std::string e;
        std::vector<double> numbers;
        std::string width = "0";
        std::string height;
        if (len(t) >= 5 && (holds(t, ",") || holds(t, "{||") || holds(t, "->"))) {
            std::string list;
            positionedParts(t, list, e, o_.substitutionSplit);
            numbers = splitNumbers(list, fm_.lineMm);
            if (numbers.size() == 3 || numbers.size() == 4) {
                if (numbers.size() == 4) {
                    height = decimalText(numbers.front() / 100) + "cm";
                    numbers.erase(numbers.begin());
                }
                width = decimalText(numbers.front() / 100) + "cm";
                numbers.erase(numbers.begin());
            }
            if (holds(e, "{|") && !blockLiteral(p, e)) return;
        } else if (holds(upper(t), ".PNG")) {
            pageImage(p, t);
            return;
        } else {
            const std::size_t open = t.find('(');
            const std::size_t from = open == std::string::npos ? 0 : open + 1;
            const std::size_t end = t.find(')', from);
            e = end == std::string::npos ? t.substr(from) : t.substr(from, end - from);
            numbers = {0, 0};
        }
        vars::set("cVariable", Value(e));
        std::optional<FieldValue> value = valueOf(p, e, width, height);
        if (!value) return;
        if (!fill_.admit(value->text)) {
            placeholderFault(e, std::string(kValueTooLong));
            fill_.fault(p, e);
            return;
        }
        fill_.replace(p, t.size(), value->text);
        field(*value, numbers, width, height);
        if (progress) progress->step();
    }

    // The value rules; nothing for a faulty expression (its box is shown).
    std::optional<FieldValue> valueOf(std::size_t p, const std::string& e, std::string& width, std::string& height) {
        if (allTrim(e).empty()) return FieldValue{};
        if (holds(e, kCrLf)) return lineLiteral(e);
        if (e.size() >= 2 && rat1(e, "')") == e.size() - 1) return faultUnless(p, e, textValue(e));
        if (o_.oneCharacterUntested && len(e) == 1) return untestedValue(e);
        if (o_.innerParenthesisUntested && e.size() >= 2 && at1(e, ")") > 0 && at1(e, ")") < e.size())
            return faultUnless(p, e, textValue(e));
        const std::optional<double> bare = bareNumber(e);
        if (bare && num(width) > 0 && *bare > 100) {
            height = str(Number{*bare / 100, -1, kDefaultDecimals}) + "cm";
            return FieldValue{};
        }
        // The type test gives the value: the expression runs once (the earlier copies evaluate
        // anew after it).
        const std::optional<Value> tested = placeholderValue(e);
        if (!tested) {
            fill_.fault(p, e);
            return std::nullopt;
        }
        if (!bare || *bare < 20) {
            if (o_.repeatedEvaluation) return faultUnless(p, e, evaluatedAgain(e));
            return typedValue(*tested, e);
        }
        width = decimalText(*bare / 100) + "cm";
        return FieldValue{};
    }

    // A value, or the error value in the text where there is none (its box has been shown).
    std::optional<FieldValue> faultUnless(std::size_t p, const std::string& e, std::optional<FieldValue> v) {
        if (!v) fill_.fault(p, e);
        return v;
    }

    // A block literal is run; its result becomes a quoted literal. False when the result cannot
    // be written as one (a text holding both kinds of quotes): a faulty expression.
    bool blockLiteral(std::size_t p, std::string& e) {
        const std::optional<Value> block = evaluatePlaceholder(compileTemplateExpression(e), e);
        if (!block) {
            fill_.fault(p, e);
            return false;
        }
        if (!block->isBlock()) return true;
        const BlockRef b = block->block();
        const std::optional<Value> result = evaluatePlaceholder([&b] { return b->eval({}); }, e);
        if (!result) {
            fill_.fault(p, e);
            return false;
        }
        const Value& r = *result;
        vars::set("xVariable", r);
        std::optional<std::string> lit = e;
        if (r.isString() && o_.apostropheQuotesOnly)
            lit = holds(r.str(), "'") ? std::nullopt : std::optional<std::string>("'" + r.str() + "'");
        else if (r.isString()) lit = quotedLiteral(r.str());
        else if (r.isNumber()) lit = quotedLiteral(allTrim(str(r.numInfo())));
        else if (r.isDate()) lit = quotedLiteral(formatPlaceholderValue(r, "", Value()));
        else if (r.isLogical()) lit = "''";
        if (!lit) {
            placeholderFault(e);
            fill_.fault(p, e);
            return false;
        }
        e = *lit;
        return true;
    }

    void fontPlaceholder(std::size_t p, const std::string& t) {
        vars::set("cFS", Value(size_));
        vars::set("cFF", Value(font_));
        const std::string e = sub1(t, 2, std::int64_t(t.size()) - 2);
        const std::optional<Value> set = evaluatePlaceholder(compileTemplateExpression(e), e);
        if (!set) {
            fill_.fault(p, e);
            return;
        }
        vars::set("xyz", *set);
        fill_.replace(p, t.size(), "");
        size_ = textOf(vars::get("cFS"));
        font_ = textOf(vars::get("cFF"));
        measure("W");
        vars::set("cFB", Value(str(Number{fm_.charMm})));
    }

    void pageImage(std::size_t p, const std::string& t) {
        ++pages_;
        const std::string name = sub1(t, 3, std::int64_t(t.size()) - 4);
        // The image lies in the template folder of the call.
        std::string folder = "F";
        if (std::optional<Value> f = vars::find("cFAVp"); f && f->isString() && !allTrim(f->str()).empty())
            folder = left(allTrim(f->str()), 1);
        const std::string path = folder + "/" + name;
        fill_.replace(p, t.size(), "");
        // The name is text of the template: an image outside the data directory's folders is
        // neither measured nor embedded; the page still begins, without a picture.
        if (!dataFolderFile(path)) {
            placeholderFault(t, "Das Bild " + name + " liegt nicht im Datenverzeichnis.");
            renderer_.pageFrame(pages_ + 1, std::string(), "21cm", "29.7cm");
            return;
        }
        const auto [w, h] = formSize(path);
        renderer_.pageFrame(pages_ + 1, "../../../../" + path, w, h);
    }

    void field(const FieldValue& value, const std::vector<double>& numbers, const std::string& width,
               const std::string& height) {
        const double s = fm_.size;
        const std::string box = lTrim(str(s * kPointMm * 0.12, 5, 3)) + "cm";
        const double offset = (num(lineHeight_) - num(box)) * 100;
        FormField f;
        f.value = value.text;
        f.source = value.source;
        f.count = int(numbers.size());
        f.x = numbers.size() > 0 ? numbers[0] : 0;
        f.y = numbers.size() > 1 ? numbers[1] : 0;
        f.width = width;
        f.height = height;
        f.top = decimalText((f.y + offset) / 100) + "cm";
        f.left = decimalText(f.x / 100) + "cm";
        f.cssSize = decimalText(s - 2) + "pt";
        f.boxHeight = box;
        f.lineHeight = lineHeight_;
        f.font = font_;
        f.size = size_;
        if (o_.fontPlaceholders) {
            f.cFS = textOf(vars::get("cFS"));
            f.cFF = textOf(vars::get("cFF"));
        }
        f.mode = mode_;
        f.charMm = fm_.charMm;
        renderer_.field(f);
    }
};

// ---- flow layout -----------------------------------------------------------------------------

class FlowBuilder {
public:
    FlowBuilder(std::string tpl, std::string& html, const std::string& font, const std::string& size,
                std::string lineHeight)
        : fill_(std::move(tpl)), html_(html), lineHeight_(std::move(lineHeight)) {
        const double s = num(size);
        lineMm_ = lineHeightMm(s, lineHeight_);
        charMm_ = FONTBREITE(font, size);
    }

    std::string run() {
        // One box for the fill's faulty placeholders and missing files.
        FillMessages gathered;
        PrivateScope scope;
        SizeLimit limit(kFileTextSizeLimit);
        scope.declare("cVariable");
        html_ += "<FORM NAME=\"Formular\">";
        while (std::optional<std::size_t> p = fill_.next()) placeholder(*p);
        html_ += "</FORM>";
        return fill_.text();
    }

private:
    TemplateFill fill_;
    std::string& html_;
    std::string lineHeight_;
    double lineMm_ = 0, charMm_ = 0;
    double penX_ = 0, penY_ = 0;
    std::string lineGap_ = "0";
    bool lineStarted_ = false;
    double previousWidth_ = 0;
    std::string widthText_ = "0";

    double charStep() const { return charMm_ * 10; }
    // The positions and the line height come from the template and its list line: a move to the
    // right writes at most a line's blanks, a move down at most kMaxLineSteps new lines, however
    // far (or with however small a line height) they ask to go.
    static constexpr double kMaxBlanks = 255;
    static constexpr int kMaxLineSteps = 1000;
    static std::string blanks(double count) {
        return !(count >= 1) ? std::string() : space(std::int64_t(std::min(count, kMaxBlanks)));
    }

    void placeholder(std::size_t p) {
        const std::string& text = fill_.text();
        std::string t;
        if (text.compare(p, 3, "$('") == 0) {
            const std::size_t close = text.find(") ", p);
            if (close != std::string::npos) t = text.substr(p + 1, close - p);
        } else {
            const std::size_t blank = text.find(' ', p);
            t = text.substr(p + 1, blank == std::string::npos ? std::string::npos : blank - p - 1);
        }
        vars::set("cVariable", Value(t));
        std::string e;
        std::vector<double> numbers;
        if (holds(t, ",") && len(t) > 5) {
            // The list is at most twelve characters long, so the expression may hold commas.
            std::size_t s = at1(t, ",") + 1;
            while (t.size() > s && t.size() - s > 12) {
                const std::size_t c = at1(t, ",", s);
                if (c == 0) break;
                s = c + 1;
            }
            std::string list = sub1(t, std::int64_t(s), std::int64_t(t.size()) - std::int64_t(s));
            for (std::size_t c; (c = list.find(',')) != std::string::npos;) {
                numbers.push_back(num(list.substr(0, c)));
                list.erase(0, c + 1);
            }
            numbers.push_back(num(list));
            numbers.back() -= lineMm_ * 10;
            e = sub1(t, 2, std::int64_t(s) - 3);
        } else {
            const std::size_t open = t.find('(');
            const std::size_t from = open == std::string::npos ? 0 : open + 1;
            const std::size_t end = t.find(')', from);
            e = end == std::string::npos ? std::string() : t.substr(from, end - from);
            numbers = {0, 0};
        }
        vars::set("cVariable", Value(e));
        FieldValue value;
        bool inputWidth = false;
        const std::optional<double> bare = bareNumber(e);
        if (allTrim(e).empty()) {
        } else if (holds(e, kCrLf)) {
            value = lineLiteral(e);
        } else if (const std::optional<Value> tested = placeholderValue(e); !tested) {
            fill_.fault(p, e);
            return;
        } else if (!bare || *bare < 20) {
            widthText_ = "0";
            value = typedValue(*tested, e);
        } else {
            widthText_ = decimalText(*bare / 100) + "cm";
            inputWidth = true;
        }
        value.text = allTrim(value.text);
        if (!fill_.admit(value.text)) {
            placeholderFault(e, std::string(kValueTooLong));
            fill_.fault(p, e);
            return;
        }
        fill_.replace(p, t.size(), value.text);
        layout(value, numbers, inputWidth);
        previousWidth_ = num(widthText_);
    }

    void insertBeforeLastSpan(const std::string& text) {
        const std::size_t at = html_.rfind("</span>");
        // Before the first span a value stands as plain text inside the form.
        if (at == std::string::npos) html_ += text;
        else html_.insert(at, text);
    }

    void layout(const FieldValue& value, const std::vector<double>& numbers, bool inputWidth) {
        const std::string v = htmlText(value.text, value.source);
        const double advance = double(len(value.text)) * charStep();
        if (numbers.size() == 2 && numbers[0] == 0 && numbers[1] == 0 && !value.text.empty()) {
            insertBeforeLastSpan((value.text.front() == ',' ? "" : " ") + v);
            penX_ += advance;
            return;
        }
        if (numbers.size() == 2) {
            const double x = numbers[0];
            const double y = numbers[1];
            if (decimalText(y) == decimalText(penY_) && lineStarted_) {
                if (num(widthText_) == 0)
                    insertBeforeLastSpan(blanks((x - penX_) / charStep()) + v);
                else
                    html_ += inputSpan(blanks((x - penX_) / charStep() - previousWidth_));
                penX_ = x + advance;
                return;
            }
            for (int steps = 0; steps < kMaxLineSteps && y - penY_ > lineMm_ * 20; ++steps) newLine();
            if (y - penY_ > 0) {
                if (y - penY_ > lineMm_ * 10) newLine();
                lineGap_ = decimalText((y - penY_) / 100);
            } else {
                lineGap_ = "0";
            }
            penY_ += num(lineGap_) * 100;
            penX_ = x + advance;
            lineStarted_ = true;
            const std::string indent = blanks(x / charStep());
            if (!inputWidth)
                html_ += "<span style=\"margin-top:" + lineGap_ + "cm; line-height:" + lineHeight_ +
                         ";vertical-align:text-bottom;\">" + indent + v + "</span>";
            else
                html_ += inputSpan(indent);
            return;
        }
        if (numbers.size() == 4) {
            auto n = [](double d) { return str(Number{d}); };
            html_ += "<div  CLASS=\"sd-abs-pos\" style=\"position:absolute;left:" + n(numbers[0]) + ";top:" +
                     n(numbers[1]) + ";width:" + n(numbers[2]) + ";height:" + n(numbers[3]) + ";\">" + v + "</div>";
        }
    }

    void newLine() {
        html_ += " ";
        html_ += kCrLf;
        penX_ = charStep();
        penY_ += lineMm_ * 10;
    }

    std::string inputSpan(const std::string& indent) const {
        return "<span style=\"margin-top:" + str(Number{num(lineGap_) / 2, -1, kDefaultDecimals}) +
               "cm;vertical-align:bottom;\">" + indent +
               "<INPUT TYPE=TEXT NAME=\"Textfeld 1\" SIZE=5 STYLE=\"width:" + widthText_ + "; height:" + lineHeight_ +
               "; font-family: Arial, sans-serif; font-size: 11pt\" /></span>";
    }
};

}  // namespace

std::string VARIPOSITION_2(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                           const std::string&, const std::string& cLineHeight, const std::string&) {
    RoutineFrame frame("VARIPOSITION_2");
    return AbsoluteBuilder(std::move(cTemplate), cHtml, std::move(cFont), std::move(cSize), cLineHeight).run();
}

std::string VARIPOSITION_1(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                           const std::string&, const std::string& cLineHeight, const std::string&) {
    RoutineFrame frame("VARIPOSITION_1");
    return AbsoluteBuilder(std::move(cTemplate), cHtml, std::move(cFont), std::move(cSize), cLineHeight,
                           kVariposition1).run();
}

std::string VARIPOSITION_01(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                            const std::string&, const std::string& cLineHeight, const std::string&) {
    RoutineFrame frame("VARIPOSITION_01");
    return AbsoluteBuilder(std::move(cTemplate), cHtml, std::move(cFont), std::move(cSize), cLineHeight,
                           kVariposition01).run();
}

std::string VARIPOSITION(std::string cTemplate, std::string& cHtml, const std::string& cFont,
                         const std::string& cSize, const std::string&, const std::string& cLineHeight) {
    RoutineFrame frame("VARIPOSITION");
    return FlowBuilder(std::move(cTemplate), cHtml, cFont, cSize, cLineHeight).run();
}

void registerFormRoutines() {
    auto text = [](Args& a, std::size_t i) { return textOf(a[i]); };
    using Absolute = std::string (*)(std::string, std::string&, std::string, std::string, const std::string&,
                                     const std::string&, const std::string&);
    for (const auto& entry : {std::pair<const char*, Absolute>{"VARIPOSITION_2", &VARIPOSITION_2},
                              {"VARIPOSITION_1", &VARIPOSITION_1}, {"VARIPOSITION_01", &VARIPOSITION_01}}) {
        const Absolute builder = entry.second;
        routines::add(entry.first, [text, builder](Args& a) {
            std::string html = text(a, 1);
            std::string out = builder(text(a, 0), html, text(a, 2), text(a, 3), text(a, 4), text(a, 5), text(a, 6));
            a.set(1, Value(html));
            return Value(out);
        }, {1, 7, 'C'});
    }
    routines::add("VARIPOSITION", [text](Args& a) {
        std::string html = text(a, 1);
        std::string out = VARIPOSITION(text(a, 0), html, text(a, 2), text(a, 3), text(a, 4), text(a, 5));
        a.set(1, Value(html));
        return Value(out);
    }, {1, 6, 'C'});
    routines::add("FONTBREITE", [text](Args& a) {
        const std::string size = a[1].isNumber() ? decimalText(a[1].num()) : text(a, 1);
        if (a.has(2)) return Value(FONTBREITE(text(a, 0), size, text(a, 2)));
        return Value(FONTBREITE(text(a, 0), size));
    }, {0, 3, 'N'});
}

}  // namespace qvrx
