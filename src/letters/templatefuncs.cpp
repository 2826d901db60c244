/*
 * Computes the values that placeholders in letter templates ask for: trimmed and marked-up texts,
 * formatted numbers and dates, ready sentences, form amounts and answers about an order's lines.
 * registerTemplateFunctions enters the functions in the routine registry under their names, and
 * template expressions call them from there. Case data comes from the record on which work area 1
 * stands and order lines from area 3, so both must be positioned before a call that reads them.
 * GRUENBETRAEGE hands its result over in the variable aGruen instead of returning it. The
 * functions that scan a table hold an AreaRestore while they do so.
 */
#include "letters/templatefuncs.h"

#include <cmath>

#include "data/committedread.h"
#include "data/opener.h"
#include "letters/templatelang.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/expr.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// Sets a variable of the template context for a template function: the callers' private, or a
// new private of the innermost frame. Templates are text from files: a program-wide variable of
// that name is never written.
void setContextVariable(std::string_view name, Value v) {
    if (vars::privateOrAbsent(name)) vars::set(name, std::move(v));
    else vars::declarePrivate(name, std::move(v));
}

// Reads from the record on which work area 1 stands now; op is the calling function's name, passed
// on for the error report.
Value caseField(const char* name, const char* op) { return areaTable(1, op).get(std::string_view(name)); }

// The result refers to the text inside v, so v must outlive its use. Anything but a text raises
// the argument error under the name op.
const std::string& textArg(const Value& v, const char* op) {
    if (!v.isString()) argError(op);
    return v.str();
}

// A text option counts as the number it reads as (0 for no number); numbers stay.
double optionNumber(const Value& v) {
    if (v.isNumber()) return v.num();
    if (v.isString()) return val(v.str()).value;
    // NIL, dates, logicals and arrays count as 0, which leaves the option switched off.
    return 0;
}

// Puts the gap after each character, the last one too: "abc" with 1 blank becomes "a b c ". The
// caller relies on markedUp to trim the tail.
std::string spaced(const std::string& s, int blanks) {
    std::string out;
    const std::string gap(std::size_t(blanks), ' ');
    for (std::size_t i = 0; i < len(s); ++i) out += substr(s, std::int64_t(i) + 1, 1) + gap;
    return out;
}

// marks is a sum of 1 for bold, 2 for underline and 4 for italic, and serves as the index into
// both tables: 5 = 4 + 1 gives "<b><i>" and "</i></b>". The closing tags mirror the opening ones
// so that they nest. With marks the text is trimmed on both sides; outside 1 to 7 only trailing
// blanks go, so " Text  " with 9 stays " Text".
std::string markedUp(const std::string& s, int marks) {
    static const char* const open[] = {"", "<b>", "<u>", "<b><u>", "<i>", "<b><i>", "<u><i>", "<b><u><i>"};
    static const char* const close[] = {"", "</b>", "</u>", "</u></b>", "</i>", "</i></b>", "</i></u>", "</i></u></b>"};
    if (marks < 1 || marks > 7) return rTrim(s);
    return std::string(open[marks]) + allTrim(s) + close[marks];
}

// The long date: day number, ". ", month name, " ", year.
std::string longDate(Date d) { return std::to_string(day(d)) + ". " + monthName(month(d)) + " " + std::to_string(year(d)); }

