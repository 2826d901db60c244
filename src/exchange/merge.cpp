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
            keys_.emplace(keyOf(SATZGET(kBaseArea, t_.recNo())), t_.recNo());
        }
    }
    table::Table& table() { return t_; }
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
    void change(std::uint32_t rec, const Value& before, const Value& after) {
        if (emptyApartFromKey(before)) {
            SATZPUT(kBaseArea, rec, after, "");
            return;
        }
        ArrayData changed(std::size_t(t_.fieldCount()));
        for (int i = 1; i <= t_.fieldCount(); ++i)
            if (!before.at(std::size_t(i)).identical(after.at(std::size_t(i)))) changed[std::size_t(i - 1)] = after.at(std::size_t(i));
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
    Value before, after, diff;  // mapped onto the base table's fields
    std::string user, flag;
};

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

// Order lines arrive save by save (CONTRACT.md, decision 7). A section send is a run of whole-row
// triples of one order and one writer closed by an end-of-block triple; the rows of section III
// that the invoice editors write after that triple belong to the same save.
struct LineRun {
    long order = 0;
    std::string user;
    std::vector<Triple> triples;
};

enum class LineTriple { EndOfBlock, EmptySection, NewRow, Change };

LineTriple lineTripleKind(const Target& target, const Triple& t) {
    static const std::set<std::string> orderAndSection = {"AUFTRNR", "RN"};
    if (target.allEmpty(t.after)) return LineTriple::EndOfBlock;
    if (target.orderOf(t.after) != 0 && target.allEmpty(t.after, orderAndSection)) return LineTriple::EmptySection;
    if (target.emptyApartFromKey(t.before)) return LineTriple::NewRow;
    return LineTriple::Change;
}

// Replaces the order's lines of every section the run names by the run's rows (a later triple of
// the same line wins); an empty-section triple names its section without bringing a line. A
// section that already holds exactly these lines is left alone, so a set merged twice changes
// nothing. Returns the sections named.
std::set<std::string> replaceSections(Target& target, const LineRun& run) {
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
    }
    return {sections.begin(), sections.end()};
}

// Applies the triples of a run that turned out not to be a section send one by one; an
// empty-section triple outside a section send stands for no line and changes nothing.
void applySingly(Target& target, const LineRun& run) {
    for (const auto& t : run.triples)
        if (lineTripleKind(target, t) != LineTriple::EmptySection) applyOne(target, t);
}

// The order-line side of a transfer table walk, fed one triple at a time in table order.
class LineMerge {
public:
    explicit LineMerge(Target& target) : target_(target) {}

    void take(const Triple& t) {
        const LineTriple kind = lineTripleKind(target_, t);
        const long order = target_.orderOf(t.after);
        if (tail_) {
            if (kind == LineTriple::NewRow && order == tail_->order && t.user == tail_->user &&
                target_.sectionOf(t.after) == "A") {
                tail_->triples.push_back(t);
                return;
            }
            finishTail();
        }
        switch (kind) {
        case LineTriple::EndOfBlock:
            if (run_ && run_->user == t.user) {
                std::set<std::string> named = replaceSections(target_, *run_);
                // The invoice editors send sections I and II (rows or empty-section triples)
                // before the end-of-block triple and the rows of section III after it.
                if (named.count("0") && named.count("2")) tail_ = LineRun{run_->order, run_->user, {}};
            } else if (run_) {
                applySingly(target_, *run_);
            }
            run_.reset();
            return;
        case LineTriple::EmptySection:
        case LineTriple::NewRow:
            if (run_ && (run_->order != order || run_->user != t.user)) flushRun();
            if (!run_) run_ = LineRun{order, t.user, {}};
            run_->triples.push_back(t);
            return;
        case LineTriple::Change:
            flushRun();
            applyOne(target_, t);
            return;
        }
    }

    // End of the table: a run without its end-of-block triple never removes a receiving line.
    void finish() {
        if (tail_) finishTail();
        flushRun();
    }

private:
    void flushRun() {
        if (run_) applySingly(target_, *run_);
        run_.reset();
    }
    void finishTail() {
        if (!tail_->triples.empty()) replaceSections(target_, *tail_);
        tail_.reset();
    }

    Target& target_;
    std::optional<LineRun> run_;
    std::optional<LineRun> tail_;
};

// Walks one transfer table and applies its triples. Returns the first record numbers of the
// triples applied.
std::vector<std::uint32_t> applyTransferTable(table::Table& tf, Target& target, const Options& opt,
                                              std::map<long, long>& renumbered) {
    std::vector<std::uint32_t> applied;
    const table::Structure tStructure = tf.structure();
    const table::Structure bStructure = target.table().structure();
    const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
    LineMerge lines(target);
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
        if (deleted || flagClosed(t.flag)) continue;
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
        applyOne(target, t);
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

void mergeFolder(const std::string& from, const std::string& to, const Options& opt) {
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
        std::vector<std::uint32_t> applied = applyTransferTable(tf, target, opt, renumbered);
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

}  // namespace

void TTSERSAT(std::string_view cFrom, std::string_view cTo) {
    RoutineFrame frame("TTSERSAT");
    std::string from = allTrim(cFrom).empty() ? dataDirectory() : withBackslash(allTrim(cFrom));
    std::string to = allTrim(cTo).empty() ? std::string("C:\\XOTR\\") : withBackslash(allTrim(cTo));
    Options opt;
    opt.skipOwn = true;
    opt.ownSystem = localSystemNumber();
    try {
        mergeFolder(from, to, opt);
    } catch (...) {
        table::areas().closeAll();
        throw;
    }
    table::areas().closeAll();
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
    try {
        mergeFolder(client, server, opt);
    } catch (...) {
        table::areas().closeAll();
        throw;
    }
    table::areas().closeAll();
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
