// Moving the record pointer: keys and visibility of the current record, single steps in record
// order and in the controlling order (the index cursor, the blocks read ahead for a walk and the
// mapping of the file for long ones), top, bottom, goto, skip, seek, and the walk along an order
// kept in memory (goToInOrder).
#include "platform/table/table.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/steplook.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

using detail::recordWrites;

// ---- keys and visibility ----------------------------------------------------------------------

std::optional<std::string> Table::keyOf(Order& o) { return keyOf(o, o.ix->info().key, o.ix->info().expression); }

std::optional<std::string> Table::keyOf(Order& o, const KeySpec& keySpec, const std::string& expression) {
    EvalContext ctx(this);
    if (o.cond) {
        Value c = o.cond();
        if (!c.isLogical() || !c.logical()) return std::nullopt;
    }
    Value v = o.key();
    std::string k;
    if (!encodeKey(v, keySpec, k))
        fail(gen::DataType, "Indexschlüssel hat den falschen Typ (" + expression + ")", "NTX");
    return k;
}

std::string Table::currentKey(Order& o) {
    if (navKeyValid_) return navKey_;
    EvalContext ctx(this);
    std::string k;
    if (!encodeKey(o.key(), o.ix->info().key, k))
        fail(gen::DataType, "Indexschlüssel hat den falschen Typ (" + o.ix->info().expression + ")", "NTX");
    navKey_ = k;
    navKeyValid_ = true;
    return k;
}

bool Table::inScope(const std::string& key) const {
    if (order_ == 0) return true;
    const NtxIndex& ix = *orders_[std::size_t(order_) - 1]->ix;
    if (scopeTop_ && ix.comparePrefix(key, *scopeTop_) < 0) return false;
    if (scopeBottom_ && ix.comparePrefix(key, *scopeBottom_) > 0) return false;
    return true;
}

bool Table::visible(bool inContext) {
    if (eof_) return true;
    // A record a step under way appended does not stand; one whose key it changed stands at its
    // key before the step, not at this place of the index.
    if (viewed_ && !viewInPlace()) return false;
    if (sets::deletedHidden() && rec_[0] == '*') return false;
    if (rawFilter_) {
        auto r = rawFilter_->test(rec_.data());
        if (r != RawFilter::Unknown) return r == RawFilter::Yes;
    }
    if (filter_) {
        Value v = inContext ? filter_() : evalHere(filter_);
        if (!v.isLogical() || !v.logical()) return false;
    }
    return true;
}

Value Table::evalHere(const Evaluator& e) {
    EvalContext ctx(this);
    return e();
}

void Table::positionFromEntry(std::uint32_t recno, const std::string& key) {
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_)
        tableError(gen::Corruption,
                   "Indexdatei beschädigt: Verweis auf Satz " + std::to_string(recno) + " - bitte Prüflauf starten",
                   "NTX", orders_[std::size_t(order_) - 1]->ix->path().string());
    loadRecord(recno);
    navKey_ = key;
    navKeyValid_ = true;
}

// Forward walks in record order under a filter of the plain form: moves the pointer over the
// records of the read-ahead block after the current one that the filter (or the deleted switch)
// surely hides, so that the next step lands on one that may be visible. The current record stays
// loaded (the last one passed over).
void Table::passRejected() {
    // Only over records the look proved committed as read (a step's bytes may hide a record that
    // stands as committed).
    if (!rawFilter_ || order_ != 0 || eof_ || !wbuf_.empty() || rec_.size() != layout_.recLen || !raClean_) return;
    const std::size_t rl = layout_.recLen;
    std::uint32_t r = recno_;
    if (r + 1 < raFirst_ || r + 1 >= raFirst_ + raCount_) return;
    std::uint32_t end = std::min<std::uint32_t>(raFirst_ + raCount_ - 1, count_);  // last record in the block
    if (r + 1 > end) return;
    r += static_cast<std::uint32_t>(rawFilter_->rejected(ra_.data() + std::size_t(r + 1 - raFirst_) * rl, end - r, rl,
                                                         sets::deletedHidden()));
    if (r == recno_) return;
    recno_ = r;
    std::memcpy(rec_.data(), ra_.data() + std::size_t(r - raFirst_) * rl, rl);
    navKeyValid_ = false;
    viewed_ = absent_ = false;
}

