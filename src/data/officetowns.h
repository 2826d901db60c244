// The letter place: the town an office puts in front of the date of its letters.
//
// The rules are one small table in the data directory, "briefort.dbf" (SYSTEM C 2, ORT C 30),
// made by the fresh installation and, where it is missing, by the check run. Its records are
// tested in record order and the first that holds wins: a record holds when its SYSTEM equals the
// workstation's system number, or when its ORT occurs (letter case counting) in the
// workstation's caption. A record without a system number is no rule: its town is the one taken
// when no rule holds. The address letters, the other letter writers and the template chooser all
// ask officeTown().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::data {

inline constexpr std::string_view kOfficeTownTable = "briefort";

struct OfficeTown {
    std::string system;  // "" for the town taken when no rule holds
    std::string town;
};

// The rows a new table gets.
const std::vector<OfficeTown>& defaultOfficeTowns();
const table::Structure& officeTownStructure();

// Creates "briefort.dbf" with the default rows in a directory (a program name, "C:\XOTR\").
void createOfficeTownTable(std::string_view directory);
bool officeTownTableExists(std::string_view directory);

// The rows of the table in a directory; the default rows when the table is missing.
std::vector<OfficeTown> readOfficeTowns(std::string_view directory);

// The town of the first row that holds for the system number and the caption; without one the
// default row's town ("" when the rows have none).
std::string officeTown(const std::vector<OfficeTown>& rows, std::string_view system, std::string_view caption);

}  // namespace qvrx::data
