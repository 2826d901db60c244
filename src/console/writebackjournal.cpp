/*
 * Keeps a line-by-line record of a write-back and reads it back into a JournalState after an
 * interruption. JournalWriter starts with create or reopen, and its step methods all pass through
 * add, which appends one line and syncs it. The one-letter kinds and the field order are shared
 * between those methods and readJournal, so a change on one side needs the same change on the
 * other. Deciding whether to finish or undo is left to the caller, who works from the returned
 * state.
 */
#include "console/writebackjournal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"

namespace qvrx::linetable {

namespace {

// Two digits per byte, high half first, so "A1" becomes "4131" and blanks inside a text cannot
// split a field. Empty text becomes "-", since an empty field would vanish between the blanks and
// shift the ones after it.
std::string hex(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char from a byte above 127 would index outside the digits.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string unhex(std::string_view text) {
    std::string out;
    if (text == "-") return out;
    // Goes by whole pairs; a single digit left at the end is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        unsigned v = 0;
        std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        out += char(v);
    }
    return out;
}

std::string number(double v) {
    char buf[40];
    // Seventeen significant digits bring back exactly the same double when read, which matters
    // when table values are compared with journalled ones.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string four(const StockChange& c) {
    return number(c.bestand) + " " + number(c.mgjahr) + " " + number(c.umsatz) + " " + number(c.umsatzeu);
}

// Same order as `four`. Missing or unreadable numbers leave the stream failed, and the caller must
// test that before using the result.
StockChange readFour(std::istringstream& in) {
    StockChange c;
    in >> c.bestand >> c.mgjahr >> c.umsatz >> c.umsatzeu;
    return c;
}

std::string directoryOfJournals() {
    // The opener puts the data directory in front of a bare name.
    const std::string probe = openerPath("RJ.JNL");
    // Cuts the six characters of "RJ.JNL" off again, so "C:\XOTR\RJ.JNL" leaves "C:\XOTR\".
    return probe.substr(0, probe.size() - 6);
}

}  // namespace

std::string journalRefusedText(double order) {
    return "Die Zeilen von Auftrag " + allTrim(str(order, 6, 0)) +
           " können nicht gespeichert werden: das Protokoll im Datenverzeichnis ist nicht beschreibbar!";
}
std::string writeBackPendingText(double order) {
    return "Auftrag " + allTrim(str(order, 6, 0)) +
           ": eine abgebrochene Speicherung der Zeilen wird beim nächsten Aufruf abgeschlossen.";
}
std::string writeBackUnfinishedText(double order) {
    return "Auftrag " + allTrim(str(order, 6, 0)) +
           ": eine abgebrochene Speicherung der Zeilen konnte nicht abgeschlossen werden - bitte Zeilen und Bestand prüfen!";
}

bool StockChange::none() const {
    // Quantities must be exactly zero, while amounts may carry rounding remainders: 0.004 counts
    // as no change, 0.01 does not.
    return bestand == 0 && mgjahr == 0 && std::fabs(umsatz) < 0.005 && std::fabs(umsatzeu) < 0.005;
}

// Order 123 with section "A" gives RJ00012341.JNL. Hex keeps "A" (41) and "a" (61) apart even
// where file names ignore case. Only the first byte of rn and the order without its sign enter the
// name; an empty rn counts as a blank, 20.
std::string journalName(double order, std::string_view rn) {
    const unsigned char code = rn.empty() ? ' ' : static_cast<unsigned char>(rn[0]);
    return directoryOfJournals() + "RJ" + strZero(std::fabs(order), 6) + hex(std::string(1, char(code))) + ".JNL";
}

std::vector<std::string> journalFiles() {
    std::vector<std::string> out;
    const std::string dir = directoryOfJournals();
    try {
        for (const os::DirEntry& e : os::listDirectory(dir + "RJ*.JNL"))
            if (!e.directory) out.push_back(dir + e.name);
    } catch (const std::exception&) {
        // A data directory that cannot be listed holds no journal this start could finish.
    }
    return out;
}

std::optional<JournalState> readJournal(const std::string& name) {
    os::File f;
    std::error_code ec;
    // Asks for the file exclusively, so a journal that a writer still has open gives nullopt just
    // like a missing one.
    if (!f.open(os::resolvePath(name), os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec))
        return std::nullopt;
    std::string text(std::size_t(f.size()), '\0');
    if (!text.empty()) text.resize(f.readAt(0, text.data(), text.size()));
    JournalState s;
    std::istringstream lines(text);
    std::string l;
    bool header = false;
    while (std::getline(lines, l)) {
        std::istringstream in(l);
        std::string kind;
        in >> kind;
        if (kind == "O") {
            std::string rn;
            int statement = 0;
            in >> s.order >> rn >> statement >> s.lastRec;
            s.rn = unhex(rn);
            if (s.rn.empty()) s.rn = " ";
            s.statement = statement != 0;
            // Tests fail and not eof, since reading the last field normally reaches the end of the
            // line.
            header = !in.fail();
        } else if (!header) {
            // Nothing counts before a readable O line; the loop ends and the result is nullopt.
            break;
        } else if (kind == "R" || kind == "A") {
            std::uint32_t rec = 0;
            in >> rec;
            // A line broken off before its number is skipped, so record 0 never gets into the
            // lists.
            if (in.fail()) continue;
            (kind == "R" ? s.replaced : s.appended).push_back(rec);
        } else if (kind == "S" || kind == "b") {
            std::string article;
            in >> article;
            const StockChange c = readFour(in);
            // All four values or none: a line cut short leaves the article out. If an article
            // comes twice, the later line wins.
            if (in.fail()) continue;
            (kind == "S" ? s.stock : s.valuesBefore)[unhex(article)] = c;
        } else if (kind == "s") {
            std::string article;
            in >> article;
            if (!in.fail()) s.stockWritten.insert(unhex(article));
        } else if (kind == "L") {
            s.linesStored = true;
        } else if (kind == "T") {
            s.sent = true;
        }
    }
    if (!header) return std::nullopt;
    return s;
}

bool JournalWriter::create(double order, std::string_view rn, bool statement, std::uint32_t lastRec) {
    name_ = journalName(order, rn);
    std::error_code ec;
    // A leftover of the same name is emptied here, so any unfinished write-back of that section
    // must be dealt with beforehand.
    if (!file_.open(os::resolvePath(name_), os::Access::ReadWrite, os::Share::None, os::Disposition::CreateAlways, ec))
        return false;
    try {
        // The header is written at once. If that fails the file is closed and false returned, but
        // name_ stays set, so remove can still erase what was created.
        add("O " + number(order) + " " + hex(rn.empty() ? std::string_view(" ") : rn) + " " + (statement ? "1" : "0") +
            " " + std::to_string(lastRec));
    } catch (const std::exception&) {
        file_.close();
        return false;
    }
    return true;
}

bool JournalWriter::reopen(const std::string& name) {
    name_ = name;
    std::error_code ec;
    // The existing lines stay, and add continues behind them because it writes at the current file
    // size.
    return file_.open(os::resolvePath(name_), os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec);
}

void JournalWriter::add(const std::string& line) {
    // Without an open file the line is dropped silently, so callers must heed a false from create
    // or reopen.
    if (!file_.isOpen()) return;
    const std::string text = line + "\n";
    file_.writeAt(file_.size(), text.data(), text.size());
    // Without the sync a later table change could reach the disk ahead of the line that announces
    // it. Write errors pass through the step methods as exceptions; only create catches them.
    file_.sync();
}

void JournalWriter::replaced(std::uint32_t rec) { add("R " + std::to_string(rec)); }
void JournalWriter::appended(std::uint32_t rec) { add("A " + std::to_string(rec)); }
void JournalWriter::stock(const std::string& article, const StockChange& change) {
    add("S " + hex(article) + " " + four(change));
}
void JournalWriter::linesStored() { add("L"); }
// Belongs before the article is changed, with stockWritten after it. A b line without its s line
// therefore marks a change that may or may not have reached the table.
void JournalWriter::valuesBefore(const std::string& article, const StockChange& values) {
    add("b " + hex(article) + " " + four(values));
}
void JournalWriter::stockWritten(const std::string& article) { add("s " + hex(article)); }
void JournalWriter::sent() { add("T"); }

void JournalWriter::remove() {
    // Closed first, as the file is held without sharing. Clearing the name afterwards keeps a
    // second call from erasing a journal created since under that name.
    file_.close();
    if (!name_.empty()) os::eraseFile(name_);
    name_.clear();
}

}  // namespace qvrx::linetable
