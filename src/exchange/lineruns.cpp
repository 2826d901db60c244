// Order lines arrive save by save (CONTRACT.md, decision 7). A section send is a run of new-row
// and empty-section triples of one order and one writer closed by that writer's end-of-block
// triple; the rows of section III that the invoice editors write after that triple belong to
// the same save. Each section a send names is decided against the stamp this office holds for
// the order's section: the later send wins and replaces the section's lines (CONTRACT.md,
// decisions 29 and 41). Any other line triple changes or adds its own line, unless a later send
// of its section stands here.
#include <algorithm>

#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

namespace {

enum class LineTriple { EndOfBlock, EmptySection, NewRow, Change };

LineTriple lineTripleKind(const Target& target, const Triple& t) {
    static const std::set<std::string> orderAndSection = {"AUFTRNR", "RN"};
    if (target.allEmpty(t.after)) return LineTriple::EndOfBlock;
    if (target.orderOf(t.after) != 0 && target.allEmpty(t.after, orderAndSection)) return LineTriple::EmptySection;
    if (target.emptyApartFromKey(t.before)) return LineTriple::NewRow;
    return LineTriple::Change;
}

std::string momentOf(const Triple& t) { return t.stamp.moment(); }

int sectionRank(const std::string& section) { return section == "A" ? 1000 : int(val(section).value); }

// Where one save's rows end and the next one's begin inside a run of new rows of one order and
// writer: each save has a stamp of its own; for writers that stamped a save's triples at the
// clock's time the rules of decisions 30, 34 and 35 still tell the saves apart (the sections
// rise, a section is sent as rows or as its empty-section triple, rows are numbered afresh and
// rising, keys rise in index order).
bool beginsNewSave(const Target& target, const Triple& prev, const Triple& t) {
    if (momentOf(t) < momentOf(prev)) return true;
    const int rank = sectionRank(target.sectionOf(t.after)), prevRank = sectionRank(target.sectionOf(prev.after));
    if (rank < prevRank) return true;
    const LineTriple kind = lineTripleKind(target, t), prevKind = lineTripleKind(target, prev);
    if (rank == prevRank && (kind == LineTriple::EmptySection || prevKind == LineTriple::EmptySection)) return true;
    if (kind != LineTriple::NewRow || prevKind != LineTriple::NewRow) return false;
    const int row = int(val(trim(target.field(t.after, "ZEILE").strOr())).value);
    const int prevRow = int(val(trim(target.field(prev.after, "ZEILE").strOr())).value);
    if (row > prevRow) return false;
    auto indexKey = [&](const Value& v) {
        std::string k = target.orderText(v);
        for (const char* name : {"RN", "KENNZ", "ZEILE"}) {
            const Value f = target.field(v, name);
            k += f.isString() ? f.str() : std::string();
            k += '\x01';
        }
        return k;
    };
    return indexKey(t.after) <= indexKey(prev.after) || momentOf(t) != momentOf(prev);
}

// One section as one send brought it.
struct SectionSend {
    Stamp stamp;              // of the send's last triple of the section
    std::optional<Stamp> held;  // the section as the writer held it before its save
    std::vector<Value> rows;  // the lines it brings, in the order sent
};

// The sections a run names, each with its stamp and its lines (a later triple of the same line
// wins).
std::vector<std::pair<std::string, SectionSend>> sectionsOfRun(const Target& target, const std::vector<Triple>& triples) {
    std::vector<std::pair<std::string, SectionSend>> out;
    std::map<std::string, std::vector<std::string>> keysOf;
    std::map<std::string, Value> rowOf;
    for (const auto& t : triples) {
        const std::string s = target.sectionOf(t.after);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == s; });
        if (it == out.end()) {
            out.emplace_back(s, SectionSend{});
            it = out.end() - 1;
            it->second.held = t.held;
        }
        SectionSend& send = it->second;
        if (send.stamp.empty() || t.stamp.moment() > send.stamp.moment()) send.stamp = t.stamp;
        if (lineTripleKind(target, t) == LineTriple::EmptySection) continue;
        const std::string key = target.keyOf(t.after);
        if (!rowOf.count(key)) keysOf[s].push_back(key);
        rowOf[key] = t.after;
    }
    for (auto& [s, send] : out)
        for (const auto& k : keysOf[s]) send.rows.push_back(rowOf[k]);
    return out;
}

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

