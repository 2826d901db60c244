#include "letters/templatelang.h"

#include <cmath>

#include <array>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "letters/formrender.h"
#include "platform/core/sizelimit.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// Standard functions text from a file may not call: they write fields, change an array in place
// (the array may be a variable of the program) or compile text at run time.
constexpr std::string_view kRefusedStandard[] = {"FIELDPUT", "TYPE",  "EVAL", "AEVAL", "AADD", "ASIZE",
                                                 "AINS",     "ADEL",  "AFILL", "ASORT", "ACOPY"};
constexpr expr::Policy kTemplatePolicy = [] {
    expr::Policy p{"in einer Vorlage", true, kRefusedStandard, kTemplateRoutines};
    p.objects = false;
    return p;
}();

// The template functions less GRUENBETRAEGE, which fills the builders' aGruen.
constexpr auto kFormTableRoutines = [] {
    std::array<std::string_view, std::size(kTemplateRoutines) - 1> r{};
    std::size_t n = 0;
    for (std::string_view name : kTemplateRoutines)
        if (name != "GRUENBETRAEGE") r[n++] = name;
    return r;
}();
constexpr expr::Policy kFormTablePolicy = [] {
    expr::Policy p{"in einer Vorlage", true, kRefusedStandard, kFormTableRoutines};
    p.blocks = false;
    p.objects = false;
    return p;
}();

// The read-only rule of both (see the header): attached before anything compiles under them.
const bool g_rulesAttached = [] {
    expr::attachReadOnlyRule(kTemplatePolicy, {kTemplateWritable, kCodeWords, kFileTextSizeLimit});
    expr::attachReadOnlyRule(kFormTablePolicy, {{}, kCodeWords, kFileTextSizeLimit});
    return true;
}();

std::mutex g_messageMutex;
TemplateMessage g_message;

constexpr std::string_view kCrLf = "\r\n";

