// src/survey/: the case survey: the survey record of a case (surveyrecord.h), the questionnaire
// window (surveyform.h) with the survey page and its print, the counts, the evaluation, the
// filter and the trial page. It stands on ui/, output/ and the folders below them; the case form
// and the menus reach it by name only.
//
// Registers the routines of the case survey in the routine registry: RADIO (the case form and
// the text-mode case entry call it by name), STATISTIKSDR, KREUZDR, AUSWSEITE2, RADCHECK (the
// menus call it by name), STATISTIKDRUCK and DINGS.
#pragma once

namespace qvrx {

void registerSurveyRoutines();

}  // namespace qvrx
