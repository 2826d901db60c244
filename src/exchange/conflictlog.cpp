/*
 * Keeps the text log of decisions in which one office's value won over another's. A merge collects
 * lines in memory with logConflict; writeConflictLog then reads the existing log, drops decisions
 * it already holds, appends the rest and writes the whole text again. Reading goes the other way:
 * lines, then fields, then unescaped entries, with a heading of the earlier form switching to
 * unescaped splitting and rejoining of broken lines. A second small file holds only a count of
 * decisions already shown, so the marking of new entries rests on decisions keeping their order
 * and being added at the end.
 */
#include "exchange/conflictlog.h"

#include <map>

#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "state/settings.h"

namespace qvrx::exchange {

// Gives at least one field, even for an empty line, and keeps an empty last field: "a;" gives "a"
// and "". Escape pairs stay in the fields as written, so a caller has to unescape after splitting,
// not before.
std::vector<std::string> splitFields(const std::string& line, bool escaped) {
    std::vector<std::string> p(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (escaped && line[i] == '\\' && i + 1 < line.size()) {
            p.back() += line.substr(i, 2);
            ++i;
        } else if (line[i] == ';') {
            p.emplace_back();
        } else {
            p.back() += line[i];
        }
    }
    return p;
}

namespace {

constexpr std::string_view kOldHeading =
    "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;verworfener Wert;Büro;Datum;Zeit;Benutzer";
constexpr std::string_view kHeading =
    "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;verworfener Wert;Büro;Datum;Zeit;Benutzer;"
    "entschieden in;am;um";
// Table, key and field name, then five columns for each of the two sides: 3 + 5 + 5 = 13.
constexpr std::size_t kDecisionFields = 13;

// The lines of a log of the earlier form, each a decision: a line that a line break in a value
// split is joined again (its pieces together give the fields of one decision).
std::vector<std::string> oldDecisions(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        std::size_t fields = splitFields(line, false).size();
        std::size_t j = i;
        // Joining two pieces merges the last field of one with the first of the next, hence the
        // minus one: pieces of 7 and 7 fields give 7 + 7 - 1 = 13. A join that would pass 13 is
        // not made.
        while (fields < kDecisionFields && j + 1 < lines.size()) {
            const std::size_t more = splitFields(lines[j + 1], false).size();
            if (fields + more - 1 > kDecisionFields) break;
            line += " " + lines[++j];
            fields += more - 1;
        }
        // Only an exact 13 is kept, and only then are the joined lines skipped. Otherwise the
        // search starts again at the very next line, so a broken piece does not swallow the whole
        // decision after it.
        if (fields == kDecisionFields) {
            out.push_back(line);
            i = j;
        }
    }
    return out;
}

// The decision part of a present-form line (its first 13 fields, as written).
std::string decisionPart(const std::string& line) {
    std::size_t fields = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The character after a backslash is stepped over, so an escaped ";" does not count as a
        // field end.
        if (line[i] == '\\') ++i;
        else if (line[i] == ';' && ++fields == kDecisionFields) return line.substr(0, i);
    }
    return line;
}

// The log's decisions in the present form: a log of the earlier form is taken over field by field.
std::vector<std::string> presentLines(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    if (lines.empty()) return lines;
    const bool old = lines.front() == kOldHeading;
    lines.erase(lines.begin());
    if (!old) return lines;
    std::vector<std::string> out;
    for (const auto& line : oldDecisions(lines)) {
        std::string converted;
        for (const auto& f : splitFields(line, false)) converted += escapeLogField(f) + ";";
        // Each of the 13 fields already ends in ";", so two more give 15 separators and thus 16
        // fields, the three decision columns being empty.
        out.push_back(converted + ";;");
    }
    return out;
}

// The count lies beside the log it belongs to: "C:\XOTR\TTFL\KONFLIKTE.TXT" gives
// "C:\XOTR\TTFL\KONFLIKTE.GEL". The folder part of the constant is cut off because the log's path
// already brings its own.
std::string seenPath(const std::string& logPath) {
    const std::size_t cut = logPath.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : logPath.substr(0, cut + 1)) +
           std::string(kConflictSeenName.substr(kConflictSeenName.find('\\') + 1));
}

}  // namespace

// A line end at the close of the text adds no empty last line, while empty lines in between are
// kept.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}


// The backslash itself is doubled so that a value holding a real "\r" in two characters is not
// read back as a line break. Other control characters become blanks and cannot be recovered.
std::string escapeLogField(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == ';') out += std::string("\\") + c;
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
    return out;
}

std::string unescapeLogField(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::string officeCode(const std::string& system) {
    const std::string t = allTrim(system);
    // Only one to three digits are looked up, which also keeps the number within an int; a text
    // that is already a code, such as "DU", is returned trimmed.
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return t;
    for (const Office& o : offices())
        if (o.system == int(val(t).value)) return std::string(o.code);
    return t;
}

std::vector<ConflictEntry> readConflictLog(const std::string& path) {
    std::vector<ConflictEntry> out;
    const auto text = os::readTextFile(path, cp::CodePage::Cp1252);
    if (!text) return out;
    std::vector<std::string> lines = splitLines(*text);
    const bool old = !lines.empty() && lines.front() == kOldHeading;
    if (!lines.empty() && (old || lines.front() == kHeading)) lines.erase(lines.begin());
    if (old) lines = oldDecisions(lines);
    for (const std::string& line : lines) {
        auto p = splitFields(line, !old);
        if (p.size() < kDecisionFields) continue;
        // Fields of the earlier form were written without escapes, so a backslash in them is plain
        // text.
        if (!old)
            for (auto& f : p) f = unescapeLogField(f);
        // Lines without decision columns are filled up with empty fields, so that p[13] to p[15]
        // exist.
        p.resize(std::max<std::size_t>(p.size(), 16));
        out.push_back({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14],
                       p[15], false});
    }
    return out;
}

