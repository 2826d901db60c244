/*
 * Builds the questionnaire window and runs it modally. The constructor scales the layout to the
 * desktop, stacks the seven boxes and ties each control to the caller's record: radio buttons
 * write their answer at once, while entry fields write only when takeOver pushes their text
 * through the data links. Until then shown and shownTimes read the fields as typed, so a caller
 * can check or print before anything is stored. The record and the third text are held by
 * reference and must outlive the form.
 */
#include "survey/surveyform.h"

#include "platform/core/typeddate.h"

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

// The caption of box 5 names both halves of the box: why the client called, and why otherwise.
const std::string kReasonCaption =
    "Das Gespräch ist zustande gekommen, weil der Kunde:" + std::string(24, ' ') + "/" + std::string(9, ' ') + "weil:";

}  // namespace

// W has to be set before the first scaled length, because operator() divides by the design width
// using it. On a desktop 1280 wide, u10 is 16 and h is 32, the column pitch is (1280 - 80) / 8 =
// 150 and the box width 1280 - 48 = 1232.
SurveyForm::Scale::Scale() {
    const gui::Size d = gui::desktop().currentSize();
    W = d.w;
    H = d.h;
    u5 = (*this)(5);
    u10 = (*this)(10);
    u20 = (*this)(20);
    u30 = (*this)(30);
    u450 = (*this)(450);
    h = u20;
    c = (W - 5 * u10) / 8;
    G = W - 3 * u10;
}

// y is the lower edge of the box, as positions count upwards from the bottom of the drawing area.
gui::GroupBox& SurveyForm::box(int y, int height, const std::string& caption) {
    auto b = gui::make<gui::GroupBox>(partArgsAt(&dialog_->drawingArea(), {s_.u10, y}, {s_.G, height}), caption);
    b->create();
    return *b;
}

void SurveyForm::radio(gui::GroupBox& box, gui::Point pos, int width, const std::string& caption,
                       const std::string& cargo, bool selected, std::function<void()> choose, const std::string& says) {
    auto r = gui::make<gui::RadioButton>(partArgsAt(&box, pos, {width, s_.h}), caption, selected);
    r->cargo = Value(cargo);
    if (!says.empty()) r->setToolTip(says);
    r->create();
    // A button chosen by the user is selected already; one activated otherwise is selected here,
    // which deselects the others of its box.
    r->setSlot(gui::SlotKind::Activate, [choose = std::move(choose)](const Value&, const Value&, gui::Part& self) {
        if (auto* b = dynamic_cast<gui::RadioButton*>(&self)) b->setSelected(true);
        choose();
    });
}

// The value doubles as the suffix of the cargo: first = 4 with two positions gives "nG2_4" and
// "nG2_5". This lets one answer be spread over several calls. The answer is captured by reference,
// so a click changes the caller's record directly.
void SurveyForm::radioRow(gui::GroupBox& box, int y, const std::vector<int>& xs, int width, int& answer, int first,
                          const std::vector<std::string>& captions, const std::string& name) {
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const int value = first + int(k);
        radio(box, {xs[k], y}, width, captions[k], name + "_" + std::to_string(value), answer == value,
              [&answer, value] { answer = value; });
    }
}

// Stands at the right edge of the same box as the answers it takes back, so that selecting it
// deselects them. Its cargo ends in "_0", the value for no answer.
void SurveyForm::noChoice(gui::GroupBox& box, int y, bool selected, const std::string& name,
                          std::function<void()> choose) {
    radio(box, {s_.G - s_.u20, y}, s_.u20, "", name + "_0", selected, std::move(choose),
          "Keine Angabe: nimmt die Wahl dieser Frage zurück");
}

gui::Sle& SurveyForm::entry(gui::Part& box, gui::Point pos, int width, int length, const std::string& cargo,
                            const std::string& opening, std::function<std::string()> show,
                            std::function<void(const std::string&)> store) {
    gui::PartArgs a = partArgsAt(&box, pos, {width, s_.h});
    a.presParams = {{gui::pp::Background, Value(gui::clr::SysEntryBackground)}};
    auto e = gui::make<gui::Sle>(a);
    e->tabStop = true;
    e->bufferLength = length;
    e->cargo = Value(cargo);
    // Called with a value, the link stores first and then returns what show gives. A store that
    // refuses its text therefore answers with the value still held.
    e->dataLink = Value(makeBlock([show = std::move(show), store = std::move(store)](std::span<Value> args) -> Value {
        if (!args.empty()) store(args[0].strOr());
        return Value(show());
    }));
    e->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    e->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    e->create();
    e->setData(opening);
    // The position in this list is the order in which takeOver and the date check go through the
    // fields.
    entries_.push_back(e);
    return *e;
}

