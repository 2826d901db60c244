#include "letters/costletter.h"

#include <optional>

#include "letters/htmlletter.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "letters/letteroutput.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1;
constexpr int kLineArea = 3;
const std::string kCrLfText(letters::kCrLf);

struct SelectBack {
    int previous = table::areas().selected();
    ~SelectBack() { table::areas().select(previous); }
};

std::string text(table::Table& t, const char* field) {
    const Value v = t.get(std::string_view(field));
    return v.isString() ? v.str() : std::string();
}

std::string sectionLine(std::string_view caption, double sum) { return padR(caption, 58) + str(sum, 10, 2) + kCrLfText; }

}  // namespace

namespace {

// The cost statement of the order of the case in area 1 from its lines in area 3, read as
// committed in one state (never a colleague's save under way); nullopt when they could not be
// read so, `holder` then naming where a save holds them.
std::optional<std::string> costStatement(std::string& holder) {
    SelectBack back;
    const double order = areaTable(kCaseArea, "KKRECH").get("AUFTRNR").numOr(0);
    table::areas().select(kLineArea);
    table::Table& lines = areaTable(kLineArea, "KKRECH");
    const std::string amountField = allTrim(vars::get("b_g").strOr());
    data::CommittedOrder stored;
    if (!stored.read({&lines}, order, "Der Auftrag " + allTrim(str(order, 6, 0)))) {
        holder = stored.holder();
        return std::nullopt;
    }

    std::string out;
    // The sections as the invoice names them; a line whose code names none is said once, and
    // counted nowhere.
    data::UnknownSections unknown("Kostenaufstellung");
    stored.each(lines, [&] {
        unknown.take(text(lines, "RN"), text(lines, "ZEILE"), text(lines, text(lines, "RN") == "3" ? "BEZEICHF1" : "BEZEICH"));
    });
    unknown.report();
    // One walk over the order's lines in index order: the lines of one section as item lines
    // (appended to `items`), their sum and their count.
    struct Walked {
        double sum = 0;
        int count = 0;
    };
    auto section = [&](data::OrderSection wanted, const char* textField, std::string& items) {
        Walked w;
        stored.each(lines, [&] {
            if (data::orderSection(text(lines, "RN")) != wanted) return;
            const double amount = lines.get(std::string_view(amountField)).numOr(0);
            items += padR(text(lines, "ZUGR_Z_ST") + " " + rTrim(text(lines, textField)), 53) + str(amount, 8, 2) + kCrLfText;
            w.sum += amount;
            ++w.count;
        });
        return w;
    };
    auto isZero = [](double sum) { return roundHalfAway(sum, 2) == 0; };

    const double sum1 = section(data::OrderSection::I, "BEZEICH", out).sum;
    out += sectionLine("unsere Rechnung über Leistungen I", sum1);
    if (isZero(sum1)) out += "(Sarg, Decke, Kleidung, Überführung zum Friedhof etc.)" + kCrLfText;
    out += kCrLfText;

    const double sum2 = section(data::OrderSection::II, "BEZEICH", out).sum;
    out += sectionLine("unsere Rechnung über Leistungen II", sum2);
    if (isZero(sum2)) out += "(Zeitungsanzeigen, Trauerdrucke, Träger etc.)" + kCrLfText;
    out += kCrLfText;

    // Section III, the costs the firm pre-finances, under its own caption when the invoice bills
    // any.
    std::string items3;
    const Walked third = section(data::OrderSection::III, "BEZEICH", items3);
    if (third.count > 0) out += items3 + sectionLine("unsere Rechnung über Leistungen III", third.sum) + kCrLfText;

    const double sum3 = section(data::OrderSection::Statement, "BEZEICHF1", out).sum;
    // The invoice's total (sections I to III) and the outside costs.
    const double total = sum1 + sum2 + third.sum + sum3;
    out += sectionLine("unsere Auslagen aus Fremdleistungen", sum3);
    if (isZero(sum3)) out += "(Grab, Grabbereitung, Hallengebühren, Dekoration etc.)" + kCrLfText;

    const std::string rule = replicate("_", 68) + kCrLfText;
    out += rule + kCrLfText + sectionLine("Summe der Rechnungen" + space(15), total) + rule + kCrLfText;
    return out;
}

// What stands in place of the statement where the order's lines could not be read.
std::string notReadText(const std::string& lead, const std::string& holder) {
    std::string out;
    for (const std::string& line : data::notReadLines(lead, "der Auftrag", holder,
                                                      "Keine Beträge - bitte später noch einmal erstellen.", 68))
        out += line + kCrLfText;
    return out;
}

}  // namespace

std::string KKRECH() {
    RoutineFrame frame("KKRECH");
    std::string holder;
    if (std::optional<std::string> statement = costStatement(holder)) return *statement;
    return notReadText("Nicht gelesen", holder);
}

bool KKBRIEF() {
    RoutineFrame frame("KKBRIEF");
    table::Table& best = areaTable(kCaseArea, "KKBRIEF");
    const std::string anrede = text(best, "ANSP_ANR");
    const bool herr = anrede.starts_with("Herr");
    std::string letter;
    auto line = [&letter](const std::string& s) { letter += s + kCrLfText; };
    for (int i = 0; i < 9; ++i) line("");
    line(herr ? rTrim(anrede) + "n" : anrede);
    line(allTrim(text(best, "ANSP_VNAME")) + " " + allTrim(text(best, "ANSP_NAME")));
    line(allTrim(text(best, "ANSP_STR")));
    line(allTrim(text(best, "ANSP_ORT")));
    for (int i = 0; i < 5; ++i) line("");
    line(padL(letters::officeTown() + ", " + dtoc(clock::today()), 68));
    line("");
    line("Sterbefall: " + allTrim(text(best, "ANREDE")) + " " + allTrim(text(best, "VORNAME")) + " " +
         allTrim(text(best, "NAME")));
    line("");
    line("Sehr geehrte" + std::string(herr ? "r " : " ") + allTrim(anrede) + " " + allTrim(text(best, "ANSP_NAME")) + ",");
    line("");
    // The costs as committed; where they could not be read, no letter is written.
    std::string holder;
    const std::optional<std::string> costs = costStatement(holder);
    if (!costs) {
        data::tellNotPrinted("Das Kostenschreiben zu Auftrag " + allTrim(str(best.get("AUFTRNR").numOr(0), 6, 0)),
                             holder);
        return false;
    }
    line("Anlässlich der Bestattung sind folgende Kosten entstanden:");
    line("");
    letter += *costs;
    line("");
    letter += "Für die Richtigkeit";

    letters::HtmlLetterArgs args;
    args.text = Value(letter);
    args.font = Value("\"Courier New\", monospace");
    args.size = Value("11pt");
    args.margins = Value("2cm 2cm 2cm 2cm");
    HTML_BRIEF(args);
    return true;
}

}  // namespace qvrx
