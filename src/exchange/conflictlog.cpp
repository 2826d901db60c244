#include "exchange/conflictlog.h"

#include "exchange/merge_detail.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"

namespace qvrx::exchange {

namespace {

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

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> p;
    std::size_t s = 0;
    for (;;) {
        std::size_t e = line.find(';', s);
        p.push_back(line.substr(s, e == std::string::npos ? std::string::npos : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
    }
    return p;
}

constexpr std::string_view kHeading =
    "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;verworfener Wert;Büro;Datum;Zeit;Benutzer";

}  // namespace

std::vector<ConflictEntry> readConflictLog(const std::string& path) {
    std::vector<ConflictEntry> out;
    const auto text = os::readTextFile(path, cp::CodePage::Cp1252);
    if (!text) return out;
    for (const std::string& line : splitLines(*text)) {
        if (line == kHeading) continue;
        const auto p = splitFields(line);
        if (p.size() < 13) continue;
        out.push_back({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12]});
    }
    return out;
}

std::string conflictSubject(const ConflictEntry& e) {
    auto order = [](const std::string& k) {
        const std::string digits = k.substr(0, k.find('/'));
        return std::to_string(long(val(digits).value)) + k.substr(std::min(k.size(), digits.size()));
    };
    if (e.table == "vers") return "Adresse " + e.key;
    if (e.table == "vv") return "Brief " + order(e.key);
    if (e.table == "auftr") return "Rechnung " + order(e.key);
    if (e.table == "vbest") return "Vorvertrag " + order(e.key);
    return "Fall " + order(e.key);
}

namespace merging {

namespace {

std::string logText(const Value& v) {
    std::string out;
    if (v.isString()) out = allTrim(v.str());
    else if (v.isNumber()) out = allTrim(str(v.numInfo()));
    else if (v.isDate()) out = dtoc(v.date());
    else if (v.isLogical()) out = v.logical() ? "ja" : "nein";
    for (char& c : out)
        if (c == ';' || c == '\r' || c == '\n') c = ',';
    return out;
}

std::string logDate(const std::string& dtosText) {
    Date d = dateFromDtos(dtosText);
    return d.empty() ? std::string() : dtoc(d);
}

}  // namespace

void logConflict(ConflictLog& log, const std::string& table, const std::string& key, const std::string& field,
                 const Stamp& winner, const Value& winnerValue, const Stamp& loser, const Value& loserValue) {
    auto side = [](const Stamp& s, const Value& v) {
        return logText(v) + ";" + (s.system > 0 ? std::to_string(s.system) : std::string()) + ";" + logDate(s.date) +
               ";" + rTrim(s.time) + ";" + s.user;
    };
    log.lines.push_back(table + ";" + key + ";" + field + ";" + side(winner, winnerValue) + ";" + side(loser, loserValue));
}

std::pair<int, int> writeConflictLog(const ConflictLog& log) {
    if (log.lines.empty()) return {0, 0};
    std::string text = os::readTextFile(log.path, cp::CodePage::Cp1252).value_or(std::string());
    std::set<std::string> known;
    for (const auto& line : splitLines(text)) known.insert(line);
    if (text.empty()) text = std::string(kHeading) + "\r\n";
    int added = 0, sections = 0;
    for (const auto& line : log.lines) {
        if (known.count(line)) continue;
        known.insert(line);
        text += line + "\r\n";
        ++added;
        if (log.sectionLines.count(line)) ++sections;
    }
    if (added == 0) return {0, 0};
    const std::size_t cut = log.path.find_last_of('\\');
    if (cut != std::string::npos) os::makeDirectory(log.path.substr(0, cut));
    os::writeTextFile(log.path, text, cp::CodePage::Cp1252);
    return {added, sections};
}

}  // namespace merging

}  // namespace qvrx::exchange