bool holds(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

enum class Form { Literal, Comma, Standard };

// The placeholder at p: its form, its expression text and the length of the span it replaces
// (0 when the span cannot be found).
struct Placeholder {
    Form form = Form::Standard;
    std::string expression;
    std::size_t span = 0;
};

// From p+1 through the ")" that stands `closeAt` characters into the first `terminator` at p.
std::string expressionThrough(const std::string& t, std::size_t p, std::string_view terminator, std::size_t closeAt) {
    std::size_t q = t.find(terminator, p);
    if (q == std::string::npos) return {};
    return t.substr(p + 1, q + closeAt - p);
}

// The span up to the first `end` at p (included or not); 0 when there is none.
std::size_t spanUpTo(const std::string& t, std::size_t p, std::string_view end, bool included) {
    std::size_t q = t.find(end, p);
    if (q == std::string::npos) return 0;
    return q - p + (included ? 1 : 0);
}

Placeholder placeholderAt(const std::string& t, std::size_t p) {
    Placeholder ph;
    if (t.compare(p + 1, 2, "('") == 0) {
        // The literal ends at the first "') ", the span at the first ") ": a literal holding ") "
        // leaves its rest in the text.
        ph.form = Form::Literal;
        ph.expression = expressionThrough(t, p, "') ", 1);
        ph.span = spanUpTo(t, p, ") ", true);
        return ph;
    }
    // The comma form is chosen by the whole text, values already written included.
    const std::size_t firstComma = t.find("),");
    const std::size_t firstBlank = t.find(") ");
    if (firstComma != std::string::npos && firstBlank != std::string::npos && firstBlank > firstComma) {
        ph.form = Form::Comma;
        ph.expression = expressionThrough(t, p, "),", 0);
        ph.span = spanUpTo(t, p, ", ", false);
        return ph;
    }
    ph.expression = expressionThrough(t, p, ") ", 0);
    ph.span = spanUpTo(t, p, " ", false);
    return ph;
}

// A positioned expression "(expression,position)" of the current generation: the position is
// cut off together with the enclosing parentheses; an expression without position loses its
// first and last character.
void stripPosition(std::string& e) {
    const std::size_t n = e.size();
    const bool block = holds(e, "{||");
    const std::size_t firstBrace = e.find('}');
    const std::size_t lastComma = e.rfind(',');
    const std::size_t firstClose = e.find(')');
    bool position = true;
    if (block && holds(e, "})")) {
        position = false;
    } else if (lastComma == std::string::npos || (block && firstBrace != std::string::npos && firstBrace > lastComma)) {
        position = false;
    } else if (holds(e, "')") && firstClose != std::string::npos && firstClose > lastComma) {
        position = false;
    } else if (std::size_t dd = e.find("))"); dd != std::string::npos && dd == n - 2) {
        position = false;
    }
    if (!position) {
        vars::set("cPosition", Value("0,0"));
        e = n >= 2 ? e.substr(1, n - 2) : std::string();
        return;
    }
    // The position starts (1-based) at s.
    std::size_t s;
    std::size_t innerClose = n >= 2 ? e.rfind(')', n - 2) : std::string::npos;
    if (block && firstBrace != std::string::npos && firstBrace < lastComma) {
        s = e.find(',', firstBrace) + 2;
    } else if (innerClose != std::string::npos) {
        s = innerClose + 3;
    } else {
        s = e.find(',') + 2;
    }
    if (s > n) s = n;
    vars::set("nAnf", Value(double(s)));
    vars::set("nEnd", Value(double(n)));
    vars::set("cPosition", Value(e.substr(s - 1, n - s)));
    e = s >= 3 ? e.substr(1, s - 3) : std::string();
}

// Runs a step that evaluates template text without a type test first: an error gives nullopt
// (the caller writes the error value) instead of reaching the error block.
std::optional<Value> evaluateUntested(const std::string& e) {
    std::optional<Value> out;
    std::optional<ErrorInfo> failed = guardedStep([&] {
        std::string message;
        bool refused = false;
        ExprRef x = expr::tryCompile(e, kTemplatePolicy, &message, &refused);
        if (!x) return;
        out = x->eval();
    });
    if (failed) return std::nullopt;
    return out;
}

// The number rule of a placeholder: a field reference gets the field's width and decimals, any
// other expression the digits that stand two places and one place before its first ")". Without
// a width the number is written with those decimals and without leading blanks.
std::string formatNumber(const Value& v, const std::string& e, const Value& info) {
    int width = 0;
    int decimals = 0;
    if (holds(e, "->")) {
        // An expression around a field ("(1->BETRAG*2)") names no field: the default form.
        if (!info.isArray() || info.arrayLen() != 2 || !info.at(1).isNumber() || !info.at(2).isNumber())
            return lTrim(str(v.numInfo()));
        width = int(info.at(1).num());
        decimals = int(info.at(2).num());
    } else if (std::size_t k = e.find(')'); k != std::string::npos) {
        if (k >= 2 && isDigitChar(e[k - 2])) width = e[k - 2] - '0';
        if (k >= 1 && isDigitChar(e[k - 1])) decimals = e[k - 1] - '0';
    }
    if (width < 1) return lTrim(str(v.num(), 0, decimals));
    return str(v.num(), width, decimals);
}

class Engine {
public:
    Engine(std::string_view text, const SubstitutionOptions& o, ValueText values) : t_(text), o_(o), values_(values) {}

    std::string run() {
        std::size_t from = 0;
        for (;;) {
            const std::size_t p = t_.find('$', from);
            if (p == std::string::npos) return t_;
            source_ = ValueSource::Template;
            std::string value = fill(p);
            // The error value is the program's own and costs nothing.
            if (value != kErrorValue && !budget_.take(value.size()))
                value = fault(expression_, std::string(kValueTooLong));
            if (values_ == ValueText::Html) value = htmlText(value, source_);
            t_.replace(p, span_, value);
            // What was written is not examined again: a "$" in a value stays text.
            from = p + value.size();
        }
    }

private:
    std::string t_;
    const SubstitutionOptions& o_;
    ValueText values_;
    std::size_t span_ = 0;
    // Where the value of the current placeholder comes from (the error value is the program's).
    ValueSource source_ = ValueSource::Template;
    // The expression of the current placeholder, as its box names it.
    std::string expression_;
    FillBudget budget_;

    std::string fault(const std::string& e, const std::string& detail = {}) {
        placeholderFault(e, detail);
        source_ = ValueSource::Template;
        return std::string(kErrorValue);
    }

    // The text written in place of the placeholder at p; sets span_.
    std::string fill(std::size_t p) {
        Placeholder ph = placeholderAt(t_, p);
        std::string& e = expression_;
        e = ph.expression;
        span_ = ph.span;
        vars::set("cVariable", Value(e));
        if (span_ == 0) {
            // No terminator after the "$": the error value takes the place of the "$" alone.
            span_ = 1;
            return fault(e);
        }
        std::optional<Value> value;
        bool blockResult = false;
        if (o_.positionedExpressions && ph.form == Form::Standard && len(e) >= 5 &&
            (holds(e, ",") || holds(e, "{||") || holds(e, "->") || holds(e, ":"))) {
            stripPosition(e);
            vars::set("cVariable", Value(e));
            if (holds(e, "{||")) {
                std::optional<Value> block = evaluateUntested(e);
                std::optional<Value> r;
                if (block && block->isBlock()) {
                    const BlockRef b = block->block();
                    guardedStep([&] { r = b->eval({}); });
                }
                if (!r) return fault(e);
                vars::set("xVariable", *r);
                std::optional<std::string> lit;
                if (r->isString() && o_.apostropheQuotesOnly)
                    lit = holds(r->str(), "'") ? std::nullopt : std::optional<std::string>("'" + r->str() + "'");
                else if (r->isString())
                    lit = quotedLiteral(r->str());
                else if (r->isNumber())
                    lit = quotedLiteral(allTrim(str(r->numInfo())));
                else if (r->isDate())
                    lit = quotedLiteral(dtoc(r->date()));
                else
                    lit = e;
                if (!lit) return fault(e);
                // The literal is made from what the block gave, not written by the template.
                blockResult = true;
                e = *lit;
                vars::set("cVariable", Value(e));
            }
            span_ = spanUpTo(t_, p, " ", false);
            if (span_ == 0) {
                span_ = 1;
                return fault(e);
            }
        }
        // The type test gives the value: the expression runs once per fill.
        value = placeholderValue(e);
        if (!value) return std::string(kErrorValue);
        // The earlier engine evaluated anew after its type test (below); a value it already has
        // from such an evaluation is not evaluated once more.
        bool evaluatedAgain = false;
        if (o_.iifIndirection && upper(left(e, 3)) == "IIF") {
            // The IIF chooses the expression that is written; a text that is not written as a
            // literal in the placeholder (a value of the case) is written as it stands.
            std::optional<Value> chosen = value;
            if (o_.repeatedEvaluation) chosen = evaluatePlaceholder(compileTemplateExpression(e), e);
            if (!chosen) return std::string(kErrorValue);
            if (chosen->isString() && writtenAsLiteral(chosen->str(), e)) {
                e = chosen->str();
                vars::set("cVariable", Value(e));
                value = placeholderValue(e);
                if (!value) return std::string(kErrorValue);
            } else {
                value = chosen;
                evaluatedAgain = o_.repeatedEvaluation;
            }
        }
        if (o_.repeatedEvaluation) {
            const ExprRef x = compileTemplateExpression(e);
            if (!evaluatedAgain) value = evaluatePlaceholder(x, e);
            const int times = !value ? 0 : value->isString() ? 3 : value->isDate() ? 5 : 4;
            for (int i = 1; i < times && value; ++i) value = evaluatePlaceholder(x, e);
            if (!value) return std::string(kErrorValue);
        }
        if (value->isNumber() && holds(e, "->"))
            vars::set("aF_Info", F_INFO(e));
        else
            vars::set("aF_Info", Value::array({Value(), Value()}));
        const std::size_t blank = t_.find(' ', p);
        const bool padded = blank != std::string::npos && blank == t_.find(o_.paddedMarker, p);
        std::string written = formatPlaceholderValue(*value, e, vars::get("aF_Info"), padded,
                                                     std::int64_t(len(std::string_view(t_).substr(p, span_))));
        source_ = blockResult ? ValueSource::Data : valueSourceOf(allTrim(written), e);
        return written;
    }

};

}  // namespace

