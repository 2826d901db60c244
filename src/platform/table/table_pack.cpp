// Exclusive maintenance of a table: zap (every record gone) and pack (the deleted records gone,
// the file replaced in one rename), each followed by the rebuild of the open indexes.
#include "platform/table/bytes.h"
#include "platform/table/table.h"

#include "platform/table/faults.h"
#include "platform/table/undolog.h"
#include "platform/table/writestep.h"
#include "platform/table/ntx.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace fs = std::filesystem;
using bytes::put32;

// ---- zap / pack --------------------------------------------------------------------------------

void Table::zap() { zap(true); }

void Table::zapKeepingSpace() { zap(false); }

void Table::zap(bool shorten) {
    if (WriteStep::active()) WriteStep::reorganised(*this, count_);
    dropCursor();
    unmap();  // the file gets shorter
    checkWritable("DBZAP");
    if (!exclusive_) fail(gen::Shared, "Tabelle ist nicht exklusiv geöffnet", "DBZAP");
    writeInPlaceRun();  // written before as without the write-behind, so a kill leaves the same
    dirty_ = false;
    newRecord_ = false;
    wbuf_.clear();
    memoPending_.clear();
    oldKeysValid_ = false;
    countDirty_ = false;
    // Kept longer, the header first marks the records the file holds as left over from before
    // (none behind the count are counted again, see refreshCount), so that an append cut short
    // over them at any byte never brings one of them back; shortened, the mark goes.
    unsigned char mark[dbf::kKeptSpaceSize];
    if (!dbf_.readExactAt(dbf::kKeptSpaceOffset, mark, sizeof mark))
        fail(gen::Corruption, "Tabellendatei beschädigt: Kopf unvollständig", "DBZAP");
    const std::uint64_t size = dbf_.size();
    const std::uint64_t held = size > layout_.headerLen ? (size - layout_.headerLen) / layout_.recLen : 0;
    const std::uint32_t kept = shorten ? 0 : std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(held, count_), 0xFFFFFFFEULL));
    if (dbf::keptSpaceOf(mark) != kept) {
        dbf::encodeKeptSpace(kept, mark);
        faults::step("table write");
        UndoLog::beforeWrite(dbf_, dbf::kKeptSpaceOffset, sizeof mark);
        dbf_.writeAt(dbf::kKeptSpaceOffset, mark, sizeof mark);
    }
    writeCountHeader(0);  // the count first: a larger file behind it is normal, never damage
    if (shorten) {
        faults::step("table length");
        UndoLog::beforeTruncate(dbf_, layout_.headerLen);
        dbf_.truncate(layout_.headerLen);
    }
    // Kept longer, the mark stands where the first record's deletion flag stood: the records of
    // before behind the count are no records of an append cut short (see refreshCount).
    char eofMark = '\x1A';
    faults::step("table write");
    UndoLog::beforeWrite(dbf_, layout_.headerLen, 1);
    dbf_.writeAt(layout_.headerLen, &eofMark, 1);
    count_ = 0;
    if (dbt_.isOpen()) {
        faults::step("memo length");
        UndoLog::beforeTruncate(dbt_, dbf::kMemoBlock);
        dbt_.truncate(dbf::kMemoBlock);
        unsigned char b[4];
        put32(b, 1);
        faults::step("memo write");
        UndoLog::beforeWrite(dbt_, 0, 4);
        dbt_.writeAt(0, b, 4);
    }
    for (auto& o : orders_) o->ix->clear();
    raCount_ = 0;
    xcCount_ = 0;
    goTop();
    notify(Change::Reorganised);
}

// The kept records are written to a file beside the table (its header with the new count, the
// records, the end mark), made durable and put in the table's place in one rename, so that a
// process killed at any step leaves either the old table or the new one, every record once. The
// new file is opened exclusively before the rename, so nobody opens the packed table before this
// handle has it. The open indexes are marked as not describing the table before the rename and
// built anew after it: killed in between, they are refused at open until the check run builds them.
void Table::pack() { pack(std::set<std::uint32_t>{}); }

void Table::pack(const std::set<std::uint32_t>& keepDeleted) {
    if (WriteStep::active()) WriteStep::reorganised(*this, count_);
    dropCursor();
    unmap();  // the file is replaced
    checkWritable("DBPACK");
    if (!exclusive_) fail(gen::Shared, "Tabelle ist nicht exklusiv geöffnet", "DBPACK");
    flush();
    writeInPlaceRun();
    refreshCount();
    settleCount();
    raCount_ = 0;
    xcCount_ = 0;
    const fs::path target = dbf_.path();
    const fs::path beside = target.string() + ".pack";
    os::File out;
    std::error_code ec;
    if (!out.open(beside, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::CreateAlways, ec))
        fail(gen::Write, "Hilfsdatei zum Packen kann nicht angelegt werden (" + beside.filename().string() + ")",
             "DBPACK");
    std::uint32_t w = 0;
    try {
        std::string buf(layout_.headerLen, '\0');
        if (!dbf_.readExactAt(0, buf.data(), buf.size())) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBPACK");
        // The packed file holds its records and nothing behind them: no space kept.
        if (buf.size() >= dbf::kKeptSpaceOffset + dbf::kKeptSpaceSize &&
            dbf::keptSpaceOf(reinterpret_cast<const unsigned char*>(buf.data()) + dbf::kKeptSpaceOffset) != 0)
            std::fill_n(buf.begin() + std::ptrdiff_t(dbf::kKeptSpaceOffset), dbf::kKeptSpaceSize, '\0');
        std::uint64_t at = 0;
        const auto writeOut = [&] {
            faults::step("pack write");
            out.writeAt(at, buf.data(), buf.size());
            at += buf.size();
            buf.clear();
        };
        std::string r;
        for (std::uint32_t i = 1; i <= count_; ++i) {
            if (!readRecordRaw(i, r, true)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBPACK");
            if (r[0] == '*' && !keepDeleted.count(i)) continue;
            ++w;
            buf.append(r);
            if (buf.size() >= 256 * 1024) writeOut();
        }
        buf.push_back('\x1A');
        writeOut();
        unsigned char b[7];
        dbf::encodeCountAndDate(w, b);
        faults::step("pack header");
        out.writeAt(1, b, 7);
        out.sync();
        for (auto& o : orders_) o->ix->markUnsettled();
        faults::step("pack rename");
        out.renameOver(target);
    } catch (...) {
        raCount_ = 0;
        xcCount_ = 0;
        if (out.path() != target) {
            out.close();
            fs::remove(beside, ec);
        }
        throw;
    }
    dbf_ = std::move(out);  // closes the old file, which no name leads to any more
    raCount_ = 0;
    xcCount_ = 0;
    count_ = w;
    countDirty_ = false;
    countKnown_ = true;
    buildOrders(allOrders());
    goTop();
    notify(Change::Reorganised);
}

}  // namespace qvrx::table
