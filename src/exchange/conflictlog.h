// The conflict log of an office: the values and section saves that lost when the exchange decided
// a field or an order's section changed at two offices (CONTRACT.md, decisions 21, 29 and 41).
//
// "TTFL\KONFLIKTE.TXT" of the data directory, text in code page 1252: a heading line, then one
// line per decision, fields separated by ";": table; key; field; value kept; office; date; time;
// user; value lost; office; date; time; user. The merges extend it (a line already there is not
// written twice); the screen KONFLIKTLISTE shows it and prints it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx::exchange {

inline constexpr std::string_view kConflictLogName = "TTFL\\KONFLIKTE.TXT";

struct ConflictEntry {
    std::string table, key, field;
    std::string keptValue, keptOffice, keptDate, keptTime, keptUser;
    std::string lostValue, lostOffice, lostDate, lostTime, lostUser;
};

// The entries of a conflict log, in the order written; lines that are not conflict lines are
// passed over. An absent file gives none.
std::vector<ConflictEntry> readConflictLog(const std::string& path);

// What the entry names, as the screen shows it: "Fall 123456", "Brief 123456/01",
// "Adresse AOK01", "Rechnung 123456".
std::string conflictSubject(const ConflictEntry& e);

// The rows the screen shows for the entries, newest first: three rows per decision, each at most
// 79 characters.
std::vector<std::vector<std::string>> conflictRows(const std::vector<ConflictEntry>& entries);

}  // namespace qvrx::exchange

namespace qvrx {
// The screen "Konfliktprotokoll" (menu 7): the conflict log of the data directory through the
// report frame, on the screen or on the printer; a log without entries is said so.
void KONFLIKTLISTE();
}  // namespace qvrx
