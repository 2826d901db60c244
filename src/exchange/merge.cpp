#include "exchange/merge.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "data/catalogue.h"
#include "data/opener.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

std::string localSystemNumber() {
    auto path = os::tryResolvePath("C:\\XOTR\\MWSTDAT.DBF");
    if (!path || !os::exists("C:\\XOTR\\MWSTDAT.DBF")) return {};
    std::string out;
    auto err = guardedStep([&] {
        auto t = table::Table::open(*path, table::OpenMode::Shared, true);
        if (!t || t->fieldPos("SYSTEM") == 0) return;
        t->goTop();
        out = allTrim(t->get("SYSTEM").strOr());
        t->close();
    });
    (void)err;
    return out;
}

const std::vector<std::pair<std::string, std::string>>& mergePairs() {
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"tbest", "best"}, {"tvbest", "vbest"}, {"tvers", "vers"}, {"tauftr", "auftr"}, {"tvv", "vv"}};
    return pairs;
}

}  // namespace exchange

namespace {

using namespace exchange;

constexpr int kBaseArea = 12;
constexpr int kServerTransferArea = 13;

struct Options {
    bool skipOwn = false;
    std::string ownSystem;
    bool onlyPending = false;     // TTPRO5CS: only triples not yet sent
    bool markSent = false;        // mark applied triples "1" at the writer's position
    std::string serverTransfer;   // folder whose T-files receive the applied triples
    bool askMissingCase = false;  // ask the number under which a missing case is added
    int progressRow = 10;
};

// One opened base table with its key index.
class Target {
public:
    Target(table::Table& t, std::string base) : t_(t), base_(std::move(base)) {
        for (t_.goTo(1); t_.recNo() <= t_.lastRec() && !t_.eof(); t_.goTo(t_.recNo() + 1)) {
            if (t_.deleted()) continue;
            Value v = SATZGET(kBaseArea, t_.recNo());
            // A merge ended between an append and the writing of its values leaves an order line
            // without any value; no writer stores such a line, so the merge done again removes it.
            if (lines() && allEmpty(v)) {
                t_.deleteRecord();
                continue;
            }
            keys_.emplace(keyOf(v), t_.recNo());
        }
    }
    table::Table& table() { return t_; }
    const table::Table& table() const { return t_; }
    const std::string& base() const { return base_; }
    bool lines() const { return base_ == "auftr"; }
    bool cases() const { return base_ == "best" || base_ == "vbest"; }

    Value field(const Value& v, std::string_view name) const {
        int p = t_.fieldPos(name);
        return (p > 0 && v.isArray() && std::size_t(p) <= v.arrayLen()) ? v.at(std::size_t(p)) : Value();
    }
    void setField(const Value& v, std::string_view name, const Value& x) const {
        int p = t_.fieldPos(name);
        if (p > 0 && v.isArray() && std::size_t(p) <= v.arrayLen()) v.at(std::size_t(p)) = x;
    }
    static std::string text(const Value& v) { return v.isString() ? rTrim(v.str()) : std::string(); }
    std::string orderText(const Value& v) const { return strZero(field(v, "AUFTRNR").numOr(0), 7, 0); }
    // Empty text for a record without a key.
    std::string keyOf(const Value& v) const {
        if (base_ == "vers") return text(field(v, "VERSKZ"));
        if (field(v, "AUFTRNR").numOr(0) == 0) return {};
        std::string k = orderText(v);
        if (base_ == "vv") k += "|" + text(field(v, "BB"));
        if (base_ == "auftr")
            k += "|" + text(field(v, "RN")) + "|" + text(field(v, "KENNZ")) + "|" + text(field(v, "ZEILE"));
        return k;
    }
    // The section an order line belongs to as the editors replace sections: "A" is section III,
    // any other code counts by its numeric value (" ", "0" and codes not beginning with a digit
    // are section I, "2" section II, "1" and "3" sections of their own).
    static std::string sectionClass(const std::string& rn) {
        std::string code = trim(rn);
        return code == "A" ? code : std::to_string(int(val(code).value));
    }
    long orderOf(const Value& v) const { return long(field(v, "AUFTRNR").numOr(0)); }
    std::string sectionOf(const Value& v) const { return sectionClass(text(field(v, "RN"))); }
    // True when every field is empty, or every field other than those named.
    bool allEmpty(const Value& v, const std::set<std::string>& except = {}) const {
        for (int i = 1; i <= t_.fieldCount(); ++i) {
            if (except.count(upper(t_.field(i).name))) continue;
            if (!isEmpty(v.at(std::size_t(i)))) return false;
        }
        return true;
    }
    // True when every field other than the key fields is empty.
    bool emptyApartFromKey(const Value& v) const {
        static const std::set<std::string> keyNames = {"AUFTRNR", "VERSKZ", "BB", "RN", "KENNZ", "ZEILE"};
        for (int i = 1; i <= t_.fieldCount(); ++i) {
            if (keyNames.count(upper(t_.field(i).name))) continue;
            if (!isEmpty(v.at(std::size_t(i)))) return false;
        }
        return true;
    }
    std::optional<std::uint32_t> find(const std::string& key) const {
        auto it = keys_.find(key);
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    std::uint32_t append(const Value& after) {
        if (!t_.appendBlank()) {
            ErrorInfo e;
            e.description = "Datensatz kann nicht angehängt werden";
            e.operation = "APPEND";
            e.subsystem = "DBFNTX";
            e.genCode = gen::AppendLock;
            e.filename = t_.path().string();
            throwError(e);
        }
        std::uint32_t rec = t_.recNo();
        SATZPUT(kBaseArea, rec, after, "");
        keys_.emplace(keyOf(after), rec);
        return rec;
    }
    // Writes a triple into an existing record; the fields in `keep` keep their stored values
    // (their change lost to a change made elsewhere).
    void change(std::uint32_t rec, const Value& before, const Value& after, const std::set<int>& keep = {}) {
        if (emptyApartFromKey(before)) {
            if (keep.empty()) {
                SATZPUT(kBaseArea, rec, after, "");
                return;
            }
            Value current = SATZGET(kBaseArea, rec);
            Value mixed = Value::array(*after.arr());
            for (int i : keep) mixed.at(std::size_t(i)) = current.at(std::size_t(i));
            SATZPUT(kBaseArea, rec, mixed, "");
            return;
        }
        ArrayData changed(std::size_t(t_.fieldCount()));
        for (int i = 1; i <= t_.fieldCount(); ++i)
            if (!keep.count(i) && !before.at(std::size_t(i)).identical(after.at(std::size_t(i))))
                changed[std::size_t(i - 1)] = after.at(std::size_t(i));
        FELDPUT(kBaseArea, rec, Value::array(std::move(changed)));
    }
    // Lines of one order and section, in key order.
    std::vector<std::uint32_t> section(long order, const std::string& cls) const {
        const std::string prefix = strZero(double(order), 7, 0) + "|";
        std::vector<std::uint32_t> out;
        for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
            const std::size_t end = it->first.find('|', prefix.size());
            const std::string rn = it->first.substr(prefix.size(), end - prefix.size());
            if (sectionClass(rn) == cls) out.push_back(it->second);
        }
        return out;
    }
    // The records of an order's lines.
    std::vector<std::uint32_t> orderLines(long order) const {
        const std::string prefix = strZero(double(order), 7, 0) + "|";
        std::vector<std::uint32_t> out;
        for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it)
            out.push_back(it->second);
        return out;
    }
    void remove(std::uint32_t rec) {
        t_.goTo(rec);
        t_.deleteRecord();
        for (auto it = keys_.begin(); it != keys_.end(); ++it)
            if (it->second == rec) {
                keys_.erase(it);
                break;
            }
    }

private:
    table::Table& t_;
    std::string base_;
    std::multimap<std::string, std::uint32_t> keys_;
};

struct Triple {
    std::uint32_t first = 0;
    int source = 0;  // order lines: which table it was read from (0 the walked one), see `SectionSend`
    Value before, after, diff;  // mapped onto the base table's fields
    std::string user, flag;
    std::string date, time;     // TTDATUM as "yyyymmdd", TTZEIT "hh:mm:ss"
    std::string firstDate, firstTime;  // the before state's stamp: the first save the triple holds
};

// ---- Fields changed at two offices ------------------------------------------------------------
//
// A field that two offices changed between two exchanges is decided the same way at every office:
// the later change by its triple's time stamp (TTDATUM, TTZEIT) wins; at the same second the lower
// system number (the head office first). The losing value is written to the conflict log. A triple
// that brings a record whole (a before state empty apart from its key) decides nothing: it loses
// every field that a change triple of the record changed.

// One change of one field: who, when, which value.
struct Change {
    std::string date, time, office, userName;
    int system = 0;
    Value value;
};

bool sameChange(const Change& a, const Change& b) {
    return a.date == b.date && a.time == b.time && a.system == b.system;
}