std::vector<ConflictEntry> readConflictLogMarked(const std::string& path) {
    std::vector<ConflictEntry> out = readConflictLog(path);
    std::size_t seen = 0;
    if (const auto text = os::readTextFile(seenPath(path), cp::CodePage::Cp1252))
        seen = std::size_t(std::max(0.0, val(allTrim(*text)).value));
    // The count is a position in the log: with 1 seen of 2 entries, only index 1 is fresh. Without
    // a count file all are fresh; a count beyond the end marks none.
    for (std::size_t i = seen; i < out.size(); ++i) out[i].fresh = true;
    return out;
}

void markConflictsSeen(const std::string& path, std::size_t count) {
    os::writeTextFile(seenPath(path), std::to_string(count) + "\r\n", cp::CodePage::Cp1252);
}

std::string conflictSubject(const ConflictEntry& e) {
    // Drops leading zeros from the number but leaves what follows the slash: "0123456/01" becomes
    // "123456/01".
    auto order = [](const std::string& k) {
        const std::string digits = k.substr(0, k.find('/'));
        return std::to_string(long(val(digits).value)) + k.substr(std::min(k.size(), digits.size()));
    };
    // What an intake passed over of an office's hand-over (told.h).
    if (e.table == "*") return e.key.empty() ? std::string("Übertragung") : "Übertragung von Büro " + e.key;
    if (e.table == "vers") return "Adresse " + e.key;
    if (e.table == "vv") return "Brief " + order(e.key);
    if (e.table == "auftr") return "Rechnung " + order(e.key);
    if (e.table == "vbest") return "Vorvertrag " + order(e.key);
    return "Fall " + order(e.key);
}

namespace merging {

namespace {

// A value of none of these types gives an empty text.
std::string logText(const Value& v) {
    std::string out;
    if (v.isString()) out = allTrim(v.str());
    else if (v.isNumber()) out = allTrim(str(v.numInfo()));
    else if (v.isDate()) out = dtoc(v.date());
    else if (v.isLogical()) out = v.logical() ? "ja" : "nein";
    return out;
}

std::string logDate(const std::string& dtosText) {
    Date d = dateFromDtos(dtosText);
    return d.empty() ? std::string() : dtoc(d);
}

// A case's or contract's name marked for deletion is the deletion itself.
std::string valueText(const std::string& table, const std::string& field, const Value& v) {
    const std::string text = logText(v);
    if ((table == "best" || table == "vbest") && (field == "NAME" || field == "ANSP_NAME") && !text.empty() &&
        text.front() == '#')
        return "gelöscht";
    return text;
}

// The office this workstation belongs to: the settings' system number, or the local settings
// table's.
std::string deciderSystem() {
    std::string s = allTrim(settings().cSystem.getOr(std::string()));
    return s.empty() ? localSystemNumber() : s;
}

}  // namespace

void logConflict(ConflictLog& log, const std::string& table, const std::string& key, const std::string& field,
                 const Stamp& winner, const Value& winnerValue, const Stamp& loser, const Value& loserValue) {
    // Builds the five columns of one side. A system number of zero or less leaves its column empty
    // but keeps the separator, so later columns do not shift.
    auto side = [&](const Stamp& s, const Value& v) {
        return escapeLogField(valueText(table, field, v)) + ";" +
               (s.system > 0 ? std::to_string(s.system) : std::string()) + ";" + escapeLogField(logDate(s.date)) +
               ";" + escapeLogField(rTrim(s.time)) + ";" + escapeLogField(s.user);
    };
    log.lines.push_back(escapeLogField(table) + ";" + escapeLogField(key) + ";" + escapeLogField(field) + ";" +
                        side(winner, winnerValue) + ";" + side(loser, loserValue));
}

std::pair<int, int> writeConflictLog(const ConflictLog& log) {
    if (log.lines.empty()) return {0, 0};
    const std::string before = os::readTextFile(log.path, cp::CodePage::Cp1252).value_or(std::string());
    std::vector<std::string> lines = presentLines(before);
    std::set<std::string> known;
    // Known decisions are compared without their decision columns; with them, the same conflict
    // merged again later would look new because its time differs.
    for (const auto& line : lines) known.insert(decisionPart(line));
    // Taken once before the loop, so all lines added by this call carry the same office, date and
    // time.
    const std::string decided = ";" + escapeLogField(deciderSystem()) + ";" + dtoc(clock::today()) + ";" +
                                os::timeText(clock::hundredthsOfDay());
    int added = 0, sections = 0;
    for (const auto& raw : log.lines) {
        // The file is code page 1252: a character of the tables' code page it lacks (box drawing)
        // is written as its stand-in, and the line compared as it will read back.
        const std::string line = cp::fitted(raw, cp::CodePage::Cp1252).text;
        if (known.count(line)) continue;
        // Also catches a decision that occurs twice within the same merge.
        known.insert(line);
        lines.push_back(line + decided);
        ++added;
        // Looked up by the raw line, since fitting to the code page may have changed the text.
        if (log.sectionLines.count(raw)) ++sections;
    }
    // With nothing new the file is left untouched, so a log of the earlier form also stays in that
    // form.
    if (added == 0) return {0, 0};
    std::string text = std::string(kHeading) + "\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    const std::size_t cut = log.path.find_last_of('\\');
    if (cut != std::string::npos) os::makeDirectory(log.path.substr(0, cut));
    os::writeTextFile(log.path, text, cp::CodePage::Cp1252);
    return {added, sections};
}

}  // namespace merging

}  // namespace qvrx::exchange