const expr::Policy& templatePolicy() {
    (void)g_rulesAttached;
    return kTemplatePolicy;
}
const expr::Policy& formTablePolicy() {
    (void)g_rulesAttached;
    return kFormTablePolicy;
}

namespace {
std::string dataDirectory() {
    const std::optional<Value> d = vars::find("cDatver");
    return d && d->isString() ? d->str() : std::string();
}
}  // namespace

std::optional<std::filesystem::path> dataFolderFile(std::string_view name) {
    const std::string root = dataDirectory();
    return os::realPathInside(root + std::string(name), root);
}

std::optional<std::filesystem::path> regularDataFolderFile(std::string_view name) {
    const std::string root = dataDirectory();
    return os::regularFileInside(root + std::string(name), root);
}

std::optional<std::string> readDataFolderText(std::string_view name) {
    const std::string root = dataDirectory();
    return os::readTextFileInside(root + std::string(name), root, cp::CodePage::Cp1252);
}

std::optional<std::string> readCheckedDataFile(const std::filesystem::path& real) {
    return os::readTextFileInside(real.string(), dataDirectory(), cp::CodePage::Cp1252);
}

std::optional<std::string> quotedLiteral(const std::string& r) {
    if (!holds(r, "'")) return "'" + r + "'";
    if (!holds(r, "\"")) return "\"" + r + "\"";
    return std::nullopt;
}