// True when a wins over b.
bool beats(const Change& a, const Change& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.time != b.time) return a.time > b.time;
    return a.system < b.system;
}

// Texts compare as stored (trailing blanks do not count).
bool sameValue(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return rTrim(a.str()) == rTrim(b.str());
    if (a.isNil() || b.isNil()) return isEmpty(a) && isEmpty(b);
    return a.identical(b);
}

// The changes known at this office per record and field: the winner over every source, and the
// winner over the changes whose value this office's table took (its own changes, and the triples
// its own transfer table passed on).
struct FieldChanges {
    std::optional<Change> best, bestLocal;
};

class ChangeBook {
public:
    void add(const std::string& key, int field, const Change& c, bool local) {
        FieldChanges& f = book_[key][field];
        for (auto* known : {&f.best, &f.bestLocal})
            if (*known && sameChange(**known, c) && (*known)->userName.empty()) (*known)->userName = c.userName;
        if (!f.best || beats(c, *f.best)) f.best = c;
        if (local && (!f.bestLocal || beats(c, *f.bestLocal))) f.bestLocal = c;
    }
    // Gives the changes of a record made by `c`'s save their writer's name (from a change log).
    void name(const std::string& key, const Change& c) {
        auto it = book_.find(key);
        if (it == book_.end()) return;
        for (auto& [field, f] : it->second)
            for (auto* known : {&f.best, &f.bestLocal})
                if (*known && sameChange(**known, c) && (*known)->userName.empty()) (*known)->userName = c.userName;
    }
    const FieldChanges* find(const std::string& key, int field) const {
        auto it = book_.find(key);
        if (it == book_.end()) return nullptr;
        auto jt = it->second.find(field);
        return jt == it->second.end() ? nullptr : &jt->second;
    }

private:
    std::map<std::string, std::map<int, FieldChanges>> book_;
};

// The lines of the conflict log gathered during one merge; written at its end.
struct ConflictLog {
    std::string path;
    std::vector<std::string> lines;
    std::set<std::string> sectionLines;  // those of the lines that name a section of an order
};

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

void logConflict(ConflictLog& log, const std::string& table, const std::string& key, const std::string& field,
                 const Change& winner, const Value& winnerValue, const Change& loser, const Value& loserValue) {
    auto side = [](const Change& c, const Value& v) {
        return logText(v) + ";" + c.office + ";" + logDate(c.date) + ";" + c.time + ";" + c.userName;
    };
    std::string k = key;
    for (char& c : k)
        if (c == '|') c = '/';
    log.lines.push_back(table + ";" + k + ";" + field + ";" + side(winner, winnerValue) + ";" + side(loser, loserValue));
}

bool sameRecords(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].arrayLen() != b[i].arrayLen()) return false;
        for (std::size_t j = 1; j <= a[i].arrayLen(); ++j)
            if (!a[i].at(j).identical(b[i].at(j))) return false;
    }
    return true;
}

void applyOne(Target& target, const Triple& t) {
    std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    if (auto rec = target.find(key)) target.change(*rec, t.before, t.after);
    else target.append(t.after);
}

// The decisions of one merge: what is known of the changes of the records the merge brings, and
// the conflict log it writes.
struct Decider {
    ChangeBook book;
    ConflictLog* log = nullptr;
};

bool decidedField(const Target& target, int i) {
    static const std::set<std::string> skipped = {"AUFTRNR", "VERSKZ", "BB", "RN", "KENNZ", "ZEILE",
                                                  "TTDATUM", "TTZEIT", "TTUSER", "TTFLAG"};
    return !skipped.count(upper(target.table().field(i).name));
}

Change changeOf(const Triple& t, const Value& value) {
    Change c;
    c.date = t.date;
    c.time = t.time;
    c.office = t.user;
    c.system = int(val(t.user).value);
    c.value = value;
    return c;
}

// Applies a triple of a case, contract, address or letter, deciding every field that another
// change of the same record competes for.
void applyDecided(Target& target, const Triple& t, Decider& d) {
    const std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    auto rec = target.find(key);
    if (!rec) {
        target.append(t.after);
        return;
    }
    const bool whole = target.emptyApartFromKey(t.before);
    const Value current = SATZGET(kBaseArea, *rec);
    const Change mine = changeOf(t, Value());
    std::set<int> keep;
    for (int i = 1; i <= target.table().fieldCount(); ++i) {
        if (!decidedField(target, i)) continue;
        const Value& value = t.after.at(std::size_t(i));
        if (!whole && t.before.at(std::size_t(i)).identical(value)) continue;  // not changed by this triple
        const FieldChanges* known = d.book.find(key, i);
        if (!known || !known->best) continue;
        const std::string name = target.table().field(i).name;
        if (whole || beats(*known->best, mine)) {
            keep.insert(i);
            if (d.log && !sameValue(known->best->value, value))
                logConflict(*d.log, target.base(), key, name, *known->best, known->best->value, mine, value);
            continue;
        }
        // This triple wins: the stored value goes when a change of this office had set it and the
        // other office did not know it (a triple made on top of this office's value, after an
        // exchange brought it there, follows that change and decides nothing).
        if (d.log && known->bestLocal && !sameChange(*known->bestLocal, mine) &&
            !sameValue(t.before.at(std::size_t(i)), current.at(std::size_t(i))) &&
            sameValue(current.at(std::size_t(i)), known->bestLocal->value) && !sameValue(current.at(std::size_t(i)), value))
            logConflict(*d.log, target.base(), key, name, mine, value, *known->bestLocal, known->bestLocal->value);
    }
    target.change(*rec, t.before, t.after, keep);
}

// Reads the before and after states of the triple whose first record is `first`, as records of
// the transfer table's own structure. False when any of its three records is deleted.
bool readTriple(table::Table& tt, std::uint32_t first, Value (&raw)[2]) {
    bool deleted = false;
    for (std::uint32_t i = 0; i < 3; ++i) {
        tt.goTo(first + i);
        deleted = deleted || tt.deleted();
        if (i == 2) break;
        ArrayData d(std::size_t(tt.fieldCount()));
        for (int f = 1; f <= tt.fieldCount(); ++f) d[std::size_t(f - 1)] = tt.get(f);
        raw[i] = Value::array(std::move(d));
    }
    return !deleted;
}


// Reads the triples of a transfer table or change log (not deleted, not closed), mapped onto the
// base table's fields, for the record keys asked for (every key when none is named); `take` gets
// the triple and the writer's name (change logs only).
template <class Take>
void eachTriple(table::Table& tt, const Target& target, const std::set<std::string>& keys, Take take) {
    const table::Structure tStructure = tt.structure();
    const table::Structure bStructure = target.table().structure();
    const std::uint32_t count = tt.lastRec() - tt.lastRec() % 3;
    const bool named = tt.fieldPos("USERNAME") > 0;
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        Value raw[2];
        if (!readTriple(tt, first, raw)) continue;
        tt.goTo(first);
        const Date firstDate = tt.get("TTDATUM").date();
        const std::string firstTime = tt.get("TTZEIT").strOr();
        tt.goTo(first + 1);
        if (flagClosed(tt.get("TTFLAG").strOr())) continue;
        Triple t;
        t.firstDate = dtos(firstDate);
        t.firstTime = firstTime;
        t.first = first;
        t.before = mapByName(raw[0], tStructure, bStructure);
        t.after = mapByName(raw[1], tStructure, bStructure);
        const std::string key = target.keyOf(t.after);
        if (key.empty() || (!keys.empty() && !keys.count(key))) continue;
        t.user = allTrim(tt.get("TTUSER").strOr());
        t.date = dtos(tt.get("TTDATUM").date());
        t.time = tt.get("TTZEIT").strOr();
        take(t, named ? allTrim(tt.get("USERNAME").strOr()) : std::string());
    }
}

// Enters the fields a change triple changes into the book (a whole record decides nothing).
void enterChanges(Decider& d, const Target& target, const Triple& t, const std::string& userName, bool local) {
    if (target.emptyApartFromKey(t.before)) return;
    const std::string key = target.keyOf(t.after);
    for (int i = 1; i <= target.table().fieldCount(); ++i) {
        if (!decidedField(target, i)) continue;
        if (t.before.at(std::size_t(i)).identical(t.after.at(std::size_t(i)))) continue;
        Change c = changeOf(t, t.after.at(std::size_t(i)));
        c.userName = userName;
        d.book.add(key, i, c, local);
    }
}

// The change logs of a base table in the target folder.
std::vector<std::string> changeLogsOf(const std::string& folder, const std::string& base) {
    std::vector<std::string> out;
    if (base == "vers" || base == "vbest") {
        const std::string file = folder + "TTFL\\F" + upper(base) + ".DBF";
        if (os::exists(file)) out.push_back(file);
        return out;
    }
    for (const auto& entry : os::listDirectory(folder + "TTFL\\F??" + upper(base) + ".DBF")) {
        const std::string name = upper(entry.name);
        if (!isDigit(substr(name, 2, 2))) continue;  // FVBEST
        out.push_back(folder + "TTFL\\" + entry.name);
    }
    return out;
}