bool sameLines(const Target& target, const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameLine(target, a[i], b[i], true)) return false;
    return true;
}

// The name of a section in the conflict log.
std::string sectionName(const std::string& section) {
    if (section == "0") return "Abschnitt I";
    if (section == "2") return "Abschnitt II";
    if (section == "A") return "Abschnitt III";
    return "Abschnitt " + section;
}

// A section's lines in the conflict log: how many, and their texts.
Value linesText(const Target& target, const std::vector<Value>& rows) {
    const std::size_t n = rows.size();
    if (n == 0) return Value(std::string("keine Zeile"));
    std::string text = std::to_string(n) + (n == 1 ? " Zeile: " : " Zeilen: ");
    for (std::size_t i = 0; i < n; ++i) {
        std::string line = Target::text(target.field(rows[i], "BEZEICH"));
        if (allTrim(line).empty()) line = Target::text(target.field(rows[i], "BEZEICHF1"));
        text += (i ? " / " : "") + allTrim(line);
    }
    return Value(text);
}

// The lines of a section as they stand, in row order.
std::vector<Value> linesOf(Target& target, long order, const std::string& section) {
    std::vector<Value> out;
    for (auto r : target.section(order, section)) out.push_back(SATZGET(kBaseArea, r));
    std::stable_sort(out.begin(), out.end(), [&](const Value& a, const Value& b) {
        return val(trim(target.field(a, "ZEILE").strOr())).value < val(trim(target.field(b, "ZEILE").strOr())).value;
    });
    return out;
}

// Replaces an order's lines of one section by the send's rows. A section that already holds
// exactly these lines is left alone, so a set merged twice changes nothing.
void replaceSection(Target& target, long order, const std::string& section, const std::vector<Value>& incoming) {
    std::vector<std::uint32_t> recs = target.section(order, section);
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
    if (sameRecords(present, normalised)) return;
    for (auto r : recs) target.remove(r);
    for (const auto& v : incoming) target.append(v);
}

}  // namespace

void noteLineWrite(const Target& target, const Triple& t, LastWrites& last) {
    if (lineTripleKind(target, t) == LineTriple::EndOfBlock) return;
    const std::string key = sectionKeyText(double(target.orderOf(t.after)), target.sectionOf(t.after));
    std::string& at = last[{t.stamp.system, key, std::string(kSectionField)}];
    at = std::max(at, t.stamp.moment());
}

void LineMerge::take(const Triple& t) {
    const LineTriple kind = lineTripleKind(target_, t);
    const long order = target_.orderOf(t.after);
    if (tail_) {
        // Section III's rows, or its empty-section triple when the save emptied it.
        if ((kind == LineTriple::NewRow || kind == LineTriple::EmptySection) && order == tail_->order &&
            t.user == tail_->user && target_.sectionOf(t.after) == "A" && momentOf(t) >= tail_->lastStamp) {
            tail_->triples.push_back(t);
            tail_->lastStamp = momentOf(t);
            return;
        }
        finishTail();
    }
    switch (kind) {
    case LineTriple::EndOfBlock:
        if (run_ && run_->user == t.user && momentOf(t) >= momentOf(run_->triples.back())) {
            bool invoice = false;
            applySend(*run_, &invoice);
            // The invoice editors send sections I and II (rows or empty-section triples) before
            // the end-of-block triple and the rows of section III after it.
            if (invoice) tail_ = Run{run_->order, run_->user, {}, momentOf(t)};
        } else if (run_) {
            applySingly(*run_);
        }
        run_.reset();
        return;
    case LineTriple::EmptySection:
    case LineTriple::NewRow:
        if (run_ && (run_->order != order || run_->user != t.user || beginsNewSave(target_, run_->triples.back(), t)))
            flushRun();
        if (!run_) run_ = Run{order, t.user, {}, {}};
        run_->triples.push_back(t);
        return;
    case LineTriple::Change:
        flushRun();
        applyLineLevel(t);
        return;
    }
}

