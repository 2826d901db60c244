// src/startup/: the start-up subsystem: the main procedure MAIN (mainproc.h), the start dialog,
// the start modes, the currency checks, the settings screens (VAT rates and code words, colours,
// workstation), the appointments ahead and the start-up's routines (routines.h). It stands on the
// menus, ui/, the exchange, the program-wide state and the folders below them; the lists of
// reports/ read its currency checks.
//
// The main procedure MAIN: the start-up stages from the first settings load to the main menu,
// the main menu loop with its end box, and the background index of the funeral cases.
//
//   mainFirstStage()     error block, start-up variables, basic settings, first EUROV, the
//                        check-run offer, the start dialog; returns the start mode
//   startModeHandling()  local, network or exchange preparation (startmodes.h)
//   startupExchange / startupMerge of the exchange module for mode "O"
//   startupCompletion()  invoice-copy table, console settings, function keys, background index,
//                        the appointments ahead, the workstation caption, the direct case form
//   mainMenuLoop()       returns when the user ends the program in the end box
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx {

class Value;

// The title of the case form opened directly after start-up.
inline constexpr const char* kDirectFormTitle = "Bestattungs-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo";

// The firm in row 1 of the menu header, and the title of the main menu's box.
inline constexpr const char* kHeaderFirm = "    BESTATTUNGSVERWALTUNG - MORVELLINK  ";
inline constexpr const char* kMainMenuTitle = "   H A U P T A U S W A H L   ";

// The whole procedure; returns when the user has ended the program from the main menu.
void MAIN();

// The stages, in the order MAIN runs them.
std::string mainFirstStage();
void startupCompletion();
void mainMenuLoop();

// The twelve items of the main menu.
const std::vector<std::string>& mainMenuItems();

// The code of the box menu's answer ("1" ... "11", or "!" for the end item and Esc), and the
// routine the menu calls by name for a code after its code word ("" for none).
std::string mainMenuCode(const Value& nChoice);
std::string mainMenuRoutine(std::string_view prog);

// The caption of header row 5 for the network path and office path of the settings.
std::string workstationCaption(std::string_view cNetver, std::string_view cOBver);

// The seven files of one transfer file set, in their order.
const std::vector<std::string>& transferFiles();

// The background index of the funeral cases by adviser ("C:\XOTR\btemp_bi"), built on a thread
// of its own at idle priority after a pause of ten seconds.
void BESTINDEX();
void startBestIndexThread();
// Whether the background index thread still runs (the case search waits for it).
bool bestIndexActive();
// How often the index run of this start has tried to open its table (once a second while it is
// held elsewhere).
int bestIndexOpenTries();
// Stops an index run that still waits (for its start or its table) and waits until the thread
// has ended (program end, tests).
void joinBestIndex();

// The banner line written at the bottom of the console during start-up.
inline constexpr const char* kStartBanner = "Bestattungsverwaltung wird gestartet ...";

}  // namespace qvrx