// Gathers what this office knows of the changes of the records the walked transfer table
// brings: the walked table itself, the target folder's own transfer table and its change logs.
void fillBook(Decider& d, table::Table& tf, const Target& target, const std::string& from, const std::string& to,
              const std::string& tname, const Options& opt) {
    // The keys the walked table brings.
    std::set<std::string> all;
    {
        const table::Structure tStructure = tf.structure();
        const table::Structure bStructure = target.table().structure();
        const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
        for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
            tf.goTo(first + 1);
            ArrayData v(std::size_t(tf.fieldCount()));
            for (int f = 1; f <= tf.fieldCount(); ++f) v[std::size_t(f - 1)] = tf.get(f);
            const std::string key = target.keyOf(mapByName(Value::array(std::move(v)), tStructure, bStructure));
            if (!key.empty()) all.insert(key);
        }
    }
    if (all.empty()) return;
    // A transfer triple holds every save of its record since its before state was written (the
    // saves of one system are merged into it while it waits): those saves reach the other offices
    // only as that triple, which names the fields that differ from the first before state. The
    // change log keeps each save on its own; a save inside such a triple's span counts only
    // through the triple, so that a field changed and changed back counts here as at the
    // receivers: not changed.
    struct Span {
        std::string user, from, to;
    };
    std::map<std::string, std::vector<Span>> spans;
    auto noteSpan = [&](const Triple& t) {
        spans[target.keyOf(t.after)].push_back({t.user, t.firstDate + t.firstTime, t.date + t.time});
    };
    auto withinSpan = [&](const Triple& t) {
        auto it = spans.find(target.keyOf(t.after));
        if (it == spans.end()) return false;
        const std::string at = t.date + t.time;
        for (const auto& s : it->second)
            if (s.user == t.user && s.from <= at && at <= s.to) return true;
        return false;
    };
    eachTriple(tf, target, all, [&](const Triple& t, const std::string& name) {
        const bool own = !opt.ownSystem.empty() && t.user == opt.ownSystem;
        enterChanges(d, target, t, name, own);
        noteSpan(t);
    });
    auto readLocal = [&](const std::string& file, bool changeLog) {
        guardedStep([&] {
            auto tt = table::Table::open(os::resolvePath(file), table::OpenMode::Shared, true);
            if (!tt || tt->fieldPos("TTUSER") == 0 || tt->fieldPos("TTFLAG") == 0) return;
            eachTriple(*tt, target, all, [&](const Triple& t, const std::string& name) {
                if (!changeLog) noteSpan(t);
                else if (withinSpan(t)) {
                    // The save counts through its transfer triple; its log only names the writer.
                    Change c = changeOf(t, Value());
                    c.userName = name;
                    d.book.name(target.keyOf(t.after), c);
                    return;
                }
                enterChanges(d, target, t, name, true);
            });
            tt->close();
        });
    };
    if (upper(os::resolvePath(to + tname + ".dbf").string()) != upper(os::resolvePath(from + tname + ".dbf").string()) &&
        os::exists(to + tname + ".dbf"))
        readLocal(to + tname + ".dbf", false);
    for (const auto& f : changeLogsOf(to, target.base())) readLocal(f, true);
}

// Order lines arrive save by save (CONTRACT.md, decision 7). A section send is a run of whole-row
// triples of one order and one writer closed by an end-of-block triple; the rows of section III
// that the invoice editors write after that triple belong to the same save.
struct LineRun {
    long order = 0;
    std::string user;
    std::vector<Triple> triples;
    std::string lastStamp;  // section III after an end-of-block triple: the stamp of the last triple
};

// A writer stamps its triples in the order it writes them. A triple stamped before the previous
// one of its writer comes from another copy of that writer's triples (a fetched set holds an
// office's own triples twice: returned by the head office, which took them in, and added from
// its own tables) and continues no save of the previous ones.
std::string stampOf(const Triple& t) { return t.date + t.time; }

enum class LineTriple { EndOfBlock, EmptySection, NewRow, Change };

LineTriple lineTripleKind(const Target& target, const Triple& t) {
    static const std::set<std::string> orderAndSection = {"AUFTRNR", "RN"};
    if (target.allEmpty(t.after)) return LineTriple::EndOfBlock;
    if (target.orderOf(t.after) != 0 && target.allEmpty(t.after, orderAndSection)) return LineTriple::EmptySection;
    if (target.emptyApartFromKey(t.before)) return LineTriple::NewRow;
    return LineTriple::Change;
}

// Where one save's rows end and the next one's begin inside a run of new rows of one order and
// writer (a posting of received invoices, applied line by line, followed by a save of the
// editor): the writers send the sections in rising order (I, II, then III; the statement alone;
// the whole-case transfer in index order), a section is sent as rows or as its empty-section
// triple, the editors number their rows afresh and rising, and the index-order writers send
// rising keys. So a section that comes before the previous row's, an empty-section triple next
// to a row of its section, or a row number that does not rise while the key does not rise
// either or the second changes, begins another save.
int sectionRank(const std::string& section) { return section == "A" ? 1000 : int(val(section).value); }

bool beginsNewSave(const Target& target, const Triple& prev, const Triple& t) {
    if (stampOf(t) < stampOf(prev)) return true;
    const int rank = sectionRank(target.sectionOf(t.after)), prevRank = sectionRank(target.sectionOf(prev.after));
    if (rank < prevRank) return true;
    const LineTriple kind = lineTripleKind(target, t), prevKind = lineTripleKind(target, prev);
    // An empty-section triple says the save left its section without lines.
    if (rank == prevRank && (kind == LineTriple::EmptySection || prevKind == LineTriple::EmptySection)) return true;
    if (kind != LineTriple::NewRow || prevKind != LineTriple::NewRow) return false;
    const int row = int(val(trim(target.field(t.after, "ZEILE").strOr())).value);
    const int prevRow = int(val(trim(target.field(prev.after, "ZEILE").strOr())).value);
    if (row > prevRow) return false;
    // The key in the order of the order-line index (order, section code, mark, row number, each
    // as stored): a posted row (mark "2") sorts after a statement row (mark " ") of its section.
    auto indexKey = [&](const Value& v) {
        std::string k = target.orderText(v);
        for (const char* name : {"RN", "KENNZ", "ZEILE"}) {
            const Value f = target.field(v, name);
            k += f.isString() ? f.str() : std::string();
            k += '\x01';
        }
        return k;
    };
    return indexKey(t.after) <= indexKey(prev.after) || t.date + t.time != prev.date + prev.time;
}

// Replaces the order's lines of every section the run names by the run's rows (a later triple of
// the same line wins); an empty-section triple names its section without bringing a line. A
// section that already holds exactly these lines is left alone, so a set merged twice changes
// nothing. Sections in `passedOver` are left as they are (a later send of them is known here).
// Returns the sections named; `replaced` gets those whose lines were replaced.
std::set<std::string> replaceSections(Target& target, const LineRun& run, const std::set<std::string>& passedOver = {},
                                      std::set<std::string>* replaced = nullptr) {
    std::vector<std::string> sections;
    std::map<std::string, std::vector<std::string>> keysOf;  // per section, in the order sent
    std::map<std::string, Value> rowOf;
    for (const auto& t : run.triples) {
        std::string s = target.sectionOf(t.after);
        if (std::find(sections.begin(), sections.end(), s) == sections.end()) sections.push_back(s);
        if (lineTripleKind(target, t) == LineTriple::EmptySection) continue;
        std::string key = target.keyOf(t.after);
        if (!rowOf.count(key)) keysOf[s].push_back(key);
        rowOf[key] = t.after;
    }
    for (const auto& s : sections) {
        if (passedOver.count(s)) continue;
        std::vector<Value> incoming;
        for (const auto& k : keysOf[s]) incoming.push_back(rowOf[k]);
        std::vector<std::uint32_t> recs = target.section(run.order, s);
        std::vector<Value> present;
        for (auto r : recs) present.push_back(SATZGET(kBaseArea, r));
        auto byKey = [&](const Value& a, const Value& b) { return target.keyOf(a) < target.keyOf(b); };
        std::vector<Value> sortedIncoming = incoming;
        std::stable_sort(sortedIncoming.begin(), sortedIncoming.end(), byKey);
        // Records as written give the table's padded values; compare them as stored.
        std::vector<Value> normalised;
        for (const auto& v : sortedIncoming) {
            ArrayData d(v.arrayLen());
            for (std::size_t i = 1; i <= v.arrayLen(); ++i) {
                const Value& x = v.at(i);
                const auto& f = target.table().field(int(i));
                if (x.isNil()) d[i - 1] = emptyValueOf(f.type == 'M' ? 'M' : f.type);
                else if (f.type == 'C' && x.isString()) d[i - 1] = Value(padR(x.str(), f.len));
                else d[i - 1] = x;
            }
            normalised.push_back(Value::array(std::move(d)));
        }
        if (sameRecords(present, normalised)) continue;
        for (auto r : recs) target.remove(r);
        for (const auto& v : incoming) target.append(v);
        if (replaced) replaced->insert(s);
    }
    return {sections.begin(), sections.end()};
}