void placeholderFault(const std::string& e, const std::string& detail) {
    showTemplateMessage(std::string(kPlaceholderError) + e + (detail.empty() ? "" : std::string(kCrLf) + detail));
}

std::optional<Value> placeholderValue(const std::string& e) {
    std::string message;
    bool refused = false;
    const ExprRef x = expr::tryCompile(e, kTemplatePolicy, &message, &refused);
    if (refused) {
        placeholderFault(e, message);
        return std::nullopt;
    }
    expr::TypeTest test = expr::typeTest(x);
    if (test.type == "U" || test.type == "UE") {
        placeholderFault(e);
        return std::nullopt;
    }
    if (test.value) return std::move(test.value);
    // A template function's type is known only by running it: its one run gives the value.
    return evaluatePlaceholder(x, e);
}

std::optional<Value> evaluatePlaceholder(const ExprRef& x, const std::string& e) {
    return evaluatePlaceholder([&x] { return x->eval(); }, e);
}

namespace {
// What the box of a placeholder says of the run-time error that stopped it.
std::string errorText(const ErrorInfo& info) {
    return info.operation.empty() ? info.description : info.description + ": " + info.operation;
}
}  // namespace

std::optional<Value> evaluatePlaceholder(const std::function<Value()>& run, const std::string& e) {
    try {
        return run();
    } catch (const RuntimeError& err) {
        // The text stopped with a run-time error (it reaches no error block): the placeholder's
        // box and error value; the fill goes on. The read-only rule's limits say so in their words.
        if (expr::stoppedByRule(err.info())) placeholderFault(e, std::string(kValueTooLong));
        else placeholderFault(e, errorText(err.info()));
        return std::nullopt;
    }
}

bool FillBudget::take(std::size_t bytes) {
    if (bytes > kFileTextSizeLimit || bytes > kFillGrowthLimit - used_) return false;
    used_ += bytes;
    return true;
}

std::string formatPlaceholderValue(const Value& v, const std::string& e, const Value& fieldInfo, bool padded,
                                   std::int64_t width) {
    if (v.isString()) {
        std::string s = allTrim(v.str());
        return padded ? padR(s, width) : s;
    }
    if (v.isNumber()) return formatNumber(v, e, fieldInfo);
    if (v.isDate()) return padded ? padR(dtoc(v.date()), width) : dtoc(v.date());
    // Logical and the rest: nothing, except that an expression beginning with "D" stands for
    // today plus the days its rest reads as.
    if (!padded && !e.empty() && (e[0] == 'D' || e[0] == 'd')) {
        // A count beyond every date gives the empty date, as one just beyond the last does.
        const double days = val(e.substr(1)).value;
        return dtoc(std::isfinite(days) && std::fabs(days) < 4e6 ? addDays(today(), std::int64_t(days)) : Date{});
    }
    return {};
}

TemplateMessage setTemplateMessage(TemplateMessage show) {
    std::lock_guard lock(g_messageMutex);
    std::swap(show, g_message);
    return show;
}

namespace {
// The boxes gathered in the fill running on this thread.
struct GatheredMessages {
    int depth = 0;
    std::vector<std::string> first;
    std::size_t count = 0;
};
thread_local GatheredMessages t_gathered;

void showNow(const std::string& text);
}  // namespace

FillMessages::FillMessages() { ++t_gathered.depth; }

FillMessages::~FillMessages() {
    if (--t_gathered.depth > 0 || t_gathered.count == 0) return;
    std::string text;
    for (const std::string& m : t_gathered.first) text += (text.empty() ? "" : std::string(kCrLf)) + m;
    if (t_gathered.count > t_gathered.first.size())
        text += std::string(kCrLf) + "... und " + std::to_string(t_gathered.count - t_gathered.first.size()) +
                " weitere Meldungen";
    t_gathered.first.clear();
    t_gathered.count = 0;
    try {
        showNow(text);
    } catch (...) {
        // A box that cannot be shown while the fill unwinds is dropped with it.
    }
}

