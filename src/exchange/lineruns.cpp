// Order lines arrive save by save (contract/lines.md, "A section send"). A section send is a run
// of new-row and empty-section triples of one order and one writer closed by that writer's
// end-of-block triple; the rows of section III that the invoice editors write after that triple
// belong to the same save. Each section a send names is decided with every save of it this office
// has seen, each against the lines its writer held (contract/lines.md, "A section is what every
// save of it makes of it" and the rules after it); without the section history, against the stamp
// this office holds for the section: the later send wins (contract/lines.md, "A send is decided
// against its section's stamp"). Any other line triple changes or adds its own line, unless a
// later send of its section stands here.
#include <algorithm>
#include <deque>

#include "exchange/merge_detail.h"
#include "exchange/sectionhistory.h"
#include "exchange/sendreading.h"
#include "exchange/tfiles.h"
#include "exchange/snapshot.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

namespace {

using LineTriple = LineTripleKind;

LineTriple lineTripleKind(const Target& target, const Triple& t) {
    static const std::set<std::string> orderAndSection = {"AUFTRNR", "RN"};
    return exchange::lineTripleKind(target.allEmpty(t.after), target.allEmpty(t.after, orderAndSection), target.orderOf(t.after),
                                    target.emptyApartFromKey(t.before));
}

std::string momentOf(const Triple& t) { return t.stamp.moment(); }

// A triple as the reading of saves sees it (sendreading.h).
LineTripleView viewOf(const Target& target, const Triple& t) {
    auto text = [&](const char* name) {
        const Value f = target.field(t.after, name);
        return f.isString() ? f.str() : std::string();
    };
    LineTripleView v;
    v.kind = lineTripleKind(target, t);
    v.order = target.orderOf(t.after);
    v.user = t.user;
    v.section = target.sectionOf(t.after);
    v.row = int(val(trim(text("ZEILE"))).value);
    v.indexKey = lineIndexKey(v.order, text("RN"), text("KENNZ"), text("ZEILE"));
    v.moment = momentOf(t);
    return v;
}

// Where one save's rows end and the next one's begin inside a run of new rows of one order and
// writer (sendreading.h; contract/lines.md, "Runs are split into saves as the writers write them").
bool beginsNewSave(const Target& target, const Triple& prev, const Triple& t) {
    return exchange::beginsNewSave(viewOf(target, prev), viewOf(target, t));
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
    const int row = withoutRow ? target.rowField() : 0;
    for (int i = 1; i <= target.table().fieldCount(); ++i) {
        if (target.trackingField(i) || i == row) continue;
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

// The lines of a section as they stand: their records and values, in key order.
struct StandingSection {
    std::vector<std::uint32_t> recs;
    std::vector<Value> rows;
};
StandingSection standing(Target& target, long order, const std::string& section) {
    StandingSection out;
    out.recs = target.section(order, section);
    for (auto r : out.recs) out.rows.push_back(SATZGET(kBaseArea, r));
    return out;
}

std::vector<Value> sortedByRow(const Target& target, std::vector<Value> rows) {
    // The row numbers read once, not at each comparison.
    std::vector<std::pair<double, std::size_t>> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order[i] = {val(trim(target.field(rows[i], "ZEILE").strOr())).value, i};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> out;
    out.reserve(rows.size());
    for (const auto& o : order) out.push_back(std::move(rows[o.second]));
    return out;
}

// Replaces an order's lines of one section (`now`: as they stand, read before and not changed
// since) by the send's rows. A section that already holds exactly these lines is left alone, so a
// set merged twice changes nothing.
void replaceSection(Target& target, const StandingSection& now, const std::vector<Value>& incoming) {
    const std::vector<std::uint32_t>& recs = now.recs;
    const std::vector<Value>& present = now.rows;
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

int rowNumber(const Target& target, const Value& v) { return int(val(trim(target.field(v, "ZEILE").strOr())).value); }

// A line under another row number, written as the section's lines write theirs ("07" where
// they have a leading zero, " 7" otherwise).
Value renumbered(const Target& target, const Value& v, int row, bool zero) {
    ArrayData copy(v.arrayLen());
    for (std::size_t i = 1; i <= v.arrayLen(); ++i) copy[i - 1] = v.at(i);
    Value out = Value::array(std::move(copy));  // arrays are shared: the line as sent stays as it is
    const std::string n = std::to_string(row);
    target.setField(out, "ZEILE", Value(n.size() < 2 ? (zero ? "0" : " ") + n : n.substr(n.size() - 2)));
    return out;
}

// A line that a save lost against a later one (`kept` empty: the later save removed it).
struct LineLoss {
    Stamp keptBy, lostBy;
    std::vector<Value> kept, lost;
};

// Where a line of a section came from: the save that put it there, and whether as a line added
// (otherwise in place of a line that save held, or held before the section history).
struct LineOrigin {
    Stamp save;
    bool added = false;
};

// One save of a section applied onto the section as the saves before it (by their stamps) left
// it. `base` is the section the writer held before its save, as that save was sent; without it
// the save's lines all count as added. Lines are told apart by their contents (row number aside)
// and, among lines alike, by how many of them the writer held;
// a line of the save that is not among the lines it started from is a change of the line it started from under
// the same row number, when that one is gone from the save, and otherwise a line added:
//   - a line added stands beside the lines added elsewhere, numbered after the section's last
//     row; of a save whose lines held are not known, a line the section already holds (alike)
//     is not added twice;
//   - a line changed or removed by this save takes the line it started from, wherever the
//     section holds it; where an earlier save changed that line too, this save's change wins and
//     the earlier change is lost, but a removal leaves the earlier change standing (no line
//     typed anywhere goes without a later change in its place);
//   - a line this save did not touch stays as the section holds it.
// When the result holds the save's own lines, it is the save as sent (with its row numbers).
// Each line of `state` comes with the save that put it there and how (`origins`): a line added
// (by a save, or any line of a save whose lines held are not known) is never taken for another
// office's change of a line, whatever its row number; only a line a save put in place of one it
// held is. A save laid onto lines that later saves put there (a save that comes after the
// section's start was folded) is decided as it would have been in its place by stamp: a line a
// later save changed keeps that change (the save's change of it is lost), and the lines it adds
// come before the lines later saves added.
std::vector<Value> applySave(const Target& target, const std::vector<Value>& state, const std::vector<LineOrigin>& origins,
                             const Stamp& stateStamp, const std::vector<Value>* base, const std::vector<Value>& rows,
                             const Stamp& save, std::vector<LineLoss>& losses, std::vector<LineOrigin>& nextOrigins) {
    auto originOf = [&](std::size_t k) { return k < origins.size() ? origins[k].save : stateStamp; };
    // The save as sent: each of its lines alike one of `lines` keeps where that came from; of the
    // others, a line under the row number of one of `lines` the save no longer holds is a change.
    auto asSent = [&](const std::vector<Value>& lines, const std::vector<LineOrigin>& lineOrigins) {
        std::vector<LineOrigin> sent(rows.size(), LineOrigin{save, true});
        std::vector<bool> used(lines.size(), false), matched(rows.size(), false);
        for (std::size_t j = 0; j < rows.size(); ++j)
            for (std::size_t k = 0; k < lines.size(); ++k)
                if (!used[k] && sameLine(target, lines[k], rows[j], true)) {
                    used[k] = matched[j] = true;
                    sent[j] = k < lineOrigins.size() ? lineOrigins[k] : LineOrigin{stateStamp, false};
                    break;
                }
        for (std::size_t j = 0; j < rows.size(); ++j)
            for (std::size_t k = 0; k < lines.size() && !matched[j]; ++k)
                if (!used[k] && rowNumber(target, lines[k]) == rowNumber(target, rows[j])) sent[j].added = false;
        nextOrigins = std::move(sent);
        return rows;
    };
    static const std::vector<Value> none;
    // A writer that held no save of the section (its first save since saves are stamped) started
    // from nothing every office knows alike: every line of its save counts as added, but as many
    // lines alike as the section holds already are taken for lines it held (typed before saves
    // were stamped). Where the lines it started from are known, a line added is one more than it
    // held alike, whatever another office typed meanwhile: two copies typed stand both. A writer
    // that said it held no line (sectionhistory.h, kHeldNoLineTime) comes with `base` known and empty.
    const bool baseKnown = base != nullptr;
    if (!base) base = &none;
    if (sameLines(target, state, *base)) return asSent(state, origins);
    const std::size_t nb = base->size(), nr = rows.size(), nx = state.size();
    auto match = [&](const std::vector<Value>& side, std::vector<int>& of, std::vector<bool>& used) {
        of.assign(nb, -1);
        used.assign(side.size(), false);
        for (std::size_t i = 0; i < nb; ++i)
            for (std::size_t j = 0; j < side.size(); ++j)
                if (!used[j] && sameLine(target, (*base)[i], side[j], true)) {
                    of[i] = int(j);
                    used[j] = true;
                    break;
                }
    };
    std::vector<int> inRows, inState;
    std::vector<bool> rowUsed, stateUsed;
    match(rows, inRows, rowUsed);
    match(state, inState, stateUsed);
    // The save's changes: a new line under the row number of a line it no longer holds.
    std::vector<int> changedTo(nb, -1);
    std::vector<bool> added(nr, false);
    for (std::size_t j = 0; j < nr; ++j) {
        if (rowUsed[j]) continue;
        added[j] = true;
        for (std::size_t i = 0; i < nb; ++i)
            if (inRows[i] < 0 && changedTo[i] < 0 && rowNumber(target, (*base)[i]) == rowNumber(target, rows[j])) {
                changedTo[i] = int(j);
                added[j] = false;
                break;
            }
    }
    std::vector<std::optional<Value>> out(state.begin(), state.end());
    std::vector<LineOrigin> outOrigins(nx);
    for (std::size_t k = 0; k < nx; ++k) outOrigins[k] = k < origins.size() ? origins[k] : LineOrigin{stateStamp, false};
    std::vector<bool> claimed = stateUsed;  // lines of the section answered for
    // The line of the section an earlier save put in place of the base line `i`: not one of the
    // lines the save started from, under the same row number, and no line added.
    auto earlierChange = [&](std::size_t i) -> int {
        for (std::size_t k = 0; k < nx; ++k)
            if (!claimed[k] && !outOrigins[k].added && rowNumber(target, state[k]) == rowNumber(target, (*base)[i]))
                return int(k);
        return -1;
    };
    std::vector<Value> tail;
    std::vector<bool> tailAdded;
    for (std::size_t i = 0; i < nb; ++i) {
        if (inRows[i] >= 0) continue;  // not touched by this save
        const int k = inState[i] >= 0 ? inState[i] : earlierChange(i);
        if (k >= 0) claimed[std::size_t(k)] = true;
        const bool lost = k >= 0 && inState[i] < 0;
        if (changedTo[i] >= 0) {
            const Value& line = rows[std::size_t(changedTo[i])];
            if (lost && later(originOf(std::size_t(k)), save)) {
                // Changed by a later save: that change stands, this one is lost.
                if (!sameLine(target, state[std::size_t(k)], line, true))
                    losses.push_back({originOf(std::size_t(k)), save, {state[std::size_t(k)]}, {line}});
                continue;
            }
            if (lost && !sameLine(target, state[std::size_t(k)], line, true))
                losses.push_back({save, stateStamp, {line}, {state[std::size_t(k)]}});
            if (k >= 0) {
                out[std::size_t(k)] = renumbered(target, line, rowNumber(target, state[std::size_t(k)]),
                                                 Target::text(target.field(state[std::size_t(k)], "ZEILE")).starts_with("0"));
                outOrigins[std::size_t(k)] = {save, false};
            } else {
                tail.push_back(line);  // the line was removed before: the later change stands
                tailAdded.push_back(false);
            }
        } else if (k >= 0 && !lost) {
            out[std::size_t(k)].reset();  // removed by this save; a line changed before stays
        }
    }
    for (std::size_t j = 0; j < nr; ++j) {
        if (!added[j]) continue;
        bool there = false;
        for (std::size_t k = 0; k < nx && !there && !baseKnown; ++k)
            if (!claimed[k] && sameLine(target, state[k], rows[j], true)) there = claimed[k] = true;
        if (!there) {
            tail.push_back(rows[j]);
            tailAdded.push_back(true);
        }
    }
    std::vector<Value> result;
    nextOrigins.clear();
    int last = 0;
    bool zero = false;
    std::size_t at = std::string::npos;  // the first line a later save put there
    for (std::size_t k = 0; k < nx; ++k)
        if (out[k]) {
            if (at == std::string::npos && later(outOrigins[k].save, save)) at = result.size();
            result.push_back(*out[k]);
            nextOrigins.push_back(outOrigins[k]);
            if (at == std::string::npos) last = std::max(last, rowNumber(target, *out[k]));
            zero = zero || Target::text(target.field(*out[k], "ZEILE")).starts_with("0");
        }
    if (at == std::string::npos || tail.empty()) {
        for (std::size_t k = at == std::string::npos ? 0 : at; k < result.size(); ++k)
            last = std::max(last, rowNumber(target, result[k]));
        for (std::size_t t = 0; t < tail.size(); ++t) {
            result.push_back(renumbered(target, tail[t], std::min(99, ++last), zero));
            nextOrigins.push_back({save, tailAdded[t]});
        }
    } else {
        // The lines added go before the lines of later saves, which follow them renumbered.
        result.insert(result.begin() + std::ptrdiff_t(at), tail.begin(), tail.end());
        for (std::size_t t = tail.size(); t-- > 0;)
            nextOrigins.insert(nextOrigins.begin() + std::ptrdiff_t(at), LineOrigin{save, tailAdded[t]});
        for (std::size_t k = at; k < result.size(); ++k) result[k] = renumbered(target, result[k], std::min(99, ++last), zero);
    }
    if (!sameLines(target, sortedByRow(target, result), sortedByRow(target, rows))) return result;
    const std::vector<LineOrigin> resultOrigins = nextOrigins;
    return asSent(result, resultOrigins);
}

}  // namespace

void noteLineWrite(const Target& target, const Triple& t, LastWrites& last) {
    if (lineTripleKind(target, t) == LineTriple::EndOfBlock) return;
    const std::string key = sectionKeyText(double(target.orderOf(t.after)), target.sectionOf(t.after));
    std::string& at = last[{t.stamp.system, key, std::string(kSectionField)}];
    at = std::max(at, t.stamp.moment());
}

void LineMerge::take(const Triple& t) {
    // Whatever way the triple ends, the step after it knows whether sends wait for a decision.
    struct Undecided {
        LineMerge& m;
        ~Undecided() { m.decider_.sendsUndecided = !m.pendingFolds_.empty(); }
    } undecided{*this};
    const LineTriple kind = lineTripleKind(target_, t);
    const long order = target_.orderOf(t.after);
    if (kind == LineTriple::Change && takeHeldLine(t)) return;
    if (tail_) {
        // Section III's rows, or its empty-section triple when the save emptied it.
        if (joinsSectionThree(tail_->order, tail_->user, tail_->lastStamp, viewOf(target_, t))) {
            tail_->triples.push_back(t);
            tail_->lastStamp = momentOf(t);
            return;
        }
        finishTail();
    }
    // The lines the writers held follow their saves at once: the saves before are decided now.
    foldPending();
    switch (kind) {
    case LineTriple::EndOfBlock:
        if (run_ && closesSend(run_->user, momentOf(run_->triples.back()), viewOf(target_, t))) {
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
    foldPending();
    decider_.sendsUndecided = false;
}

void LineMerge::breakOff() {
    run_.reset();
    tail_.reset();
    pendingFolds_.clear();
    carried_.clear();
    decider_.sendsUndecided = false;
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

void LineMerge::foldSaves(long order, const std::string& section, const Stamp& sendStamp,
                          const std::optional<Stamp>& held, const std::vector<Value>& rows) {
    decider_.history->add(sectionKeyText(double(order), section), sendStamp, held.value_or(Stamp{}), rows,
                          target_.table().structure());
    pendingFolds_[{order, section}].push_back(sendStamp);
}

// A line its writer held when it saved a section, sent after the save where those lines were not
// the save the writer held as it was sent (a triple that changes nothing: before and after alike,
// no field named changed). Old offices pass it over as a line change no later than the section's
// save; here it joins the lines of its save.
bool LineMerge::takeHeldLine(const Triple& t) {
    if (!decider_.history || !sameLine(target_, t.before, t.after, false) ||
        !target_.emptyApartFromKey(t.diff))
        return false;
    if (tail_) finishTail();
    flushRun();
    const std::string key = sectionKeyText(double(target_.orderOf(t.after)), target_.sectionOf(t.after));
    auto& [stamp, rows] = carried_[{key, t.stamp.moment() + std::to_string(t.stamp.system)}];
    stamp = t.stamp;
    rows.push_back(t.before);
    return true;
}

void LineMerge::foldPending() {
    if (!decider_.history) return;
    for (const auto& [at, carried] : carried_)
        decider_.history->setBase(at.first, carried.first, carried.second, target_.table().structure());
    carried_.clear();
    auto pending = std::move(pendingFolds_);
    pendingFolds_.clear();
    for (const auto& [section, sends] : pending) {
        foldSection(section.first, section.second, sends);
        // Seen once decided: a merge broken off before takes the send again.
        for (const Stamp& s : sends)
            decider_.store->note("auftr", sectionKeyText(double(section.first), section.second), std::string(kSectionField), s);
    }
}

void LineMerge::foldSection(long order, const std::string& section, const std::vector<Stamp>& sends) {
    SectionHistory& history = *decider_.history;
    const std::string key = sectionKeyText(double(order), section);
    const table::Structure& layout = target_.table().structure();
    auto inTarget = [&](const std::vector<Value>& rows) {
        std::vector<Value> out;
        for (const auto& r : rows) out.push_back(mapByName(r, sectionHistoryLayout(), layout));
        return out;
    };
    auto inHistory = [&](const std::vector<Value>& rows) {
        std::vector<Value> out;
        for (const auto& r : rows) out.push_back(mapByName(r, layout, sectionHistoryLayout()));
        return out;
    };
    // The section is what every save of it seen here makes of it, taken in the order of their
    // stamps, each against the lines its writer held: the same at every office that has seen the
    // same saves, in whatever order they came. A shortened history starts from its folded start.
    std::vector<Value> state;
    Stamp stateStamp;
    std::vector<LineOrigin> origins;  // the save each line of the state came by
    if (const SectionHistory::Start* start = history.start(key)) {
        state = inTarget(start->rows);
        stateStamp = start->upTo;
        for (const auto& o : start->origins) origins.push_back({o, false});
    }
    origins.resize(state.size(), LineOrigin{stateStamp, false});
    std::vector<LineLoss> losses;
    // A save that emptied the section in a case's deletion that gave way gives back the lines it
    // held (laid on as lines added); one that carried none counts for nothing.
    std::vector<std::pair<Stamp, const SectionHistory::Entry*>> saves;
    std::deque<SectionHistory::Entry> givenBack;
    for (const auto& save : history.saves(key)) {
        if (!passedOver(*decider_.store, order, save.first)) saves.push_back(save);
        else if (save.second->base)
            saves.emplace_back(save.first, &givenBack.emplace_back(SectionHistory::Entry{Stamp{}, *save.second->base, std::nullopt}));
    }
    const std::size_t folded = SectionHistory::beyondHorizon(saves);
    std::vector<Stamp> foldedStamps;
    std::vector<Value> startRows;
    std::vector<Stamp> startOrigins;
    Stamp upTo = stateStamp;
    std::vector<std::pair<Stamp, std::vector<Value>>> keptBases;
    for (std::size_t i = 0; i < saves.size(); ++i) {
        const auto& [stamp, entry] = saves[i];
        const SectionHistory::Entry* heldEntry = entry->base ? nullptr : history.findHeld(key, entry->held);
        const std::vector<Value>* base = entry->base ? &*entry->base : heldEntry ? &heldEntry->rows : nullptr;
        // A save made on top of a save folded before it arrived here: the lines that one left.
        const std::vector<Value>* foldedBase = base ? nullptr : history.foldedSave(key, entry->held);
        if (foldedBase) base = foldedBase;
        const std::vector<Value> baseRows = base ? inTarget(*base) : std::vector<Value>{};
        const std::size_t lossesBefore = losses.size();
        std::vector<LineOrigin> nextOrigins;
        std::vector<Value> next = applySave(target_, state, origins, stateStamp, base ? &baseRows : nullptr,
                                            inTarget(entry->rows), stamp, losses, nextOrigins);
        // A lost line is the loss of the save that put it there, not of the save before this one.
        auto originOf = [&](const std::vector<Value>& lines, const Value& line, const Stamp& otherwise) {
            for (std::size_t k = 0; k < lines.size() && k < origins.size(); ++k)
                if (sameLine(target_, lines[k], line, false)) return origins[k].save;
            return otherwise;
        };
        for (std::size_t l = lossesBefore; l < losses.size(); ++l)
            if (!losses[l].lost.empty()) losses[l].lostBy = originOf(state, losses[l].lost.front(), losses[l].lostBy);
        state = std::move(next);
        origins = std::move(nextOrigins);
        stateStamp = stamp;
        if (i < folded) {
            foldedStamps.push_back(stamp);
            if (upTo.empty() || later(stamp, upTo)) upTo = stamp;
            if (i + 1 == folded) {
                startRows = inHistory(state);
                startOrigins.clear();
                for (const auto& o : origins) startOrigins.push_back(o.save);
            }
        } else if (heldEntry || foldedBase) {
            keptBases.emplace_back(stamp, heldEntry ? heldEntry->rows : *foldedBase);  // kept with the save: its base may leave
        }
    }
    // A send its writer followed with another save of the section later in this walk is no state
    // that writer held against another office's: the losses are logged with that last save.
    std::vector<Stamp> logged;
    for (const auto& s : sends)
        if (!decider_.changedAgain(key, std::string(kSectionField), s)) logged.push_back(s);
    // A line this office holds that the decision takes away is a loss decided here, whichever
    // office's save brought the decision about.
    const StandingSection now = standing(target_, order, section);
    const std::vector<Value> heldHere = sortedByRow(target_, now.rows);
    auto heldLost = [&](const LineLoss& loss) {
        return !loss.lost.empty() && std::all_of(loss.lost.begin(), loss.lost.end(), [&](const Value& line) {
            return std::any_of(heldHere.begin(), heldHere.end(), [&](const Value& h) { return sameLine(target_, h, line, true); });
        });
    };
    if (decider_.log) {
        // Each line lost where these writers' saves meet another office's; the users where this
        // office's store names them.
        auto withUser = [&](Stamp s) {
            const Stamp known = decider_.store->seen("auftr", key, std::string(kSectionField), s.system);
            if (sameChange(known, s)) s.user = known.user;
            return s;
        };
        for (const auto& loss : losses) {
            if (loss.keptBy.system == loss.lostBy.system) continue;  // a writer's own earlier save
            const bool involved = std::any_of(logged.begin(), logged.end(), [&](const Stamp& s) {
                return loss.keptBy.system == s.system || loss.lostBy.system == s.system;
            });
            if (!involved && !heldLost(loss)) continue;
            logConflict(*decider_.log, "auftr", strZero(double(order), 7, 0), sectionName(section), withUser(loss.keptBy),
                        linesText(target_, loss.kept), withUser(loss.lostBy), linesText(target_, loss.lost));
            decider_.log->sectionLines.insert(decider_.log->lines.back());
        }
    }
    if (folded) {
        // Saves whose write waits are written first: once shortened, the history no longer tells
        // such a save from one never entered, so it must be on the disk before any stamp of it.
        if (history.heldOver()) history.write();
        history.shorten(key, upTo, startRows, startOrigins, foldedStamps, keptBases);
    }
    history.setHolding(key, state, layout);
    replaceSection(target_, now, state);
}

void LineMerge::redecideDeletedSections(long order) {
    if (!decider_.history) return;
    for (const std::string& section : decider_.history->sectionsOf(order)) {
        const auto saves = decider_.history->saves(sectionKeyText(double(order), section));
        if (std::any_of(saves.begin(), saves.end(),
                        [&](const auto& save) { return partOfCaseDeletion(*decider_.store, order, save.first); }))
            foldSection(order, section, {});
    }
}

void LineMerge::applySend(const Run& run, bool* namesInvoice) {
    StampStore& store = *decider_.store;
    const auto sections = sectionsOfRun(target_, run.triples);
    // An own save taken back after a restore from a backup: seen or not under its "+" rows.
    const bool returning =
        std::any_of(run.triples.begin(), run.triples.end(), [](const Triple& t) { return t.returning; });
    const std::string seenIn = seenTable("auftr", returning);
    std::vector<std::string> named;
    for (const auto& section : sections) named.push_back(section.first);
    for (const auto& entry : sections) {
        const std::string& section = entry.first;
        const SectionSend& send = entry.second;
        const std::string key = sectionKeyText(double(run.order), section);
        const std::string field(kSectionField);
        const Stamp seen = store.seen(seenIn, key, field, send.stamp.system);
        if (!seen.empty() && send.stamp.moment() <= seen.moment()) {
            // Seen already; decided again all the same (nothing moves where it was decided), so a
            // merge broken off before it decided the section decides it when done again.
            if (decider_.history) pendingFolds_[{run.order, section}];
            continue;
        }
        if (decider_.history) {
            foldSaves(run.order, section, send.stamp, send.held, send.rows);
            if (returning) store.note(seenIn, key, field, send.stamp);
            // A writer that held no line of the section: every line of its save is one added.
            if (send.held && heldNoLine(*send.held))
                decider_.history->setBase(key, send.stamp, {}, target_.table().structure());
            continue;  // noted once its section is decided (foldPending)
        }
        const Stamp cur = store.current("auftr", key, field);
        const StandingSection now = standing(target_, run.order, section);
        const std::vector<Value> present = sortedByRow(target_, now.rows);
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
            replaceSection(target_, now, send.rows);
        } else if (logged && !decider_.changedAgain(key, field, send.stamp)) {
            log(cur, present, send.stamp, send.rows);
        }
        store.note("auftr", key, field, send.stamp);
        if (returning) store.note(seenIn, key, field, send.stamp);
    }
    if (namesInvoice) *namesInvoice = exchange::namesInvoice(named);
}

}  // namespace qvrx::exchange::merging
