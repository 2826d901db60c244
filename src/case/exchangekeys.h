// The form's commands for the exchange between the offices, each behind its confirmation:
// remote deletion (Ctrl+F12), whole-case transfer (Ctrl+F11, Ctrl+Shift+Up) and the notes
// comparison with a branch's copy on the exchange stick (Ctrl+Shift+Right).
#pragma once

#include "case/form.h"

namespace qvrx::caseform {

// Marks NAME and ANSP_NAME with a leading "#" (the field keeps its width) so that the check run
// of every office that receives the change deletes the case. What was typed is saved with the
// marks, not dropped.
void remoteDeletion(CaseForm& f, gui::Part* target);

// The entries saved, then the case (and as chosen its invoice lines and payments) sent whole.
void wholeCaseTransfer(CaseForm& f);

// Saves what was typed, tracked as every save (its triples go to the other offices), then opens
// the order control over the branch's copy with tracking off and takes the note it may have
// stored into the snapshot; tracking is on afterwards. Without a stick carrying
// "\BAK" it says so and nothing else happens.
void notesComparison(CaseForm& f, gui::Part* target);

// The deletion mark of a character field of the given width.
std::string deletionMark(const std::string& value, int width);

}  // namespace qvrx::caseform
