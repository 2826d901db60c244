// Records in the file: reading them (with the read-ahead of forward walks), writing the pending
// record with its memo texts and index entries, appending, commit, the memo file, and the record
// locks.
#include "platform/table/table.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/os/lockmap.h"
#include "platform/table/bytes.h"
#include "platform/table/faults.h"
#include "platform/table/undolog.h"
#include "platform/table/writestep.h"
#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/steplook.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table {

namespace lm = os::lockmap;
using bytes::put32;
using detail::recordWritten;
using detail::spin;

// ---- records -----------------------------------------------------------------------------------

void Table::writeInPlaceRun() {
    if (ipbuf_.empty()) return;
    WriteStep::beforeTableWrite();  // the journal names the records first
    faults::step("table write");
    UndoLog::beforeWrite(dbf_, layout_.headerLen + std::uint64_t(ipFirst_ - 1) * layout_.recLen, ipbuf_.size());
    dbf_.writeAt(layout_.headerLen + std::uint64_t(ipFirst_ - 1) * layout_.recLen, ipbuf_.data(), ipbuf_.size());
    ipbuf_.clear();
}

void Table::collectInPlaceWrites(bool on) {
    if (!on) {
        collectInPlace_ = false;
        writeInPlaceRun();
        return;
    }
    collectInPlace_ = exclusive_ && !readOnly_;
}

void Table::writeBehind() {
    // The records changed in place were written before the appended ones were (see flush()).
    writeInPlaceRun();
    if (wbuf_.empty()) return;
    recordWritten();
    // The end mark goes with the records; a write that fails leaves the buffer as it was, so the
    // next try (or the next record appended to it) is written where it belongs.
    wbuf_.push_back('\x1A');
    try {
        WriteStep::beforeTableWrite();  // the journal names the records first
        faults::step("table write");
        UndoLog::beforeWrite(dbf_, layout_.headerLen + std::uint64_t(wbufFirst_ - 1) * layout_.recLen, wbuf_.size());
        dbf_.writeAt(layout_.headerLen + std::uint64_t(wbufFirst_ - 1) * layout_.recLen, wbuf_.data(), wbuf_.size());
    } catch (...) {
        wbuf_.pop_back();
        throw;
    }
    wbuf_.clear();
}

