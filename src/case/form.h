// The case form: the one window in which a funeral case (table BEST) or a pre-need contract
// (VBEST, same fields) is shown and edited, in work area 1, whichever of the two tables the
// caller opened there. The form knows the record it shows (its table, record number and order
// number) and writes only into that record: every store goes back onto it first, under its lock,
// tracked against what it held; a record gone or renumbered elsewhere is not written, and the
// clerk is told. An entry's text reaches its field only inside such a store: reading an entry
// never writes. Every routine the form starts that is not one of its own record commands leaves
// the work areas as it found them (expr::AreaKeeper).
//
//   BEST4P(cTitle)   builds the form on the current record, enters the case (occupancy marker
//                    STERN), runs the form's loop and on its end saves the case, records the
//                    change for the other offices and stores the case shown and the form's look
//                    in the workstation's settings
//   NOTI(aList)      " " followed by CR LF and the default text of each element
//   NO(oMle)         the text of a multi-line field into the notes NOTIZ of work area 1
//
// The form's own state lives in one CaseForm. What other parts of the program read by name
// while the form runs (oBest, oCB, aEC, aBut, aButK, oFocSle, cFont, cVerst1..3, XFont,
// nXehe) is declared as private variables of the form's run; test1 and test2 are program-wide
// counters that the form sets at every opening.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "case/layout.h"
#include "case/links.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/table/table.h"
#include "ui/dialog.h"

namespace qvrx {

namespace data {
class StepHold;
}

// The name the order-number field is given and found by.
inline constexpr int ID_SLE_PRIMKEY = 1;
// The name of the surname field NAME.
inline constexpr int kNameFieldName = 5;

struct CaseForm {
    explicit CaseForm(caseform::Layout l) : layout(l) {}

    caseform::Layout layout;
    std::string cTitle;                    // the caller's title
    std::shared_ptr<AKDialog> oDlg;        // the form window
    gui::DrawingArea* area = nullptr;      // its drawing area (oBest, oCB)
    std::vector<gui::PartRef> frames;      // the five group boxes
    std::vector<gui::PartRef> aEditControls;  // entry controls in creation order
    std::vector<gui::PartRef> buttons;     // aBut: the buttons disabled on a case another workstation holds
    // Buttons that other dialogs add while they run over the form (the order control's); they
    // are disabled and enabled with aBut. The form-scope variable aButK is read as well.
    std::vector<gui::PartRef> aButK;
    std::vector<gui::PartRef> searchButtons;  // "V", "S", "A", "F": never disabled
    std::map<std::string, gui::PushButton*> byCaption;  // every push button by its caption
    std::map<int, gui::Part*> names;       // controls given a numeric name
    Value aData1;                          // snapshot of the record the change is measured against
    // The record the form shows and writes: taken at the opening and by the form's own record
    // commands (search, new, copy, the record buttons, the history view); the key follows the
    // form's own renumbering.
    table::Table* shownTable = nullptr;
    std::string shownPath;                 // the table's file: a routine may open it anew
    std::uint32_t shownRec = 0;
    double shownKey = 0;
    int storing = 0;                       // > 0 while a store of the form writes into its record
    std::string cV = " ";                  // "V" pre-need contract, "B" case
    double nBSFarbe = double(gui::rgbNumber(230, 180, 100));  // pre-need colour
    std::string cVerst0;                   // first result of the address lookups
    std::weak_ptr<gui::Part> savedFocus;   // had the focus when the form was entered
    int currentRow = 0;                    // y of the row being laid out
    bool heldElsewhere = false;            // another workstation's marker stood in STERN on entry
    bool disabled = false;                 // the controls are disabled (held elsewhere)
    bool noCase = false;                   // the case table holds no case: entries off, "~Neu" first
    // The history view: the case table taken out of work area 1 while the copy of the change
    // log stands there, with its alias and the tracking switch from before.
    struct History {
        std::unique_ptr<table::Table> cases;
        std::string alias;
        Value tracking;
    };
    std::optional<History> history;

