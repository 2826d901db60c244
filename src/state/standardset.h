// The standard table set of a funeral case and the workstation's slot in the registration
// table.
//
// DATEI opens the tables chosen by the seven-character mask in the memory variable `schdat`
// ("1" at position n opens table n into work area n; any other character, and a position past
// the end of a shorter mask, leaves it alone):
//   1 best   by its bare name from the default directory, with xauftrnr (controlling), xname,
//            xnamevor, xanspnam, xstrasse; one attempt, no question
//   2 vv     xvvauf      3 auftr  xaufauf     4 arb  (no index; registers the workstation)
//   5 vers   xverskz     6 art    xart_lei    7 lzu  xlzu
// Positions 2 to 7 go through the table opener (data directory, retries, question). Afterwards
// the area of the last position opened is selected.
//
// Registration: the workstation takes the first of the slots TEXT11..TEXT16 of the single
// registration record that is blank or holds its computer name (padded or cut to 20
// characters); its number "1".."6" goes into cPCNr, and a blank slot receives the name. The
// record is locked before the slot is chosen and read again under the lock, so two
// workstations registering at the same moment never take the same slot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrx {

// Opens the tables of the mask in `schdat` (absent or not a text: nothing).
void DATEI();
void DATEI(std::string_view schdat);

// The index files DATEI opens with the case table, the controlling one first.
std::vector<std::string_view> caseTableIndexes();

// Registers `pcName` in the registration table open in the selected work area. Returns the
// slot (1..6), or nullopt when all six slots hold other names or the table has no record.
std::optional<int> registerWorkstation(std::string_view pcName);

// A running workstation holds the presence of its slot until it ends. For an occupancy marker
// naming a slot ("1".."6") that no running workstation holds and that names a computer in the
// registration table: that computer's name. nullopt for this workstation's own slot, a slot
// that is present, an unnamed slot, or before this workstation has registered.
std::optional<std::string> switchedOffHolder(std::string_view marker);

// The computer name of the workstation an occupancy marker names, as the registration table of
// the data directory (the table DATEI registers in) holds it for the marker's slot ("1".."6"):
// the one way the program names the holder of a case, from every workstation, also one that
// never registered itself (one started in text mode). nullopt for a marker that names no slot
// ("*", ""), an empty slot, or when the registration table cannot be read.
std::optional<std::string> slotWorkstationName(std::string_view marker);

// Registers DATEI in the routine registry.
void registerStandardSetRoutines();

}  // namespace qvrx
