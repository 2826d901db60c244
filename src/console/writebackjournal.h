// The journal of one write-back of the text-mode invoice and statement editors.
//
// A write-back changes many records one after the other: it appends the table's lines as new
// order lines, books the stock, deletes the lines it replaces and sends the section to the other
// offices. Before the first append it writes this journal into the data directory
// ("RJ" + order number with six digits + section code in two hex digits + ".JNL"), and every step
// adds one line to it, written through to the disk before the next step. A write-back that a
// program end or a kill breaks off leaves its journal behind; the next load of that section or
// the next start finishes it when every new line was stored, and takes it back before that.
//
// Lines (one per step, fields separated by blanks, texts in hex):
//   O order rn statement lastRec   the order, its section, the kind and AUFTR's record count
//   R rec                          a loaded line the write-back replaces
//   A rec                          a record appended for a new line (written right after the append)
//   S article dBestand dMgjahr dUmsatz dUmsatzeu   the stock change of one article, all written
//                                  before the mark L
//   L                              every new line is stored: from here on the write-back is finished
//   b article bestand mgjahr umsatz umsatzeu       the article's values just before its change
//   s article                      the article's change is written
//   T                              the section is sent to the other offices
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace qvrx::linetable {

struct StockChange {
    double bestand = 0, mgjahr = 0, umsatz = 0, umsatzeu = 0;
    bool none() const;
};

struct JournalState {
    double order = 0;
    std::string rn = " ";
    bool statement = false;
    std::uint32_t lastRec = 0;
    std::vector<std::uint32_t> replaced;
    std::vector<std::uint32_t> appended;
    std::map<std::string, StockChange> stock;  // by article key as stored in ART_LEI
    bool linesStored = false;
    std::map<std::string, StockChange> valuesBefore;  // articles whose change was begun
    std::set<std::string> stockWritten;
    bool sent = false;
};

// The journal's file name in the data directory for an order's section.
std::string journalName(double order, std::string_view rn);
// Every journal file of the data directory (full names as the opener resolves them).
std::vector<std::string> journalFiles();
// Reads a journal; nullopt when the file is missing or its first line is not readable.
std::optional<JournalState> readJournal(const std::string& name);

// The messages of the write-back: the journal cannot be written (nothing is stored, the editor
// goes on); a broken-off write-back waits for an article held elsewhere (the section is not
// loaded); a journal whose records were moved since (it is set aside as ".ALT").
std::string journalRefusedText(double order);
std::string writeBackPendingText(double order);
std::string writeBackUnfinishedText(double order);

class JournalWriter {
public:
    // Creates the journal (replacing a leftover) with its first line; false when it cannot be written.
    bool create(double order, std::string_view rn, bool statement, std::uint32_t lastRec);
    // Opens an existing journal to add lines to it.
    bool reopen(const std::string& name);
    void replaced(std::uint32_t rec);
    void appended(std::uint32_t rec);
    void stock(const std::string& article, const StockChange& change);
    void linesStored();
    void valuesBefore(const std::string& article, const StockChange& values);
    void stockWritten(const std::string& article);
    void sent();
    // Closes the journal and leaves it where it is.
    void close() { file_.close(); }
    // Closes and erases the journal: the write-back is complete or taken back.
    void remove();

private:
    void add(const std::string& line);
    os::File file_;
    std::string name_;
};

}  // namespace qvrx::linetable