// One step in the controlling order (or record order); false at either end.
bool Table::stepRaw(int dir) {
    if (order_ == 0) {
        // Forward walk inside the read-ahead block: the next record is already in memory.
        if (dir > 0 && !eof_ && wbuf_.empty() && recno_ + 1 <= count_ && recno_ + 1 >= raFirst_ &&
            recno_ + 1 < raFirst_ + raCount_ && rec_.size() == layout_.recLen) [[likely]] {
            ++recno_;
            std::memcpy(rec_.data(), ra_.data() + std::size_t(recno_ - raFirst_) * layout_.recLen, layout_.recLen);
            navKeyValid_ = false;
            if (raClean_) viewed_ = absent_ = false;
            else viewRecord(raLook_, raFill_, false);
            return true;
        }
        std::uint32_t r;
        if (eof_) {
            if (dir > 0) return false;
            refreshCount();
            r = count_;
            if (r == 0) return false;
        } else {
            if (dir < 0 && recno_ <= 1) return false;
            r = dir > 0 ? recno_ + 1 : recno_ - 1;
        }
        if (r > count_) {
            refreshCount();
            if (r > count_) return false;
        }
        const std::uint64_t before = dir > 0 ? 0 : lookNow();
        if (!readRecordRaw(r, rec_, dir > 0)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBSKIP");
        recno_ = r;
        eof_ = false;
        navKeyValid_ = false;
        // Forward from the block read ahead, as the look found it; backward as read now.
        if (dir > 0) viewRecord(raLook_, raFill_, raClean_);
        else viewRecord(before, look_ ? steplook::fill() : 0, false);
        return true;
    }
    Order& o = *orders_[std::size_t(order_) - 1];
    if (!eof_) return stepOnCursor(o, dir);
    if (dir > 0) return false;
    NtxIndex::Entry e;
    bool ok = scopeBottom_ ? o.ix->findLE(*scopeBottom_, NtxIndex::kAfterAll, false, e) : o.ix->last(e);
    if (!ok || !inScope(e.key)) return false;
    positionFromEntry(e.recno, e.key);
    return true;
}

namespace {
// Entries fetched at once: a walk's first batch is small (a seek followed by a few steps reads
// little), each further one twice the last, up to the largest.
constexpr std::size_t kCursorFirstBatch = 32;
constexpr std::size_t kCursorLargestBatch = 1024;
constexpr std::int64_t kCursorFresh = 20'000'000;   // nanoseconds a batch is used for
std::int64_t steadyNow() {
#if defined(__linux__)
    // Every step asks: the coarse clock (a few milliseconds' resolution, plenty for the batch's
    // short while) costs a fraction of the precise one.
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0) return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
#endif
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// A step from the current record in the controlling order: the next entry of the cursor when it
// was filled from here a moment ago, else a new batch from the index.
bool Table::stepOnCursor(Order& o, int dir) {
    IndexCursor& c = *cursor_;
    if (!navKeyValid_) currentKey(o);
    const std::int64_t now = steadyNow();
    const bool onIt = cursorOrder_ == order_ && c.dir == dir && c.next > 0 && c.next <= c.ahead.size() &&
                      c.ahead[c.next - 1].recno == recno_ && c.ahead[c.next - 1].key == navKey_;
    const std::uint64_t changes = NtxIndex::localChanges();
    if (!onIt || !c.has() || now - cursorTime_ > kCursorFresh || changes != cursorChanges_) {
        cursorBatch_ = onIt ? std::min(cursorBatch_ * 2, kCursorLargestBatch) : kCursorFirstBatch;
        if (!onIt) c.clear();
        cursorOrder_ = order_;
        cursorChanges_ = changes;
        if (!o.ix->fetch(c, navKey_, recno_, dir, cursorBatch_)) return false;
        cursorTime_ = now;
    }
    const IndexEntry& e = c.ahead[c.next++];
    if (!inScope(e.key)) return false;
    const Span* span = readAheadFor(
        e.recno, now, [&c](std::size_t j) { return c.next + j - 1 < c.ahead.size() ? c.ahead[c.next + j - 1].recno : 0; });
    const char* from = nullptr;
    std::uint64_t before = 0, fill = 0;
    bool clean = false;
    if (span) {
        from = span->record(e.recno, layout_.recLen);
        before = span->look;
        fill = span->fill;
        clean = span->clean;
    } else if (cursorBatch_ >= kCursorLargestBatch) {
        // A long walk: the record read where it lies (the look taken before it is copied). The
        // records of the next steps are asked for ahead, so that their memory is on its way while
        // this one is used.
        before = lookNow();
        if ((from = mappedRecord(e.recno)) != nullptr) {
            const std::size_t ahead = prefetchDistance();
            if (c.next + ahead < c.ahead.size()) prefetchMapped(c.ahead[c.next + ahead].recno);
        }
    }
    if (from) {
        if (rec_.size() != layout_.recLen) rec_.resize(layout_.recLen);
        std::memcpy(rec_.data(), from, layout_.recLen);
        if (!fill && look_) fill = steplook::fill();
        recno_ = e.recno;
        eof_ = false;
        if (navKey_.size() != e.key.size()) navKey_.resize(e.key.size());
        std::memcpy(navKey_.data(), e.key.data(), e.key.size());
        navKeyValid_ = true;
        viewRecord(before, fill, clean);
        return true;
    }
    positionFromEntry(e.recno, e.key);
    return true;
}

namespace {
// Spans a table handle keeps read ahead at most, and the steps ahead a walk looks at to find the
// records close to the one it reads next.
constexpr std::size_t kSpans = 32;
constexpr std::size_t kStepsLookedAt = 64;
}  // namespace

void Table::dropSpans() {
    for (Span& s : spans_) s.count = 0;
}

Table::Span* Table::spanWith(std::uint32_t recno, std::int64_t now, std::uint64_t writes) {
    const auto fresh = [&](const Span& s) {
        return s.count && s.holds(recno) && now - s.time <= kCursorFresh && s.writes == writes;
    };
    if (lastSpan_ < spans_.size() && fresh(spans_[lastSpan_])) return &spans_[lastSpan_];
    for (std::size_t i = 0; i < spans_.size(); ++i)
        if (fresh(spans_[i])) {
            lastSpan_ = i;
            return &spans_[i];
        }
    return nullptr;
}

// Before a record of a walk in index order (or along a kept order) is read: where some of the next
// steps take records close to it in the file, the span of the file that holds it and them is read
// in one piece and kept, and the steps take their records from there while it is fresh (a short
// while, and no record of this process written since). A walk whose records lie in several
// strands through the file (a date index over entries booked day by day in several places) keeps
// a span for each strand, so that each read serves many steps, not one. Where the next steps take
// many records close by (the lines of a few cases written at once), the span reaches on as far as
// a block of the file-order read-ahead; where only a few, a quarter of that.
template <class Following>
const Table::Span* Table::readAheadFor(std::uint32_t recno, std::int64_t now, const Following& following) {
    const std::uint64_t writes = recordWrites();
    if (Span* s = spanWith(recno, now, writes)) {
        s->used = ++spanUses_;
        return s;
    }
    const std::uint32_t rl = layout_.recLen;
    const std::uint32_t w = std::max<std::uint32_t>(1, (64 * 1024) / rl);
    const std::uint32_t g = std::max<std::uint32_t>(1, (16 * 1024) / rl);
    // The next steps that take records near this one (within a block either side).
    std::array<std::uint32_t, kStepsLookedAt + 1> near;
    std::size_t n = 0;
    int nearSoon = 0;  // of them among the next 32 steps
    near[n++] = recno;
    for (std::size_t j = 1; j <= kStepsLookedAt; ++j) {
        const std::uint32_t q = following(j);
        if (q == 0) break;
        if ((q >= recno ? q - recno : recno - q) >= w) continue;
        near[n++] = q;
        if (j <= 32) ++nearSoon;
    }
    if (n == 1) return nullptr;  // this record is read alone
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_) return nullptr;
    // The run of them around this record whose gaps are short (a read of a gap costs less than a
    // read of its own), reaching on in the directions it runs.
    std::sort(near.begin(), near.begin() + std::ptrdiff_t(n));
    const std::size_t at = std::size_t(std::lower_bound(near.begin(), near.begin() + std::ptrdiff_t(n), recno) - near.begin());
    std::size_t a = at, b = at;
    while (a > 0 && near[a] - near[a - 1] <= g) --a;
    while (b + 1 < n && near[b + 1] - near[b] <= g) ++b;
    if (b - a < 2) return nullptr;  // a span that would serve fewer than three steps is not read
    const std::uint32_t reach = nearSoon >= 4 ? w : g;
    std::uint32_t first = near[a], last = near[b];
    if (last > recno) last = std::max(last, first + reach - 1);  // onwards from the first of them
    else first = std::min(first, recno > reach ? recno - reach + 1 : 1u);  // a run backwards
    last = std::min(last, count_);
    writeBehind();
    const std::uint64_t written = recordWrites();
    // The slot: the span this strand of the walk has run off (the one ending or beginning closest
    // to this record, within a quarter block), so that a walk along one strand reads into one
    // buffer that stays in the processor's cache; else one not fresh any more, else a new one,
    // else the one used longest ago.
    Span* slot = nullptr;
    std::uint32_t closest = g;
    for (Span& s : spans_) {
        if (!s.count) continue;
        const std::uint32_t end = s.first + s.count;  // behind its last record
        const std::uint32_t apart = recno >= end ? recno - end : recno < s.first ? s.first - recno : 0;
        if (apart < closest) {
            closest = apart;
            slot = &s;
        }
    }
    if (!slot)
        for (Span& s : spans_)
            if (!s.count || now - s.time > kCursorFresh || s.writes != written) {
                slot = &s;
                break;
            }
    if (!slot && spans_.size() < kSpans) slot = &spans_.emplace_back();
    if (!slot)
        slot = &*std::min_element(spans_.begin(), spans_.end(), [](const Span& x, const Span& y) { return x.used < y.used; });
    // The look before the records are read (steplook.h): a span the look proves committed as read
    // needs no look at each record taken from it.
    const std::uint64_t look = lookNow();
    // The buffer only grows (what lies behind the span's records is never read from it).
    const std::size_t bytes = std::size_t(last - first + 1) * rl;
    if (slot->bytes.size() < bytes) slot->bytes.resize(bytes);
    const std::size_t got = dbf_.readAt(layout_.headerLen + std::uint64_t(first - 1) * rl, slot->bytes.data(), bytes);
    slot->first = first;
    slot->count = static_cast<std::uint32_t>(got / rl);
    slot->time = now;
    slot->writes = written;
    slot->look = look;
    slot->fill = look_ ? steplook::fill() : 0;
    slot->clean = !look_ || (steplook::quiet(look) && lookNow() == look);
    slot->used = ++spanUses_;
    lastSpan_ = std::size_t(slot - spans_.data());
    return slot->holds(recno) ? slot : nullptr;
}

// The record's bytes in a read-only mapping of the table file, made at the first call and made
// again when the record lies behind it (the table grew); nullptr where the record cannot be
// taken from there (the caller reads it). The mapping shows the file as it is now: other
// handles' and processes' writes at once, this handle's appends once written.
const char* Table::mappedRecord(std::uint32_t recno) {
    if (!wbuf_.empty()) return nullptr;
    writeInPlaceRun();  // the mapping shows the file
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_) return nullptr;
    const std::uint64_t end = layout_.headerLen + std::uint64_t(recno) * layout_.recLen;
    if (end > mapSize_) {
        unmap();
        const std::uint64_t size = dbf_.size();
        if (end > size || size > (std::uint64_t(1) << 40)) return nullptr;
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, dbf_.nativeHandle(), 0);
        if (p == MAP_FAILED) return nullptr;
        map_ = static_cast<const char*>(p);
        mapSize_ = size;
    }
    return map_ + (end - layout_.recLen);
}

