// The jobs the menus do themselves: the server backup, the program fetch and the laptop database
// fetch of the program-and-data-maintenance menu (with its finish after a kill, also called at
// the start), and the death-registration sheet print of the correspondence menu. Whole files are
// copied in-process through the os layer; no shell.
#pragma once

namespace qvrx {

// Copies every table and memo file of the network data directory (cNetver) into
// "C:\XOTR\SERVER\"; a copy that fails or finds nothing is reported.
void serverBackup();

// Places a new program file "C:\XOTR\QVRX.NEU" (from "T:\XOTR\" when the head-office server is
// reachable, refreshing the local settings table from the server's and keeping the workstation's
// own fields; else from the network data directory).
void programFetch();

// Replaces the laptop's tables by those of the network data directory, keeping its own settings
// fields and its unsent transfer tables (saved as "C:\XOTR\t*.bk?" before anything is copied),
// empties the transfer tables and rebuilds the local indexes. Whole or not begun after a kill:
// everything is made in "C:\XOTR\SERVNEU\" and the laptop's tables are kept aside in
// "C:\XOTR\LTSICH\" before the mark "C:\XOTR\LTHOLEN.MRK" is written; only then are the files
// placed.
void laptopDatabaseFetch();

// Ends a laptop fetch a kill broke off: with its mark standing, the placing is done again from the
// staging folder (or the former files put back, when the mark says so) and the user is told once;
// without it, the staging is dropped and the laptop's tables are as they were. Called by the fetch
// itself and at the program's start.
void finishBrokenLaptopFetch();

// Asks for an order number and prints the death-registration sheet "Bl_sfa" of that case.
void deathRegistrationSheet();

// The five transfer tables, in the order the jobs handle them.
inline constexpr const char* kTransferTables[] = {"tbest", "tvbest", "tvv", "tvers", "tauftr"};

}  // namespace qvrx
