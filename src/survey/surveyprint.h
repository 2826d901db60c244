// The printout of one survey page: the questionnaire with a marked box per answer, the talk times
// and date, the free texts, and the name, number and date of death of the case in work area 1,
// laid out on the character grid of the positioned output (rows 30 to 58), so that it lands in
// the same cells on the Windows printer and on a port printer.
//
//   STATISTIKSDR  prints the page for the answers it is given, as one print job
//   KREUZDR       prints one answer box ("x " or "o " and its label) and moves to a new line
//                 where a line of boxes begins
#pragma once

#include <string>

#include "survey/surveyrecord.h"

namespace qvrx {

// Prints the answers, free texts, talk times and talk date of `answers` and the third free text
// `sonst3`; the case's NAME, AUFTRNR and GESTORBEN come from the current record of work area 1.
void STATISTIKSDR(const SurveyRecord& answers, const std::string& sonst3);

// Box `boxIndex` (from 0) of a question at `step` columns apart, marked when boxIndex + 1 equals
// `answer`. Returns the row it printed on (one lower than `row` when the box starts a line).
int KREUZDR(int row, int step, int boxIndex, int answer, const std::string& label);

}  // namespace qvrx
