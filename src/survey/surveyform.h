// The questionnaire window that the survey page and the evaluation dialog share: the dialog
// "Statistik-Seite" scaled from a design for a desktop 800 pixels wide, the seven question boxes
// with their radio buttons bound to the answers of a SurveyRecord, the free-text entry fields of
// boxes 4 to 6, and the modal event loop (Esc and F10 close, Alt+D prints).
//
// Box 3 (talk time and date) differs between the two dialogs: the caller fills it when the form
// asks, so that the entry fields are created in the order Tab goes through them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/controls.h"
#include "survey/surveyrecord.h"
#include "ui/modalframe.h"

namespace qvrx {

class SurveyForm {
public:
    // Lengths of the layout for the desktop in force.
    struct Scale {
        int W = 0, H = 0;
        int u5 = 0, u10 = 0, u20 = 0, u30 = 0, u450 = 0;
        int h = 0;  // row height
        int c = 0;  // column pitch
        int G = 0;  // box width
        Scale();
        int operator()(double v) const { return int(v * W / 800.0); }
    };

    // The third free text's entry field is bound to `thirdText`; box 3 is filled by `fillBox3`
    // (its group box and the scale). `owner` owns the dialog (nullptr: none).
    SurveyForm(SurveyRecord& answers, std::string& thirdText, gui::Part* owner,
               const std::function<void(SurveyForm&, gui::GroupBox&)>& fillBox3);
    ~SurveyForm();
    SurveyForm(const SurveyForm&) = delete;
    SurveyForm& operator=(const SurveyForm&) = delete;

    const Scale& scale() const { return s_; }
    gui::Dialog& dialog() { return *dialog_; }

    // An entry field in a box: a tab stop with the entry background and the focus colouring. Its
    // data link shows the text `show` gives and stores a text through `store`; it opens showing
    // `opening`. Kept in the list of entry fields.
    gui::Sle& entry(gui::Part& box, gui::Point pos, int width, int length, const std::string& cargo,
                    const std::string& opening, std::function<std::string()> show,
                    std::function<void(const std::string&)> store);
    // A label in a box (right-aligned and vertically centred when `centred`).
    void label(gui::Part& box, gui::Point pos, int width, const std::string& text, bool centred);
    // The entry fields in the order they were created.
    const std::vector<std::shared_ptr<gui::Sle>>& entries() const { return entries_; }
    // Takes every entry field's text over through its data link, in creation order.
    void takeOver();
    // Shows every entry field again from its data link.
    void showAgain();
    // The text an entry field shows now, found by its cargo ("" when there is none).
    std::string shown(const std::string& cargo) const;
    // The talk times the fields "nAnf" and "nEnd" show; nullopt, after telling the user, when one
    // does not fit the stored layout or a date field holds a date the date reader refuses.
    std::optional<std::pair<double, double>> shownTimes() const;
    // The talk time a time field shows: as the time reader reads it, or the time its data link
    // holds while the field shows that unchanged; nullopt for a refused entry.
    std::optional<double> shownTime(const std::string& cargo) const;

    // Shows the dialog application-modal and runs its loop. `onKey` sees every key first; Alt+D
    // calls `onPrint`; every event then goes on to its target. Esc, F10 and the close box call
    // `onClose`, and the loop ends when that agrees (true). Afterwards the dialog is gone and the
    // focus is back where it was.
    void run(const std::function<void()>& onPrint, const std::function<bool()>& onClose,
             const std::function<void(int key)>& onKey = {});

private:
    // A button without a caption says what it chooses in its tooltip (`says`).
    void radio(gui::GroupBox& box, gui::Point pos, int width, const std::string& caption, const std::string& cargo,
               bool selected, std::function<void()> choose, const std::string& says = {});
    // A row of radio buttons setting one answer to the values first, first + 1, ...
    void radioRow(gui::GroupBox& box, int y, const std::vector<int>& xs, int width, int& answer, int first,
                  const std::vector<std::string>& captions, const std::string& name);
    void noChoice(gui::GroupBox& box, int y, bool selected, const std::string& name, std::function<void()> choose);
    gui::GroupBox& box(int y, int height, const std::string& caption);

    Scale s_;
    std::shared_ptr<gui::Dialog> dialog_;
    std::vector<std::shared_ptr<gui::Sle>> entries_;
};

}  // namespace qvrx
