#include "orders/dunningprint.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "data/envelopeset.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "masterdata/browsedialog.h"
#include "orders/accountstatement.h"
#include "orders/dunningblocks.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "letters/formrender.h"
#include "letters/htmlletter.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "ui/helpers.h"

namespace qvrx {

namespace {

constexpr std::size_t kBlocks = 10;
constexpr int kWrap = 89;
constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kHtmlRoute = "c:\\xotr\\dHTML.mahn";

// Where each block is laid out: its column after the first one, and how far the row moves after
// it, printed or not, so that the blocks keep their distance from the top.
struct BlockStep {
    int column;
    int rowChange;
};
constexpr std::array<BlockStep, kBlocks> kSteps = {{
    {0, 5},   // address
    {40, 3},  // place and date
    {0, 1},   // subject
    {0, 1},   // salutation
    {0, -1},  // intro text: the amounts move up over the empty lines a template leaves after it
              // (one more for the first levels), never above the row after its last printed line
    {5, 1},   // amounts
    {0, 1},   // closing text
    {0, 2},   // complimentary close
    {0, 2},   // signature
    {0, 0},   // enclosures
}};

// The kinds by number 1 to 4: the case's date field, the dialog's field showing it, and the
// follow-up appointment's words (none after the third level).
struct KindRecord {
    const char* dateField;
    const char* shownIn;
    const char* appointment;
};
constexpr std::array<KindRecord, 4> kKinds = {{
    {"ERINN_DAT", "oSle2D", "Heute mahnen: "},
    {"MAHN1_DAT", "oSle3D", "Heute 2. Mahnung: "},
    {"MAHN2_DAT", "oSle4D", "Heute Mahnbescheid: "},
    {"MAHN3_DAT", "oSle5D", nullptr},
}};

std::string textOf(const Value& v) { return v.isString() ? v.str() : std::string(); }
bool blank(std::string_view text) { return allTrim(text).empty(); }

// The letter's kind as the dialog shows it (nM), or as the array says outside the dialog.
int kindShown(const ArrayData& letter) {
    if (auto nM = vars::find("nM"); nM && nM->isNumber()) return int(nM->num());
    return letter.size() > kBlocks ? int(letter[kBlocks].numOr(0)) : 0;
}

// A block's text as the letter writer gets it: what a user typed stays text there, never markup.
std::string asHtml(std::string_view block) { return htmlText(block, ValueSource::Data); }

std::string paragraph(std::string_view block) {
    return "<p>" + std::string(kCRLF) + asHtml(rTrim(block)) + std::string(kCRLF) + "</p>";
}

// The HTML letter's piece of a block.
std::string htmlPiece(std::size_t block, std::string_view text) {
    switch (block) {
    case 1: return "<p>" + asHtml(text) + "</p>" + "<p>" + replicate(kCRLF, 4) + "</p>";
    case 2: return "<p>" + space(40) + asHtml(text) + "</p>";
    case 6: return asHtml(rTrim(text)) + std::string(kCRLF);
    default: return paragraph(text);
    }
}

// The salutation ends in "!" unless the intro text goes on with a lower-case letter after its
// comma. An empty intro counts as not lower-case.
void salutationRule(std::string& salutation, std::string_view intro) {
    const std::string first = left(intro, 1);
    if (first == upper(first)) salutation = left(salutation, std::int64_t(len(salutation)) - 1) + "!";
}

// What a continuation page repeats at its top, so that it is known whose letter it is: the
// recipient's name line of the address and the subject's line with the order number.
std::vector<std::string> continuationHead(const ArrayData& letter, int page) {
    std::vector<std::string> head;
    const std::string name = allTrim(memoLine(textOf(letter[0]), kWrap, 2));
    const std::string subject = textOf(letter[2]);
    std::string reference;
    for (std::size_t n = 1, lines = mlCount(subject, kWrap); n <= lines && reference.empty(); ++n) {
        const std::string line = allTrim(memoLine(subject, kWrap, std::int64_t(n)));
        if (line.find("Auftragnummer") != std::string::npos) reference = line;
    }
    if (!name.empty()) head.push_back(name);
    if (!reference.empty()) head.push_back(reference);
    head.push_back("Seite " + std::to_string(page));
    return head;
}

// The first date of a text that the dunning records take, or `otherwise`.
Date dateIn(std::string_view text, Date otherwise) { return MAHNDATUM(text).value_or(otherwise); }

// The dunning date into the case under its record lock, recorded for the other offices against
// the case as it stood, and shown in the dialog's field of the kind.
void recordDunningDate(const KindRecord& kind, Date date) {
    table::areas().select(1);
    table::Table& cases = areaTable(1, "MAHNDRUCK");
    SATZSPERREN();
    // The case may have been entered elsewhere since the print began: its holder's save counts,
    // and the clerk learns that the printed letter's date is not in the case.
    if (refuseHeldCase(cases, "Die Mahnung zu Auftrag " + allTrim(str(cases.get("AUFTRNR").numOr(0), 6, 0)) +
                                  " ist gedruckt, aber ihr Datum (" + dtoc(date) + ") wurde nicht eingetragen.")) {
        SATZENTSPERREN();
        return;
    }
    const std::uint32_t rec = cases.recNo();
    const Value before = SATZGET(1, rec);
    cases.put(kind.dateField, Value(date));
    cases.commit();
    TRCKNG(1, rec, before);
    SATZENTSPERREN();
    if (auto* field = dynamic_cast<gui::Sle*>(partVariable(kind.shownIn))) field->setData(dtoc(date));
}

// The follow-up appointment, unless the calendar holds it already for any date. The text is
// looked for as the calendar can hold it: cut to the width of its text field.
void addAppointment(const std::string& text, Date date) {
    table::areas().select(9);
    DBAUFMACHEN("TERM", "xterm", "S");
    table::Table& term = areaTable(9, "MAHNDRUCK");
    const int pos = term.fieldPos("TX");
    const std::string sought = pos > 0 ? left(text, term.structure()[std::size_t(pos - 1)].len) : text;
    bool found = false;
    for (term.goTop(); !term.eof() && !found; term.skip(1)) found = textOf(term.get("TX")).find(sought) != std::string::npos;
    if (!found) {
        SATZAPPEND();
        term.put("DATUM", Value(date));
        term.put("TX", Value(text));
        term.commit();
    }
    table::areas().close(9);
}

}  // namespace

Value dunningFontList() {
    return Value::array({Value::array({Value("12.Times New Roman")}), Value::array({Value("11.Courier New Fett")})});
}

bool MAHNDRUCK(const Value& aString, const Value& aFontList, double nZeile, double nSpalte, const std::string& cHtmlDatei) {
    RoutineFrame frame("MAHNDRUCK");
    if (!aString.isArray()) return false;
    // The letter records its date in the case: a case another workstation holds is changed only there.
    if (const table::Table* shown = table::areas().table(1); shown && refuseHeldCase(*shown)) return false;
    ArrayData& letter = *aString.arr();
    if (letter.size() < kBlocks + 1) letter.resize(kBlocks + 1);
    // A letter whose amounts could not be read demands nothing: it is not printed, and no date,
    // appointment or letter is recorded. The clerk is told where they are and what to do.
    if (statementNotRead(textOf(letter[5]))) {
        gui::msgBox("Die Mahnung wurde nicht gedruckt und nichts wurde eingetragen: ihre Beträge konnten nicht gelesen "
                    "werden, weil der Auftrag gerade an einem anderen Arbeitsplatz gespeichert wird. Bitte die Mahnung "
                    "später noch einmal drucken.",
                    "Mahnung nicht gedruckt");
        return false;
    }
    const Value fonts = aFontList.isArray() && aFontList.arrayLen() >= 2 ? aFontList : dunningFontList();

    // The work area, the font list and the printer route go back as they were, however the print
    // ends: a workstation printing on its port must not find itself on the Windows printer.
    struct Back {
        int area = table::areas().selected();
        std::optional<Value> fonts = vars::find("aFonts");
        std::optional<Value> route = vars::find("cLPT");
        static void restore(std::string_view name, const std::optional<Value>& v) {
            if (v) vars::set(name, *v);
            else vars::release(name);
        }
        ~Back() {
            restore("aFonts", fonts);
            restore("cLPT", route);
            table::areas().select(area);
        }
    } back;
    vars::set("aFonts", fonts.at(1));
    vars::set("cLPT", Value("LPTA"));

    data::loadGridOffsets(PrinterKindTest::EpsonOffsetsByPrefixEp);
    table::areas().select(back.area);

    const bool printing = cHtmlDatei.empty();
    const bool htmlLetter = cHtmlDatei == kHtmlRoute;
    // Without a job the cells would land on the text screen under the dialogs: only the printer
    // gets them.
    const bool drawing = printing && DRUCKER_ANW(Value(2));
    const int nM = kindShown(letter);

    double row = nZeile;
    // The row of the last line printed so far: no block starts above the row after it, so a
    // block that prints more lines than its fixed step allows for pushes the next one down
    // instead of being printed over (the intro text of a template longer than one line).
    double lastPrinted = nZeile - 1;
    std::string html;
    // A letter longer than its sheet goes on on a new page that repeats whose letter it is, never
    // below the sheet's bottom.
    int page = 1;
    const auto continuePage = [&] {
        NEUESEITE();
        row = nZeile;
        for (const std::string& line : continuationHead(letter, ++page)) SAGE(row++, nSpalte, Value(line));
        row += 1;
        lastPrinted = row - 1;
    };
    const auto layout = [&] {
        for (std::size_t i = 1; i <= kBlocks; ++i) {
            std::string text = textOf(letter[i - 1]);
            if (i == 4 && !blank(text)) {
                salutationRule(text, textOf(letter[4]));
                letter[3] = Value(text);
            }
            if (i == 6 && !blank(text)) vars::set("aFonts", fonts.at(len(rTrim(text)) > 30 ? 2 : 1));
            if (!blank(text)) {
                const std::size_t lines = mlCount(text, kWrap);
                const double col = nSpalte + kSteps[i - 1].column;
                for (std::size_t n = 1; n <= lines; ++n, ++row) {
                    const std::string line = memoLine(text, kWrap, std::int64_t(n));
                    if (drawing && !blank(line)) {
                        const int last = lastRowOfPage();
                        if (last >= 0 && row > last) continuePage();
                    }
                    if (!blank(line)) lastPrinted = row;
                    if (drawing) SAGE(row, col, Value(line));
                }
            }
            if (i == 6) vars::set("aFonts", fonts.at(1));
            row += kSteps[i - 1].rowChange;
            if (i == 5 && nM < 3) row -= 1;
            row = std::max(row, lastPrinted + 1);
            html += htmlPiece(i, text);
        }
    };
    try {
        layout();
    } catch (...) {
        // A print that breaks off ends its job: the route given back finds no document left open.
        if (drawing) DRUCKER_AUS();
        throw;
    }

    bool produced = false;
    if (drawing) {
        DRUCKER_AUS();
        produced = true;
    } else if (htmlLetter) {
        letters::HtmlLetterArgs args;
        args.text = Value(html);
        args.font = Value("Courier New, monospace");
        args.size = Value("11pt");
        args.margins = Value("6cm 1cm 1cm 2cm");
        args.source = letters::LetterSource::Markup;  // its blocks went in through asHtml
        produced = HTML_BRIEF(args);
    }
    // Only a letter that went out is recorded.
    if (!produced) return false;

    // The dunning date with its send and the follow-up appointment are one write step: after a
    // kill the case holds its date and the calendar its appointment, or neither.
    // While another workstation holds the case past the bound, the step gives up and is taken
    // back: the clerk reads that the letter went out and its date was not recorded.
    const table::Table* shownCase = table::areas().table(1);
    const std::string number = shownCase ? allTrim(str(shownCase->get("AUFTRNR").numOr(0), 6, 0)) : std::string();
    // Given up, the clerk reads that the letter went out, what of it was not entered and where
    // that can be entered (the third dunning date in the order control, the follow-up in the
    // calendar): never to print it again, which would send the family a second letter.
    const auto givenUpTexts = [&]() -> std::pair<std::string, std::string> {
        const Date dunned = dateIn(textOf(letter[1]), clock::today());
        const int kindPrinted = int(letter[kBlocks].numOr(0));
        const bool dated = nM >= 1 && nM <= 4, followUp = kindPrinted >= 1 && kindPrinted <= 3;
        const std::string notEntered = dated && followUp ? "ihr Datum und die Wiedervorlage wurden"
                                       : dated           ? "ihr Datum wurde"
                                                         : "die Wiedervorlage wurde";
        std::string wayOn = "Die Mahnung bitte nicht noch einmal drucken.";
        if (nM == 4)
            wayOn += " Ihr Datum (" + dtoc(dunned) +
                     ") kann in der Auftragskontrolle unter „Mahnung3-Datum“ eingetragen werden.";
        if (followUp && shownCase) {
            const double period = vars::find("nFrist").value_or(Value(10)).numOr(10);
            const Date due = dateIn(textOf(letter[6]), addDays(dunned, std::int64_t(period)));
            wayOn += std::string(" Die Wiedervorlage „") + kKinds[std::size_t(kindPrinted - 1)].appointment +
                     allTrim(textOf(shownCase->get("NAME"))) + "/" + str(shownCase->get("AUFTRNR").numOr(0), 6) +
                     "“ zum " + dtoc(addDays(due, 2)) + " kann im Terminkalender eingetragen werden.";
        }
        return {"Die Mahnung" + (number.empty() ? std::string() : " zu Auftrag " + number) + " ist gedruckt, aber " +
                    notEntered + " nicht eingetragen.",
                wayOn};
    };
    const auto [notDone, wayOn] = givenUpTexts();
    data::stepOrTell([&] {
    auto step = exchange::beginDataStep("Mahnung" + (number.empty() ? std::string() : " " + number) + " drucken");
    const Date today = clock::today();
    const Date dunned = dateIn(textOf(letter[1]), today);
    if (nM >= 1 && nM <= 4) recordDunningDate(kKinds[std::size_t(nM - 1)], dunned);

    const int kind = int(letter[kBlocks].numOr(0));
    if (kind >= 1 && kind <= 3) {
        table::areas().select(1);
        table::Table& cases = areaTable(1, "MAHNDRUCK");
        const std::string text = kKinds[std::size_t(kind - 1)].appointment + allTrim(textOf(cases.get("NAME"))) + "/" +
                                 str(cases.get("AUFTRNR").numOr(0), 6);
        // Without a due date in the closing text the period runs from the dunning date.
        const double period = vars::find("nFrist").value_or(Value(10)).numOr(10);
        const Date due = dateIn(textOf(letter[6]), addDays(dunned, std::int64_t(period)));
        addAppointment(text, addDays(due, 2));
    }
    step->commit();
    }, notDone, wayOn);
    return true;
}

void registerDunningPrintRoutines() {
    routines::add("MAHNDRUCK", [](Args& a) -> Value {
        return Value(MAHNDRUCK(a[0], a[1], a[2].numOr(7), a[3].numOr(5), a[4].strOr()));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 5, .resultType = 'L'});
}

}  // namespace qvrx