bool Table::readRecordRaw(std::uint32_t recno, std::string& out, bool sequential) {
    std::size_t rl = layout_.recLen;
    // A record appended to a table held alone and still waiting in the write-behind buffer is read
    // from there (nobody else reads the file): going to it, as a save does to fill the record it
    // appended, leaves the buffer to grow and be written whole.
    if (!sequential && exclusive_ && !wbuf_.empty() && recno >= wbufFirst_ &&
        std::uint64_t(recno - wbufFirst_) < wbuf_.size() / rl) {
        out.assign(wbuf_, std::size_t(recno - wbufFirst_) * rl, rl);
        return true;
    }
    // A record taken from the records read ahead for goTo() steps needs no held-back record
    // written: they hold them. Any other read sees the file, so the file gets them first.
    if (!wbuf_.empty() || sequential || !exclusive_ || recno < xcFirst_ || recno >= xcFirst_ + xcCount_) writeBehind();
    if (sequential && recno >= raFirst_ && recno < raFirst_ + raCount_) {
        if (out.size() != rl) out.resize(rl);
        std::memcpy(out.data(), ra_.data() + std::size_t(recno - raFirst_) * rl, rl);
        return true;
    }
    std::uint64_t off = layout_.headerLen + std::uint64_t(recno - 1) * rl;
    if (sequential) {
        std::uint32_t n = static_cast<std::uint32_t>(std::max<std::size_t>(1, (64 * 1024) / rl));
        n = std::min<std::uint32_t>(n, count_ - recno + 1);
        // A few bytes of room behind the last record let the filter read fields in whole words.
        ra_.resize(std::size_t(n) * rl + RawFilter::kSlack);
        // The look before and after: where no step under way wrote the table meanwhile, every
        // record of the block is committed as read.
        raLook_ = lookNow();
        std::size_t got = dbf_.readAt(off, ra_.data(), std::size_t(n) * rl);
        raFill_ = look_ ? steplook::fill() : 0;
        raClean_ = !look_ || (steplook::quiet(raLook_) && lookNow() == raLook_);
        raFirst_ = recno;
        raCount_ = static_cast<std::uint32_t>(got / rl);
        if (raCount_ == 0) return false;
        out.assign(ra_, 0, rl);
        return true;
    }
    if (exclusive_) {
        // goTo() from one record to the next (a walk by record number) reads ahead as a forward
        // walk does: nobody else writes the file, and what this handle writes goes in there too.
        if (recno >= xcFirst_ && recno < xcFirst_ + xcCount_) {
            if (out.size() != rl) out.resize(rl);
            std::memcpy(out.data(), xc_.data() + std::size_t(recno - xcFirst_) * rl, rl);
            xcNext_ = recno + 1;
            return true;
        }
        if (recno == xcNext_ && recno <= count_) {
            std::uint32_t n = static_cast<std::uint32_t>(std::max<std::size_t>(1, (64 * 1024) / rl));
            n = std::min<std::uint32_t>(n, count_ - recno + 1);
            xc_.resize(std::size_t(n) * rl);
            const std::size_t got = dbf_.readAt(off, xc_.data(), xc_.size());
            xcFirst_ = recno;
            xcCount_ = static_cast<std::uint32_t>(got / rl);
            xcNext_ = recno + 1;
            if (xcCount_ == 0) return false;
            out.assign(xc_, 0, rl);
            return true;
        }
        xcNext_ = recno + 1;
    }
    out.resize(rl);
    return dbf_.readExactAt(off, out.data(), rl);
}