// ---- Lines added at two offices under the same key ---------------------------------------------
//
// Row numbers are given locally, so two offices may add a line each under the same key between
// two exchanges. Where the merge meets a new line whose key holds another line, and a new line of
// that key from another system is known (in the walked transfer table or in this office's own),
// both lines stay: the line of the lowest system number keeps the key, the other one is set aside
// and placed when the whole table has been walked, after the highest row number the order then
// holds. Each office reckons that number from its own lines, so it is reckoned only when both
// offices hold the same lines: after every triple of the round is applied, with the lines set
// aside left out. Lines set aside in one order are placed by their former key, then by system.

// The systems that added a line under a key, as far as the transfer tables tell.
using LineCreations = std::map<std::string, std::set<int>>;

// Two lines alike in every field (texts as stored), the row number left out when asked.
bool sameLine(const Target& target, const Value& a, const Value& b, bool withoutRow) {
    for (int i = 1; i <= target.table().fieldCount(); ++i) {
        const std::string name = upper(target.table().field(i).name);
        if (name == "TTDATUM" || name == "TTZEIT" || name == "TTUSER" || name == "TTFLAG") continue;
        if (withoutRow && name == "ZEILE") continue;
        if (!sameValue(a.at(std::size_t(i)), b.at(std::size_t(i)))) return false;
    }
    return true;
}

// The next free row number of an order, as the editors write it (" 7"); empty when 99 is taken.
std::string nextFreeRow(const Target& target, long order) {
    int highest = 0;
    for (auto rec : target.orderLines(order)) {
        Value v = SATZGET(kBaseArea, rec);
        highest = std::max(highest, int(val(trim(target.field(v, "ZEILE").strOr())).value));
    }
    return highest >= 99 ? std::string() : str(double(highest + 1), 2);
}

// A line of the higher system that met another line under its key, waiting for its row number.
struct MovedLine {
    long order = 0;
    std::string section;
    int system = 0;   // the system that added it
    Value line;
};
using MovedLines = std::vector<MovedLine>;

// Applies a new line of another office; see above for a key that already holds another line.
void applyNewLine(Target& target, const Triple& t, const LineCreations* creations, MovedLines& moved) {
    const std::string key = target.keyOf(t.after);
    auto rec = key.empty() ? std::nullopt : target.find(key);
    const int mine = int(val(t.user).value);
    if (!rec || !creations || sameLine(target, SATZGET(kBaseArea, *rec), t.after, false)) {
        applyOne(target, t);
        return;
    }
    auto it = creations->find(key);
    std::set<int> others;
    if (it != creations->end())
        for (int sys : it->second)
            if (sys != mine) others.insert(sys);
    if (others.empty()) {
        applyOne(target, t);  // a line sent again, or changed: as ever
        return;
    }
    const long order = target.orderOf(t.after);
    // Waits already (this office's own triple met again); whether it stands already under another
    // row number (the set merged again) is seen when the lines set aside are placed.
    for (const auto& m : moved)
        if (m.order == order && sameLine(target, m.line, t.after, false)) return;
    if (nextFreeRow(target, order).empty()) {
        applyOne(target, t);
        return;
    }
    if (mine < *others.begin()) {
        // The line standing here came from the higher system: it gives way.
        Value standing = SATZGET(kBaseArea, *rec);
        target.remove(*rec);
        target.append(t.after);
        moved.push_back(MovedLine{order, target.sectionOf(standing), *others.begin(), standing});
        return;
    }
    moved.push_back(MovedLine{order, target.sectionOf(t.after), mine, t.after});
}

// Places the lines set aside, once every triple of the walked table is applied: per order after
// its highest row number, by the section code, mark and row number they were added under, then
// by system. A line placed by an earlier merge of the same set stands already under another row
// number, alike in every other field, after every line of the order not alike to it: it is not
// added twice. Each such standing line answers for one line set aside, and a line that a new-row
// triple of the walk brought under its own row number (`arrived`) is no placed line. An order
// whose row 99 is taken gets no more lines.
void placeMovedLines(Target& target, MovedLines& moved, const std::vector<Value>& arrived) {
    // Section code, mark and row number as stored, trailing blanks left out (" " before "3").
    auto formerKey = [&](const MovedLine& m) {
        std::string k;
        for (const char* name : {"RN", "KENNZ", "ZEILE"}) k += rTrim(target.field(m.line, name).strOr()) + '\x01';
        return k;
    };
    std::stable_sort(moved.begin(), moved.end(), [&](const MovedLine& a, const MovedLine& b) {
        if (a.order != b.order) return a.order < b.order;
        const std::string ka = formerKey(a), kb = formerKey(b);
        if (ka != kb) return ka < kb;
        return a.system < b.system;
    });
    auto rowOf = [&](const Value& v) { return int(val(trim(target.field(v, "ZEILE").strOr())).value); };
    std::set<std::uint32_t> accounted;  // standing lines that answered for one, or placed now
    for (const auto& m : moved) {
        // An earlier merge placed its lines after every other line of the order: a like line
        // standing lower is an older line of its own.
        int others = 0;
        for (auto r : target.orderLines(m.order)) {
            const Value v = SATZGET(kBaseArea, r);
            if (!sameLine(target, v, m.line, true)) others = std::max(others, rowOf(v));
        }
        std::optional<std::uint32_t> placedBefore;
        for (auto r : target.orderLines(m.order)) {
            if (accounted.count(r)) continue;
            const Value v = SATZGET(kBaseArea, r);
            if (!sameLine(target, v, m.line, true) || sameLine(target, v, m.line, false)) continue;
            if (rowOf(v) <= others) continue;
            bool ownRow = false;
            for (const auto& a : arrived)
                if (sameLine(target, v, a, false)) ownRow = true;
            if (ownRow) continue;
            placedBefore = r;
            break;
        }
        if (placedBefore) {
            accounted.insert(*placedBefore);
            continue;
        }
        const std::string free = nextFreeRow(target, m.order);
        if (free.empty()) continue;
        Value line = Value::array(*m.line.arr());
        target.setField(line, "ZEILE", Value(free));
        accounted.insert(target.append(line));
    }
    moved.clear();
}

// Applies the triples of a run that turned out not to be a section send one by one; an
// empty-section triple outside a section send stands for no line and changes nothing, and a
// triple that its writer's own later send of the section replaced (`superseded`) is left out.
template <class Superseded>
void applySingly(Target& target, const LineRun& run, const LineCreations* creations, MovedLines& moved,
                 const Superseded& superseded) {
    for (const auto& t : run.triples) {
        if (superseded(t)) continue;
        const LineTriple kind = lineTripleKind(target, t);
        if (kind == LineTriple::NewRow) applyNewLine(target, t, creations, moved);
        else if (kind != LineTriple::EmptySection) applyOne(target, t);
    }
}

// Gathers the systems that added a line under each key the walked table brings a new line for:
// from the walked table and this office's own transfer table.
LineCreations lineCreations(table::Table& tf, const Target& target, const std::string& from, const std::string& to,
                            const std::string& tname) {
    LineCreations out;
    std::set<std::string> keys;
    eachTriple(tf, target, {}, [&](const Triple& t, const std::string&) {
        if (lineTripleKind(target, t) == LineTriple::NewRow) keys.insert(target.keyOf(t.after));
    });
    if (keys.empty()) return out;
    auto take = [&](const Triple& t, const std::string&) {
        if (lineTripleKind(target, t) == LineTriple::NewRow) out[target.keyOf(t.after)].insert(int(val(t.user).value));
    };
    eachTriple(tf, target, keys, take);
    const std::string own = to + tname + ".dbf";
    if (upper(os::resolvePath(own).string()) != upper(os::resolvePath(from + tname + ".dbf").string()) && os::exists(own))
        guardedStep([&] {
            auto tt = table::Table::open(os::resolvePath(own), table::OpenMode::Shared, true);
            if (!tt || tt->fieldPos("TTUSER") == 0 || tt->fieldPos("TTFLAG") == 0) return;
            eachTriple(*tt, target, keys, take);
            tt->close();
        });
    return out;
}

