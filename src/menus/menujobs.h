// The jobs the menus do themselves: the server backup, the program fetch and the laptop database
// fetch of the program-and-data-maintenance menu, and the death-registration sheet print of the
// correspondence menu. Whole files are copied in-process through the os layer; no shell.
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
// empties the transfer tables and rebuilds the local indexes.
void laptopDatabaseFetch();

// Asks for an order number and prints the death-registration sheet "Bl_sfa" of that case.
void deathRegistrationSheet();

// The five transfer tables, in the order the jobs handle them.
inline constexpr const char* kTransferTables[] = {"tbest", "tvbest", "tvv", "tvers", "tauftr"};

}  // namespace qvrx