// Puts back the selected area and, for one area, its record, filter and notifications when the
// scope ends, however it ends.
class AreaRestore {
public:
    // Must be constructed before the caller selects another area, because it notes the selection
    // of that moment. If the area holds no table, only the selection is put back.
    explicit AreaRestore(int area) : selected_(table::areas().selected()) {
        t_ = table::areas().table(area);
        if (t_) {
            recno_ = t_->recNo();
            filter_ = t_->filter();
            hadFilter_ = t_->hasFilter();
            t_->suspendNotifications();
        }
    }
    ~AreaRestore() {
        // Destructors are noexcept by default, and this one may run while another error unwinds
        // the stack; a RuntimeError leaving it would end the program.
        try {
            if (t_) {
                if (hadFilter_)
                    t_->setFilter(filter_);
                else
                    t_->clearFilter();
                // The record is set after the filter, so the move happens under the caller's own
                // filter, and notifications resume only once the table stands where it stood.
                t_->goTo(recno_);
                t_->resumeNotifications();
            }
            table::areas().select(selected_);
        } catch (const RuntimeError&) {
            // A table that fails while being put back has raised its error already.
        }
    }
    // A copy would put the area back and resume its notifications a second time.
    AreaRestore(const AreaRestore&) = delete;
    AreaRestore& operator=(const AreaRestore&) = delete;

private:
    int selected_;
    table::Table* t_ = nullptr;
    std::uint32_t recno_ = 0;
    table::Expr filter_;
    bool hadFilter_ = false;
};

// The field of work area 1 named by the text variable `name`; nullopt when the variable is
// absent or names no field.
std::optional<Value> fieldNamedBy(const char* name) {
    std::optional<Value> n = vars::find(name);
    if (!n || !n->isString()) return std::nullopt;
    table::Table* t = table::areas().table(1);
    if (!t) return std::nullopt;
    // Two steps: with TD2 holding "BEERD_DAT", the result is the content of the field BEERD_DAT.
    // Positions count from 1; 0 or less means there is no such field.
    const int pos = t->fieldPos(allTrim(n->str()));
    if (pos <= 0) return std::nullopt;
    return t->get(pos);
}

// Both variables must lead to a field even when the first one is filled: TD2 = "GESTORBEN" with
// TD4 = "KEINFELD" gives the error value although GESTORBEN holds a date. If both fields are
// empty, the second one's empty value is returned.
Value firstFilled(const char* first, const char* second) {
    std::optional<Value> a = fieldNamedBy(first);
    std::optional<Value> b = fieldNamedBy(second);
    if (!a || !b) return Value(std::string(kErrorValue));
    return isEmpty(*a) ? *b : *a;
}

}  // namespace