void SurveyForm::label(gui::Part& box, gui::Point pos, int width, const std::string& text, bool centred) {
    gui::make<gui::Static>(partArgsAt(&box, pos, {width, s_.h}), gui::stype::Text, text,
                           centred ? gui::opt::Right | gui::opt::VCenter : gui::opt::Left)
        ->create();
}

// Checks nothing itself. A caller that must not lose a refused entry asks shownTimes first, as the
// survey page does before it stores.
void SurveyForm::takeOver() {
    for (auto& e : entries_) e->getData();
}

void SurveyForm::showAgain() {
    for (auto& e : entries_) e->setData();
}

// Reads the edit buffer and not the data link, so text that has not been taken over yet is
// included.
std::string SurveyForm::shown(const std::string& cargo) const {
    for (const auto& e : entries_)
        if (e->cargo.isString() && e->cargo.str() == cargo) return e->editBuffer();
    return {};
}

// The fallback compares trimmed texts, so the padding of " 9.75" does not matter. Once the user
// changes the field to another unreadable time, the texts differ and the entry is refused.
std::optional<double> SurveyForm::shownTime(const std::string& cargo) const {
    const std::string typed = shown(cargo);
    if (const auto t = SurveyRecord::readTimeEntry(typed)) return t;
    // A time stored before the reader took minutes below 60 only (9.75) stands while its field
    // shows it as it was opened.
    for (const auto& e : entries_)
        if (e->cargo.isString() && e->cargo.str() == cargo && e->dataLink.isBlock()) {
            const Value held = e->dataLink.eval();
            if (held.isString() && allTrim(held.str()) == allTrim(typed)) return val(held.str()).value;
        }
    return std::nullopt;
}

// Stops at the first problem, so the user gets one message at a time: unreadable times first, then
// times too wide to store, then dates. Nothing is written to the record here.
std::optional<std::pair<double, double>> SurveyForm::shownTimes() const {
    // A time the time reader refuses is said, naming its field, and keeps the page open.
    std::optional<double> times[2];
    for (int k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "nAnf" : "nEnd";
        times[k] = shownTime(name);
        if (times[k]) continue;
        gui::msgBox(SurveyRecord::timeRefusal(k == 0 ? "von" : "bis", shown(name)), "Statistik-Seite");
        return std::nullopt;
    }
    const double from = *times[0];
    const double to = *times[1];
    // A readable time can still be too wide for its five characters, as 100 is.
    if (!SurveyRecord::timeFits(from) || !SurveyRecord::timeFits(to)) {
        gui::msgBox(kZeitZuGross, "Statistik-Seite");
        return std::nullopt;
    }
    // A date the date reader refuses stops the same way; the date held stays.
    for (const auto& e : entries_) {
        // The prefix covers "dDat" of the survey page as well as "dDat1" and "dDat2" of the
        // evaluation.
        if (!e->cargo.isString() || !e->cargo.str().starts_with("dDat")) continue;
        if (const std::string typed = e->editBuffer(); readTypedDate(typed).refused()) {
            // Dropping the first letter gives the name used in the message: "dDat1" is reported as
            // "Dat1".
            gui::msgBox(dateRefusal(e->cargo.str().substr(1), typed), "Statistik-Seite");
            gui::setFocus(e.get());
            return std::nullopt;
        }
    }
    return std::pair{from, to};
}