// ---- One section of one order saved at two offices between two exchanges ----------------------
//
// A section send replaces the receiver's lines of the sections it names. When two offices save
// the same section of one order between two exchanges, each would take the other's lines and the
// two would swap versions. So an office applies a section of an incoming send only when it knows
// no later send of the same order and section: later by the stamp of the send's last triple of
// that section (TTDATUM, TTZEIT), at the same second the lower system number (the head office
// first). What it knows: the sends of the walked transfer table (every writer's, its own
// included), of its own transfer table, and the saves in its change logs of the orders concerned
// (its own sends whose transfer triples may have gone out already; a change log holds the rows
// and empty-section triples of sections I and II and of the statement, never section III nor the
// end-of-block triple). The send that lost is written to the conflict log, the same line at
// every office and only once.

// One section as one send brought it. Two sends of one writer stamped in the same second are
// told apart by their place: the table they were read from (`source`: 0 the walked transfer table, 1 this office's own, then each
// change log) and the first record of their last triple of the section there (`at`). Every
// office reads one writer's sends of a round in the same table order.
struct SectionSend {
    std::string date, time;   // stamp of the send's last triple of the section
    int system = 0;
    std::string office;
    bool pending = false;     // still in a transfer table, not only in a change log
    std::vector<Value> rows;  // the lines it brings, in the order sent
    int source = 0;
    std::uint32_t at = 0;
};

// Whether `a` was written after `b` by one writer in the same second, as far as one table says.
bool laterInTable(const SectionSend& a, const SectionSend& b) {
    return a.date == b.date && a.time == b.time && a.system == b.system && a.source == b.source && a.at > b.at;
}

bool sendBeats(const SectionSend& a, const SectionSend& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.time != b.time) return a.time > b.time;
    if (a.system != b.system) return a.system < b.system;
    return laterInTable(a, b);
}

bool sameSend(const SectionSend& a, const SectionSend& b) {
    return a.date == b.date && a.time == b.time && a.system == b.system && !laterInTable(a, b) && !laterInTable(b, a);
}

// The sends known per order and section.
using SendBook = std::map<std::pair<long, std::string>, std::vector<SectionSend>>;

// The sections a run of one order and one writer names, each with its stamp and its lines (a
// later triple of the same line wins).
std::map<std::string, SectionSend> sectionsOfRun(const Target& target, const std::vector<Triple>& triples, bool pending) {
    std::map<std::string, SectionSend> out;
    std::map<std::string, std::vector<std::string>> keysOf;
    std::map<std::string, Value> rowOf;
    for (const auto& t : triples) {
        const std::string s = target.sectionOf(t.after);
        SectionSend& send = out[s];
        if (send.date.empty() || t.date + t.time > send.date + send.time) {
            send.date = t.date;
            send.time = t.time;
        }
        send.system = int(val(t.user).value);
        send.office = t.user;
        send.pending = pending;
        send.source = t.source;
        send.at = t.first;
        if (lineTripleKind(target, t) == LineTriple::EmptySection) continue;
        const std::string key = target.keyOf(t.after);
        if (!rowOf.count(key)) keysOf[s].push_back(key);
        rowOf[key] = t.after;
    }
    for (auto& [s, send] : out)
        for (const auto& k : keysOf[s]) send.rows.push_back(rowOf[k]);
    return out;
}

// The order-line triples of a transfer table or change log in table order (not deleted, not
// closed), end-of-block triples included, mapped onto the base table's fields.
std::vector<Triple> lineTriplesOf(table::Table& tt, const Target& target, int source = 0) {
    std::vector<Triple> out;
    const table::Structure tStructure = tt.structure();
    const table::Structure bStructure = target.table().structure();
    const std::uint32_t count = tt.lastRec() - tt.lastRec() % 3;
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        Value raw[2];
        if (!readTriple(tt, first, raw)) continue;
        tt.goTo(first + 1);
        if (flagClosed(tt.get("TTFLAG").strOr())) continue;
        Triple t;
        t.first = first;
        t.source = source;
        t.before = mapByName(raw[0], tStructure, bStructure);
        t.after = mapByName(raw[1], tStructure, bStructure);
        t.user = allTrim(tt.get("TTUSER").strOr());
        t.date = dtos(tt.get("TTDATUM").date());
        t.time = tt.get("TTZEIT").strOr();
        out.push_back(std::move(t));
    }
    return out;
}

// Enters the section sends of a transfer table, found as the merge finds them: a run of new-row
// and empty-section triples of one order and writer closed by that writer's end-of-block triple,
// and after a send naming sections I and II the rows of section III that follow it.
void enterTransferSends(const Target& target, const std::vector<Triple>& triples, SendBook& book,
                        std::vector<Triple>* singles = nullptr) {
    std::optional<LineRun> run, tail;
    auto enter = [&](const LineRun& r) {
        for (auto& [s, send] : sectionsOfRun(target, r.triples, true)) book[{r.order, s}].push_back(send);
    };
    // A run that no end-of-block triple closes is applied triple by triple.
    auto single = [&](const Triple& t) {
        if (singles && lineTripleKind(target, t) != LineTriple::EmptySection) singles->push_back(t);
    };
    auto drop = [&] {
        if (run)
            for (const auto& t : run->triples) single(t);
        run.reset();
    };
    for (const auto& t : triples) {
        const LineTriple kind = lineTripleKind(target, t);
        const long order = target.orderOf(t.after);
        const bool row = kind == LineTriple::NewRow || kind == LineTriple::EmptySection;
        if (tail) {
            if (row && order == tail->order && t.user == tail->user && target.sectionOf(t.after) == "A" &&
                stampOf(t) >= tail->lastStamp) {
                tail->triples.push_back(t);
                tail->lastStamp = stampOf(t);
                continue;
            }
            if (!tail->triples.empty()) enter(*tail);
            tail.reset();
        }
        if (kind == LineTriple::EndOfBlock) {
            if (run && run->user == t.user && stampOf(t) >= stampOf(run->triples.back())) {
                enter(*run);
                const auto named = sectionsOfRun(target, run->triples, true);
                if (named.count("0") && named.count("2")) tail = LineRun{run->order, run->user, {}, stampOf(t)};
                run.reset();
            }
            drop();
        } else if (row) {
            if (run && (run->order != order || run->user != t.user || beginsNewSave(target, run->triples.back(), t)))
                drop();
            if (!run) run = LineRun{order, t.user, {}};
            run->triples.push_back(t);
        } else {
            drop();
            single(t);
        }
    }
    if (tail && !tail->triples.empty()) enter(*tail);
    drop();
}

// Enters the saves of a change log of the orders asked for: every run of new-row and
// empty-section triples of one order and one writer. A run naming sections I and II is an invoice
// save, which sent section III too whenever the order had lines there (offices that exchanged
// hold the same lines, so both saves name it or neither); the log does not hold them, so the
// section counts as named with the lines it holds here now.
// A save's rows are numbered afresh from 1, its sections rise (I, then II; the statement alone)
// and each is sent as rows or as its empty-section triple, so a row number that does not rise, a
// section before the previous one or coming back after another one, or an empty-section triple
// next to a row or another empty-section triple of its section begins the next save.
// Saves of a writer stamped from the first triple that writer still has waiting in this
// office's transfer table on (`covered`) are known from there, exactly as they were sent.
void enterLoggedSends(const Target& target, const std::vector<Triple>& triples, const std::set<long>& orders,
                      const std::map<std::string, std::string>& covered, SendBook& book) {
    std::optional<LineRun> run;
    auto flush = [&] {
        if (run && orders.count(run->order)) {
            const Triple& first = run->triples.front();
            auto from = covered.find(first.user);
            if (from != covered.end() && first.date + first.time >= from->second) {
                run.reset();
                return;
            }
            auto named = sectionsOfRun(target, run->triples, false);
            if (named.count("0") && named.count("2") && !named.count("A")) {
                // Section III follows section II in the save.
                SectionSend third = named["2"];
                third.rows.clear();
                for (auto rec : target.section(run->order, "A")) third.rows.push_back(SATZGET(kBaseArea, rec));
                named["A"] = third;
            }
            for (auto& [s, send] : named) book[{run->order, s}].push_back(send);
        }
        run.reset();
    };
    int lastRow = 0;
    std::string lastSection;
    LineTriple lastKind = LineTriple::NewRow;
    std::set<std::string> seen;
    for (const auto& t : triples) {
        const LineTriple kind = lineTripleKind(target, t);
        const long order = target.orderOf(t.after);
        if (kind != LineTriple::NewRow && kind != LineTriple::EmptySection) {
            flush();
            continue;
        }
        const std::string section = target.sectionOf(t.after);
        const int row = kind == LineTriple::NewRow ? int(val(trim(target.field(t.after, "ZEILE").strOr())).value) : 0;
        // A save sends a section as its rows or as its empty-section triple, never both: an
        // empty-section triple next to a row or another empty-section triple of its section
        // begins the next save.
        const bool emptyAgain = section == lastSection &&
                                (kind == LineTriple::EmptySection || lastKind == LineTriple::EmptySection);
        if (run && (run->order != order || run->user != t.user || (row > 0 && row <= lastRow) ||
                    sectionRank(section) < sectionRank(lastSection) ||
                    (section != lastSection && seen.count(section)) || emptyAgain))
            flush();
        if (!run) {
            run = LineRun{order, t.user, {}};
            lastRow = 0;
            seen.clear();
        }
        run->triples.push_back(t);
        if (row > 0) lastRow = row;
        lastSection = section;
        lastKind = kind;
        seen.insert(section);
    }
    flush();
}

