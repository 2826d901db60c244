// The print of the invoice and statement editors: one sequence for both, so that the case and
// the stored lines never tell different stories.
//
//   1. The kind's line check asks and tidies the work copy. A row it completes or removes is a
//      change of the work copy like any other: lModi is set, the user is asked about it below
//      and at close.
//   2. With unsaved changes the user is asked to save first. Yes: the work copy is saved (a save
//      that fails stops here); No: the work copy is printed and nothing is recorded; Cancel:
//      nothing is printed.
//   3. The print runs without a second line check. It records (totals, dates, reminder, printed
//      lines) only when the work copy was saved, and only what went out: a letter the letter
//      writer refused, or a print-field form left with Esc, records nothing.
//   4. A print made without saving is remembered with the rows it printed. When exactly those rows
//      are saved later (at close, with F10), that save records the print from the saved rows;
//      rows changed since are no longer the printed ones, and their save records nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/core/value.h"

namespace qvrx {

struct EditorRun;
class BrowseEditDialog;

struct EditorPrint {
    const char* title;     // of the save question
    const char* question;  // the save question
    // The line check of the kind on the work copy; true when the user let it run.
    std::function<bool(const std::string& cAuf)> lineCheck;
    // Runs the print, its line check skipped; recording unless paused. Its answer is the print
    // routine's: false when nothing went out (NIL counts as printed).
    std::function<Value()> print;
    // Records the print from the saved rows, for a print made without saving whose rows are saved.
    std::function<void()> recordSaved;
};

// The invoice and statement prints run only with the euro leading (xdmeu "E"): in DM mode this
// says so in a box and answers false, before the print fields are read or any question is asked.
// The one check of the print button and Alt+D of both editors.
bool editorPrintRunsInThisMode();

// The print button of an editor: the sequence above.
void printFromEditor(EditorRun& run, BrowseEditDialog& dlg, const EditorPrint& print);

// The editor's save (area 13 selected): runs `save` and, when it wrote the rows a print made
// without saving printed, records that print. The answer is the save's.
bool saveRecordingPrint(EditorRun& run, const std::function<bool()>& save);

// Forgets a print remembered by an earlier run of an editor.
void forgetUnrecordedPrint();

// Marks the work copy changed (lModi) inside an editor; outside one nothing happens.
void markWorkCopyChanged();

}  // namespace qvrx
