#include "console/contracttransfer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

// The case set where the case form and the exchange expect it; the pre-need set beside it.
constexpr int kCases = 1, kLetters = 2, kLines = 3, kRegistrations = 4, kArticles = 6;
constexpr int kContracts = 31, kContractLetters = 32, kContractLines = 33, kContractRegistrations = 34;
// Where the entry loop checks that the new number is free.
constexpr int kCaseCheckArea = 8;

double numberOf(const char* var) { return val(maintenanceText(var)).value; }

// A message of the entry loop at row 8 and the wait.
// A message from row 8 on, each row whole (broken at blanks and at ';'), then the wait for ENTER.
void tell(const std::string& text) {
    term::Console& con = term::console();
    int row = 8;
    const auto rows = data::messageRows(text, std::size_t(con.screen().maxCol() + 1 - 19 - 1));
    con.clearRegion(row, 0, std::min(con.screen().maxRow() - 1, row + int(rows.size())), con.screen().maxCol());
    for (const std::string& line : rows) say(row++, 19, line);
    term::console().waitPrompt(std::string(19, ' ') + "Weiter mit ENTER ...");
}

// The new number: six digits, 1 to 999999.
bool sixDigits(const std::string& text) {
    if (text.size() != 6) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return val(text).value >= 1;
}

// The entry loop: true when both numbers were confirmed, false when the user left.
bool askNumbers() {
    term::Console& con = term::console();
    for (;;) {
        vars::set("auf", Value(space(6)));
        vars::set("auf1", Value(space(6)));
        con.clearScreen();
        BILD();
        say(2, 2, "9.3  ");
        say(2, 9, "Übertragen Vorvertrag -> akt Best.");
        SAGE(3, 50, Value(today()));
        SAGE(3, 65, Value(timeString()));
        while (numberOf("auf") < 1 || numberOf("auf") > 999999) {
            for (int r = 6; r <= 23; ++r) say(r, 1, space(70));
            say(6, 19, "Bitte Vorvertrag-Nr eingeben :");
            variableGet(6, 50, "auf");
            say(7, 19, "Aktuelle Auftr-Nr   eingeben :");
            variableGet(7, 50, "auf1");
            say(12, 15, "┌───────────────────────────────────────┐");
            say(13, 15, "│   F10-Taste = zurück zur Übersicht    │");
            say(14, 15, "└───────────────────────────────────────┘");
            readFields();
            if (textEquals(maintenanceText("auf"), "!")) return false;
        }
        const std::string auf1 = maintenanceText("auf1");
        if (allTrim(auf1).empty()) continue;
        // A number typed short would be sought where no case stands and pass as free.
        if (!sixDigits(auf1)) {
            tell("Die Auftr-Nr muß sechsstellig sein");
            continue;
        }
        // The contract index keys the number zero-filled: "815" and "   815" find contract 815.
        table::Table& contractTable = areaTable(1, "VUEBER");
        if (!contractTable.seek(Value(data::typedOrderKey(maintenanceText("auf"), contractTable)))) {
            tell("Vorvertrag nicht vorhanden");
            continue;
        }
        if (areaTable(kCaseCheckArea, "VUEBER").seek(Value(str(val(auf1).value, 6, 0)))) {
            tell("Auftr-Nr schon vorhanden");
            continue;
        }
        vars::set("antw", Value(" "));
        while (maintenanceText("antw") != "j" && maintenanceText("antw") != "n") {
            say(10, 19, "Alle Eingaben O.K. ? ( j / n )");
            variableGet(10, 50, "antw");
            readFields();
        }
        if (maintenanceText("antw") == "j") return true;
    }
}

// Opens a table exclusively into an area with the indexes its standard opener keeps up to date,
// the controlling one first, held alone for the transfer's step through `tables` (closed however
// the transfer ends). Inside the transfer's step the opener asks nothing: it waits a bounded while
// and then gives the step up (data/stepwait.h).
table::Table& hold(data::StepHold& tables, int area, const char* name, const std::vector<std::string_view>& indexes) {
    table::areas().select(area);
    if (indexes.empty()) {
        DBAUFMACHEN(name, std::nullopt, "E");
        tables.alone(area);
    } else {
        DBAUFMACHEN(name, indexes.front(), "E");
        tables.alone(area);
        table::Table& t = areaTable(0, "VUEBER");
        for (std::size_t i = 1; i < indexes.size(); ++i)
            t.addIndex(table::resolveTableName(openerIndexPath(indexes[i]), ".ntx"));
    }
    return areaTable(0, "VUEBER");
}