// The name of a section in the conflict log.
std::string sectionName(const std::string& section) {
    if (section == "0") return "Abschnitt I";
    if (section == "2") return "Abschnitt II";
    if (section == "A") return "Abschnitt III";
    return "Abschnitt " + section;
}

// A send's lines in the conflict log: how many, and their texts.
Value sendText(const Target& target, const SectionSend& send) {
    const std::size_t n = send.rows.size();
    if (n == 0) return Value(std::string("keine Zeile"));
    std::string text = std::to_string(n) + (n == 1 ? " Zeile: " : " Zeilen: ");
    for (std::size_t i = 0; i < n; ++i) {
        std::string line = Target::text(target.field(send.rows[i], "BEZEICH"));
        if (allTrim(line).empty()) line = Target::text(target.field(send.rows[i], "BEZEICHF1"));
        text += (i ? " / " : "") + allTrim(line);
    }
    return Value(text);
}

// One triple as a table holds it, the same for each copy of it (a fetched set may hold an
// office's triples twice: taken in by the head office and added again from its own tables).
std::string copyId(const Target& target, const Triple& t) {
    return std::to_string(t.source) + "|" + t.user + "|" + t.date + "|" + t.time + "|" + target.keyOf(t.after) + "|" +
           std::to_string(int(lineTripleKind(target, t))) + "|" + Target::text(target.field(t.after, "BEZEICH")) + "|" +
           std::to_string(target.field(t.after, "BETRAG").numOr(0));
}
// Per copy, the first record of its last copy in its table.
using LastCopies = std::map<std::string, std::uint32_t>;
void noteCopies(const Target& target, const std::vector<Triple>& triples, LastCopies& last) {
    for (const auto& t : triples) {
        std::uint32_t& at = last[copyId(target, t)];
        at = std::max(at, t.first);
    }
}

// Decides the sections of the incoming sends against the sends this office knows.
class SendJudge {
public:
    SendJudge(SendBook book, std::vector<Triple> ownSingles, const Target& target, ConflictLog* log,
              LastCopies lastCopies = {})
        : book_(std::move(book)), log_(log), lastCopies_(std::move(lastCopies)) {
        for (auto& t : ownSingles) singles_[{target.orderOf(t.after), target.sectionOf(t.after)}].push_back(std::move(t));
    }

    // This office's own waiting triples of an order and section that the merges apply line by
    // line (one-line saves, the posting of received invoices), in table order.
    const std::vector<Triple>& ownSingles(long order, const std::string& section) const {
        static const std::vector<Triple> none;
        auto it = singles_.find({order, section});
        return it == singles_.end() ? none : it->second;
    }

    // A triple applied line by line that a later send of its own writer, of the same order and
    // section, replaced at that writer: the line it wrote is gone there (the save left it out),
    // so it comes back nowhere, whether that send wins here or not. Later by the stamp, in the
    // same second by the place in the table both were read from (the triple's last copy there:
    // a send after an earlier copy of it may be the copy of a send that came before it).
    bool superseded(const Target& target, const Triple& t) const {
        auto it = book_.find({target.orderOf(t.after), target.sectionOf(t.after)});
        if (it == book_.end()) return false;
        const int system = int(val(t.user).value);
        std::uint32_t at = t.first;
        auto copy = lastCopies_.find(copyId(target, t));
        if (copy != lastCopies_.end()) at = std::max(at, copy->second);
        for (const auto& send : it->second) {
            if (send.system != system) continue;
            const std::string sent = send.date + send.time, written = t.date + t.time;
            if (sent > written || (sent == written && send.source == t.source && send.at > at)) return true;
        }
        return false;
    }

    // The sections of an incoming send that a later known send of the same order and section
    // wins over: they are passed over. The send that lost goes to the conflict log: the incoming
    // one when it is its office's last send of the section, or, when the incoming send wins, the
    // last send of every other office that was still waiting in a transfer table.
    std::set<std::string> passedOver(const Target& target, const LineRun& run) {
        std::set<std::string> out;
        for (const auto& [s, incoming] : sectionsOfRun(target, run.triples, true)) {
            static const std::vector<SectionSend> none;
            auto it = book_.find({run.order, s});
            const std::vector<SectionSend>& known = it == book_.end() ? none : it->second;
            const SectionSend* winner = &incoming;
            for (const auto& k : known)
                if (sendBeats(k, *winner)) winner = &k;
            // The last send of each office.
            std::map<int, const SectionSend*> latest;
            for (const auto& k : known) {
                const SectionSend*& l = latest[k.system];
                if (!l || sendBeats(k, *l)) l = &k;
            }
            if (!sameSend(*winner, incoming)) {
                out.insert(s);
                const SectionSend* last = latest.count(incoming.system) ? latest[incoming.system] : nullptr;
                if (winner->system != incoming.system && (!last || !sendBeats(*last, incoming)))
                    write(target, run.order, s, *winner, incoming);
                continue;
            }
            for (const auto& [system, last] : latest)
                if (system != incoming.system && last->pending) write(target, run.order, s, incoming, *last);
        }
        return out;
    }

private:
    void write(const Target& target, long order, const std::string& section, const SectionSend& winner,
               const SectionSend& loser) {
        if (!log_) return;
        // Two saves that leave the same lines (row numbers aside) are no conflict.
        if (winner.rows.size() == loser.rows.size()) {
            bool alike = true;
            for (std::size_t i = 0; i < winner.rows.size() && alike; ++i)
                alike = sameLine(target, winner.rows[i], loser.rows[i], true);
            if (alike) return;
        }
        auto side = [](const SectionSend& send) {
            Change c;
            c.date = send.date;
            c.time = send.time;
            c.office = send.office;
            c.system = send.system;
            return c;
        };
        logConflict(*log_, target.base(), strZero(double(order), 7, 0), sectionName(section), side(winner),
                    sendText(target, winner), side(loser), sendText(target, loser));
        log_->sectionLines.insert(log_->lines.back());
    }

    SendBook book_;
    ConflictLog* log_;
    LastCopies lastCopies_;
    std::map<std::pair<long, std::string>, std::vector<Triple>> singles_;
};

// Gathers the section sends this office knows for the orders the walked transfer table sends,
// and its own waiting triples that are applied line by line: those of its system number in the
// walked table (a branch's own transfer tables are emptied once they were added to the fetched
// set) and those of its own transfer table.
SendJudge sendJudge(table::Table& tf, const Target& target, const std::string& from, const std::string& to,
                    const std::string& tname, const std::string& ownSystem, ConflictLog* log) {
    SendBook book;
    std::vector<Triple> ownSingles, walkedSingles;
    std::set<std::string> ownSeen;
    auto addOwn = [&](const Triple& t) {
        std::string id = t.user + "|" + t.date + "|" + t.time + "|" + target.keyOf(t.after) + "|" +
                         std::to_string(int(lineTripleKind(target, t)));
        if (ownSeen.insert(std::move(id)).second) ownSingles.push_back(t);
    };
    const std::vector<Triple> walked = lineTriplesOf(tf, target);
    enterTransferSends(target, walked, book, &walkedSingles);
    LastCopies lastCopies;
    noteCopies(target, walked, lastCopies);
    if (!ownSystem.empty())
        for (const auto& t : walkedSingles)
            if (t.user == ownSystem) addOwn(t);
    if (book.empty()) return SendJudge(std::move(book), std::move(ownSingles), target, log);
    std::set<long> orders;
    for (const auto& entry : book) orders.insert(entry.first.first);
    // Per writer, the stamp of its first triple in the walked table or still waiting in this
    // office's transfer table.
    std::map<std::string, std::string> covered;
    for (const auto& t : walked) {
        auto it = covered.find(t.user);
        if (it == covered.end() || t.date + t.time < it->second) covered[t.user] = t.date + t.time;
    }
    int source = 0;  // the walked table
    auto read = [&](const std::string& file, bool changeLog) {
        ++source;
        guardedStep([&] {
            auto tt = table::Table::open(os::resolvePath(file), table::OpenMode::Shared, true);
            if (!tt || tt->fieldPos("TTUSER") == 0 || tt->fieldPos("TTFLAG") == 0) return;
            const std::vector<Triple> triples = lineTriplesOf(*tt, target, source);
            if (changeLog) {
                enterLoggedSends(target, triples, orders, covered, book);
            } else {
                std::vector<Triple> singles;
                enterTransferSends(target, triples, book, &singles);
                noteCopies(target, triples, lastCopies);
                for (const auto& t : singles) addOwn(t);
                for (const auto& t : triples) {
                    auto it = covered.find(t.user);
                    if (it == covered.end() || t.date + t.time < it->second) covered[t.user] = t.date + t.time;
                }
            }
            tt->close();
        });
    };
    const std::string own = to + tname + ".dbf";
    if (upper(os::resolvePath(own).string()) != upper(os::resolvePath(from + tname + ".dbf").string()) && os::exists(own))
        read(own, false);
    std::set<std::string> logs;
    for (long order : orders) logs.insert(to + changeLogName("auftr", double(order)));
    for (const auto& file : logs)
        if (os::exists(file)) read(file, true);
    return SendJudge(std::move(book), std::move(ownSingles), target, log, std::move(lastCopies));
}

