// The office footers of the insurance letters: which office's address and telephone line a
// letter ends with, chosen by the third and fourth digits of the order number.
//
// The rules are one small table in the data directory, "versfuss.dbf" (KENN C 2, ADRESSE C 60,
// TELEFON C 40, SCHECKSTR C 40, SCHECKORT C 40), made by the fresh installation and, where it is
// missing, by the check run. Its records are tested in record order and the first whose KENN
// (one or two characters) begins the third and fourth characters of the order number written
// right-aligned in six places wins; a record with an empty KENN is the head office, taken when no
// rule holds. SCHECKSTR and SCHECKORT of the head-office record are the street and the postal
// code and town the cheque notice of a letter names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::data {

inline constexpr std::string_view kOfficeFooterTable = "versfuss";

struct OfficeFooter {
    std::string key;          // "" for the head office
    std::string address;      // postal code, town, street and house number
    std::string telephone;    // "Telefon (dialling code) number"
    std::string chequeStreet;  // head office only
    std::string chequeTown;    // head office only: postal code and town
};

// The rows a new table gets.
const std::vector<OfficeFooter>& defaultOfficeFooters();
const table::Structure& officeFooterStructure();

// Creates "versfuss.dbf" with the default rows in a directory (a program name, "C:\XOTR\").
void createOfficeFooterTable(std::string_view directory);
bool officeFooterTableExists(std::string_view directory);

// The rows of the table in a directory; the default rows when the table is missing.
std::vector<OfficeFooter> readOfficeFooters(std::string_view directory);

// The footer for an order number (its third and fourth characters, right-aligned in six
// places); the head office when no rule holds. An empty footer when the rows have no head office.
OfficeFooter officeFooter(const std::vector<OfficeFooter>& rows, double orderNumber);
// The head-office row (an empty footer when there is none).
OfficeFooter headOffice(const std::vector<OfficeFooter>& rows);

}  // namespace qvrx::data
