// Moving through cases and the case form's sub-dialogs. Every routine works on the case form
// that is running (its context object) and on work area 1; without a running form the
// occupancy routines only touch the record.
//
//   REIN_IN_AUFTRAG    enters the case of work area 1: occupancy marker STERN, the form
//                      enabled or, for a case another workstation holds, disabled; the title
//   RAUS_AUS_AUFTRAG   leaves it: this workstation's marker cleared
//   ZUMANFANG, ZURUECK, VORWAERTS, ZUMENDE
//                      leave, drop a case numbered 0 or less, move in order-number order, enter
//   SUCHEN             asks for an order number or a search word and moves to the case found
//   NEUVB              a new case under a typed number, or a copy of a case ("B" number)
//   EHE                the spouse dialog
//   ANSPRECH           the deceased's name and address into the client fields
//   KRANKENHAUS        the address lookup over VERS (hospital, crematorium, cemetery)
//   APPQUIT            the quit question of the form
//   LOESCHEN           deletes a case, with or without its letters and order lines
#pragma once

#include <optional>
#include <string>

#include "case/form.h"
#include "platform/table/table.h"

namespace qvrx {

// With `reload` the controls are shown anew from the record. False when another case is
// entered already.
bool REIN_IN_AUFTRAG(bool reload = false);
bool RAUS_AUS_AUFTRAG();

void ZUMANFANG();
void ZURUECK();
void VORWAERTS();
void ZUMENDE();

// The search; renews aData1. The prompt is pre-filled with "V_", "S_", "A_" or "F_" when the
// push button of that caption has the focus.
void SUCHEN(gui::Part* oDlg, Value& aData1, double nW, double nH);
// The new case; renews aData1 when a case was created or copied.
void NEUVB(gui::Part* oDlg, Value& aData1, double nW, double nH);

namespace caseform {
// The copy of case `source` under the free number `number` (areas 1 to 3 open: cases, letters,
// order lines): the case record with its marker cleared, its letters and lines under the new
// number, and the whole case sent to the other offices (TTAUSBEST), in one write step, so that a
// kill or an error anywhere leaves no case under the new number, or the copy whole. Returns the
// new case's record (locked, area 1 on it), or 0 when the source is gone or another workstation
// took the number meanwhile (nothing stays).
std::uint32_t copyCase(double source, double number);
}  // namespace caseform

// The spouse dialog: true when it was left with "OK" (the seven fields written and the record
// unlocked), false when it was closed otherwise (nothing written, the lock as it was).
bool EHE(gui::Part* oDlg, const std::vector<gui::PartRef>& aEditControls, double nW, double nH);
void ANSPRECH(const std::vector<gui::PartRef>& aEditControls);

// The four texts an address lookup fills.
struct Address {
    std::string code, name, street, town;
};
// How a lookup ended: an address taken, left with Esc, or left on the position behind the last
// address (a key that is not there), where there is nothing to take.
enum class Lookup { Taken, Cancelled, Missed };
// The address lookup. Only a taken address is stored into `found`; after Esc and after a miss
// it keeps its values and the form's entries keep their text.
Lookup KRANKENHAUS(const std::string& key, gui::Part* owner, Address& found, bool soft = false);

// 6 Yes (ends the program, never returns), 7 No, 2 Cancel.
int APPQUIT(CaseForm& f);

// 6 Yes, 7 No, 2 Cancel.
int LOESCHEN(gui::Part* owner, double nAuftrnr);

namespace caseform {
// The question of the search prompt.
inline constexpr const char* kSearchQuestion =
    "Auftrag-Nr. oder Verst.-Name eingeben : (oder V,S,A,F + Leerschritt + Suchwort)";
inline constexpr const char* kNewNumber = "Neue Auftrag-Nr. :";
inline constexpr const char* kNumberTaken = "Schon belegt! Neue Auftrag-Nr. :";
inline constexpr const char* kNumberTooLong = "Zu lang! Neue Auftrag-Nr. :";

// True when the order number's third digit (six digits with leading zeros) is one of this
// office's digits, the digits of its system number cSystem.
bool numberOfThisOffice(double number);

// The deletion mark the check runs of every office act on: "#" in front of both names.
void markForDeletion(table::Table& t);
}  // namespace caseform

void registerNavigationRoutines();

}  // namespace qvrx