// As far ahead as keeps about 32 cache lines on their way: eight short records, one long one.
std::size_t Table::prefetchDistance() const {
    return std::clamp<std::size_t>(32 * 64 / std::max<std::size_t>(layout_.recLen, 64), 1, 8);
}

void Table::prefetchMapped(std::uint32_t recno) const {
    const std::uint64_t at = layout_.headerLen + std::uint64_t(recno - 1) * layout_.recLen;
    if (recno < 1 || at + layout_.recLen > mapSize_) return;
    for (std::size_t b = 0; b < layout_.recLen; b += 64) __builtin_prefetch(map_ + at + b);
    __builtin_prefetch(map_ + at + layout_.recLen - 1);
}

void Table::unmap() {
    if (map_) ::munmap(const_cast<char*>(map_), mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
}

void Table::settleForward() {
    while (!visible())
        if (!stepRaw(+1)) {
            toEof();
            return;
        }
}

void Table::settleBackward() {
    while (!visible())
        if (!stepRaw(-1)) {
            goTop();
            bof_ = true;
            return;
        }
}

bool Table::positionAtEnd(bool top, const char* routine) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", routine);
    flush();
    raCount_ = 0;
    bof_ = eof_ = false;
    refreshCount();
    if (order_ == 0) {
        if (count_ == 0) {
            toEof();
            bof_ = true;
            return false;
        }
        loadRecord(top ? 1 : count_);
        return true;
    }
    Order& o = *orders_[std::size_t(order_) - 1];
    NtxIndex::Entry e;
    const bool ok = top ? (scopeTop_ ? o.ix->findGE(*scopeTop_, 0, false, e) : o.ix->first(e))
                        : (scopeBottom_ ? o.ix->findLE(*scopeBottom_, NtxIndex::kAfterAll, false, e) : o.ix->last(e));
    if (!ok || !inScope(e.key)) {
        toEof();
        bof_ = true;
        return false;
    }
    positionFromEntry(e.recno, e.key);
    return true;
}

