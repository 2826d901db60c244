#include "survey/surveyeval.h"

#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "survey/surveyform.h"
#include "survey/surveyprint.h"

namespace qvrx {

namespace gk = term::gkey;

void RADCHECK(const Value&) {
    RoutineFrame frame("RADCHECK");
    // The choices start empty; the talk times and dates keep their start values until the
    // first count takes the fields over.
    SurveyRecord r;
    Date dDat1;
    Date dDat2;
    std::string third;
    std::shared_ptr<gui::PushButton> zaehle;
    SurveyForm* formPtr = nullptr;

    // Counts the choices within the ranges the fields show, then shows the fields again as
    // counted.
    auto count = [&] {
        SurveyForm& form = *formPtr;
        if (!form.shownTimes()) return;
        form.takeOver();
        SurveyRecord query = r;
        query.dDat = Date{};
        const std::string cSonst1 = query.packSonst1();
        // The count is called through the routine registry, where it is registered by name.
        routines::call("AUSWSEITE2", {Value(cSonst1), Value("Anzahl:"), Value(ObjectRef(form.dialog().drawingAreaRef())),
                                      Value(dDat1), Value(dDat2)});
        form.showAgain();
    };

    SurveyForm form(r, third, gui::applicationWindow(), [&](SurveyForm& f, gui::GroupBox& b3) {
        const SurveyForm::Scale& s = f.scale();
        const int u10 = s.u10, c = s.c, u30 = s.u30, h = s.h, w = c - s.u5;
        auto timeField = [&](int x, const char* caption, const char* cargo, const char* opening, double& var) {
            f.label(b3, {x, h}, u30, caption, true);
            f.entry(b3, {x + u30, h}, u30 + s.u20, 5, cargo, opening, [&var] { return SurveyRecord::timeText(var); },
                    [&var](const std::string& text) {
                        if (const auto t = SurveyRecord::readTimeEntry(text)) var = *t;
                    });
        };
        auto dateField = [&](int x, const char* caption, const char* cargo, const char* opening, Date& var) {
            f.label(b3, {x, h}, u30, caption, true);
            f.entry(b3, {x + u30, h}, w, 10, cargo, opening, [&var] { return SurveyRecord::dateEntryText(var); },
                    [&var](const std::string& text) { SurveyRecord::takeDateEntry(text, var); });
        };
        f.label(b3, {u10, h}, w, "Gesprächszeit:", true);
        timeField(u10 + 2 * c, "von:", "nAnf", " 0.00", r.nAnf);
        timeField(u10 + 3 * c, "bis:", "nEnd", "24.00", r.nEnd);
        dateField(u10 + 4 * c, "Dat1:", "dDat1", "01.01.2001", dDat1);
        dateField(u10 + 6 * c, "Dat2:", "dDat2", "31.12.2001", dDat2);
        zaehle = gui::make<gui::PushButton>(partArgsAt(&b3, {s.G - 2 * u30, h}, {u30 + s.u20, h}), Value("~Zähle"));
        zaehle->tabStop = true;
        zaehle->create();
        zaehle->setSlot(gui::SlotKind::Activate, [&count](const Value&, const Value&, gui::Part&) { count(); });
    });
    formPtr = &form;

    // Alt+D prints the radio choices as selected and the fields as they show now; the page's
    // own talk date is not part of the query and stays empty.
    auto print = [&] {
        const auto times = form.shownTimes();
        if (!times) return;
        SurveyRecord shown = r;
        shown.nAnf = times->first;
        shown.nEnd = times->second;
        shown.dDat = Date{};
        shown.cSONST2a = form.shown("cSONST2a");
        shown.cSONST2b = form.shown("cSONST2b");
        STATISTIKSDR(shown, form.shown("SONST3"));
    };

    form.run(print, [] { return true; },
             [&](int key) {
                 if (key == gk::alt('z')) zaehle->activate();
             });
}

}  // namespace qvrx
