// The frame of a survey statistic per branch and year: the funeral cases of one branch whose
// date of death falls in one year, visited one by one with their survey answers unpacked.
//
//   STATISTIKDRUCK  filters the table of the current work area and walks it; it prints, counts
//                   and stores nothing. The filter stays and the table is left at its end.
#pragma once

#include <functional>

#include "survey/surveyrecord.h"

namespace qvrx {

// nFiliale: the branch digit (position 2 of SONST1; 0 selects the cases without a branch and
// those without a survey page); nJahr: the year of GESTORBEN (0 for no date of death). `visit`
// sees the answers of every case selected. Returns true.
bool STATISTIKDRUCK(int nFiliale, int nJahr, const std::function<void(const SurveyRecord&)>& visit = {});

}  // namespace qvrx