// The type of value decides what the options mean. For a text they are word choice, letter spacing
// and marks; for a number width, decimals, fill character and suffix; for a date the form and the
// separator before the date.
Value TRIMVT(const Value& value, const Value& opt2in, const Value& opt3in, const Value& opt4in, const Value& suffix) {
    // Kept apart from opt2 because, for numbers, an omitted width is worked out from the value,
    // while a given 0 is taken as the width.
    const bool opt2Given = !opt2in.isNil();
    const Value opt2 = opt2Given ? opt2in : Value(0);
    const Value opt3 = opt3in.isNil() ? Value(0) : opt3in;
    const Value opt4 = opt4in.isNil() ? Value("") : opt4in;

    if (value.isString()) {
        const std::string& v = value.str();
        // An argument list in one text, "(...)", written in the placeholder itself: the call
        // behaves as TRIMVT with that list.
        if (len(v) > 2 && v.front() == '(' && v.back() == ')') {
            std::optional<Value> placeholder = vars::find("cVariable");
            // Only a text that stands literally in the placeholder may be compiled. A field
            // content such as "(1->VORNAME,0,1)" has the same shape but is data, and falls through
            // to the plain text branch.
            if (placeholder && placeholder->isString() && writtenAsLiteral(v, placeholder->str())) {
                std::string call = "TrimVT" + v;
                // The nested evaluation looks at cVariable again, so it must hold the call now
                // being compiled. "(1->VORNAME,0,1,1)" becomes "TrimVT(1->VORNAME,0,1,1)", which
                // gives "<b>H a n s</b>" for Hans.
                setContextVariable("cVariable", Value(call));
                return compileTemplateExpression(call)->eval();
            }
        }
        std::string t = v;
        const int word = int(optionNumber(opt2));
        const int blanks = int(optionNumber(opt3));
        const int marks = int(optionNumber(opt4));
        if (word == 1 || word == 2) {
            // The search sees the untrimmed text. "Hans Peter Müller" gives "Hans" for 1 and
            // "Peter Müller" for 2. Without a blank, 1 gives an empty text and 2 the whole text; "
            // Hans" gives an empty text for 1, since its first word ends at position 0.
            const std::size_t b = t.find(' ');
            if (word == 1) t = b == std::string::npos ? std::string() : t.substr(0, b);
            if (word == 2 && b != std::string::npos) t = t.substr(b + 1);
        }
        // Spacing comes before the mark-up, otherwise the tags themselves would be spaced out. The
        // cap of 100 bounds how far a template can stretch a text.
        if (blanks > 0) t = spaced(t, std::min(blanks, 100));
        return Value(markedUp(t, marks));
    }
    if (value.isNumber()) {
        // Stricter than the text branch: a width or decimals given as text, such as '4', is an
        // argument error here.
        if (!opt2.isNumber() || !opt3.isNumber()) argError("TRIMVT");
        int width = wholeInt(opt2.num());
        int decimals = wholeInt(opt3.num());
        // Without a width, the decimals argument is replaced as well, by those of the value's own
        // form: for "9.50" the dot is at 1 and the size 4, so 4 - 1 - 1 = 2 decimals.
        if (!opt2Given) {
            const std::string s = str(value.numInfo());
            const std::size_t dot = s.find('.');
            width = int(s.size());
            decimals = dot == std::string::npos ? 0 : int(s.size() - dot - 1);
        }
        width = std::clamp(width, 0, 255);
        decimals = std::clamp(decimals, 0, 64);
        // The blanks that str pads with are dropped, so the width shows only with a fill
        // character: 7 with width 4 gives "7", and with fill '0' "0007". The suffix is added after
        // the fill and does not count towards the width.
        std::string r = lTrim(str(value.num(), width, decimals));
        if (!opt4.isString()) argError("TRIMVT");
        if (!opt4.str().empty()) r = padL(r, width, left(opt4.str(), 1));
        if (suffix.isString()) r += suffix.str();
        return Value(r);
    }
    if (value.isDate()) {
        const std::string sep = opt3.isString() ? opt3.str() : std::string(", ");
        if (!opt2.isNumber()) argError("TRIMVT");
        const Date d = value.date();
        switch (wholeInt(opt2.num())) {
            case 2: return Value(longDate(d));
            case 3: return Value(cdow(d) + sep + dtoc(d));
            case 4: return Value(cdow(d) + sep + longDate(d));
            default: return Value(dtoc(d));
        }
    }
    return Value("");
}

// With an array first, its elements are joined and further arguments ignored; each element must be
// a text. Otherwise the arguments are joined after TRIMVT has formatted them.
std::string AKOMMAB(std::span<const Value> v) {
    auto arg = [&](std::size_t i) -> const Value& {
        static const Value nil;
        return i < v.size() ? v[i] : nil;
    };
    std::string out;
    if (arg(0).isArray()) {
        const Value& a = arg(0);
        for (std::size_t i = 1; i <= a.arrayLen(); ++i) {
            if (i > 1) out += ", ";
            out += rTrim(textArg(a.at(i), "AKOMMAB"));
        }
        return out;
    }
    // The first two are written even when omitted, so AKOMMAB('Hans') gives "Hans, ". From the
    // third on, the first omitted one ends the list: 'a', 'b', , 'd' gives "a, b".
    out = TRIMVT(arg(0)).str() + ", " + TRIMVT(arg(1)).str();
    for (std::size_t i = 2; i < 10 && !arg(i).isNil(); ++i) out += ", " + TRIMVT(arg(i)).str();
    return out;
}

// What an amount of the form says where the order's lines could not be read.
constexpr const char* kNotRead = "nicht gelesen";