// The records of an order in a table, in record order.
std::vector<std::uint32_t> recordsOf(table::Table& t, double number) {
    std::vector<std::uint32_t> recs;
    const int order = t.order();
    t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip())
        if (t.get("AUFTRNR").numOr(-1) == number) recs.push_back(t.recNo());
    t.setOrder(order);
    return recs;
}

// Copies records into another table, fields matched by name, under the new number; returns the
// records appended.
std::vector<std::uint32_t> copyUnder(table::Table& from, const std::vector<std::uint32_t>& recs, table::Table& to,
                                     double number) {
    std::vector<std::uint32_t> added;
    for (const std::uint32_t rec : recs) {
        from.goTo(rec);
        to.appendBlank();
        for (int i = 1; i <= to.fieldCount(); ++i) {
            const std::string& name = to.field(i).name;
            if (from.fieldPos(name) != 0) to.put(i, from.get(name));
        }
        to.put("AUFTRNR", Value(number));
        added.push_back(to.recNo());
    }
    to.commit();
    return added;
}

// Each line marked "1" takes one piece of its article: stock down, this year's quantity and
// turnover up; a line whose article is missing is marked "******" and books nothing.
void bookStock(table::Table& lines, const std::vector<std::uint32_t>& recs, table::Table& articles) {
    for (const std::uint32_t rec : recs) {
        lines.goTo(rec);
        if (!textEqualsExact(rTrim(lines.get("KENNZ").strOr()), "1")) continue;
        const Value article = lines.get("ZUGR_Z_ST");
        const double betrag = lines.get("BETRAG").numOr(0), betrageu = lines.get("BETRAGEU").numOr(0);
        if (!articles.seek(article, false)) {
            lines.put("ZUGR_Z_ST", Value("******"));
            continue;
        }
        articles.put("BESTAND", Value(bookedStock(articles.get("BESTAND").numOr(0), -1)));
        articles.put("MGJAHR", Value(articles.get("MGJAHR").numOr(0) + 1));
        articles.put("UMSATZ", Value(articles.get("UMSATZ").numOr(0) + betrag));
        articles.put("UMSATZEU", Value(articles.get("UMSATZEU").numOr(0) + betrageu));
    }
    lines.commit();
    articles.commit();
}

// The contract's deletion mark ("#" before both names) as its last change, for the other
// offices' check runs. The contracts are held alone by the transfer; their save is made from the
// case area, as a contract's save is, so the cases (held alone too) wait beside it meanwhile,
// still open, and go back to their area after.
void recordContractDeletion(const std::vector<std::uint32_t>& recs) {
    auto& wa = table::areas();
    const std::string casesAlias = wa.alias(kCases), contractsAlias = wa.alias(kContracts);
    std::unique_ptr<table::Table> cases = wa.detach(kCases);
    std::unique_ptr<table::Table> contracts = wa.detach(kContracts);
    wa.select(kCases);
    wa.attach(std::move(contracts), contractsAlias);
    table::Table& t = areaTable(kCases, "VUEBER");
    for (const std::uint32_t rec : recs) {
        wa.select(kCases);
        t.goTo(rec);
        const Value before = SATZGET(kCases, rec);
        exchange::markForDeletion(t);
        t.commit();
        TRCKNG(kCases, rec, before, "V");
    }
    contracts = wa.detach(kCases);
    wa.select(kContracts);
    wa.attach(std::move(contracts), contractsAlias);
    wa.select(kCases);
    wa.attach(std::move(cases), casesAlias);
}