// The order-line side of a transfer table walk, fed one triple at a time in table order.
class LineMerge {
public:
    LineMerge(Target& target, const LineCreations* creations, SendJudge* judge)
        : target_(target), creations_(creations), judge_(judge) {}

    void take(const Triple& t) {
        const LineTriple kind = lineTripleKind(target_, t);
        const long order = target_.orderOf(t.after);
        if (tail_) {
            // Section III's rows, or its empty-section triple when the save emptied it.
            if ((kind == LineTriple::NewRow || kind == LineTriple::EmptySection) && order == tail_->order &&
                t.user == tail_->user && target_.sectionOf(t.after) == "A" && stampOf(t) >= tail_->lastStamp) {
                tail_->triples.push_back(t);
                tail_->lastStamp = stampOf(t);
                return;
            }
            finishTail();
        }
        switch (kind) {
        case LineTriple::EndOfBlock:
            if (run_ && run_->user == t.user && stampOf(t) >= stampOf(run_->triples.back())) {
                std::set<std::string> replaced;
                std::set<std::string> named = replaceSections(target_, *run_, passedOver(*run_), &replaced);
                dropMoved(run_->order, replaced);
                replayOwn(run_->order, replaced);
                // The invoice editors send sections I and II (rows or empty-section triples)
                // before the end-of-block triple and the rows of section III after it.
                if (named.count("0") && named.count("2")) tail_ = LineRun{run_->order, run_->user, {}, stampOf(t)};
            } else if (run_) {
                applyRunSingly();
            }
            run_.reset();
            return;
        case LineTriple::EmptySection:
        case LineTriple::NewRow:
            if (run_ && (run_->order != order || run_->user != t.user || beginsNewSave(target_, run_->triples.back(), t)))
                flushRun();
            if (!run_) run_ = LineRun{order, t.user, {}};
            run_->triples.push_back(t);
            return;
        case LineTriple::Change:
            flushRun();
            if (!superseded(t)) applyOne(target_, t);
            return;
        }
    }

    // Every triple of the walked table, applied or not: the after states of its new-row triples.
    void saw(const Value& before, const Value& after) {
        Triple t;
        t.before = before;
        t.after = after;
        if (lineTripleKind(target_, t) == LineTriple::NewRow) arrived_.push_back(after);
    }

    // End of the table: a run without its end-of-block triple never removes a receiving line.
    void finish() {
        if (tail_) finishTail();
        flushRun();
        placeMovedLines(target_, moved_, arrived_);
    }

private:
    void flushRun() {
        if (run_) applyRunSingly();
        run_.reset();
    }
    void finishTail() {
        if (!tail_->triples.empty()) {
            std::set<std::string> replaced;
            replaceSections(target_, *tail_, passedOver(*tail_), &replaced);
            dropMoved(tail_->order, replaced);
            replayOwn(tail_->order, replaced);
        }
        tail_.reset();
    }
    // A section replaced by a send leaves no line of it waiting for a row number: the send's lines
    // stand, and this office's own lines come again through `replayOwn`.
    void dropMoved(long order, const std::set<std::string>& replaced) {
        std::erase_if(moved_, [&](const MovedLine& m) { return m.order == order && replaced.count(m.section); });
    }
    // A section replaced by another office's send gets this office's own waiting line-by-line
    // triples of it again, as that office applies them to the same lines.
    void replayOwn(long order, const std::set<std::string>& replaced) {
        if (!judge_) return;
        for (const auto& s : replaced)
            for (const auto& t : judge_->ownSingles(order, s)) {
                if (superseded(t)) continue;
                if (lineTripleKind(target_, t) == LineTriple::NewRow) applyNewLine(target_, t, creations_, moved_);
                else applyOne(target_, t);
            }
    }
    std::set<std::string> passedOver(const LineRun& run) {
        return judge_ ? judge_->passedOver(target_, run) : std::set<std::string>();
    }
    bool superseded(const Triple& t) const { return judge_ && judge_->superseded(target_, t); }
    void applyRunSingly() {
        applySingly(target_, *run_, creations_, moved_, [this](const Triple& t) { return superseded(t); });
    }

    Target& target_;
    const LineCreations* creations_;
    SendJudge* judge_;
    std::optional<LineRun> run_;
    std::optional<LineRun> tail_;
    MovedLines moved_;
    std::vector<Value> arrived_;  // the after states of the walk's new-row triples
};

// Walks one transfer table and applies its triples. Returns the first record numbers of the
// triples applied.
std::vector<std::uint32_t> applyTransferTable(table::Table& tf, Target& target, const Options& opt,
                                              std::map<long, long>& renumbered, Decider& decider,
                                              const LineCreations* creations, SendJudge* judge) {
    std::vector<std::uint32_t> applied;
    const table::Structure tStructure = tf.structure();
    const table::Structure bStructure = target.table().structure();
    const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
    LineMerge lines(target, creations, judge);
    auto& ui = exchangeUi();
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        if ((first - 1) % 150 == 0) ui.say(opt.progressRow, 5, target.base() + ": " + std::to_string((first + 2) / 3));
        Triple t;
        t.first = first;
        bool deleted = false;
        Value raw[3];
        for (int i = 0; i < 3; ++i) {
            raw[i] = SATZGET(kTransferArea, first + std::uint32_t(i));
            tf.goTo(first + std::uint32_t(i));
            deleted = deleted || tf.deleted();
        }
        tf.goTo(first + 1);
        t.user = allTrim(tf.get("TTUSER").strOr());
        t.flag = tf.get("TTFLAG").strOr();
        t.date = dtos(tf.get("TTDATUM").date());
        t.time = tf.get("TTZEIT").strOr();
        if (deleted || flagClosed(t.flag)) continue;
        // This office's own new lines stand here under their own row numbers even where they are
        // not applied again: no line placed by an earlier merge (see `placeMovedLines`).
        if (target.lines()) lines.saw(mapByName(raw[0], tStructure, bStructure), mapByName(raw[1], tStructure, bStructure));
        if (opt.skipOwn && !opt.ownSystem.empty() && t.user == opt.ownSystem) continue;
        if (opt.onlyPending && flagAt(t.flag, t.user) == kSent) continue;
        t.before = mapByName(raw[0], tStructure, bStructure);
        t.after = mapByName(raw[1], tStructure, bStructure);
        t.diff = mapByName(raw[2], tStructure, bStructure);
        // A case added under another number takes its letters and lines along.
        if (target.base() != "vers") {
            long order = long(target.field(t.after, "AUFTRNR").numOr(0));
            auto it = renumbered.find(order);
            if (it != renumbered.end()) {
                for (Value* v : {&t.before, &t.after, &t.diff}) target.setField(*v, "AUFTRNR", Value(it->second));
            } else if (opt.askMissingCase && target.cases() && order > 0 && !target.find(target.keyOf(t.after))) {
                long chosen = ui.askOrderNumber(order);
                if (chosen <= 0) continue;
                if (chosen != order) {
                    renumbered[order] = chosen;
                    for (Value* v : {&t.before, &t.after, &t.diff}) target.setField(*v, "AUFTRNR", Value(chosen));
                }
            }
        }
        if (target.lines()) {
            lines.take(t);
            applied.push_back(first);
            continue;
        }
        if (target.keyOf(t.after).empty() && target.emptyApartFromKey(t.after)) {
            applied.push_back(first);
            continue;
        }
        applyDecided(target, t, decider);
        applied.push_back(first);
    }
    lines.finish();
    ui.say(opt.progressRow, 5, target.base() + ": " + std::to_string(count / 3) + " fertig");
    return applied;
}

