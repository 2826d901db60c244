/*
 * Runs the screen dialogue of programs that change a whole table, and the two ways they do the
 * work. A program opens with startUpkeep, asks through upkeepGoesAhead, and then either hands a
 * body to upkeepAloneStep or lets runDeletion lock records one at a time. The answers travel
 * through the memory variable antw and the title through ueb, so both must be declared before
 * anything here draws or asks. When false comes back from upkeepGoesAhead or upkeepAloneStep,
 * leaveProgram has already run and the caller only has to return.
 */
#include "console/upkeep.h"

#include <cstdint>
#include <vector>

#include "console/protocol.h"
#include "data/alonestep.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "platform/table/workareas.h"
#include "platform/table/table.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

}  // namespace

void drawUpkeepHeader(const char* number) {
    term::Console& con = term::console();
    con.clearScreen();
    BILD();
    say(2, 2, number);
    SAGE(2, 9, vars::get("ueb"));
    SAGE(3, 50, Value(today()));
    SAGE(3, 65, Value(timeString()));
}

void startUpkeep(PrivateScope& scope, const char* number, const char* title) {
    scope.declare("ueb", Value(title));
    scope.declare("antw", Value(" "));
    // Has to follow the declarations, because the header looks ueb up by name.
    drawUpkeepHeader(number);
}

bool upkeepConfirmed(const char* question, bool aDeclines, int row) {
    vars::set("antw", Value(" "));
    for (;;) {
        say(row, 5, question);
        // The column comes from where the cursor stands after the question, so nothing may be
        // written between the two calls.
        variableGet(row, term::console().col() + 1, "antw");
        readFields();
        const std::string antw = maintenanceText("antw");
        if (antw == "j") return true;
        if (antw == "n" || (aDeclines && antw == "a")) return false;
        vars::set("antw", Value(" "));
    }
}

bool upkeepGoesAhead(const char* question, bool aDeclines) {
    // Takes in the program's own entry fields first; the confirmation then sets up and reads its
    // own field.
    readFields();
    if (upkeepConfirmed(question, aDeclines)) return true;
    leaveProgram();
    return false;
}

void pleaseWait() { say(13, 5, "Bitte warten .........."); }

void endWithMessage(const std::string& text) {
    term::Console& con = term::console();
    con.clearScreen();
    // Every row of the message stands whole: broken at blanks (and at ';') over the rows below
    // row 5, inside the screen's width.
    int row = 5;
    // Five columns stay free on either side: with maxCol 79 a row holds 70 characters, columns 5
    // to 74.
    for (const std::string& line : data::messageRows(text, std::size_t(con.screen().maxCol() + 1 - 10))) say(row++, 5, line);
    con.waitPrompt(std::string("Weiter mit ENTER ..."));
}

bool upkeepAloneStep(const std::string& routine, const std::string& done,
                     const std::function<void(data::AloneStep&)>& body) {
    // Stays empty as long as nothing went wrong; both the refusal callback and the handler below
    // fill it, and its emptiness decides the result.
    std::string refused;
    try {
        // The step lives inside the try block, so unwinding destroys it before the handler puts
        // its text together.
        auto step = data::beginAloneStepOrTell(openerPath(""), routine, [&](const std::string& text) { refused = text; },
                                               done);
        if (step) body(*step);
    } catch (const data::StepGaveUp& gaveUp) {
        // The step is taken back by now; the clerk reads why, and what stands from before (a
        // step done before this one stays done: never told "nothing saved" beside it).
        const std::string why = gaveUp.reason().empty()
                                    ? gaveUp.text()
                                    : gaveUp.reason() + ". Nach " + std::to_string(int(data::stepWaitSeconds() + 0.5)) +
                                          " Sekunden wurde aufgegeben und dieser Schritt ganz zurückgenommen.";
        // The ';' makes messageRows start a new row, which keeps the reason apart from what was
        // done before.
        refused = why + ";" + (done.empty() ? std::string("Es wurde nichts geändert.") : done);
    }
    if (refused.empty()) return true;
    table::areas().closeAll();
    endWithMessage(refused);
    leaveProgram();
    return false;
}

DeletionOutcome runDeletion(table::Table& t, const std::function<bool()>& old, DeletionRun& run) {
    std::vector<std::uint32_t> candidates;
    // The test `old` takes no argument and looks at the current record, so each call needs the
    // table positioned first.
    t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip())
        if (old()) candidates.push_back(t.recNo());
    if (candidates.empty()) return DeletionOutcome::NoneFound;
    say(11, 5, std::to_string(candidates.size()) + (candidates.size() == 1 ? " Eintrag wird" : " Einträge werden") +
                   " gelöscht.");
    if (!upkeepConfirmed("Wirklich löschen ? (j/n)", true, 12)) return DeletionOutcome::Declined;
    pleaseWait();
    for (const std::uint32_t rec : candidates) {
        // Never waited for: a record held elsewhere is being worked on there.
        if (!t.addLock(rec)) {
            // Counts failed locks only. Of 5 candidates with 1 held and 1 changed meanwhile,
            // deleted ends at 3 and skipped at 1.
            ++run.skipped;
            continue;
        }
        // Read again under the lock: it may have changed since it was counted.
        t.goTo(rec);
        if (!t.deleted() && old()) {
            t.deleteRecord();
            // Written out before the lock is released, so the next holder finds the record already
            // marked.
            t.commit();
            ++run.deleted;
        }
        t.unlock(rec);
    }
    return DeletionOutcome::Done;
}

void endDeletionRun(const DeletionRun& run, const std::string& note) {
    term::Console& con = term::console();
    con.clearScreen();
    say(5, 5, std::to_string(run.deleted) + (run.deleted == 1 ? " Eintrag gelöscht." : " Einträge gelöscht."));
    if (run.skipped == 1) say(6, 5, "1 Eintrag bleibt: er wird an einem anderen Arbeitsplatz bearbeitet.");
    if (run.skipped > 1)
        say(6, 5, std::to_string(run.skipped) + " Einträge bleiben: sie werden an einem anderen Arbeitsplatz bearbeitet.");
    if (!note.empty()) say(7, 5, note);
    con.waitPrompt(std::string("Weiter mit ENTER ..."));
}

Date dateOf(const Value& v) { return v.isDate() ? v.date() : Date{}; }

}  // namespace qvrx
