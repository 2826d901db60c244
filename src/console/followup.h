// The follow-up pages of the correspondence menu (item 2, program "3.2"): pages of 58 free lines
// kept in FOLGE (work area 8, index xfolge on the name), maintained through the driver STFOLG and
// printed by FOLGDR, which the screens call by name.
//
//   UPFOLG1  the name prompt; "h" alone (F2) lists the pages, "H" is a name, "!" (F10) leaves;
//            names differ by case
//   UPFOLG2  the mask: lines 1 to 18, the question, lines 19 to 41 and 42 to 58, the final
//            question, whose "d" prints the page as typed before it is stored
//   UPFOLG3  the display of lines 1 to 7 with the delete or change question; "d" prints without
//            the mask
#pragma once

namespace qvrx {

void PRFOLG();
void UPFOLG1();
void UPFOLG2();
void UPFOLG3();

// Registers PRFOLG and the three screens.
void registerFollowUpPageRoutines();

}  // namespace qvrx
