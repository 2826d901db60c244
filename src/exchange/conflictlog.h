// The conflict log of an office: the values and section saves that lost when the exchange decided
// a field or an order's section changed at two offices (contract/telling.md, "What the conflict
// log names"; contract/formats.md, "The conflict log `TTFL\KONFLIKTE.TXT`").
//
// "TTFL\KONFLIKTE.TXT" of the data directory, text in code page 1252: a heading line, then one
// line per decision, fields separated by ";": table; key; field; value kept; office; date; time;
// user; value lost; office; date; time; user; office that decided; date and time of the decision.
// Every field is written with "\" before a ";" or a "\" and with line breaks as "\r" and "\n",
// so that no text can split a line. The merges extend it (a decision already there is not written
// twice, whenever it was decided); the screen KONFLIKTLISTE shows it and prints it.
//
// A log written before the decision columns (its heading ends with "Benutzer") is read field by
// field as it stands, and its lines that a line break in a value split are joined again; the next
// merge that extends it rewrites it in the present form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx::exchange {

inline constexpr std::string_view kConflictLogName = "TTFL\\KONFLIKTE.TXT";
// How many of the log's decisions the screen has shown: the later ones are marked new.
inline constexpr std::string_view kConflictSeenName = "TTFL\\KONFLIKTE.GEL";

struct ConflictEntry {
    std::string table, key, field;
    std::string keptValue, keptOffice, keptDate, keptTime, keptUser;
    std::string lostValue, lostOffice, lostDate, lostTime, lostUser;
    std::string decidedOffice, decidedDate, decidedTime;  // empty in a log of the earlier form
    bool fresh = false;                                    // not yet shown on the screen
};

// The entries of a conflict log, in the order written; lines that are not conflict lines are
// passed over. An absent file gives none.
// The lines of a text file's contents, without their line ends (CR LF or LF).
std::vector<std::string> splitLines(const std::string& text);
// The fields of a line between its ";"; `escaped`: a ";" after a "\\" belongs to its field.
std::vector<std::string> splitFields(const std::string& line, bool escaped = false);

std::vector<ConflictEntry> readConflictLog(const std::string& path);
// The same, each entry marked fresh when the screen has not shown it yet.
std::vector<ConflictEntry> readConflictLogMarked(const std::string& path);
// Notes that the screen has shown the log's first `count` decisions.
void markConflictsSeen(const std::string& path, std::size_t count);

// One field of a log line as written (see above), and back.
std::string escapeLogField(std::string_view text);
std::string unescapeLogField(std::string_view text);

// The office a system number stands for: its code ("OB", "DU", "E", "GE", "HE", "DO", "LT"); a
// number no office has stays as it is.
std::string officeCode(const std::string& system);

// What the entry names, as the screen shows it: "Fall 123456", "Brief 123456/01",
// "Adresse AOK01", "Rechnung 123456".
std::string conflictSubject(const ConflictEntry& e);

// The column heading of the screen and the printed list.
std::string conflictHeading();
// The rows the screen shows for the entries, newest first, each at most 79 characters: per
// decision a row with the mark "neu" of a fresh entry, what it concerns, the field or section and
// where and when it was decided; then the value kept and the value lost, each with office, date,
// time and user of its change, the value whole over as many rows as it takes (a section's lines
// one row per line).
std::vector<std::vector<std::string>> conflictRows(const std::vector<ConflictEntry>& entries);

// What the screen says above the log about the exchange itself: at the head office, each branch
// whose pickup folder has waited more than a week; at a branch, a fetched set whose merge was
// broken off (the next start finishes it).
std::vector<std::string> exchangeNotices();
// The head office's distribution, before it moves its set into a branch's pickup folder: when
// that folder holds no set (the branch fetched everything), the day is noted as the day since
// which the branch's set waits.
void notePickupWaiting(const std::string& pickupFolder);

}  // namespace qvrx::exchange

namespace qvrx {
// The screen "Konfliktprotokoll" (menu 7): the conflict log of the data directory through the
// report frame, on the screen or on the printer; a log without entries is said so.
void KONFLIKTLISTE();
}  // namespace qvrx