    // The control with a numeric name (nullptr when none).
    gui::Part* childFromName(int name) const;
    // The push button of a caption (with its "~"); nullptr when the form has none.
    gui::PushButton* button(const std::string& caption) const;
};

// Builds and runs the form; returns when it has closed.
void BEST4P(const std::string& cTitle, const std::string& cText = {});

// The form's steps, for the form's own commands and its tests.
namespace caseform {

// Opening steps up to the snapshot: values, form-scope variables (declared in `scope`), record,
// window, frames, fields, shown, snapshot.
void open(CaseForm& f, const std::string& cTitle, PrivateScope& scope);
// The fields and buttons of the field area, in creation order (part of open()).
void buildFields(CaseForm& f);
// The form that is running (nullptr when none); open() makes a form current, close() ends it.
CaseForm* currentForm();
void setCurrentForm(CaseForm* f);

// The record work area 1 stands on becomes the form's record (its own record commands).
void takeShownRecord(CaseForm& f);
// Work area 1 selected and back on the form's record. False in the history view, where the
// change log's copy stands in the area and the form writes nothing.
bool toShownCase(CaseForm& f);
// What the clerk is told of a store refused because the record shown is gone or renumbered.
std::string shownCaseGoneText(double key);
// The current record of work area 1 (back on the form's record, toShownCase) locked for a step
// through `hold` (data/stephold.h): SATZSP's box while another workstation holds it, before the
// step begins; a lock held already is left as it is. True when it is held (false behind the
// last record).
bool lockShownForStep(CaseForm& f, data::StepHold& hold);

// A store of the form into its record: open while it lives when work area 1 stands on the
// form's record and that record still is the case shown (not gone, its order number unchanged
// elsewhere); otherwise it says so (once) and the entries write nothing.
class ShownStore {
public:
    explicit ShownStore(CaseForm& f);
    ~ShownStore();
    bool ok() const { return ok_; }
    ShownStore(const ShownStore&) = delete;
    ShownStore& operator=(const ShownStore&) = delete;

private:
    CaseForm& f_;
    bool ok_ = false;
};

// Entering the case: writes this workstation's marker into an empty STERN, disables the form
// when another workstation's marker stands there, rebuilds the title. True when entered.
bool enterCase(CaseForm& f);
// The same for a form or none; with `reload` the controls are shown anew.
bool enterCase(CaseForm* f, bool reload);
// The question before a case marked by a switched-off workstation is taken over: the workstation
// named by its computer name `holder`, as every message naming a case's holder names it.
std::string takeOverQuestion(std::string_view holder);

// What the status entry says while the case table holds no case.
inline constexpr const char* kNoCaseYet = "Noch kein Auftrag – bitte mit ~Neu anlegen";

// This workstation's occupancy marker: the slot number the standard table set gave, "" when it
// gave none (such a workstation never writes a marker).
std::string ownMarker();

// The navigation bar (part of open(), right after the frames).
void buildNavigationBar(CaseForm& f);
// The buttons of the action block, the status row, the search buttons and the mourning prints
// (part of open(), after the fields).
void buildButtons(CaseForm& f);
// Gives the form's Tab its reading order (called once every entry is made).
void setReadingOrder(CaseForm& f);
// The status entry STATUSTEXT, the last of the entries.
void addStatusEntry(CaseForm& f, const Box& b);

// Takes this workstation's occupancy marker out of the current record of `t` (the caller holds
// the lock); a marker of another workstation stays. True when it was taken out.
bool clearOwnMarker(table::Table& t);

// A record the form must not write into: one another workstation holds, one deleted, or any
// record of the history view.
bool readOnlyCase(const CaseForm& f);
// In the history view: says that the command is not possible there and returns true.
bool refusedInHistory(const CaseForm& f);
// The one check before a command changes or removes the shown case (the statistics page,
// deletion, remote deletion, the notes comparison's note): refused, with a box, in
// the history view, while the table holds no case, and while another workstation holds the case
// (heldCaseRefusal). A refused command enables its button `pressed` again. True when refused.
bool refusedChange(CaseForm& f, gui::Part* pressed = nullptr);
// What the form says of a command that needs a case while the table holds none.
inline constexpr const char* kNoCaseForCommand =
    "Es ist noch kein Auftrag angelegt. Bitte zuerst mit \"Neu\" einen Auftrag anlegen.";

// The save-and-act frame of the buttons (see sequence.cpp). The action of a record command (the
// variants B and C, and A where `recordCommand` says so: the search) moves work area 1 on
// purpose and the form then shows and writes the record it moved to; every other action leaves
// the work areas as it found them.
enum class Variant { A, B, C, CTitle, D, E, F, G, H };
void saveAndAct(CaseForm& f, Variant v, gui::Part* pressed, const std::function<void()>& action,
                bool recordCommand = false);

// Records the frame's steps as they run ("lock", "gather", "commit", "track", "unlock",
// "action", "focus-area", "unlock-all", "unlock-current", "scatter", "snapshot", "background",
// "enable", "title", "focus"); tests put a recorder in front of it.
using StepRecorder = std::function<void(const std::string& step)>;
StepRecorder setStepRecorder(StepRecorder r);
void recordStep(const std::string& step);

// The lookups of the place of death, the crematorium and the cemetery, and the "w" rule.
void lookUpPlaceOfDeath(CaseForm& f, bool fromFocusLoss);
void lookUpCrematorium(CaseForm& f);
void lookUpCemetery(CaseForm& f);
void placeOfDeathKindLeft(CaseForm& f);
// The form's loop: the keys that press the form's buttons or run its commands, the quit
// question on Esc, F10, "Ende" and the window's close. Ends on a close that is not cancelled
// (or with the program, when the quit question is answered "Yes").
void runLoop(CaseForm& f);
// The save as the clerk leaves the form (closing it, or ending the program from it): the form's
// entries written into its case with this workstation's marker taken away, the settings
// remembered, recorded for the other offices, as one write step under the case's lock. False
// when that step gave up: the clerk has been told, nothing of it stands (the marker is this
// workstation's again, the lock given back) and the form is to go on with what was typed.
bool saveOnLeaving(CaseForm& f, bool endingProgram);
// The closing steps: the save (saveOnLeaving), then the window gone, commit, unlock. False when
// the save gave up: the window stays.
bool close(CaseForm& f);

// Records the change of the current case since the snapshot. The occupancy marker is advice for
// the workstations of this office and never counts as a change of the case.
void trackChange(CaseForm& f);

// Stores in the shown case what `write` puts into it, at once, with its save for the other
// offices, as one write step: back on the form's record, under its lock (taken for the step and
// given back when the store ends, however it ends; a lock the caller held before stays the
// caller's), a kill leaves the case as it was with nothing sent, or stored and sent. The
// snapshot then stands for the stored case, so the form's next save sends only what changes
// after. A case shown read-only (held elsewhere, deleted, the history view) and a record that is
// no longer the case shown are not written at all: `write` does not run. True when stored.
bool storeAndTrack(CaseForm& f, const std::function<void()>& write);

// Writes every entry's text back through its link, in list order / shows every entry anew. An
// entry of the case form writes only inside a store of its form (ShownStore).
void GATHER(const std::vector<gui::PartRef>& controls);
void SCATTER(const std::vector<gui::PartRef>& controls);

// Enables (the order-number field excepted) or disables every entry control and button of aBut
// and aButK.
void enableForm(CaseForm& f, bool on);

// The order number as the order-number index of work area 1 keys it.
std::string orderKey(double number);

// The label font of an entry font: its size as two characters, ".Times New Roman".
std::string labelFont(const std::string& entryFont);

// True when a case already has the order number: sought in the order-number index of work
// area 1 under that index's key form (leading blanks for cases, zeros for pre-need contracts).
bool orderNumberTaken(double number);

// The box of a refused or corrected entry; tests put a recorder in front of it.
using EntryBox = std::function<void(const std::string& text)>;
EntryBox setEntryBox(EntryBox box);  // returns the previous one
void entryMessage(const std::string& text);

}  // namespace caseform

std::string NOTI(const Value& aList);
bool NO(gui::Part& mle);

// Registers BEST4P, NOTI and NO.
void registerCaseRoutines();

}  // namespace qvrx