// Adds up the order's lines by the code in NEU and leaves the formatted amounts in aGruen. The
// returned text is empty, so the placeholder itself writes nothing.
std::string GRUENBETRAEGE(const Value& fillIn, const Value& countIn) {
    const std::string fill = fillIn.isString() && !fillIn.str().empty() ? left(fillIn.str(), 1) : std::string("_");
    const int count = countIn.isNumber() ? std::clamp(wholeInt(countIn.num()), 0, 1000) : 17;
    ArrayData sums(std::size_t(count), Value(0.0));
    {
        // The inner block ends the restore scope before the amounts are formatted. The early
        // return and an error in the scan pass through the same destructor.
        AreaRestore restore(3);
        const Value order = caseField("AUFTRNR", "GRUENBETRAEGE");
        table::areas().select(3);
        table::Table& lines = areaTable(3, "GRUENBETRAEGE");
        const double nr = order.isNumber() ? order.num() : 0;
        // The order's lines as committed, in one state (through the order index where the lines
        // stand by order, else a walk of them all): never a colleague's save under way.
        lines.clearFilter();
        data::CommittedOrder stored;
        if (!stored.read({&lines}, nr, "Der Auftrag " + allTrim(str(nr, 6, 0)))) {
            // No figure stands in the form: every amount says it was not read, and the clerk is
            // told why and what to do.
            std::string text;
            for (const std::string& line :
                 data::notReadLines("Formularbeträge nicht gelesen", "der Auftrag", stored.holder(),
                                    "Bitte das Schreiben später noch einmal erstellen.", 500))
                text += (text.empty() ? "" : " ") + line;
            showTemplateMessage(text);
            // The array keeps its usual length, so a template that picks an element by number
            // still finds one.
            setContextVariable("aGruen", Value::array(ArrayData(std::size_t(count), Value(std::string(kNotRead)))));
            return "";
        }
        stored.each(lines, [&] {
            const std::string neu = lines.get(std::string_view("NEU")).str();
            if (neu.size() < 2 || neu[0] != 'g') return;
            const char c = neu[1];
            // '1' to '9' map to 1 to 9, and small letters continue from there: 'a' is 97 - 87 =
            // 10, 'g' is 16 and 'h' is 17, the total. '0' gives 48 - 87 = -39 and 'i' gives 18,
            // both outside the range tested next.
            const int index = c >= '1' && c <= '9' ? c - '0' : int(static_cast<unsigned char>(c)) - 87;
            // Sub-codes that map to no element ("g0", "gi", "gA", ...) count nowhere.
            if (index < 1 || index > count || index > 17) return;
            Value& s = sums[std::size_t(index) - 1];
            s = Value(s.num() + lines.get(std::string_view("BETRAGEU")).num());
        });
    }
    const std::string picture = "@L" + fill + " 99,999,999.99";
    for (int i = 0; i < count; ++i) {
        // The total (element 17) collects elements 1 to 16 as they are passed.
        if (i < 16 && count >= 17) sums[16] = Value(sums[16].num() + sums[std::size_t(i)].num());
        // Turns the number into text in place, so the element must already have been added to the
        // total above. Lines "gh" are in element 17 from the start: 15.00 in g1, 0.50 in g2 and
        // 33.33 in gg make 48.83 plus any "gh" amounts. With a count below 17 there is no total.
        sums[std::size_t(i)] = Value(transform(Value(sums[std::size_t(i)].num()), picture));
    }
    setContextVariable("aGruen", Value::array(std::move(sums)));
    return "";
}