void Table::goTop() {
    if (!positionAtEnd(true, "DBGOTOP")) return;
    settleForward();
    if (eof_) bof_ = true;
    notify(Change::Moved);
}

void Table::goBottom() {
    if (!positionAtEnd(false, "DBGOBOTTOM")) return;
    while (!visible())
        if (!stepRaw(-1)) {
            toEof();
            bof_ = true;
            break;
        }
    notify(Change::Moved);
}

void Table::goTo(std::uint32_t recno) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOTO");
    flush();
    raCount_ = 0;
    bof_ = eof_ = found_ = false;
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_) toEof();
    else loadRecord(recno);
    notify(Change::Moved);
}

void Table::goToInOrder(const KeptOrder& kept, std::size_t i) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOTO");
    const std::vector<std::uint32_t>& order = kept.records;
    if (i >= order.size()) {
        goTo(0);
        return;
    }
    flush();
    const std::uint32_t recno = order[i];
    const std::size_t at = std::size_t(recno - 1) * layout_.recLen;
    const char* from = nullptr;
    std::uint64_t before = 0, fill = 0;
    bool clean = false;
    if (kept.writes == recordWrites() && at + layout_.recLen <= kept.bytes.size()) {
        // As the key pass read it: nothing of this process has been written since.
        from = kept.bytes.data() + at;
        before = kept.look;
        fill = kept.fill;
        clean = kept.lookClean;
    } else {
        // Records close to each other in the file are read a block at a time, the others where
        // they lie in a mapping of the file (as a walk in index order does).
        if (const Span* span = readAheadFor(recno, steadyNow(),
                                            [&](std::size_t j) { return i + j < order.size() ? order[i + j] : 0; })) {
            from = span->record(recno, layout_.recLen);
            before = span->look;
            fill = span->fill;
            clean = span->clean;
        } else {
            before = lookNow();
            if ((from = mappedRecord(recno)) != nullptr) {
                if (const std::size_t ahead = prefetchDistance(); i + ahead < order.size()) prefetchMapped(order[i + ahead]);
            } else {
                goTo(recno);
                return;
            }
        }
    }
    raCount_ = 0;
    bof_ = found_ = false;
    if (rec_.size() != layout_.recLen) rec_.resize(layout_.recLen);
    std::memcpy(rec_.data(), from, layout_.recLen);
    if (!fill && look_) fill = steplook::fill();
    recno_ = recno;
    eof_ = false;
    navKeyValid_ = false;
    viewRecord(before, fill, clean);
    notify(Change::Moved);
}