void Table::loadRecord(std::uint32_t recno) {
    const std::uint64_t before = lookNow();
    if (!readRecordRaw(recno, rec_, false)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBFNTX");
    recno_ = recno;
    eof_ = false;
    navKeyValid_ = false;
    shownRec_ = 0;  // the file's record again, even where it holds the bytes shown before
    viewRecord(before, look_ ? steplook::fill() : 0, false);
}

void Table::loadPhantom() {
    rec_.assign(layout_.recLen, ' ');
    recno_ = count_ + 1;
    eof_ = true;
    navKeyValid_ = false;
    shownRec_ = 0;
    viewed_ = absent_ = false;
}

// ---- records as committed ------------------------------------------------------------------------

std::uint64_t Table::lookNow() const { return look_ ? look_->state() : 0; }

void Table::viewRecord(std::uint64_t before, std::uint64_t fill, bool clean) {
    viewed_ = absent_ = false;
    if (!look_ || clean || eof_ || recno_ == 0) return;
    const std::uint64_t now = look_->state();
    if (now == before && steplook::quiet(now)) return;
    // Inside the reader's own step, in a read that must see steps under way, and for a record
    // this thread holds locked: what the file holds.
    if (steplook::readsRaw() || heldByThisThread(recno_)) return;
    if (now == before && !(now & steplook::kBusy)) {
        // Nothing began or ended on the table since the bytes were read: the journals, read as far
        // as they grew since, name every record a step under way wrote before them.
        const steplook::Said said = look_->said(recno_, fill);
        if (look_->state() == before) {
            showSaid(said);
            return;
        }
    }
    viewAfresh();
}

void Table::viewAfresh() {
    const std::size_t rl = layout_.recLen;
    const std::uint64_t off = layout_.headerLen + std::uint64_t(recno_ - 1) * rl;
    const auto readFile = [&] {
        rec_.resize(rl);
        if (!dbf_.readExactAt(off, rec_.data(), rl)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBFNTX");
    };
    for (int tries = 0; tries < 64; ++tries) {
        const std::uint64_t before = look_->state();
        if (before & steplook::kBusy) {
            std::this_thread::yield();
            continue;
        }
        readFile();
        const std::uint64_t fill = steplook::fill();
        if (steplook::quiet(before)) {
            if (look_->state() == before) return;
            continue;
        }
        const steplook::Said said = look_->said(recno_, fill);
        if (look_->state() == before) {
            showSaid(said);
            return;
        }
    }
    // Steps keep beginning and ending on the table: read under the look's lock, which every change
    // of its word takes.
    steplook::Said said;
    if (look_->underLock([&] {
            readFile();
            said = look_->said(recno_, steplook::fill());
        })) {
        showSaid(said);
        return;
    }
    fail(gen::Lock, "Satz " + std::to_string(recno_) + " wird gerade an anderen Arbeitsplätzen geändert - bitte erneut lesen",
         "DBFNTX");
}

void Table::showSaid(const steplook::Said& said) {
    using Kind = steplook::Said::Kind;
    if (said.kind == Kind::Committed || said.kind == Kind::Unknown) return;
    if (said.kind == Kind::Before && (said.before.size() != layout_.recLen || said.before == rec_)) return;
    // A walk in index order goes on from the record's place in the file: its key there, taken
    // from the bytes the file holds before they are shown over.
    if (order_ != 0 && !navKeyValid_) currentKey(*orders_[std::size_t(order_) - 1]);
    if (said.kind == Kind::Appended) {
        rec_.assign(layout_.recLen, ' ');
        rec_[0] = '*';
        absent_ = true;
    } else {
        rec_ = said.before;
    }
    viewed_ = true;
}

void Table::rawAgain() {
    if (!viewed_) return;
    viewed_ = absent_ = false;
    if (eof_ || recno_ == 0) return;
    rec_.resize(layout_.recLen);
    if (!dbf_.readExactAt(layout_.headerLen + std::uint64_t(recno_ - 1) * layout_.recLen, rec_.data(), rec_.size()))
        fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBFNTX");
}

bool Table::heldByThisThread(std::uint32_t rec) const {
    if (locks_.count(rec) || stepHeld_.count(rec)) return true;
    for (const Table* o : stepjournal::tOpenTables)
        if (o != this && !o->exclusive_ && (o->locks_.count(rec) || o->stepHeld_.count(rec)) && o->path() == path())
            return true;
    return false;
}

bool Table::viewInPlace() {
    if (!viewed_) return true;
    if (absent_) return false;
    if (order_ == 0 || !navKeyValid_) return true;
    const auto key = keyOf(*orders_[std::size_t(order_) - 1]);
    return key && *key == navKey_;
}


void Table::toEof() { loadPhantom(); }

void Table::flush() {
    if (!dirty_) return;
    dropCursor();
    // A record changed in place without new memo texts may join the run held back (when its
    // index keys stay, see below); any other write finds the run written before it.
    const bool mayHold = collectInPlace_ && !newRecord_ && memoPending_.empty();
    if (!mayHold) writeInPlaceRun();
    // Memo blocks first, then the record that points to them, then the index entries.
    for (auto& [idx, text] : memoPending_) {
        std::uint32_t block = writeMemo(text);
        dbf::formatMemoPointer(block, rec_.data() + layout_.offsets[std::size_t(idx)]);
    }
    memoPending_.clear();
    // A record appended to a table held alone that waits in the write-behind buffer is changed there.
    const bool inBuffer = !newRecord_ && exclusive_ && !wbuf_.empty() && recno_ >= wbufFirst_ &&
                          std::uint64_t(recno_ - wbufFirst_) < wbuf_.size() / layout_.recLen;
    const std::size_t atBuffer = inBuffer ? std::size_t(recno_ - wbufFirst_) * layout_.recLen : 0;
    if (newRecord_ && WriteStep::active()) WriteStep::writingAppended(*this, recno_, rec_);
    if (!newRecord_ && WriteStep::active()) {
        // A write step keeps the record as the file holds it and as it is about to be written.
        std::string old(layout_.recLen, ' ');
        if (inBuffer) old.assign(wbuf_, atBuffer, layout_.recLen);
        else dbf_.readAt(layout_.headerLen + std::uint64_t(recno_ - 1) * layout_.recLen, old.data(), old.size());
        WriteStep::beforeChange(*this, exclusive_, count_, recno_, old, rec_);
    }
    if (newRecord_) {
        // Exclusive appends collect in a buffer written in large pieces (with the end mark).
        if (wbuf_.empty()) wbufFirst_ = recno_;
        wbuf_.append(rec_);
        newRecord_ = false;
        if (wbuf_.size() >= 256 * 1024) writeBehind();
        raCount_ = 0;
        dirty_ = false;
        headerDirty_ = true;
        if (oldKeysValid_) {
            for (auto& o : orders_) {
                auto nk = keyOf(*o);
                o->ix->append(nk ? &*nk : nullptr, recno_);
            }
        }
    } else {
        // The indexes whose entry changes say so in their headers from before the record is
        // written until their entries are in: a writer killed in between leaves an index that
        // the next open refuses instead of one that lacks the record or files it under its old key.
        std::vector<std::optional<std::string>> newKeys;
        std::vector<NtxIndex*> changing;
        if (oldKeysValid_) {
            for (std::size_t i = 0; i < orders_.size(); ++i) {
                newKeys.push_back(keyOf(*orders_[i]));
                if (newKeys.back() != oldKeys_[i]) changing.push_back(orders_[i]->ix.get());
            }
            std::sort(changing.begin(), changing.end(),
                      [](const NtxIndex* a, const NtxIndex* b) { return NtxIndex::changeOrder(*a, *b); });
        }
        if (mayHold && changing.empty() && !inBuffer) {
            // Held back: appended after the run when it follows its last record, else the run
            // is written and a new one begins here. The records read ahead hold it at once.
            if (!wbuf_.empty()) writeBehind();
            recordWritten();
            const std::size_t rl = rec_.size();
            if (!ipbuf_.empty() && recno_ != ipFirst_ + ipbuf_.size() / rl) writeInPlaceRun();
            if (ipbuf_.empty()) ipFirst_ = recno_;
            ipbuf_.append(rec_);
            if (recno_ >= xcFirst_ && recno_ < xcFirst_ + xcCount_)
                std::memcpy(xc_.data() + std::size_t(recno_ - xcFirst_) * rl, rec_.data(), rl);
            raCount_ = 0;
            dirty_ = false;
            headerDirty_ = true;
            if (ipbuf_.size() >= 256 * 1024) writeInPlaceRun();
            oldKeysValid_ = false;
            navKeyValid_ = false;
            notify(Change::RecordChanged);
            return;
        }
        writeInPlaceRun();
        std::size_t begun = 0;
        try {
            for (; begun < changing.size(); ++begun) {
                const std::size_t i = std::size_t(std::find_if(orders_.begin(), orders_.end(), [&](const auto& o) {
                                                      return o->ix.get() == changing[begun];
                                                  }) - orders_.begin());
                changing[begun]->beginChange(recno_, oldKeys_[i] ? &*oldKeys_[i] : nullptr,
                                             newKeys[i] ? &*newKeys[i] : nullptr);
            }
            if (inBuffer) {
                // Written with the buffer (the journal names it before, see WriteStep::beforeTableWrite).
                std::memcpy(wbuf_.data() + atBuffer, rec_.data(), rec_.size());
            } else {
                writeBehind();
                recordWritten();
                WriteStep::beforeTableWrite();
                faults::step("table write");
                UndoLog::beforeWrite(dbf_, layout_.headerLen + std::uint64_t(recno_ - 1) * layout_.recLen, rec_.size());
                dbf_.writeAt(layout_.headerLen + std::uint64_t(recno_ - 1) * layout_.recLen, rec_.data(), rec_.size());
            }
            // The records read ahead hold the record as written.
            if (recno_ >= xcFirst_ && recno_ < xcFirst_ + xcCount_)
                std::memcpy(xc_.data() + std::size_t(recno_ - xcFirst_) * rec_.size(), rec_.data(), rec_.size());
            raCount_ = 0;
            dirty_ = false;
            headerDirty_ = true;
            for (std::size_t i = 0; i < newKeys.size(); ++i) {
                if (newKeys[i] == oldKeys_[i]) continue;
                if (oldKeys_[i]) orders_[i]->ix->remove(*oldKeys_[i], recno_);
                if (newKeys[i]) orders_[i]->ix->insert(*newKeys[i], recno_);
            }
        } catch (...) {
            while (begun > 0) {
                try {
                    changing[--begun]->endChange();
                } catch (...) {
                }
            }
            throw;
        }
        while (begun > 0) changing[--begun]->endChange();
    }
    oldKeysValid_ = false;
    navKeyValid_ = false;
    notify(Change::RecordChanged);
}

void Table::commit() {
    if (!isOpen()) return;
    flush();
    writeBehind();  // the run held back too
    if (!readOnly_) {
        if (countDirty_) {
            writeCountHeader(count_);
            countDirty_ = false;
        }
        for (auto& o : orders_) o->ix->flush();
        dbf_.sync();
        if (dbt_.isOpen()) dbt_.sync();
    }
}

bool Table::appendBlank() {
    checkWritable("DBAPPEND");
    flush();
    raCount_ = 0;
    dropCursor();
    if (exclusive_) {
        // Nobody else sees the file: the record is written by flush() (record and end mark in
        // one write), the header count at commit or close (a count behind the file is normal).
        if (count_ >= 0xFFFFFFFEU) fail(gen::Limit, "Zu viele Datensätze", "DBAPPEND");
        if (WriteStep::active()) WriteStep::beforeAppend(*this, true, count_, count_ + 1);
        count_ += 1;
        recno_ = count_;
        rec_.assign(layout_.recLen, ' ');
        viewed_ = absent_ = false;
        eof_ = bof_ = found_ = false;
        navKeyValid_ = false;
        newRecord_ = true;
        dirty_ = true;
        countDirty_ = true;
        oldKeys_.assign(orders_.size(), std::nullopt);
        oldKeysValid_ = true;
        setNetErr(false);
        notify(Change::Appended);
        return true;
    }
    if (!spin(dbf_, lm::kAppendByte)) {
        setNetErr(true);
        return false;
    }
    std::uint32_t n = 0;
    try {
        refreshCount();
        if (count_ >= 0xFFFFFFFEU) fail(gen::Limit, "Zu viele Datensätze", "DBAPPEND");
        n = count_ + 1;
        if (!exclusive_) {
            releaseAllLocks();
            if (!dbf_.tryLock(lm::recordByte(n), 1, os::LockKind::Exclusive)) {
                dbf_.unlock(lm::kAppendByte, 1);
                setNetErr(true);
                return false;
            }
            locks_.insert(n);
        }
        // Inside a write step the record is written marked deleted, and the journal names it with
        // those bytes before they are written: a kill before the record's first write leaves no
        // blank record to be seen, and a take-up empties the number only while it holds the step's
        // bytes, never a record another writer appended at that number after the kill.
        const bool inStep = WriteStep::active();
        std::string blank(layout_.recLen, ' ');
        if (inStep) blank[0] = '*';
        if (inStep) WriteStep::beforeAppend(*this, false, n - 1, n, blank);
        blank.push_back('\x1A');
        recordWritten();
        WriteStep::beforeTableWrite();
        faults::step("table write");
        UndoLog::beforeWrite(dbf_, layout_.headerLen + std::uint64_t(n - 1) * layout_.recLen, blank.size());
        dbf_.writeAt(layout_.headerLen + std::uint64_t(n - 1) * layout_.recLen, blank.data(), blank.size());
        writeCountHeader(n);
        count_ = n;
        rec_.assign(layout_.recLen, ' ');
        viewed_ = absent_ = false;
        recno_ = n;
        eof_ = bof_ = found_ = false;
        navKeyValid_ = false;
        // Still under the append byte: an index opened meanwhile by another handle does not
        // see the record without its entries (see addIndex).
        insertKeys(n);
        if (inStep) dirty_ = true;  // written visible by the next flush, named in the journal
    } catch (...) {
        if (!exclusive_) dbf_.unlock(lm::kAppendByte, 1);
        throw;
    }
    if (!exclusive_) dbf_.unlock(lm::kAppendByte, 1);
    setNetErr(false);
    notify(Change::Appended);
    return true;
}

void Table::insertKeys(std::uint32_t recno) {
    for (auto& o : orders_) {
        auto k = keyOf(*o);
        o->ix->append(k ? &*k : nullptr, recno);
    }
}

void Table::putStoredRecord(std::string_view bytes) {
    checkChangeable("FIELDPUT");
    if (bytes.size() != layout_.recLen)
        tableError(gen::Arg, "Satzlänge passt nicht zur Tabelle", "FIELDPUT", path().string());
    if (eof_) return;
    prepareChange();
    std::memcpy(rec_.data(), bytes.data(), bytes.size());
    dirty_ = true;
}

void Table::showStored(std::string_view bytes) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOTO");
    if (bytes.size() != layout_.recLen)
        tableError(gen::Arg, "Satzlänge passt nicht zur Tabelle", "DBGOTO", path().string());
    if (eof_ || dirty_ || newRecord_) tableError(gen::Arg, "Kein gelesener Satz zum Zeigen", "DBGOTO", path().string());
    // The walk goes on from the record's place in the file: its key there, taken from the bytes
    // the file holds before they are shown over.
    if (order_ != 0 && !navKeyValid_) currentKey(*orders_[std::size_t(order_) - 1]);
    rec_.assign(bytes);
    shown_.assign(bytes);
    shownRec_ = recno_;
    viewed_ = absent_ = false;
}

void Table::cutBackTo(std::uint32_t count) {
    checkWritable("DBZAP");
    if (!exclusive_) fail(gen::Shared, "Tabelle ist nicht exklusiv geöffnet", "DBZAP");
    flush();
    writeBehind();
    dropCursor();
    unmap();
    const std::uint64_t end = layout_.headerLen + std::uint64_t(count) * layout_.recLen;
    if (count_ <= count && dbf_.size() <= end + 1) return;
    // The count first: the records behind it are then left over from an append, and counted
    // again only while the file still holds them (a kill before the cut: the take-up cuts again).
    writeCountHeader(count);
    countDirty_ = false;
    faults::step("table length");
    UndoLog::beforeTruncate(dbf_, end);
    dbf_.truncate(end);
    const char eofMark = '\x1A';
    faults::step("table write");
    UndoLog::beforeWrite(dbf_, end, 1);
    dbf_.writeAt(end, &eofMark, 1);
    count_ = count;
    raCount_ = 0;
    xcCount_ = 0;
    dropSpans();
    loadPhantom();
}

// ---- memo --------------------------------------------------------------------------------------

std::string Table::readMemo(std::uint32_t block) const {
    if (!dbt_.isOpen()) tableError(gen::Read, "Memodatei nicht geöffnet", "FIELDGET", path().string());
    std::uint64_t off = std::uint64_t(block) * dbf::kMemoBlock;
    std::uint64_t size = dbt_.size();
    if (off >= size)
        tableError(gen::Corruption, "Memodatei beschädigt: Verweis hinter dem Dateiende", "FIELDGET",
                   dbt_.path().string());
    std::string out;
    char buf[dbf::kMemoBlock];
    while (off < size) {
        std::size_t got = dbt_.readAt(off, buf, sizeof buf);
        if (got == 0) break;
        std::size_t start = out.size();
        out.append(buf, got);
        std::size_t from = start > 0 ? start - 1 : 0;
        auto pos = out.find("\x1A\x1A", from);
        if (pos != std::string::npos) {
            out.resize(pos);
            return out;
        }
        off += got;
        if (out.size() > (64u << 20))
            tableError(gen::Corruption, "Memodatei beschädigt: Text ohne Ende", "FIELDGET", dbt_.path().string());
    }
    // No terminator before the end of the file: the text up to a single end mark.
    auto pos = out.find('\x1A');
    if (pos != std::string::npos) out.resize(pos);
    return out;
}

std::optional<std::size_t> Table::memoLength(int pos, std::size_t limit) const {
    if (pos < 1 || pos > fieldCount() || layout_.fields[std::size_t(pos) - 1].type != 'M') return std::nullopt;
    if (auto it = memoPending_.find(pos - 1); it != memoPending_.end())
        return it->second.size() <= limit ? std::optional<std::size_t>(it->second.size()) : std::nullopt;
    const FieldDef& f = layout_.fields[std::size_t(pos) - 1];
    std::uint32_t block = 0;
    if (rec_.size() < layout_.offsets[std::size_t(pos) - 1] + std::size_t(f.len) ||
        !dbf::parseMemoPointer(std::string_view(rec_.data() + layout_.offsets[std::size_t(pos) - 1], std::size_t(f.len)),
                               block))
        return std::nullopt;
    if (block == 0) return std::size_t(0);
    if (!dbt_.isOpen()) return std::nullopt;
    const std::uint64_t size = dbt_.size();
    std::uint64_t off = std::uint64_t(block) * dbf::kMemoBlock;
    if (off >= size) return std::nullopt;
    // The text ends at the first double end mark; where the file ends before one, at a single
    // end mark or the end of the file (as readMemo reads it).
    std::string out;
    char buf[dbf::kMemoBlock];
    while (off < size && out.size() <= limit + 1) {
        const std::size_t got = dbt_.readAt(off, buf, sizeof buf);
        if (got == 0) break;
        const std::size_t start = out.size();
        out.append(buf, got);
        const auto end = out.find("\x1A\x1A", start > 0 ? start - 1 : 0);
        if (end != std::string::npos) return end <= limit ? std::optional<std::size_t>(end) : std::nullopt;
        off += got;
    }
    if (off < size) return std::nullopt;  // more than `limit` bytes without an end
    const auto end = out.find('\x1A');
    const std::size_t length = end == std::string::npos ? out.size() : end;
    return length <= limit ? std::optional<std::size_t>(length) : std::nullopt;
}

std::uint32_t Table::writeMemo(std::string_view text) {
    if (text.empty()) return 0;
    if (!dbt_.isOpen()) fail(gen::Write, "Memodatei nicht geöffnet", "FIELDPUT");
    if (!exclusive_ && !spin(dbt_, lm::kAppendByte)) fail(gen::Lock, "Memodatei ist gesperrt", "FIELDPUT");
    std::uint32_t block = 0;
    try {
        unsigned char h[4];
        if (!dbt_.readExactAt(0, h, 4)) tableError(gen::Corruption, "Memodatei beschädigt", "FIELDPUT", dbt_.path().string());
        // New text always goes to the end of the file. The header's next-free block is kept up to
        // date for other programs but not trusted: one before the end would overwrite texts still
        // in use, one behind it (a damaged or foreign file) would make the write land far out.
        std::uint64_t next = std::max<std::uint64_t>((dbt_.size() + dbf::kMemoBlock - 1) / dbf::kMemoBlock, 1);
        std::string data(text);
        data.append("\x1A\x1A");
        std::uint64_t blocks = (data.size() + dbf::kMemoBlock - 1) / dbf::kMemoBlock;
        data.resize(std::size_t(blocks * dbf::kMemoBlock), '\0');
        if (next + blocks > 0xFFFFFFFFULL) fail(gen::Limit, "Memodatei zu groß", "FIELDPUT");
        faults::step("memo write");
        UndoLog::beforeWrite(dbt_, next * dbf::kMemoBlock, data.size());
        dbt_.writeAt(next * dbf::kMemoBlock, data.data(), data.size());
        unsigned char nh[4];
        put32(nh, static_cast<std::uint32_t>(next + blocks));
        faults::step("memo write");
        UndoLog::beforeWrite(dbt_, 0, 4);
        dbt_.writeAt(0, nh, 4);
        block = static_cast<std::uint32_t>(next);
    } catch (...) {
        if (!exclusive_) dbt_.unlock(lm::kAppendByte, 1);
        throw;
    }
    if (!exclusive_) dbt_.unlock(lm::kAppendByte, 1);
    return block;
}

// ---- locks -------------------------------------------------------------------------------------

bool Table::addLock(std::uint32_t recno) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBRLOCK");
    flush();
    writeInPlaceRun();
    if (recno == 0) recno = recno_;
    if (exclusive_) return true;
    if (recno < 1 || recno > lastRec()) return false;
    if (locks_.count(recno)) return true;
    // Given up inside this step (or kept for another handle's claim): this file still holds it.
    const bool kept = stepHeld_.erase(recno) > 0;
    // Held by another handle of this thread: its own lock, claimed here too (no wait for itself).
    const bool through = !kept && !dbf_.tryLock(lm::recordByte(recno), 1, os::LockKind::Exclusive);
    if (through && !WriteStep::heldThroughAnother(*this, recno)) return false;
    locks_.insert(recno);
    // A step whose writer is gone and that touched this table is taken up before the record is
    // read (writestep.h); one that cannot be taken back keeps the record from this workstation.
    // A lock this thread held already was had after such a look.
    if (!kept && !through) {
        if (!WriteStep::afterLock(*this, recno)) {
            locks_.erase(recno);
            dbf_.unlock(lm::recordByte(recno), 1);
            return false;
        }
        WriteStep::Wait::recordLocked(*this, recno);
    }
    raCount_ = 0;
    dropSpans();
    if (recno == recno_ && !eof_) {
        std::string k = navKey_;
        bool kv = navKeyValid_;
        loadRecord(recno);  // read again: nothing read before the lock is trusted
        navKey_ = k;
        navKeyValid_ = kv;
    }
    return true;
}

