// The case display of the text-mode case and contract maintenance (prog3 of both drivers) and
// the deletion of a whole case from it.
//
//   UPBEST3  shows the record of work area 1 on two pages; in view or change it asks whether to
//            change it (antw for the driver), in delete it asks twice and deletes the case with
//            its order lines (area 3) and insurance letters (area 2), unless a line of the order
//            is booked ("G"). The letters and lines are sought in the key form of their own
//            index (a contract table keys the number zero-filled, its letters and lines
//            right-aligned).
//
// The deletion follows the case form's deletion for the other offices: nothing waiting in the
// transfer tables is withdrawn; the letters' marks and the emptied sections of the lines travel
// as saves of their own (deleteOrderRows; a contract's letters and lines are never sent), and the
// deletion mark ("#" before both names) is recorded as the case's last change, which every office
// decides as one change against the edits of the case. Before anything changes, the
// transfer tables are held and every record of the case is locked: a transfer table that the
// user gives up waiting for ends the program, a record that another workstation holds refuses
// the deletion with a message, and in both cases nothing has been deleted. Inside the deletion's
// step, after its last wait, the order's letters and lines are sought again and read under their
// locks: what another workstation committed while the deletion waited is deleted with the case,
// and a line booked meanwhile refuses the deletion with nothing changed.
#pragma once

namespace qvrx {

void UPBEST3();

// Registers UPBEST3.
void registerCaseDisplayRoutines();

}  // namespace qvrx
