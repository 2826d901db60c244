#include "data/premove.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "data/alonestep.h"
#include "data/stepwait.h"
#include "data/catalogue.h"
#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/core/codepage.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

std::string dataDirectory() {
    if (auto v = vars::find("cDatver"); v && v->isString()) return v->str();
    return "C:\\XOTR\\";
}

table::Table& selectedTable() { return areaTable(0, "VORVERTRAG_WIRD_VERTRAG"); }

// Deleted records stay out of every step, whatever the switch was.
class HideDeleted {
public:
    HideDeleted() : previous_(table::sets::deletedHidden()) { table::sets::setDeletedHidden(true); }
    ~HideDeleted() { table::sets::setDeletedHidden(previous_); }

private:
    bool previous_;
};

// Renumbers the contracts in the range (low, high) by adding delta.
void renumber(table::Table& t, double low, double high, double delta) {
    auto inRange = [&t, low, high] {
        const double n = t.get("AUFTRNR").num();
        return Value(n > low && n < high);
    };
    t.evalFor([delta](table::Table& r) { r.put("AUFTRNR", Value(r.get("AUFTRNR").num() + delta)); },
              table::Expr("auftrnr > " + std::to_string(long(low)) + " .and. auftrnr < " + std::to_string(long(high)),
                          inRange));
}

}  // namespace

std::string preNeedSkippedText(const std::string& numbers) {
    return "Nicht übernommen, Auftrags-Nr schon vergeben:;" + numbers;
}

std::string preNeedResumedText() {
    return "Die Übernahme der Vorverträge in die Aufträge war unterbrochen;und ist jetzt zu Ende geführt.";
}

namespace {

// The contracts moved in one step (tests make it small).
std::uint32_t& stepSize() {
    static std::uint32_t n = 500;
    return n;
}

// Where the move stands: the mark written beside the backup inside each step. Missing while the
// backup stands: the move is done (or was done by a version before the mark).
struct MoveMark {
    bool there = false;
    std::uint32_t copiedThrough = 0;  // the contracts up to this record are moved or left out
    bool checkRunOpen = false;        // every contract moved, the check run not ended yet
    std::vector<std::string> skipped;
};

std::string markName(const std::string& dir) { return dir + kPreNeedMoveMark; }

MoveMark readMark(const std::string& dir) {
    MoveMark m;
    const auto text = os::readTextFile(markName(dir), cp::CodePage::Cp850);
    if (!text) return m;
    m.there = true;
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(at, end - at);
        at = end + 1;
        if (line.rfind("SATZ ", 0) == 0) m.copiedThrough = std::uint32_t(std::strtoul(line.c_str() + 5, nullptr, 10));
        else if (line == "PRUEFLAUF") m.checkRunOpen = true;
        else if (line.rfind("SKIP ", 0) == 0 && line.size() > 5) m.skipped.push_back(line.substr(5));
    }
    return m;
}

// Written inside the step it describes.
void writeMark(data::AloneStep& step, const std::string& dir, const MoveMark& m) {
    std::string text = m.checkRunOpen ? std::string("PRUEFLAUF\n") : "SATZ " + std::to_string(m.copiedThrough) + "\n";
    for (const auto& s : m.skipped) text += "SKIP " + s + "\n";
    step.writeFile(markName(dir), text);
}

// Opens the table's index files of the catalogue that exist, so that the writes reach them; the
// table stays in its natural order.
void openIndexes(table::Table& t, const std::string& base, const std::string& dir) {
    t.clearIndexes();
    for (const auto& ix : data::indexesOf(base)) {
        const std::string name = dir + ix.file + ".ntx";
        if (os::exists(name)) t.addIndex(table::resolveTableName(name, ".ntx"));
    }
    t.setOrder(0);
}

void tell(const std::string& text) { term::console().alert(text); }

}  // namespace

void setPreNeedMoveStepSize(std::uint32_t contracts) { stepSize() = std::max<std::uint32_t>(contracts, 1); }

