#include "survey/surveypage.h"

#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/gui/controls.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "survey/surveyform.h"
#include "survey/surveyprint.h"
#include "ui/dialog.h"

namespace qvrx {

void RADIO(bool readOnly) {
    RoutineFrame frame("RADIO");
    table::Table* t = table::areas().table(1);
    if (!t) return;
    // The case the page is opened for: its answers go into that record only while it still holds
    // that case.
    const std::uint32_t openedRec = t->recNo();
    const double openedKey = t->get("AUFTRNR").numOr(0);
    // A new case of the text-mode mask stands marked deleted until its save recalls it: the page
    // opened on it stores into it while it is still that record.
    const bool openedDeleted = t->deleted();
    const std::string sonst1 = t->get("SONST1").strOr();
    SurveyRecord r = SurveyRecord::read(sonst1, t->get("SONST2").strOr());
    const std::string asOpened = r.packSonst1();
    std::string sonst3 = rTrim(t->get("SONST3").strOr());

    SurveyForm form(r, sonst3, nullptr, [&r](SurveyForm& f, gui::GroupBox& b3) {
        const SurveyForm::Scale& s = f.scale();
        const int u10 = s.u10, c = s.c, u30 = s.u30, w = c - s.u5;
        f.label(b3, {u10, s.h}, w, "Gesprächszeit:", true);
        f.label(b3, {u10 + 2 * c, s.h}, u30, "von:", true);
        f.entry(b3, {u10 + 2 * c + u30, s.h}, w, 5, "nAnf", SurveyRecord::timeEntryText(r.nAnf),
                [&r] { return SurveyRecord::timeEntryText(r.nAnf); },
                [&r](const std::string& x) {
                    if (const auto t = SurveyRecord::readTimeEntry(x)) r.nAnf = *t;
                });
        f.label(b3, {u10 + 4 * c, s.h}, u30, "bis:", true);
        f.entry(b3, {u10 + 4 * c + u30, s.h}, w, 5, "nEnd", SurveyRecord::timeEntryText(r.nEnd),
                [&r] { return SurveyRecord::timeEntryText(r.nEnd); },
                [&r](const std::string& x) {
                    if (const auto t = SurveyRecord::readTimeEntry(x)) r.nEnd = *t;
                });
        f.label(b3, {u10 + 6 * c, s.h}, u30, "Dat:", true);
        f.entry(b3, {u10 + 6 * c + u30, s.h}, w, 10, "dDat", SurveyRecord::dateEntryText(r.dDat),
                [&r] { return SurveyRecord::dateEntryText(r.dDat); },
                [&r](const std::string& x) { SurveyRecord::takeDateEntry(x, r.dDat); });
    });

    // Alt+D prints the radio choices as selected and the fields as they show now.
    auto print = [&] {
        const auto times = form.shownTimes();
        if (!times) return;
        SurveyRecord shown = r;
        shown.nAnf = times->first;
        shown.nEnd = times->second;
        SurveyRecord::takeDateEntry(form.shown("dDat"), shown.dDat);
        shown.cSONST2a = form.shown("cSONST2a");
        shown.cSONST2b = form.shown("cSONST2b");
        STATISTIKSDR(shown, form.shown("SONST3"));
    };

    if (readOnly) {
        // Everything shown, nothing to choose or type: the form of such a case is read only too.
        form.dialog().setTitle(form.dialog().title + " (nur lesen)");
        std::vector<gui::Part*> parts{&form.dialog().drawingArea()};
        while (!parts.empty()) {
            gui::Part* p = parts.back();
            parts.pop_back();
            for (const auto& c : p->childList()) {
                if (dynamic_cast<gui::Sle*>(c.get()) || dynamic_cast<gui::RadioButton*>(c.get())) c->disable();
                parts.push_back(c.get());
            }
        }
    }

    // Closing stores the answers; there is no way to leave without storing (but for a page
    // opened to be read only, which stores nothing). The page runs without the case's lock: a
    // case another workstation renumbered or removed meanwhile gets nothing, as the form that
    // called the page stores nothing into it and says so ("Das Getippte wird nicht gespeichert").
    auto close = [&] {
        if (readOnly) return true;
        if (!form.shownTimes()) return false;
        if (t->recNo() != openedRec) t->goTo(openedRec);
        SATZSP();
        if (t->eof() || t->recNo() != openedRec || (t->deleted() && !openedDeleted) || t->get("AUFTRNR").numOr(0) != openedKey) return true;
        form.takeOver();
        t->put("SONST3", Value(sonst3));
        // A free text typed over SONST1 in the text-mode screen stays while nothing that SONST1
        // holds was changed on the page.
        const bool freeText = !allTrim(sonst1).empty() && left(sonst1, 1) != "~";
        if (!(freeText && r.packSonst1() == asOpened)) t->put("SONST1", Value(r.packSonst1()));
        t->put("SONST2", Value(r.packSonst2()));
        return true;
    };

    form.run(print, close);
}

}  // namespace qvrx