// Opens a table of `folder` exclusively through the opener into `area` with the catalogue's
// index files that lie beside it; natural order.
table::Table* openBase(int area, const std::string& folder, const std::string& base) {
    if (!os::exists(folder + base + ".dbf")) return nullptr;
    table::areas().select(area);
    DBAUFMACHEN(folder + base, std::nullopt, std::string_view("E"));
    table::Table* t = table::areas().table(area);
    if (!t) return nullptr;
    for (const auto& ix : data::indexesOf(base)) {
        std::string file = folder + ix.file + ".ntx";
        if (os::exists(file)) t->addIndex(os::resolvePath(file));
    }
    t->setOrder(0);
    return t;
}

void mergeFolder(const std::string& from, const std::string& to, const Options& opt, ConflictLog& log) {
    std::map<long, long> renumbered;
    for (const auto& [tname, base] : mergePairs()) {
        if (!os::exists(from + tname + ".dbf")) continue;
        table::Table* bt = openBase(kBaseArea, to, base);
        if (!bt) continue;
        table::Table& tf = openExclusiveWaiting(kTransferArea, from + tname, {}, busyText(1));
        if (tf.fieldPos("TTUSER") == 0 || tf.fieldPos("TTFLAG") == 0 || tf.fieldPos("AUFTRNR") + tf.fieldPos("VERSKZ") == 0) {
            exchangeUi().notice("Die Übertragungsdatei " + from + tname +
                                " hat nicht den Aufbau einer Übertragungsdatei und wird übergangen!");
            table::areas().close(kTransferArea);
            table::areas().close(kBaseArea);
            continue;
        }
        Target target(*bt, base);
        Decider decider;
        decider.log = &log;
        if (!target.lines()) fillBook(decider, tf, target, from, to, tname, opt);
        LineCreations creations;
        std::optional<SendJudge> judge;
        if (target.lines()) {
            creations = lineCreations(tf, target, from, to, tname);
            judge.emplace(sendJudge(tf, target, from, to, tname, opt.ownSystem, &log));
        }
        tf.goTo(1);
        std::vector<std::uint32_t> applied = applyTransferTable(tf, target, opt, renumbered, decider,
                                                                target.lines() ? &creations : nullptr,
                                                                judge ? &*judge : nullptr);
        bt->commit();
        if (!opt.serverTransfer.empty() && !applied.empty()) {
            table::Table& st = openExclusiveWaiting(kServerTransferArea, opt.serverTransfer + tname,
                                                    tf.structure(), busyText(1), "SERVER_" + tname);
            for (auto first : applied) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    Value v = SATZGET(kTransferArea, first + i);
                    Value mapped = mapByName(v, tf.structure(), st.structure());
                    st.appendBlank();
                    for (int f = 1; f <= st.fieldCount(); ++f)
                        if (!mapped.at(std::size_t(f)).isNil()) st.put(f, mapped.at(std::size_t(f)));
                }
            }
            st.commit();
            table::areas().close(kServerTransferArea);
        }
        if (opt.markSent) {
            for (auto first : applied) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    tf.goTo(first + i);
                    std::string user = allTrim(tf.get("TTUSER").strOr());
                    int pos = int(val(user).value);
                    tf.put("TTFLAG", Value(stampFlag(tf.get("TTFLAG").strOr(), pos, std::string(1, kSent))));
                }
            }
            tf.commit();
        }
        table::areas().close(kTransferArea);
        table::areas().close(kBaseArea);
    }
}

MergeReport& report() {
    static MergeReport r;
    return r;
}

// Adds the conflicts of a merge to the conflict log (a text file a user can open in any editor;
// a conflict already logged by an earlier run of the same set is not logged twice) and notes how
// many were new.
void writeConflictLog(const ConflictLog& log) {
    report() = MergeReport{0, log.path, 0};
    if (log.lines.empty()) return;
    std::string text = os::readTextFile(log.path, cp::CodePage::Cp1252).value_or(std::string());
    std::set<std::string> known;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        known.insert(line);
        start = end + 1;
    }
    if (text.empty())
        text = "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;"
               "verworfener Wert;Büro;Datum;Zeit;Benutzer\r\n";
    int added = 0;
    for (const auto& line : log.lines) {
        if (known.count(line)) continue;
        known.insert(line);
        text += line + "\r\n";
        ++added;
        if (log.sectionLines.count(line)) ++report().sections;
    }
    if (added == 0) return;
    const std::size_t cut = log.path.find_last_of('\\');
    if (cut != std::string::npos) os::makeDirectory(log.path.substr(0, cut));
    os::writeTextFile(log.path, text, cp::CodePage::Cp1252);
    report().conflicts = added;
}

}  // namespace

const MergeReport& exchange::lastMergeReport() { return report(); }

void TTSERSAT(std::string_view cFrom, std::string_view cTo) {
    RoutineFrame frame("TTSERSAT");
    std::string from = allTrim(cFrom).empty() ? dataDirectory() : withBackslash(allTrim(cFrom));
    std::string to = allTrim(cTo).empty() ? std::string("C:\\XOTR\\") : withBackslash(allTrim(cTo));
    Options opt;
    opt.skipOwn = true;
    opt.ownSystem = localSystemNumber();
    ConflictLog log{to + std::string(kConflictLogName), {}};
    try {
        mergeFolder(from, to, opt, log);
    } catch (...) {
        table::areas().closeAll();
        writeConflictLog(log);
        throw;
    }
    table::areas().closeAll();
    writeConflictLog(log);
}

void TTPRO5CS(std::string_view cClient, std::string_view cServer) {
    RoutineFrame frame("TTPRO5CS");
    auto& ui = exchangeUi();
    if (upper(settings().cLon.getOr(std::string())) == "L" && !os::isDirectory("C:\\XOTR\\ob")) {
        ui.clear();
        ui.say(10, 10, " FEHLER ! Starten Sie das Programm neu im Netzwerk-Modus ");
        ui.waitKey();
        return;
    }
    std::string client = allTrim(cClient).empty() ? std::string("C:\\XOTR\\") : withBackslash(allTrim(cClient));
    std::string server = allTrim(cServer).empty() ? dataDirectory() : withBackslash(allTrim(cServer));
    Options opt;
    opt.onlyPending = true;
    opt.markSent = true;
    opt.serverTransfer = server;
    opt.askMissingCase = true;
    opt.progressRow = 6;
    ui.clear();
    ConflictLog log{server + std::string(kConflictLogName), {}};
    try {
        mergeFolder(client, server, opt, log);
    } catch (...) {
        table::areas().closeAll();
        writeConflictLog(log);
        throw;
    }
    table::areas().closeAll();
    writeConflictLog(log);
}

bool TAUFTR_AUS_FAUFTR(std::string_view cDate) {
    RoutineFrame frame("TAUFTR_AUS_FAUFTR");
    std::string text = "20" + allTrim(cDate);
    if (len(text) < 8 || val(text).value < 20000001) {
        exchangeUi().notice("Geben Sie ein Datum ein jjmmtt !");
        return false;
    }
    Date since = dateFromDtos(left(text, 8));
    if (since.empty()) {
        exchangeUi().notice("Geben Sie ein Datum ein jjmmtt !");
        return false;
    }
    const int previous = table::areas().selected();
    const std::string dir = dataDirectory();
    struct Kind {
        const char* target;
        const char* base;
        const char* pattern;
    };
    static const Kind kinds[] = {{"TAUFTR_stapel", "auftr", "TTFL\\F??AUFTR.DBF"},
                                 {"TBEST_stapel", "best", "TTFL\\F??BEST.DBF"},
                                 {"TVERS_stapel", "vers", "TTFL\\FVERS.DBF"},
                                 {"TVV_stapel", "vv", "TTFL\\F??VV.DBF"}};
    for (const auto& k : kinds) {
        const table::Structure tStructure = transferStructureOf(data::tableStructure(k.base));
        table::Table::create(os::resolvePath(dir + k.target + ".dbf"), tStructure);
        table::Table& out = openExclusiveWaiting(kServerTransferArea, dir + k.target, tStructure, busyText(1));
        for (const auto& entry : os::listDirectory(dir + k.pattern)) {
            std::string name = upper(entry.name);
            if (std::string(k.base) == "best" && !isDigit(substr(name, 2, 2))) continue;  // FVBEST
            table::Table& log = openExclusiveWaiting(kLogArea, dir + "TTFL\\" + entry.name, {}, busyText(1));
            const std::uint32_t count = log.lastRec() - log.lastRec() % 3;
            for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
                log.goTo(first);
                if (log.get("TTDATUM").date() < since) continue;
                for (std::uint32_t i = 0; i < 3; ++i) {
                    Value v = mapByName(SATZGET(kLogArea, first + i), log.structure(), out.structure());
                    out.appendBlank();
                    for (int f = 1; f <= out.fieldCount(); ++f)
                        if (!v.at(std::size_t(f)).isNil()) out.put(f, v.at(std::size_t(f)));
                }
            }
            table::areas().close(kLogArea);
        }
        out.commit();
        table::areas().close(kServerTransferArea);
    }
    table::areas().select(previous);
    return true;
}

}  // namespace qvrx
