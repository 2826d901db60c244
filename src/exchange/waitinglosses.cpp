// A merge broken off and taken up again (contract/kills.md, "A merge broken off is taken up by the
// next merge of the same folder"; contract/telling.md, "A loss waits for its writer's last
// change"). What the broken run applied
// stays with its stamps and its conflict-log lines; a value it took away for a writer that changes
// it again later in the set waits for that writer's last change (Decider::pending) and lives only
// in the walk: it is kept here, in a note beside the conflict log, so that the merge of the same
// folder done again logs the loss where the unbroken merge would have.
//
// The note TTFL\MISCHEN.TXT of the receiving folder: one line per loss waiting, its fields escaped
// as the conflict log's: the folder merged from, the waiting writer's system number, the key, the
// field, the lost value's stamp (date, time, system, user), and the value with its type before it
// (C text, M memo, N number, D date, L logical, U none).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"

namespace qvrx::exchange::merging {

namespace {

std::string notePath(const std::string& to) { return to + "TTFL\\MISCHEN.TXT"; }

// Whether the note lies in a receiving folder, as this program last read or wrote it: a merge
// holds the folder's stamp store, so no other merge writes the note meanwhile, and the step after
// each triple need not look for it in the folder.
std::map<std::string, bool>& noteThere() {
    static std::map<std::string, bool> there;
    return there;
}
bool noteLies(const std::string& to) {
    auto it = noteThere().find(to);
    if (it == noteThere().end()) it = noteThere().emplace(to, os::exists(notePath(to))).first;
    return it->second;
}

std::string noteText(const Value& v) {
    if (v.isNumber()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.num());
        return "N" + std::string(buf);
    }
    if (v.isDate()) return "D" + dtos(v.date());
    if (v.isLogical()) return v.logical() ? "LT" : "LF";
    if (v.isMemo()) return "M" + v.str();
    if (v.isString()) return "C" + v.str();
    return "U";
}

Value noteValue(const std::string& text) {
    const std::string rest = text.empty() ? std::string() : text.substr(1);
    switch (text.empty() ? 'U' : text[0]) {
    case 'N': return Value(std::strtod(rest.c_str(), nullptr));
    case 'D': return Value(dateFromDtos(rest));
    case 'L': return Value(rest == "T");
    case 'M': return Value::memo(rest);
    case 'C': return Value(rest);
    default: return Value();
    }
}

// The fields of a note line, split at the semicolons the escaping leaves.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            out.back() += line.substr(i, 2);
            ++i;
        } else if (line[i] == ';') {
            out.emplace_back();
        } else {
            out.back() += line[i];
        }
    }
    for (auto& f : out) f = unescapeLogField(f);
    return out;
}

}  // namespace

namespace {

// The note's lines, each a loss waiting: the folder merged from, then the loss's fields.
std::vector<std::vector<std::string>> noteLines(const std::string& to) {
    std::vector<std::vector<std::string>> out;
    const auto text = os::readTextFileInside(notePath(to), to, cp::CodePage::Cp1252);
    if (!text) return out;
    std::string line;
    for (char c : *text + "\n") {
        if (c == '\n') {
            if (auto f = fieldsOf(line); f.size() == 9) out.push_back(std::move(f));
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return out;
}

// Writes the note anew with the lines given; none: the note goes.
void writeNote(const std::string& to, const std::vector<std::vector<std::string>>& lines) {
    if (beforeNoteWrite && (!lines.empty() || os::exists(notePath(to)))) beforeNoteWrite(notePath(to));
    if (lines.empty()) {
        if (os::exists(notePath(to))) os::eraseFile(notePath(to));
        noteThere()[to] = false;
        return;
    }
    std::string text;
    for (const auto& fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? ";" : "") + escapeLogField(fields[i]);
        text += "\r\n";
    }
    os::makeDirectory(to + "TTFL");
    noteThere()[to] = true;
    // Code page 1252: a character of the tables' code page it lacks is written as its stand-in.
    os::replaceFile(notePath(to), cp::fromUtf8WithStandIns(text, cp::CodePage::Cp1252));
}

// The note's lines of other folders' merges.
std::vector<std::vector<std::string>> othersOf(const std::string& from, const std::string& to) {
    auto lines = noteLines(to);
    std::erase_if(lines, [&](const auto& f) { return f[0] == upper(from); });
    return lines;
}

}  // namespace

std::function<void(const std::string& note)> beforeNoteWrite;

void keepWaitingLosses(const std::string& from, const std::string& to, const Decider& d) {
    if (d.pending.empty() && !noteLies(to)) return;  // nothing waits, nothing noted
    auto lines = othersOf(from, to);
    for (const auto& [waiting, loss] : d.pending) {
        const auto& [system, key, field] = waiting;
        const Stamp& s = loss.stamp;
        lines.push_back({upper(from), std::to_string(system), key, field, s.date, s.time, std::to_string(s.system), s.user,
                         noteText(loss.value)});
    }
    writeNote(to, lines);
}

void takeUpWaitingLosses(const std::string& from, const std::string& to, Decider& d) {
    noteThere()[to] = os::exists(notePath(to));  // read anew at each merge's start
    for (const auto& f : noteLines(to)) {
        if (f[0] != upper(from)) continue;  // waits for that folder's merge
        const Stamp s{f[4], f[5], int(val(f[6]).value), f[7]};
        d.pending[{int(val(f[1]).value), f[2], f[3]}] = Decider::Loss{s, noteValue(f[8])};
    }
}

void dropWaitingLosses(const std::string& from, const std::string& to) {
    if (os::exists(notePath(to))) writeNote(to, othersOf(from, to));
}

}  // namespace qvrx::exchange::merging
