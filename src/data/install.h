// A fresh installation: what the program needs to start on an empty machine.
//
// It is made only when neither the settings table "C:\XOTR\MWSTDAT.DBF" nor its repair copy
// "C:\XOTR\mwstdat_orig.dbf" exists (otherwise the settings loader's repair path applies), and
// before the settings are loaded the first time. It creates, in the installation directory
// "C:\XOTR\" (which is also the data directory of a new installation):
//   - every table of installationTables(), empty, with its memo file where it has memo fields;
//   - the settings record with the defaults of a demo office (paths on the mapped drives, VAT
//     rates, EUR as the leading currency, colours, Windows printing; code words blank);
//   - the printer-command record, the registration record of the workstation table, the
//     print-text record with its payment texts, the letter places of the offices (officetowns.h),
//     the office footers of the insurance letters (officefooters.h)
//     and the blank rows of the form-sheet tables;
//   - all index files of the catalogue, with their key texts as the catalogue states them.
#pragma once

#include <string>
#include <string_view>

namespace qvrx::data {

inline constexpr std::string_view kInstallDirectory = "C:\\XOTR\\";
inline constexpr std::string_view kSettingsTableFile = "C:\\XOTR\\MWSTDAT.DBF";
inline constexpr std::string_view kSettingsRepairFile = "C:\\XOTR\\mwstdat_orig.dbf";

// Number of blank rows a new form-sheet table gets.
inline constexpr int kFormSheetRows = 50;

// True when both the settings table and its repair copy are missing.
bool installationNeeded();

// Creates the installation when installationNeeded(); returns true when it did.
bool installIfMissing();

// Creates the installation (replacing what is there). Run-time errors of the table engine pass
// through (a table held open elsewhere, a directory that cannot be made).
void createInstallation();

// Creates the index files of the catalogue for the tables of the installation directory.
void createCatalogueIndexes();

}  // namespace qvrx::data
