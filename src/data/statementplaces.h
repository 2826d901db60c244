// The places of the statement's cover letter: the line of place and date at the top of the letter
// names the office that the order number belongs to (see officeOfOrder in the statement print).
//
// The place texts are one small table in the data directory, "abrorte.dbf" (BUERO C 1, ORT C 30,
// SPALTE N 2): one record per office, "1" to "3" the branch offices and "0" the head office, with
// the postal code and town and the column where the line begins. The fresh installation makes it;
// where it is missing, the default rows serve.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::data {

inline constexpr std::string_view kStatementPlaceTable = "abrorte";

struct StatementPlace {
    std::string office;  // "0" head office, "1" to "3" the branch offices
    std::string place;   // postal code and town
    int column = 0;
};

const std::vector<StatementPlace>& defaultStatementPlaces();
const table::Structure& statementPlaceStructure();

// Creates "abrorte.dbf" with the default rows in a directory (a program name, "C:\XOTR\").
void createStatementPlaceTable(std::string_view directory);

// The rows of the table in a directory; the default rows when the table is missing.
std::vector<StatementPlace> readStatementPlaces(std::string_view directory);

}  // namespace qvrx::data