void showTemplateMessage(const std::string& text) {
    if (t_gathered.depth > 0) {
        if (t_gathered.first.size() < kShownFillMessages) t_gathered.first.push_back(text);
        ++t_gathered.count;
        return;
    }
    showNow(text);
}

namespace {
void showNow(const std::string& text) {
    TemplateMessage show;
    {
        std::lock_guard lock(g_messageMutex);
        show = g_message;
    }
    if (show)
        show(text);
    else
        gui::msgBox(text);
}
}  // namespace

ExprRef compileTemplateExpression(std::string_view text) {
    thread_local std::unordered_map<std::string, ExprRef> cache;
    std::string key(text);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    ExprRef e = expr::compile(text, kTemplatePolicy);
    if (cache.size() >= 256) cache.clear();
    cache.emplace(std::move(key), e);
    return e;
}

bool writtenAsLiteral(std::string_view text, std::string_view expression) {
    for (char q : {'\'', '"'}) {
        std::string lit;
        lit += q;
        lit += text;
        lit += q;
        if (holds(expression, lit)) return true;
    }
    return false;
}

std::string substitutePlaceholders(std::string_view text, const SubstitutionOptions& options, ValueText values) {
    // The work variables are privates of the substitution, so that the template functions an
    // expression calls see them.
    PrivateScope scope;
    // Also what a block of the template builds when the substitution runs it stays bounded.
    SizeLimit limit(kFileTextSizeLimit);
    scope.declare("cVariable");
    scope.declare("aF_Info", Value::array({Value(), Value()}));
    if (options.positionedExpressions) {
        scope.declare("cPosition", Value("0,0"));
        scope.declare("nAnf");
        scope.declare("nEnd");
        scope.declare("xVariable");
    }
    FillMessages gathered;
    return Engine(text, options, values).run();
}

std::string VARIERSATZ(std::string_view cText) { return substitutePlaceholders(cText, kVariersatz); }
std::string VARIFUNKERSATZ_2(std::string_view cText) { return substitutePlaceholders(cText, kVarifunkersatz2); }
std::string VARIFUNKERSATZ_1(std::string_view cText) { return substitutePlaceholders(cText, kVarifunkersatz1); }

Value F_INFO(std::string_view cRef) {
    Value none = Value::array({Value(), Value()});
    const std::size_t arrow = cRef.find("->");
    const std::size_t gt = cRef.find('>');
    if (arrow == std::string_view::npos) return none;
    std::string_view area;
    std::string_view field;
    if (!cRef.empty() && cRef.front() == '(') {
        area = cRef.substr(1, arrow - 1);
        const std::size_t areaPart = arrow + 2 - 1;  // "(" excluded, "->" included
        const std::ptrdiff_t n = std::ptrdiff_t(cRef.size()) - std::ptrdiff_t(areaPart) - 2;
        field = n > 0 ? cRef.substr(gt + 1, std::size_t(n)) : std::string_view();
    } else {
        area = cRef.substr(0, arrow);
        field = cRef.substr(gt + 1);
    }
    table::WorkAreas& wa = table::areas();
    const int n = wa.areaOf(allTrim(area));
    table::Table* t = n > 0 ? wa.table(n) : nullptr;
    if (!t) return none;
    const int pos = t->fieldPos(allTrim(field));
    if (pos <= 0) return none;
    const auto& f = t->field(pos);
    return Value::array({Value(f.len), Value(f.dec)});
}

TemplateHeader templateHeader(std::string_view text) {
    TemplateHeader h;
    const std::size_t d = text.find('$');
    if (d == std::string_view::npos) return h;
    const std::size_t q = text.find(") ", d);
    if (q == std::string_view::npos) return h;
    const std::string e(text.substr(d + 1, q - d));
    h.firstPlaceholder = e;
    h.firstArgument = e;
    if (!holds(e, ",") || len(e) <= 5) return h;
    // s is 1-based: one past the first ",", then past further commas while more than twelve
    // characters remain; the scan stops at the last ",".
    std::size_t s = e.find(',') + 2;
    while (e.size() > s && e.size() - s > 12) {
        const std::size_t next = e.find(',', s - 1);
        if (next == std::string::npos) break;
        s = next + 2;
    }
    const std::string tail = s <= e.size() ? e.substr(s - 1, e.size() - s) : std::string();
    int count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (tail[i] == ',') {
            ++count;
            start = i + 1;
        }
    if (start < tail.size()) ++count;
    h.headerNumbers = count;
    h.firstArgument = s >= 3 ? e.substr(1, s - 3) : std::string();
    return h;
}

}  // namespace qvrx
