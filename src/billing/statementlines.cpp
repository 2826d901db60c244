/*
 * Describes the outside-cost rows of a statement to the shared line, picker and version routines
 * and keeps the statement's total and balance. The change, picker, version and duplicate routines
 * pass the one description from statementKind() to shared functions, which call back into its
 * lambdas for range checks, defaults and sums. Inserting and deleting have their own short bodies
 * here. The state they share sits in named variables: nASum and nGSum for the sums, lModi for a
 * changed work copy. registerStatementLineRoutines() makes the routines callable by name.
 */
#include "billing/statementlines.h"

#include "billing/articlepicker.h"
#include "billing/invoiceversions.h"
#include "data/ordersection.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/table/table.h"

namespace qvrx {

namespace {

double number(std::string_view name) { return vars::get(name).numOr(0); }

// Only outside costs belong to a statement: the first character of the number decides.
bool belowOutsideCosts(const std::string& art) {
    // A blank number is not refused, so a row typed without article can still get its defaults;
    // the test also ensures that art[0] exists below.
    if (allTrim(art).empty()) return false;
    // Looks at the untrimmed text and not at the value: "5" passes, while "10000" and " 5000" are
    // refused.
    return !(art[0] >= '5' && art[0] <= '9');
}

void showStatementSums() {
    // A field variable that holds no Sle is skipped, so the sums can also be kept without the
    // editor's fields.
    const std::pair<const char*, const char*> pairs[] = {{"oSle4", "nASum"}, {"oSle5", "nGSum"}};
    for (const auto& [field, sum] : pairs)
        if (auto* sle = dynamic_cast<gui::Sle*>(partVariable(field))) sle->setData(str(number(sum), 8, 2));
}

}  // namespace

// Sets the variables only; showStatementSums() brings them to the screen. A negative amount lowers
// both sums.
void addToStatementSum(double amount) {
    vars::set("nASum", Value(roundHalfAway(number("nASum") + amount, 2)));
    // Reads nASum back after the line above has stored it, so the order matters: with nSumme 1000,
    // nVSum 300 and nASum 250, adding 80 gives nASum 330 and nGSum 1030.
    vars::set("nGSum", Value(roundHalfAway(number("nSumme") - number("nVSum") + number("nASum"), 2)));
}

const LineKind& statementKind() {
    // Built once, on the first call; every caller gets a reference to the same constant object.
    // The range appears both as a text check (outOfRange) and as numeric limits (pickerStart,
    // inRange, rangeFilterText), so a new limit must be changed in each. pickerStart turns "1200"
    // into "5000" and leaves "9850" as it is.
    static const LineKind kind{
        .changeRoutine = "RECH5AEND",
        .textFields = {"BEZEICHF1", "BEZEICHF2"},
        .articleTextFields = {"BEZF1", "BEZF2"},
        .outOfRange = belowOutsideCosts,
        .rangeTitle = "Die Artikelnummer ist unter 5000!",
        .rangeText = "Geben Sie die Artikelnummer einer Fremdleistung ein!",
        .digitsOnly = false,
        .keepsCodeOneRows = false,
        .askWhenFound = true,
        .pickerRoutine = "RECH5SUCH",
        .pickerStart = [](const std::string& s) { return val(s).value < 5000 ? std::string("5000") : s; },
        .inRange = [](double nr) { return nr >= 5000; },
        .rangeFilterText = "val(art_lei) >= 5000",
        .textColumns = {{"bezf1", 25, "Leistung (Zeile1)"}, {"bezf2", 10, "Leistung (Zeile2)"}},
        .stepLow = 5000,
        .stepHigh = 9900,
        .foundSection = [](table::Table&) { return std::string("3"); },
        .typedSection = "3",
        .typedGroup = "2",
        .withoutArticle =
            [](NewRow& n) {
                // A row typed as "Porto", "Briefe", 12.50 is thus stored with article "9999",
                // section "3", group "2" and VAT "0".
                n.art = "9999";
                n.rn = "3";
                n.kennz = "2";
                n.vat = "0";
            },
        .groupFromRow = false,
        .emptyVat = "0",
        .addToSums = [](const std::string&, double amount) { addToStatementSum(amount); },
        .showSums = showStatementSums,
        .deleteRoutine = RECH5ENTF,
        .transferTitle = "Aufstellung so übertragen?",
        .inVersion = [](const std::string& rn) { return data::orderSection(rn) == data::OrderSection::Statement; },
        // Every save writes its rows or, emptied, the empty-statement triple.
        .sectionsEverySave = {data::OrderSection::Statement},
        .versionNeedsLineNumber = false,
        .versionTextColumns = {{"BEZEICHF1", 20, "Auslagen"}, {"BEZEICHF2", 10, "Auslagen"}},
        .swapRoutine = "R5SWAP",
        .swapQuestion = "JA - ersetzt die aktuelle Aufstellung durch die angezeigte Vorversion.",
        .keptBySwap = [](const std::string&) { return false; },
    };
    return kind;
}

int RECH5EINFG() {
    vars::set("lModi", Value(true));
    return 0;
}

int RECH5AEND(const Value& values, bool direct) { return changeLine(statementKind(), values, direct).result; }

int RECH5ENTF(const Value& values) {
    // A blank row counts as handled: no question, and neither the sums nor lModi change.
    if (blankRecord(values)) return 0;
    // Must come before the changes below, so that a refused deletion returns 1 with the sums
    // untouched.
    if (deleteQuestion(values) != 0) return 1;
    vars::set("lModi", Value(true));
    // Deleting a row of 120 takes nASum from 250 to 130 and the balance down by the same 120.
    addToStatementSum(-lineAmount(statementKind(), values));
    showStatementSums();
    gui::postEvent(gui::ev::User, {}, {}, partVariable("oCB"));
    return 0;
}

void registerStatementLineRoutines() {
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 3, .resultType = 'N'};
    routines::add("RECH5EINFG", [](Args&) -> Value { return Value(RECH5EINFG()); }, callback);
    registerChangeRoutine("RECH5AEND", statementKind());
    // The minimum of one argument is what allows a[0] to be read unchecked.
    routines::add("RECH5ENTF", [](Args& a) -> Value { return Value(RECH5ENTF(a[0])); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'N'});
    registerPickerRoutine(statementKind());
    routines::add("R5VORIGE", [](Args&) -> Value { return Value(R5VORIGE()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
    routines::add("R5SWAP", [](Args& a) -> Value {
        // A first argument that is not a number becomes area 13; a second one that is missing or
        // not a number becomes 21.
        return Value(R5SWAP(int(a[0].numOr(13)), int(a.size() > 1 ? a[1].numOr(21) : 21)));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
    routines::add("R5DOPPELT", [](Args&) -> Value { return Value(R5DOPPELT()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
}

bool R5VORIGE() {
    RoutineFrame frame("R5VORIGE");
    return showVersions(statementKind());
}

bool R5SWAP(int copyArea, int listArea) {
    RoutineFrame frame("R5SWAP");
    return swapVersion(statementKind(), copyArea, listArea);
}

bool R5DOPPELT() {
    RoutineFrame frame("R5DOPPELT");
    return removeDuplicates(statementKind());
}

}  // namespace qvrx
