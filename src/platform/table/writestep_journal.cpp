// The write step's journal: its format, its checksums and its reading (writestep_internal.h).
// It owns the text of a journal, what its writer (writestep.cpp) puts in it and what a take-up
// (writestep_takeup.cpp) reads back; the rule it keeps: a line counts only with its checksum
// whole, and a journal reads up to its first line that does not, never past it.
//
// Journal file (one per thread that opens steps, kept from step to step and emptied at each
// commit): text lines, each ending in a blank and the FNV-1a 32 of the line before it (eight hex
// digits). Texts and bytes are written in hex.
//   H what [host pid[:start:boot][#seq]]      the step under way (the first line): the routine,
//                                             the workstation (computer name) and the process,
//                                             with when it started on which run of which computer
//                                             (processIdentity; a journal of before names the
//                                             process alone), and the step's number in this
//                                             journal (a journal serves one step after another)
//   T id alone count name n {index key desc}  a table's first write in the step: whether its
//                                             writer holds it alone (1/0), its record count then,
//                                             its name and its open indexes (name, key text,
//                                             descending 1/0), names relative to the folder
//   A id rec [sum]                            a record appended, named once its number is the
//                                             writer's own; sum: the FNV-1a 64 of its bytes as
//                                             the file holds them then ("-": not written yet)
//   W id rec sum                              an appended record about to be written: its bytes
//   R id rec before after [L]                 a record about to be written: as stored, as to be;
//                                             L: the writer held the record's lock (kept until the
//                                             step ended, so nobody else wrote it meanwhile)
//   Z id                                      the table was packed or emptied: not taken back
//   F name existed content                    a file about to be replaced, made or removed whole
// The lines of a table held alone are held back and written together before the next write of a
// table file (WriteStep::beforeTableWrite), or with the next line of any other kind: the journal
// names a record before any write of it reaches a file.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/writestep_internal.h"

namespace qvrx::table::stepjournal {

std::uint32_t fnv(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint64_t fnv64(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string sumText(std::uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

std::optional<std::uint64_t> sumOf(const std::string& s) {
    if (s.size() != 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + std::uint64_t(d);
    }
    return v;
}

std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2 + 1);
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    if (out.empty()) return "-";
    return out;
}

std::optional<std::string> unhex(std::string_view s) {
    if (s == "-") return std::string();
    if (s.size() % 2) return std::nullopt;
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int a = v(s[i]), b = v(s[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out.push_back(char(a * 16 + b));
    }
    return out;
}

std::string nameInside(const fs::path& folder, const fs::path& file) {
    const std::string f = folder.lexically_normal().string();
    const std::string p = file.lexically_normal().string();
    const std::string prefix = f.ends_with('/') ? f : f + "/";
    if (!p.starts_with(prefix) || p.size() == prefix.size()) return {};
    const std::string rel = p.substr(prefix.size());
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == ".") return {};
    return rel;
}

bool plainRelative(const std::string& rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

namespace {

std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t j = s.find(' ', i);
        out.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

std::uint32_t num(const std::string& s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + std::uint64_t(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return std::uint32_t(v);
}

}  // namespace

Parsed parse(const std::string& text) {
    Parsed p;
    parseInto(text, p);
    return p;
}

std::size_t parseInto(std::string_view text, Parsed& p) {
    std::size_t pos = 0;
    std::size_t whole = 0;  // behind the last line taken
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        const std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        if (line.size() < 10 || line[line.size() - 9] != ' ') break;
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", fnv(line.substr(0, line.size() - 9)));
        if (line.substr(line.size() - 8) != sum) break;
        const auto f = splitBlanks(line.substr(0, line.size() - 9));
        if (f.empty() || f[0].size() != 1) break;
        const char k = f[0][0];
        const std::string raw = std::string(line) + '\n';
        bool ok = true;
        if (k == 'H' && (f.size() == 2 || f.size() == 4)) {
            p.what = unhex(f[1]).value_or("");
            if (f.size() == 4) {
                p.host = unhex(f[2]).value_or("");
                // The step's number behind the process ("#7"): a reader of before takes the
                // longer field as a process it never finds.
                std::string process = f[3];
                if (const std::size_t hash = process.rfind('#'); hash != std::string::npos) {
                    p.seq = num(process.substr(hash + 1));
                    process.resize(hash);
                }
                const std::size_t colon = process.find(':');
                p.pid = process.substr(0, colon);
                if (colon != std::string::npos) p.identity = process.substr(colon + 1);
            }
            p.head.push_back(raw);
        } else if (k == 'T' && f.size() >= 6) {
            TableEntry t;
            t.alone = f[2] == "1";
            t.count = num(f[3]);
            t.name = unhex(f[4]).value_or("");
            const std::size_t n = num(f[5]);
            ok = plainRelative(t.name) && f.size() == 6 + 3 * n;
            for (std::size_t i = 0; ok && i < n; ++i) {
                TableEntry::Index ix{unhex(f[6 + 3 * i]).value_or(""), unhex(f[7 + 3 * i]).value_or(""), f[8 + 3 * i] == "1"};
                ok = plainRelative(ix.name);
                t.indexes.push_back(std::move(ix));
            }
            if (ok) {
                p.tables[int(num(f[1]))] = std::move(t);
                p.head.push_back(raw);
            }
        } else if (k == 'A' && (f.size() == 3 || f.size() == 4)) {
            Line l{k, int(num(f[1])), num(f[2]), {}, {}, false, false, std::nullopt, raw};
            if (f.size() == 4) l.sum = sumOf(f[3]);
            l.bare = f.size() == 3;
            p.lines.push_back(std::move(l));
        } else if (k == 'W' && f.size() == 4) {
            auto v = sumOf(f[3]);
            ok = v.has_value();
            if (ok) p.lines.push_back({k, int(num(f[1])), num(f[2]), {}, {}, false, false, v, raw});
        } else if (k == 'R' && (f.size() == 5 || f.size() == 6)) {
            auto b = unhex(f[3]), a = unhex(f[4]);
            ok = b && a && b->size() == a->size();
            if (ok)
                p.lines.push_back({k, int(num(f[1])), num(f[2]), std::move(*b), std::move(*a), false,
                                   f.size() == 6 && f[5] == "L", std::nullopt, raw});
        } else if (k == 'Z' && f.size() == 2) {
            if (auto it = p.tables.find(int(num(f[1]))); it != p.tables.end()) it->second.reorganised = true;
            p.head.push_back(raw);
        } else if (k == 'F' && f.size() == 4) {
            auto name = unhex(f[1]);
            auto content = unhex(f[3]);
            ok = name && content && plainRelative(*name);
            if (ok) p.lines.push_back({k, 0, 0, std::move(*name), std::move(*content), f[2] == "1", false, std::nullopt, raw});
        } else {
            ok = false;
        }
        if (!ok) break;
        whole = pos;
    }
    return whole;
}

std::string writerOf(const Parsed& p) {
    std::string out = "„" + p.what + "“";
    if (!p.host.empty()) out += " von Arbeitsplatz " + p.host;
    if (!p.pid.empty()) out += " (Prozess " + p.pid + ")";
    return out;
}

namespace {

// Process `pid` as processIdentity names it, read from the system.
std::string readIdentity(long pid) {
    // The 22nd field of the process's status line (its start, in ticks since the computer
    // started), counted after the command's closing bracket (the command may hold blanks and
    // brackets); and the computer's own run, which the system names anew at each start.
    static const std::string boot = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string id;
        std::getline(in, id);
        return id.find_first_not_of("0123456789abcdef-") == std::string::npos ? id : std::string();
    }();
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || boot.empty() || !std::getline(in, line)) return {};
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) return field + ':' + boot;
    return {};
}

// This process as readIdentity named it, read once: its start does not change while it runs. A
// child made by fork is another process and reads its own.
struct OwnIdentity {
    long pid;
    std::string identity;
};
std::atomic<const OwnIdentity*> gOwnIdentity{nullptr};

}  // namespace