std::string TRAUERFEIER(const Value& dayIn, const Value& dateIn, const Value& timeIn, const Value& placeIn,
                        const Value& prefixIn) {
    // Only an omitted argument is replaced by the case's field; an empty text that was passed
    // stays empty.
    const Value day = dayIn.isNil() ? caseField("MESSETAG", "TRAUERFEIER") : dayIn;
    const Value date = dateIn.isNil() ? caseField("MESSEDAT", "TRAUERFEIER") : dateIn;
    const Value time = timeIn.isNil() ? caseField("MESSEZEIT", "TRAUERFEIER") : timeIn;
    const Value place = placeIn.isNil() ? caseField("MESSEWO", "TRAUERFEIER") : placeIn;
    std::string prefix = prefixIn.isNil() ? std::string() : textArg(prefixIn, "TRAUERFEIER");

    const std::string d = allTrim(textArg(day, "TRAUERFEIER"));
    const std::string p = allTrim(textArg(place, "TRAUERFEIER"));
    std::string dt;
    if (date.isString())
        dt = date.str();
    else if (date.isDate())
        dt = dtoc(date.date());
    else
        argError("TRAUERFEIER");
    // A time given as a number carries the minutes as its decimals: 14.3 becomes "14.30". The
    // width of 5 leaves a blank before a single-digit hour, so 9 reads "um  9.00 Uhr".
    std::string tm;
    if (time.isString())
        tm = time.str();
    else if (time.isNumber())
        tm = str(time.num(), 5, 2);
    else
        argError("TRAUERFEIER");
    // A prefix that was passed wins. Otherwise "St." or "San" anywhere in the place, in this
    // spelling, adds "Kirche ": "St. Josef" becomes "Kirche St. Josef", and "Sankt" matches as
    // well.
    if (!prefix.empty())
        prefix += " ";
    else if (p.find("St.") != std::string::npos || p.find("San") != std::string::npos)
        prefix = "Kirche ";
    return "Die Trauerfeier ist am " + d + ", dem " + dt + ", um " + tm + " Uhr in der " + prefix + p + ".";
}

Value GEB_GEST(const Value& form) {
    const Value born = caseField("GEB_DATUM", "GEB_GEST");
    const Value died = caseField("GESTORBEN", "GEB_GEST");
    // A field that holds no date leaves its place in the line empty instead of raising an error.
    const std::string b = born.isDate() ? dtoc(born.date()) : std::string();
    const std::string d = died.isDate() ? dtoc(died.date()) : std::string();
    if (form.isString()) return Value("* " + b + "  " + form.str() + " " + d);
    if (form.isNumber() && form.num() == 1) return Value("* " + b + "  " + std::string(kDagger) + " " + d);
    if (form.isNumber() && form.num() == 2) return Value("geb: " + b + ",  gest: " + d);
    // No form, or a number other than 1 and 2, gives the two halves as separate array elements for
    // a template that places them itself.
    return Value::array({Value("* " + b), Value(std::string(kDagger) + " " + d)});
}

std::string SUCHEINDATEI(const Value& area, const Value& field, const Value& text) {
    if (!area.isNumber()) argError("SUCHEINDATEI");
    const std::string fieldName = textArg(field, "SUCHEINDATEI");
    // Both sides are put in capitals, so 'grab' finds "Grab". An empty search text is found in any
    // content.
    const std::string wanted = upper(textArg(text, "SUCHEINDATEI"));
    const int n = wholeInt(area.num());
    // The number comes from the template, so it is checked before it is used to pick a work area.
    if (n < 1 || n > table::kMaxAreas) argError("SUCHEINDATEI");
    const Value order = caseField("AUFTRNR", "SUCHEINDATEI");
    const double nr = order.isNumber() ? order.num() : 0;
    std::string answer = "nein";
    AreaRestore restore(n);
    table::areas().select(n);
    table::Table& searched = areaTable(n, "SUCHEINDATEI");
    table::Table& lines = areaTable(3, "SUCHEINDATEI");
    // The key is the order number right-aligned to six characters, "  4711" for 4711, so the
    // active order of the searched area must lead with str(auftrnr,6,0).
    searched.seek(Value(str(nr, 6, 0)), false);
    while (lines.get(std::string_view("AUFTRNR")).num() == nr && !searched.eof()) {
        const Value content = lines.get(std::string_view(fieldName));
        if (upper(textArg(content, "SUCHEINDATEI")).find(wanted) != std::string::npos) answer = "ja";
        searched.skip();
    }
    return answer;
}

std::string OHNEPROMPT(const Value& textIn, const Value& separatorIn) {
    const std::string& t = textArg(textIn, "OHNEPROMPT");
    const std::string sep = separatorIn.isNil() ? std::string(":") : textArg(separatorIn, "OHNEPROMPT");
    // Searching for an empty text would succeed at position 0 and cost the first character, so an
    // empty separator counts as not found. The first match decides: 'a:b:c' gives "b:c".
    const std::size_t p = sep.empty() ? std::string::npos : t.find(sep);
    if (p == std::string::npos) return allTrim(t);
    // Everything after the separator's first character.
    return allTrim(std::string_view(t).substr(p + 1));
}