void Table::skip(long n) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBSKIP");
    if (dirty_) flush();
    if (n == 0) {
        if (!eof_) {
            std::string k = navKey_;
            bool kv = navKeyValid_;
            loadRecord(recno_);
            navKey_ = k;
            navKeyValid_ = kv;
        }
        return;
    }
    bof_ = false;
    if (n > 0) {
        // One evaluation context for the whole walk instead of one per record looked at.
        std::optional<EvalContext> ctx;
        if (filter_) ctx.emplace(this);
        for (long i = 0; i < n && !eof_; ++i) {
            do {
                passRejected();
                if (!stepRaw(+1)) {
                    toEof();
                    break;
                }
            } while (!visible(ctx.has_value()));
        }
    } else {
        for (long i = 0; i < -n; ++i) {
            bool hitTop = false;
            do {
                if (!stepRaw(-1)) {
                    hitTop = true;
                    break;
                }
            } while (!visible());
            if (hitTop) {
                goTop();
                bof_ = true;
                break;
            }
            eof_ = false;
        }
    }
    notify(Change::Moved);
}

bool Table::seek(const Value& key, std::optional<bool> soft, bool last) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBSEEK");
    flush();
    raCount_ = 0;
    if (order_ == 0) fail(gen::NoOrder, "Kein Index aktiv", "DBSEEK");
    bool isSoft = soft ? *soft : sets::softSeek();
    Order& o = *orders_[std::size_t(order_) - 1];
    std::string k;
    if (!encodeSeekKey(key, o.ix->info().key, k)) fail(gen::DataType, "Suchbegriff hat den falschen Typ", "DBSEEK");
    bof_ = eof_ = found_ = false;
    NtxIndex::Entry e;
    bool ok = last ? o.ix->findLE(k, NtxIndex::kAfterAll, false, e) : o.ix->findGE(k, 0, false, e);
    if (last && ok && o.ix->comparePrefix(e.key, k) != 0) {
        // nothing equal: soft seek goes to the next larger key
        ok = o.ix->findGE(k, 0, false, e);
    }
    if (!ok || !inScope(e.key)) {
        toEof();
        notify(Change::Moved);
        return false;
    }
    positionFromEntry(e.recno, e.key);
    if (last) {
        while (!visible()) {
            if (!stepRaw(-1) || o.ix->comparePrefix(navKey_, k) != 0) {
                positionFromEntry(e.recno, e.key);
                settleForward();
                break;
            }
        }
    } else {
        settleForward();
    }
    found_ = !eof_ && o.ix->comparePrefix(currentKey(o), k) == 0;
    if (!found_ && !isSoft) toEof();
    notify(Change::Moved);
    return found_;
}

}  // namespace qvrx::table