void VORVERTRAG_WIRD_VERTRAG() {
    RoutineFrame frame("VORVERTRAG_WIRD_VERTRAG");
    HideDeleted hidden;
    const std::string dir = dataDirectory();

    std::vector<std::string> skipped;
    bool resumed = false;
    bool begun = false;  // a step of the move stands (the backup and the renumbering at least)
    // The areas the move opened (0: none): closed on every way out, a give-up too, so that the
    // contracts and the cases are free for the other workstations at once.
    int contractsArea = 0, casesArea = 0;
    try {
        // Every step of the move goes through the folder's undo log: begun before a table is
        // opened, so that what a killed step left is put back first. The tables are opened alone
        // inside it without a question: while another workstation has one open, the step gives
        // up after a bounded wait and is taken back whole; the clerk is told after it.
        auto step = data::beginAloneStepOrTell(dir, "Vorverträge werden Aufträge", tell);
        if (!step) return;
        DBAUFMACHEN("vbest", std::nullopt, "E");
        MoveMark mark = readMark(dir);
        const bool backedUp = os::exists(dir + "vbestbak.dbf");
        if (backedUp && !mark.there) return;  // done before
        table::Table& contracts = selectedTable();
        contractsArea = table::areas().selected();
        if (!backedUp) {
            // One step: the backup, the renumbering and the mark that the copying is to begin.
            step->saveFile(dir + "vbestbak.dbf");
            step->saveFile(dir + "vbestbak.dbt");
            contracts.copyTo(table::resolveTableName(dir + "vbestbak", ".dbf"));
            openIndexes(contracts, "vbest", dir);
            step->watch(contracts);
            renumber(contracts, 899999, 1e12, -200000);
            renumber(contracts, 199999, 300000, 600000);
            contracts.commit();
            mark = MoveMark{true, 0, false, {}};
            writeMark(*step, dir, mark);
            step->commit();
            begun = true;
        } else {
            // A move a kill broke off: the steps not done are done now, and the user told once
            // they are (after them: no box is shown while a step holds the log).
            resumed = true;
            begun = true;
        }
        if (!mark.checkRunOpen) {
            // The cases, held alone beside the contracts, with their indexes kept up to date.
            const int area = table::areas().nextFree();
            table::areas().select(area);
            DBAUFMACHEN("best", std::nullopt, "E");
            casesArea = area;
            table::Table& cases = selectedTable();
            openIndexes(cases, "best", dir);
            step->watch(cases);
            std::set<long> taken;
            for (cases.goTop(); !cases.eof(); cases.skip()) taken.insert(long(cases.get("AUFTRNR").num()));
            std::vector<std::pair<int, int>> fieldMap;  // case field -> contract field
            for (int i = 1; i <= cases.fieldCount(); ++i)
                if (int p = contracts.fieldPos(cases.field(i).name)) fieldMap.emplace_back(i, p);
            // Each step moves the next contracts and writes how far the move has come; the
            // contracts moved before are not looked at again (their numbers are cases now).
            const std::uint32_t last = contracts.lastRec();
            std::uint32_t r = mark.copiedThrough;
            while (r < last) {
                const std::uint32_t through = std::min(last, r + stepSize());
                for (++r; r <= through; ++r) {
                    contracts.goTo(r);
                    if (contracts.deleted()) continue;
                    const double n = contracts.get("AUFTRNR").num();
                    if (!(n > 699999 && n < 900000)) continue;
                    if (!taken.insert(long(n)).second) {
                        mark.skipped.push_back(lTrim(str(n, 6, 0)));
                        continue;
                    }
                    SATZAPPEND();
                    for (auto [to, from] : fieldMap) cases.put(to, contracts.get(from));
                }
                r = through;
                cases.commit();
                mark.copiedThrough = through;
                mark.checkRunOpen = through == last;
                writeMark(*step, dir, mark);
                step->commit();
            }
            if (!mark.checkRunOpen) {
                mark.checkRunOpen = true;
                writeMark(*step, dir, mark);
                step->commit();
            }
        }
        skipped = mark.skipped;
        // The areas the move used are closed; the contract table's area stays selected.
        if (casesArea) table::areas().close(casesArea);
        table::areas().select(contractsArea);
        table::areas().close();
    } catch (const data::StepGaveUp& gaveUp) {
        // What the closing may raise does not hide the give-up the clerk is told.
        try {
            for (const int area : {casesArea, contractsArea})
                if (area) table::areas().close(area);
            if (contractsArea) table::areas().select(contractsArea);
        } catch (...) {
        }
        // What stands (nothing, the backup with the renumbering, or a move an earlier call began),
        // what held the move up, and what lets it go on: a text of whole sentences, broken into
        // rows where it is shown.
        const std::string notDone =
            !begun    ? "Die Vorverträge wurden nicht in die Aufträge übernommen, es wurde nichts geändert."
            : resumed ? "Die Übernahme der Vorverträge in die Aufträge ist seit einem früheren Aufruf begonnen und "
                        "noch nicht beendet. Bei diesem Aufruf wurde nichts übernommen."
                      : "Die Vorverträge sind gesichert und umnummeriert, aber noch nicht in die Aufträge übernommen.";
        const bool atContracts = contractsArea == 0;
        const std::string wayOn =
            std::string("Die Übernahme braucht die Tabelle der ") + (atContracts ? "Vorverträge" : "Aufträge") +
            " für sich allein: an den anderen Arbeitsplätzen bitte alles schließen, was " +
            (atContracts ? "Vorverträge" : "Aufträge") + " zeigt (etwa die " +
            (atContracts ? "Vorvertragsmaske" : "Auftragsmaske") + ")." +
            (begun ? " Der nächste Aufruf setzt die Übernahme dann fort." : " Dann die Übernahme noch einmal aufrufen.");
        data::tellGaveUp(data::gaveUpText(gaveUp, notDone, wayOn));
        return;
    }

    if (resumed) tell(preNeedResumedText());
    if (!skipped.empty()) {
        // Eight numbers a line, at most ten lines, so the box fits the screen.
        std::string list;
        const std::size_t shown = std::min<std::size_t>(skipped.size(), 80);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i) list += i % 8 == 0 ? ";" : ", ";
            list += skipped[i];
        }
        if (shown < skipped.size()) list += " ... (" + std::to_string(skipped.size()) + ")";
        tell(preNeedSkippedText(list));
    }
    routines::call("INEUX");
    // The check run ended (or was refused or declined: the indexes are up to date all the same);
    // a kill inside it leaves the mark, and the next call runs it again.
    std::error_code ec;
    os::eraseFile(markName(dir), &ec);
}

void registerPreNeedRoutines() {
    routines::add("VORVERTRAG_WIRD_VERTRAG", [](Args&) { VORVERTRAG_WIRD_VERTRAG(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