// Every claim of this handle let go; what becomes of each lock byte the step and the other handles
// of this thread decide (WriteStep::letGo).
void Table::releaseAllLocks() {
    const std::set<std::uint32_t> held = std::move(locks_);
    locks_.clear();
    for (const std::uint32_t r : held) WriteStep::letGo(*this, r);
}

bool Table::lock(std::uint32_t recno) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBRLOCK");
    flush();
    writeInPlaceRun();
    if (recno == 0) recno = recno_;
    for (auto it = locks_.begin(); it != locks_.end();) {
        if (*it != recno) {
            const std::uint32_t r = *it;
            it = locks_.erase(it);
            WriteStep::letGo(*this, r);
        } else {
            ++it;
        }
    }
    return addLock(recno);
}

void Table::unlock(std::uint32_t recno) {
    flush();
    writeInPlaceRun();
    if (locks_.erase(recno)) WriteStep::letGo(*this, recno);
}

void Table::unlockAll() {
    if (!isOpen()) return;
    flush();
    writeInPlaceRun();
    releaseAllLocks();
}

void Table::readAgain() {
    if (!isOpen()) return;
    raCount_ = 0;
    xcCount_ = 0;
    dropCursor();
    // A change not written yet is no step's bytes: it is left to its writer.
    if (dirty_ || eof_ || recno_ == 0) return;
    if (recno_ > count_) refreshCount();
    if (recno_ > count_) {
        loadPhantom();  // the record the step appended is gone
        return;
    }
    const bool bof = bof_, found = found_;
    loadRecord(recno_);
    bof_ = bof;
    found_ = found;
}

bool Table::isLocked(std::uint32_t recno) const { return exclusive_ || locks_.count(recno) > 0; }

std::vector<std::uint32_t> Table::lockedRecords() const { return {locks_.begin(), locks_.end()}; }

}  // namespace qvrx::table