// Compares exactly, without trimming or folding case: for the kind "E", both 'e' and 'E ' give an
// empty text.
std::string EFZUX(const Value& code) {
    const Value kind = caseField("BEST_ART", "EFZUX");
    return code.isString() && kind.isString() && kind.str() == code.str() ? "X" : "";
}

Value EF_DATUM() { return firstFilled("TD2", "TD4"); }
Value EF_UHRZEIT() { return firstFilled("TZ2", "TZ4"); }
Value EF_FRIEDHOF() { return firstFilled("TO2", "TO4"); }

Value EF_WOCHENTAG() {
    std::optional<Value> o = vars::find("oBest");
    // The cast yields null for an object of another kind, which then ends in the error value just
    // like a missing oBest. As in firstFilled, both members must exist even if the first is
    // filled.
    const ScriptObject* so = o && o->isObject() ? dynamic_cast<const ScriptObject*>(o->object().get()) : nullptr;
    Value tw2;
    Value tw4;
    if (!so || !so->getMember("TW2", tw2) || !so->getMember("TW4", tw4)) return Value(std::string(kErrorValue));
    return isEmpty(tw2) ? tw4 : tw2;
}

Value NEUESFORMULAR(const Value& x) { return x.isNil() ? Value("") : x; }

// The two numbers after each function are the fewest and the most arguments a call may pass;
// SUCHEINDATEI takes exactly 3.
void registerTemplateFunctions() {
    routines::add("TRIMVT", [](Args& a) { return TRIMVT(a[0], a[1], a[2], a[3], a[4]); }, {0, 5});
    routines::add("AKOMMAB", [](Args& a) {
        // Passes only the arguments actually given, without copying them; AKOMMAB treats positions
        // past the end as omitted.
        std::span<const Value> v(a.values().data(), a.size());
        return Value(AKOMMAB(v));
    }, {0, 10, 'C'});
    routines::add("GRUENBETRAEGE", [](Args& a) { return Value(GRUENBETRAEGE(a[0], a[1])); }, {0, 2, 'C'});
    routines::add("TRAUERFEIER", [](Args& a) { return Value(TRAUERFEIER(a[0], a[1], a[2], a[3], a[4])); }, {0, 5, 'C'});
    routines::add("GEB_GEST", [](Args& a) { return GEB_GEST(a[0]); }, {0, 1});
    routines::add("SUCHEINDATEI", [](Args& a) { return Value(SUCHEINDATEI(a[0], a[1], a[2])); }, {3, 3, 'C'});
    routines::add("FNT_SET", [](Args& a) {
        a.set(0, a[1]);
        // Unlike the first pair, which is assigned unconditionally, the second is assigned only if
        // its variable already holds something and the new value is not empty: an empty cFC stays
        // empty when 'rot' is passed.
        if (!isEmpty(a[2]) && !isEmpty(a[3])) a.set(2, a[3]);
        return Value(true);
    }, {0, 4, 'L'});
    routines::add("OHNEPROMPT", [](Args& a) { return Value(OHNEPROMPT(a[0], a[1])); }, {1, 2, 'C'});
    routines::add("EFZUX", [](Args& a) { return Value(EFZUX(a[0])); }, {0, 1, 'C'});
    routines::add("EF_DATUM", [](Args&) { return EF_DATUM(); }, {0, 0});
    routines::add("EF_UHRZEIT", [](Args&) { return EF_UHRZEIT(); }, {0, 0});
    routines::add("EF_FRIEDHOF", [](Args&) { return EF_FRIEDHOF(); }, {0, 0});
    routines::add("EF_WOCHENTAG", [](Args&) { return EF_WOCHENTAG(); }, {0, 0});
    routines::add("NEUESFORMULAR", [](Args& a) { return NEUESFORMULAR(a[0]); }, {0, 1});
}

}  // namespace qvrx