SurveyForm::SurveyForm(SurveyRecord& r, std::string& thirdText, gui::Part* owner,
                       const std::function<void(SurveyForm&, gui::GroupBox&)>& fillBox3) {
    const Scale& s = s_;
    gui::PartArgs a = partArgsAt(nullptr, {s.u5, s.u30}, {s.W - s.u10, s.H - s.u30});
    a.owner = owner;
    // Stays hidden while the controls are added; run shows it complete.
    a.visible = false;
    dialog_ = gui::make<gui::Dialog>(a);
    dialog_->title = "Statistik-Seite";
    dialog_->taskList = true;
    dialog_->create();
    // The largest font only where the answers' columns have room for it.
    dialog_->drawingArea().setPresParam({{gui::pp::Font, Value(s.W >= 1280 ? "12.Arial" : s.W > 1000 ? "10.Arial" : "8.Arial")}});

    const int h = s.h, c = s.c, u10 = s.u10;
    // Four answers to a row, each taking two of the eight columns.
    const std::vector<int> quarter = {u10, u10 + 2 * c, u10 + 4 * c, u10 + 6 * c};

    // Question 1: the branch and the unlabelled second row form one group; a choice in either
    // row clears the other.
    gui::GroupBox& b1 = box(s.u450, 4 * h, "Eine persönliche Frage an die Angehörigen");
    const std::vector<std::string> branches = {"OB", "MH", "DU", "BOT", "E", "GE", "GL", "sonst."};
    for (int k = 0; k < 8; ++k)
        radio(b1, {u10 + k * c, 2 * h}, c - s.u5, branches[std::size_t(k)], "nG1a_" + std::to_string(k + 1),
              r.nG1a == k + 1, [&r, k] {
                  r.nG1a = k + 1;
                  r.nG1b = 0;
              });
    // One button serves both rows, so it is preselected only when neither holds an answer, and it
    // clears both.
    noChoice(b1, 2 * h, r.nG1a == 0 && r.nG1b == 0, "nG1a", [&r] {
        r.nG1a = 0;
        r.nG1b = 0;
    });
    for (int k = 0; k < 8; ++k)
        radio(
            b1, {u10 + k * c, h}, c - s.u5, "", "nG1b_" + std::to_string(k + 1), r.nG1b == k + 1,
            [&r, k] {
                r.nG1b = k + 1;
                r.nG1a = 0;
            },
            "Zweite Reihe unter \"" + branches[std::size_t(k)] + "\" (Spalte " + std::to_string(k + 1) + ")");

    gui::GroupBox& b2 = box(s.u450 - 3 * h, 3 * h, "");
    radioRow(b2, h, {u10, u10 + 2 * c, u10 + 4 * c}, 2 * c - s.u5, r.nG2, 1,
             {"Behördenauftrag", "Vorvertrag", "Empfehlung"}, "nG2");
    // Continues the same answer with 4 and 5 in columns of half the width, since two captions
    // share the last quarter.
    radioRow(b2, h, {u10 + 6 * c, u10 + 7 * c}, c - s.u5, r.nG2, 4, {"Hausbestatter", "Neukunde"}, "nG2");
    noChoice(b2, h, r.nG2 == 0, "nG2", [&r] { r.nG2 = 0; });

    gui::GroupBox& b3 = box(s.u450 - 6 * h, 3 * h, "");
    // Called at this point so that the fields of box 3 come before those of boxes 4 to 6 in the
    // entry list. The form is still under construction here: the callback can use the scale, the
    // labels and the entry fields, but the later boxes do not exist yet.
    fillBox3(*this, b3);

    gui::GroupBox& b4 = box(s.u450 - 10 * h, 4 * h, "");
    label(b4, {u10, 2 * h}, 2 * c - s.u5, "Gesprächsort:", false);
    radioRow(b4, 2 * h, {u10 + 2 * c, u10 + 4 * c, u10 + 6 * c}, 2 * c - s.u5, r.nG3, 1,
             {"Trauerhaus", "Zentrale", "Filiale"}, "nG3");
    noChoice(b4, 2 * h, r.nG3 == 0, "nG3", [&r] { r.nG3 = 0; });
    // The padding of the stored text is cut for display; what comes back is kept as typed.
    entry(b4, {6 * c, h}, c - s.u5, SurveyRecord::kHalf, "cSONST2a", rTrim(r.cSONST2a),
          [&r] { return rTrim(r.cSONST2a); }, [&r](const std::string& t) { r.cSONST2a = t; });

    gui::GroupBox& b5 = box(s.u450 - 13 * h, 3 * h, kReasonCaption);
    radioRow(b5, h, {u10, u10 + 2 * c}, 2 * c - s.u5, r.nG4, 1, {"angerufen hat", "geklingelt hat"}, "nG4");
    // Created between the two halves of the answer row, where it also stands on the screen. The
    // buttons after it go on with values 3 and 4.
    entry(b5, {u10 + 3 * c, h}, c - s.u5, SurveyRecord::kHalf, "cSONST2b", rTrim(r.cSONST2b),
          [&r] { return rTrim(r.cSONST2b); }, [&r](const std::string& t) { r.cSONST2b = t; });
    radioRow(b5, h, {u10 + 4 * c, u10 + 6 * c}, 2 * c - s.u5, r.nG4, 3,
             {"KH/Heim angerufen hat", "Filiale besetzt war"}, "nG4");
    noChoice(b5, h, r.nG4 == 0, "nG4", [&r] { r.nG4 = 0; });

    gui::GroupBox& b6 = box(s.u450 - 18 * h, 5 * h, "Wie wurden Sie auf uns aufmerksam?");
    radioRow(b6, 3 * h, quarter, 2 * c - s.u5, r.nG5, 1, {"Internet", "Tageszeitung", "Wochenanzeiger", "sonstiges"},
             "nG5");
    noChoice(b6, 3 * h, r.nG5 == 0, "nG5", [&r] { r.nG5 = 0; });
    radioRow(b6, 2 * h, quarter, 2 * c - s.u5, r.nG5, 5, {"Filialnähe", "V-Karte", "Örtliches", "Gelbe Seiten"}, "nG5");
    // Bound to the caller's separate string, because the third text is not part of the survey
    // record.
    entry(b6, {6 * c, h}, 2 * c - s.u5, SurveyRecord::kWidth, "SONST3", rTrim(thirdText),
          [&thirdText] { return rTrim(thirdText); }, [&thirdText](const std::string& t) { thirdText = t; });

    gui::GroupBox& b7 = box(s.u450 - 22 * h, 4 * h, "Wo haben Sie unsere Telefonnummer gefunden?");
    radioRow(b7, 2 * h, quarter, 2 * c - s.u5, r.nG6, 1,
             {"Internet", "Tageszeitung", "Wochenanzeiger", "kein Anr./bekannt"}, "nG6");
    noChoice(b7, 2 * h, r.nG6 == 0, "nG6", [&r] { r.nG6 = 0; });
    // The lower row goes on with 5 to 8, so both rows set the one answer and exclude each other.
    radioRow(b7, h, quarter, 2 * c - s.u5, r.nG6, 5, {"Filiale", "V-Karte", "Örtliches", "Gelbe Seiten"}, "nG6");
}

