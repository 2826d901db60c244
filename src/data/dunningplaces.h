// The place lines of the dunning letter: the office of an order is found from the third (and
// fourth) digit of its six-digit order number, and its postal code and town begin the line of
// place and date.
//
// The rows are one small table in the data directory, "mahnorte.dbf" (KENN C 2, PLZ C 5, ORT C 30),
// tested in their record order; a row with an empty key is the head office, taken when no other
// row matches. The fresh installation and the check run make it with the default rows; where it
// is missing, the default rows serve. The postal codes of the default rows are demonstration
// values to be set for the installation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::data {

inline constexpr std::string_view kDunningPlaceTable = "mahnorte";

struct DunningPlace {
    std::string key;  // one or two characters; empty for the head office
    std::string postalCode;
    std::string town;
};

const std::vector<DunningPlace>& defaultDunningPlaces();
const table::Structure& dunningPlaceStructure();

// Creates "mahnorte.dbf" with the default rows in a directory (a program name, "C:\XOTR\").
void createDunningPlaceTable(std::string_view directory);
bool dunningPlaceTableExists(std::string_view directory);

// The rows of the table in a directory; the default rows when the table is missing.
std::vector<DunningPlace> readDunningPlaces(std::string_view directory);

// The row for an order number written right-aligned in six characters: the first row whose key
// equals the third character (one-character key) or the third and fourth characters, else the
// head office row.
DunningPlace dunningPlaceOf(const std::vector<DunningPlace>& rows, std::string_view orderNumber);

}  // namespace qvrx::data