void LineMerge::finish() {
    if (tail_) finishTail();
    flushRun();
}

void LineMerge::flushRun() {
    if (run_) applySingly(*run_);
    run_.reset();
}

void LineMerge::finishTail() {
    if (!tail_->triples.empty()) applySend(*tail_);
    tail_.reset();
}

void LineMerge::applySingly(const Run& run) {
    for (const auto& t : run.triples)
        if (lineTripleKind(target_, t) != LineTriple::EmptySection) applyLineLevel(t);
}

void LineMerge::applyLineLevel(const Triple& t) {
    // A line changed on its own (by a writer that does not send its section) is passed over
    // where a later send of its section stands here.
    const Stamp section =
        decider_.store->current("auftr", sectionKeyText(double(target_.orderOf(t.after)), target_.sectionOf(t.after)),
                                std::string(kSectionField));
    if (!section.empty() && !later(t.stamp, section)) return;
    applyOne(target_, t);
}

void LineMerge::applySend(const Run& run, bool* namesInvoice) {
    StampStore& store = *decider_.store;
    const auto sections = sectionsOfRun(target_, run.triples);
    bool first = false, second = false;
    for (const auto& named : sections) {
        const std::string& section = named.first;
        const SectionSend& send = named.second;
        first = first || section == "0";
        second = second || section == "2";
        const std::string key = sectionKeyText(double(run.order), section);
        const std::string field(kSectionField);
        const Stamp seen = store.seen("auftr", key, field, send.stamp.system);
        if (!seen.empty() && send.stamp.moment() <= seen.moment()) continue;  // seen already
        const Stamp cur = store.current("auftr", key, field);
        const std::vector<Value> present = linesOf(target_, run.order, section);
        const bool logged = decider_.log && !cur.empty() && cur.system != send.stamp.system &&
                            !sameLines(target_, present, send.rows);
        auto log = [&](const Stamp& winner, const std::vector<Value>& kept, const Stamp& loser,
                       const std::vector<Value>& lost) {
            logConflict(*decider_.log, "auftr", strZero(double(run.order), 7, 0), sectionName(section), winner,
                        linesText(target_, kept), loser, linesText(target_, lost));
            decider_.log->sectionLines.insert(decider_.log->lines.back());
        };
        if (cur.empty() || later(send.stamp, cur)) {
            // The lines held here go; a save made on top of them (the writer held this section's
            // stamp) is no conflict. Where its writer saved the section again later in the walk,
            // the loss waits for that last save.
            const bool knew = send.held && send.held->date == cur.date && send.held->time == cur.time;
            const auto waiting = std::make_tuple(send.stamp.system, key, field);
            std::optional<Decider::Loss> lost;
            std::vector<Value> lostRows;
            if (logged && !knew) {
                lost = Decider::Loss{cur, Value()};
                lostRows = present;
            } else if (auto it = pendingRows_.find(waiting); it != pendingRows_.end() && cur.system == send.stamp.system) {
                lost = decider_.pending[waiting];
                lostRows = it->second;
            }
            decider_.pending.erase(waiting);
            pendingRows_.erase(waiting);
            if (lost && decider_.changedAgain(key, field, send.stamp)) {
                decider_.pending[waiting] = *lost;
                pendingRows_[waiting] = lostRows;
            } else if (lost && decider_.log && !sameLines(target_, lostRows, send.rows)) {
                log(send.stamp, send.rows, lost->stamp, lostRows);
            }
            replaceSection(target_, run.order, section, send.rows);
        } else if (logged && !decider_.changedAgain(key, field, send.stamp)) {
            log(cur, present, send.stamp, send.rows);
        }
        store.note("auftr", key, field, send.stamp);
    }
    if (namesInvoice) *namesInvoice = first && second;
}

}  // namespace qvrx::exchange::merging