std::string processIdentity(long pid) {
    const long self = long(::getpid());
    if (pid != self) return readIdentity(pid);
    const OwnIdentity* known = gOwnIdentity.load(std::memory_order_acquire);
    if (known && known->pid == self) return known->identity;
    // Read without a lock (a fork may fall between any two calls of another thread): two threads
    // that read it at once read the same, and the one replaced is kept (a few bytes a process).
    const OwnIdentity* read = new OwnIdentity{self, readIdentity(self)};
    gOwnIdentity.store(read, std::memory_order_release);
    return read->identity;
}

std::string headLine(const std::string& what, const std::string& host, long pid, std::uint64_t seq) {
    const std::string identity = processIdentity(pid);
    return "H " + hex(what) + ' ' + hex(host) + ' ' + std::to_string(pid) + (identity.empty() ? "" : ":" + identity) +
           (seq ? "#" + std::to_string(seq) : "");
}

std::optional<std::optional<std::string>> committedOf(const std::vector<RecordInJournal>& said) {
    for (const RecordInJournal& r : said)
        if (r.appended) return std::optional<std::string>{};
    if (said.size() == 1) return std::optional<std::string>{said.front().before};
    std::optional<std::string> first;
    for (std::size_t i = 0; i < said.size(); ++i) {
        bool leftByAnother = false;
        for (std::size_t j = 0; j < said.size() && !leftByAnother; ++j)
            leftByAnother = j != i && said[j].after == said[i].before;
        if (leftByAnother) continue;
        if (first && *first != said[i].before) return std::nullopt;
        first = said[i].before;
    }
    if (!first) return std::nullopt;
    return std::optional<std::string>{*first};
}

void foldRecords(const Parsed& p, std::map<std::string, JournalTable>& into) {
    for (const Line& l : p.lines) {
        if (l.rec == 0 || (l.kind != 'A' && l.kind != 'W' && l.kind != 'R')) continue;
        const auto t = p.tables.find(l.id);
        if (t == p.tables.end()) continue;
        JournalTable& table = into[t->second.name];
        auto it = table.records.find(l.rec);
        if (l.kind == 'R') {
            if (it == table.records.end()) table.records.emplace(l.rec, RecordInJournal{false, l.before, l.after});
            else if (!it->second.appended) it->second.after = l.after;
        } else if (it == table.records.end()) {
            table.records.emplace(l.rec, RecordInJournal{true, {}, {}});
        }
    }
    for (const auto& [id, entry] : p.tables)
        if (entry.reorganised) into[entry.name].reorganised = true;
        else into[entry.name];
}

Expr keyFromFile(const std::string& text) {
    Evaluator e;
    try {
        e = compileExpression(text, TextOrigin::File);
    } catch (...) {
    }
    return Expr(text, std::move(e));
}

}  // namespace qvrx::table::stepjournal