// The transfer in its step; what the clerk is to be told when it changed nothing (told after the
// step), nullopt when it is done.
std::optional<std::string> transferInStep(data::StepHold& tables, double contract, double number) {
    table::areas().closeAll();
    // The copies, the stock, the pre-need records' deletion and the sends of the new case and of
    // the contract's deletion mark are one write step (table/writestep.h), begun before the tables
    // are held: a kill anywhere leaves the contract where it was and nothing sent, or the case
    // made whole with its letters, lines and stock and sent. Every table stays held alone until the
    // step is done, so no other workstation writes beside it.
    auto step = exchange::beginDataStep("Vorvertrag " + allTrim(str(contract, 6, 0)) + " in Auftrag " +
                                        allTrim(str(number, 6, 0)) + " übertragen");
    // Every table of both sets before the first change, each opened alone without a question:
    // while another workstation has one open, the step waits a bounded while and then gives up,
    // taken back whole (nothing is written before the last table is held).
    table::Table& cases = hold(tables, kCases, "best", caseTableIndexes());
    table::Table& letters = hold(tables, kLetters, "vv", {"xvvauf"});
    table::Table& lines = hold(tables, kLines, "auftr", {"xaufauf"});
    hold(tables, kRegistrations, "arb", {});
    table::Table& articles = hold(tables, kArticles, "art", {"xart_lei"});
    table::Table& contracts = hold(tables, kContracts, "vbest", {"xvauftrn"});
    table::Table& contractLetters = hold(tables, kContractLetters, "vvv", {"xvvvauf"});
    table::Table& contractLines = hold(tables, kContractLines, "vauftr", {"xvaufauf"});
    hold(tables, kContractRegistrations, "varb", {"xvarbauf"});

    const std::vector<std::uint32_t> contractRecs = recordsOf(contracts, contract);
    // Looked at again now that the tables are ours: another workstation may have created a case
    // under the new number, or moved or deleted the contract, since the prompt looked.
    if (!recordsOf(cases, number).empty() || contractRecs.empty())
        return std::string(contractRecs.empty() ? "Vorvertrag nicht vorhanden" : "Auftr-Nr schon vorhanden");
    const std::vector<std::uint32_t> letterRecs = recordsOf(contractLetters, contract);
    const std::vector<std::uint32_t> lineRecs = recordsOf(contractLines, contract);
    const std::vector<std::uint32_t> newCase = copyUnder(contracts, contractRecs, cases, number);
    copyUnder(contractLetters, letterRecs, letters, number);
    bookStock(lines, copyUnder(contractLines, lineRecs, lines, number), articles);
    deleteRecordsOf(kContracts, contractRecs);
    deleteRecordsOf(kContractLetters, letterRecs);
    deleteRecordsOf(kContractLines, lineRecs);
    // The new case goes to the other offices whole, with its letters and lines, and the contract's
    // deletion mark after it, inside the same step while every table is still held: a kill
    // anywhere leaves the contract where it was and nothing sent, or the case made and sent whole.
    // The sends' own write step (T-files, change logs, stamps) is taken back with it.
    if (!newCase.empty()) {
        table::areas().select(kCases);
        cases.goTo(newCase.front());
        TTAUSBEST(Value(1));
    }
    recordContractDeletion(contractRecs);
    step->commit();
    return std::nullopt;
}

void transfer(double contract, double number) {
    std::optional<std::string> told;
    {
        // Every table the transfer holds alone for its step goes back however the step ends.
        data::StepHold tables;
        try {
            told = transferInStep(tables, contract, number);
        } catch (const data::StepGaveUp& gaveUp) {
            told = gaveUp.text() + ";Der Vorvertrag wurde nicht übertragen.";
        }
    }
    // The step is over: the tables go back before the clerk reads anything.
    table::areas().closeAll();
    if (told) tell(*told);
}

}  // namespace

void VUEBER() {
    RoutineFrame frame("VUEBER");
    {
        PrivateScope scope;
        scope.declare("schdat", Value("1110000"));
        scope.declare("auf", Value(space(6)));
        scope.declare("auf1", Value(space(6)));
        scope.declare("antw", Value(" "));
        routines::call("VDATEI");
        table::areas().select(kCaseCheckArea);
        DBAUFMACHEN("best", "xauftrnr", "S");
        if (askNumbers()) transfer(numberOf("auf"), val(maintenanceText("auf1")).value);
    }
    leaveProgram();
}

void registerContractTransferRoutines() { addProgramRoutine("VUEBER", VUEBER); }

}  // namespace qvrx