// After run the dialog is destroyed already, and isCreated keeps it from being destroyed twice.
// This covers a form that was never run or was left by an exception.
SurveyForm::~SurveyForm() {
    if (dialog_ && dialog_->isCreated()) {
        dialog_->setModalState(1);
        dialog_->destroy();
    }
}

void SurveyForm::run(const std::function<void()>& onPrint, const std::function<bool()>& onClose,
                     const std::function<void(int key)>& onKey) {
    // Taken before the dialog is shown, since showing it and setting the focus change which part
    // has it.
    gui::Part* saved = gui::focusPart();
    dialog_->show();
    gui::setFocus(dialog_.get());
    dialog_->setModalState(2);
    for (;;) {
        const gui::Event e = gui::nextEvent();
        // Esc and F10 close the page as its close box does.
        bool closing = e.code == gui::ev::Close && gui::targetOf(e) == dialog_.get();
        if (e.isKey()) {
            const int key = e.key();
            // onKey may be left out, and calling an empty function would throw. onPrint and
            // onClose are called without such a check and must be given.
            if (onKey) onKey(key);
            if (key == gk::Esc || key == gk::fn(10))
                closing = true;
            else if (key == gk::alt('d'))
                onPrint();
        }
        // A closing event is not dispatched. If onClose refuses, the loop goes on with the page
        // open; if it agrees, the dialog still exists while onClose runs, so its fields can be
        // read there.
        if (closing) {
            if (onClose()) break;
            continue;
        }
        gui::dispatch(e);
    }
    // Modality ends before the dialog is destroyed, and only then does the focus go back, so that
    // the part receiving it is no longer blocked.
    dialog_->setModalState(1);
    dialog_->destroy();
    if (saved) gui::setFocus(saved);
}

}  // namespace qvrx
