/*
 * Counts the records of a survey table that match a query packed like the SONST1 field, and shows
 * the number in a modal window. Matching works in two stages: a table filter narrows the walk to
 * the query's time and date ranges, then the loop compares answer digits by their position in
 * SONST1. The table's filter and record are borrowed for the walk and put back by a guard object.
 * The window part counts first, then runs its own event loop until a flag shared by the button and
 * the close box is set.
 */
#include "survey/surveycount.h"

#include <array>
#include <memory>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "survey/surveyform.h"
#include "survey/surveyrecord.h"

namespace qvrx {

namespace {

std::string dateLiteral(Date d) { return "CTOD('" + SurveyRecord::dateText(d) + "')"; }

// The range filter: the talk times and date of SONST1 within the query's ranges.
table::Expr rangeFilter(table::Table& t, double nAnf, double nEnd, Date dDat1, Date dDat2) {
    // The same condition is given twice: as expression text and as the compiled lambda below. A
    // change to one has to be made in the other too.
    const std::string text = str(nAnf, 5, 2) + "<=VAL(SUBSTR(SONST1,9,5)).AND." + str(nEnd, 5, 2) +
                             ">=VAL(SUBSTR(SONST1,14,5)).AND." + dateLiteral(dDat1) +
                             "<=CTOD(SUBSTR(SONST1,19,10)).AND." + dateLiteral(dDat2) + ">=CTOD(SUBSTR(SONST1,19,10))";
    const int pos = t.fieldPos("SONST1");
    // Everything is captured by value, since the filter is evaluated after this function has
    // returned. The record tested is that of the context table, whose SONST1 must sit at the
    // position looked up in t; with no context table nothing passes.
    return table::Expr(text, [=]() -> Value {
        table::Table* c = table::contextTable();
        if (!c) return Value(false);
        const Value v = c->get(pos);
        const std::string& s = v.str();
        const Date d = SurveyRecord::dateOf(s);
        return Value(nAnf <= SurveyRecord::fromTimeOf(s) && nEnd >= SurveyRecord::toTimeOf(s) && dDat1 <= d && dDat2 >= d);
    });
}

}  // namespace

int surveyCount(table::Table& t, std::string_view query, Date dDat1, Date dDat2) {
    const SurveyRecord q = SurveyRecord::read(query);
    // Questions 2 to 6 with the positions of their answers in SONST1.
    const std::array<std::pair<int, int>, 5> questions = {
        {{q.nG2, 4}, {q.nG3, 5}, {q.nG4, 6}, {q.nG5, 7}, {q.nG6, 8}}};
    // Also true when nothing at all is chosen; the tests for question 1 below then fail too and
    // the count is 0.
    const bool onlyQuestion1 = q.nG2 == 0 && q.nG3 == 0 && q.nG4 == 0 && q.nG5 == 0 && q.nG6 == 0;

    // The count is a query: the caller's table comes back with its filter and record.
    const std::string previousFilter = t.filterText();
    const std::uint32_t previousRecord = t.recNo();
    // Runs on return and when the walk throws. It refers to previousFilter, which is declared
    // earlier and so outlives it. Nothing may leave the destructor, as an exception there would
    // end the program.
    struct Restore {
        table::Table& t;
        const std::string& filter;
        std::uint32_t recno;
        ~Restore() {
            try {
                if (filter.empty())
                    t.clearFilter();
                else
                    t.setFilter(table::Expr(filter));
                // The walk ends past the last match, so only the saved number leads back to the
                // caller's record.
                t.goTo(recno);
            } catch (...) {
                // A filter text that no longer compiles leaves the table unfiltered.
                t.clearFilter();
            }
        }
    } restore{t, previousFilter, previousRecord};

    // Set only once the guard exists, so that a failure from here on still restores the table.
    t.setFilter(rangeFilter(t, q.nAnf, q.nEnd, dDat1, dDat2));
    const int pos = t.fieldPos("SONST1");
    int count = 0;
    for (t.goTop(); !t.eof(); t.skip()) {
        const Value v = t.get(pos);
        const std::string& s = v.str();
        const int branch = SurveyRecord::digitAt(s, 2);
        const bool inBranch = q.nG1a == 0 || q.nG1a == branch;
        bool counts = false;
        // One matching answer is enough. The test for answer > 0 keeps a question left open in the
        // query from matching cases that have a 0 there.
        for (const auto& [answer, position] : questions)
            if (answer > 0 && answer == SurveyRecord::digitAt(s, position) && inBranch) {
                counts = true;
                break;
            }
        // With both rows of question 1 chosen, either one suffices: branch 3 and second row 4
        // count a case with branch 3 as well as one with second row 4.
        if (!counts && onlyQuestion1)
            counts = (q.nG1a > 0 && q.nG1a == branch) || (q.nG1b > 0 && q.nG1b == SurveyRecord::digitAt(s, 3));
        if (counts) ++count;
    }
    return count;
}

void AUSWSEITE2(const std::string& query, const std::string& title, gui::Part* parent, Date dDat1, Date dDat2) {
    RoutineFrame frame("AUSWSEITE2");
    gui::Part* saved = gui::focusPart();
    table::Table* t = table::areas().table();
    // Counted before the window exists; with no table open in the work area the window shows 0.
    const int count = t ? surveyCount(*t, query, dDat1, dDat2) : 0;

    // The window, centred in the parent.
    gui::Part* area = parent ? parent : &gui::desktop();
    const gui::Size ps = area->currentSize();
    const gui::Point origin = area->isDesktop() ? gui::Point{} : area->absolutePos();
    // On an 800 x 600 desktop this gives x = (800 - 240) / 2 = 280 and y = (600 - 180 + 20) / 2 =
    // 220, 10 off the exact centre in y.
    gui::PartArgs a = partArgsAt(nullptr, {origin.x + (ps.w - 240) / 2, origin.y + (ps.h - 180 + 20) / 2}, {240, 180});
    a.owner = gui::applicationWindow();
    // Kept hidden until the field and the button are in place.
    a.visible = false;
    auto win = gui::make<gui::Dialog>(a);
    win->title = title;
    win->taskList = true;
    win->minButton = false;
    win->maxButton = false;
    win->create();
    bool lExit = false;
    win->setSlot(gui::SlotKind::Close, [&lExit](const Value&, const Value&, gui::Part&) { lExit = true; });

    gui::DrawingArea& da = win->drawingArea();
    const gui::Size cs = da.currentSize();
    auto sle = gui::make<gui::Sle>(partArgsAt(&da, {12, (cs.h - 20) / 2}, {cs.w - 24, 20}));
    sle->tabStop = true;
    sle->cargo = Value("Anzahl");
    sle->create();
    sle->setData(str(double(count), 10, 0));

    auto ok = gui::make<gui::PushButton>(partArgsAt(&da, {(cs.w - 72) / 2, 12}, {72, 24}), Value("OK"));
    ok->tabStop = true;
    ok->create();
    ok->setSlot(gui::SlotKind::Activate, [&lExit](const Value&, const Value&, gui::Part&) { lExit = true; });

    win->setModalState(2);
    win->show();
    gui::setFocus(sle.get());

    try {
        while (!lExit) {
            const gui::Event e = gui::nextEvent();
            // Return anywhere in the window acts as "OK".
            if (e.isKey() && e.key() == term::gkey::Enter) ok->activate();
            // Return is dispatched as well; the flag is looked at only when the loop comes round
            // again.
            gui::dispatch(e);
        }
    } catch (...) {
        // An exception from an event must not leave a modal window behind, so both ways out reset
        // the state and destroy it.
        win->setModalState(1);
        win->destroy();
        throw;
    }
    win->setModalState(1);
    win->destroy();
    if (saved) gui::setFocus(saved);
}

}  // namespace qvrx
