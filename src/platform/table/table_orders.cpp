// The table's orders: opening index files into the order list, choosing the controlling one,
// building indexes (one pass over the records collects the keys of every index being built),
// checking an opened index against the table, the record order an index would give kept in memory
// (recordsInKeyOrder), and the check of every open index (verifyIndexes).
#include "platform/table/bytes.h"
#include "platform/table/table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "platform/core/collation.h"
#include "platform/os/lockmap.h"
#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/sorter.h"
#include "platform/table/steplook.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace fs = std::filesystem;
namespace lm = os::lockmap;
using bytes::get32;
using detail::spin;

// ---- orders ------------------------------------------------------------------------------------

void Table::addIndex(const fs::path& p, Evaluator key) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBSETINDEX");
    flush();
    writeInPlaceRun();
    dropCursor();
    auto o = std::make_unique<Order>();
    o->ix = NtxIndex::open(p, exclusive_, readOnly_, links_);
    // In a folder another office writes, a damaged index is refused, never mended in place.
    if (!ownSteps_) o->ix->mendNever();
    // The key and condition texts come from the file: an index whose texts are bad or ask for
    // more than fields and value functions is refused; the check run builds it anew.
    auto stored = [&](const std::string& text) {
        Evaluator e = compileExpression(text, TextOrigin::File);
        if (!e)
            tableError(gen::Corruption, "Indexdatei beschädigt: Schlüsselausdruck nicht zulässig - bitte Prüflauf starten",
                       "DBSETINDEX", p.string());
        return e;
    };
    if (!key && o->ix->info().key.type == 'C')
        o->raw = RawKey::compile(o->ix->info().expression, layout_, std::size_t(o->ix->info().key.len));
    o->key = key ? std::move(key) : stored(o->ix->info().expression);
    if (!o->ix->info().condition.empty()) o->cond = stored(o->ix->info().condition);
    // An index that does not fit this table would cut or mis-order its keys; one that lags
    // behind it would let seeks miss records. Both are refused and left to the check run.
    o->ix->checkKey(keySpecOf(onBlankRecord(o->key)));
    checkInStep(*o);
    orders_.push_back(std::move(o));
    if (order_ == 0) order_ = 1;
    oldKeysValid_ = false;
    navKeyValid_ = false;
}

void Table::clearIndexes() {
    dropCursor();
    flush();
    writeInPlaceRun();
    for (auto& o : orders_) o->ix->flush();
    orders_.clear();
    order_ = 0;
    clearScope();
    navKeyValid_ = false;
}

void Table::setOrder(int n) {
    dropCursor();
    flush();
    if (n < 0 || n > orderCount()) fail(gen::NoOrder, "Index nicht vorhanden", "ORDSETFOCUS");
    if (n != order_) clearScope();
    order_ = n;
    navKeyValid_ = false;
}

std::string Table::orderKey(int n) const {
    if (n == 0) n = order_;
    if (n < 1 || n > orderCount()) return {};
    return orders_[std::size_t(n) - 1]->ix->info().expression;
}

bool Table::orderDescending(int n) const {
    if (n == 0) n = order_;
    if (n < 1 || n > orderCount()) return false;
    return orders_[std::size_t(n) - 1]->ix->info().descending;
}

// One index being built: the entries of every record (deleted ones too) for the sorter, then
// handed to the index in order. An entry is the key as sort bytes (collation weights for
// character keys, each byte complemented for a descending index) and the record number
// big-endian, so that one memcmp gives the index order; the stored key is recovered by the
// inverse mapping.
struct Table::KeyBuild {
    Order& o;
    const NtxIndex::Info& info;
    std::size_t kl;
    bool desc, isChar, unique;
    const RawKey* raw;  // keys of the plain form, read from the record bytes
    ExternalSorter sorter;
    std::string entry;
    std::string prevKey;
    bool havePrev = false;

    // `keys` describes the keys: the index's, or those of an order kept in memory.
    KeyBuild(Order& order, const NtxIndex::Info& keys, std::size_t memoryBudget)
        : o(order),
          info(keys),
          kl(std::size_t(keys.key.len)),
          desc(keys.descending),
          isChar(keys.key.type == 'C'),
          unique(keys.unique),
          raw(order.cond ? nullptr : order.raw.get()),
          sorter(kl + 4, memoryBudget),
          entry(kl + 4, '\0') {}

    // `entry` holds the key bytes: made sortable and given the record number.
    void add(std::uint32_t r) {
        const auto& w = collation::weights850();
        for (std::size_t i = 0; i < kl; ++i) {
            unsigned char b = static_cast<unsigned char>(entry[i]);
            if (isChar) b = w[b];
            if (desc) b = static_cast<unsigned char>(255 - b);
            entry[i] = static_cast<char>(b);
        }
        for (int i = 0; i < 4; ++i) entry[kl + std::size_t(i)] = static_cast<char>((r >> (8 * (3 - i))) & 0xFF);
        sorter.add(entry.data());
    }

    // The next entry in index order; false at the end.
    bool next(NtxIndex::Entry& e) {
        static const std::array<unsigned char, 256> inv = [] {
            const auto& w = collation::weights850();
            std::array<unsigned char, 256> a{};
            for (int b = 0; b < 256; ++b) a[w[std::size_t(b)]] = static_cast<unsigned char>(b);
            return a;
        }();
        const char* p = sorter.next();
        // A unique index keeps the first record of each key.
        while (p && unique && havePrev && std::memcmp(p, prevKey.data(), kl) == 0) p = sorter.next();
        if (!p) return false;
        if (unique) {
            prevKey.assign(p, kl);
            havePrev = true;
        }
        e.key.resize(kl);
        for (std::size_t i = 0; i < kl; ++i) {
            unsigned char b = static_cast<unsigned char>(p[i]);
            if (desc) b = static_cast<unsigned char>(255 - b);
            if (isChar) b = inv[b];
            e.key[i] = static_cast<char>(b);
        }
        const auto* q = reinterpret_cast<const unsigned char*>(p + kl);
        e.recno = (std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) | (std::uint32_t(q[2]) << 8) | q[3];
        return true;
    }
};

// One pass over the table gives the entries of every index being built.
void Table::collectKeys(const std::vector<KeyBuild*>& builds, std::string* keep) {
    refreshCount();
    raCount_ = 0;
    const std::size_t rl = layout_.recLen;
    if (keep) keep->reserve(std::size_t(count_) * rl);
    for (std::uint32_t r = 1; r <= count_; ++r) {
        if (r < raFirst_ || r >= raFirst_ + raCount_) {
            if (!readRecordRaw(r, rec_, true)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBCREATEINDEX");
        }
        const char* p = ra_.data() + std::size_t(r - raFirst_) * rl;
        if (keep) keep->append(p, rl);
        bool loaded = false;
        for (KeyBuild* b : builds) {
            // Keys of the plain form come straight from the read-ahead block; the others, and a
            // record in a spelling the plain form leaves alone, go through the evaluator.
            if (b->raw && b->raw->extract(p, b->entry.data())) {
                b->add(r);
                continue;
            }
            if (!loaded) {
                rec_.assign(p, rl);
                recno_ = r;
                eof_ = false;
                loaded = true;
            }
            auto k = keyOf(b->o, b->info.key, b->info.expression);
            if (!k) continue;
            std::memcpy(b->entry.data(), k->data(), b->kl);
            b->add(r);
        }
    }
    for (KeyBuild* b : builds) {
        b->sorter.finish();
        if (b->o.ix) b->o.ix->setRecordCount(count_);
    }
}

// Builds the given orders anew from the table. A shared table builds one order at a time, and
// collects its entries inside that index's update lock (the first call of `next`), so appends of
// other handles wait and then add their records themselves (an insert of an entry already there
// does nothing). An exclusive table, which nobody else changes, collects the entries of all of
// them in one pass; they share the sorting memory of one.
void Table::buildOrders(const std::vector<Order*>& list) {
    dropCursor();
    if (list.empty()) return;
    std::uint32_t saved = eof_ ? 0 : recno_;
    if (exclusive_ && list.size() > 1) {
        std::vector<std::unique_ptr<KeyBuild>> builds;
        std::vector<KeyBuild*> all;
        for (Order* o : list) {
            builds.push_back(
                std::make_unique<KeyBuild>(*o, o->ix->info(), std::max<std::size_t>((16u << 20) / list.size(), 1u << 20)));
            all.push_back(builds.back().get());
        }
        collectKeys(all);
        for (auto& b : builds) {
            b->o.ix->rebuild([&](NtxIndex::Entry& e) { return b->next(e); });
            b.reset();  // its sorting memory goes before the next index is written
        }
    } else {
        for (Order* o : list) {
            KeyBuild b(*o, o->ix->info(), 16u << 20);
            bool collected = false;
            o->ix->rebuild([&](NtxIndex::Entry& e) {
                if (!collected) {
                    collectKeys({&b});
                    collected = true;
                }
                return b.next(e);
            });
        }
    }
    raCount_ = 0;
    if (saved && saved <= count_) loadRecord(saved);
    else toEof();
}

Value Table::onBlankRecord(const Evaluator& e) {
    std::string savedRec = rec_;
    std::uint32_t savedNo = recno_;
    bool savedEof = eof_;
    rec_.assign(layout_.recLen, ' ');
    Value v;
    try {
        v = evalHere(e);
    } catch (...) {
        rec_ = savedRec;
        recno_ = savedNo;
        eof_ = savedEof;
        throw;
    }
    rec_ = savedRec;
    recno_ = savedNo;
    eof_ = savedEof;
    return v;
}

void Table::checkInStep(Order& o) {
    NtxIndex& ix = *o.ix;
    refreshCount();
    if (ix.inStepWith(count_)) return;
    // The key a record has in this index, read from the file into the record buffer for a moment.
    const auto keyOfRecord = [&](std::uint32_t r) -> std::optional<std::string> {
        std::string saved = std::move(rec_);
        const std::uint32_t savedNo = recno_;
        const bool savedEof = eof_, savedValid = navKeyValid_;
        std::optional<std::string> k;
        try {
            std::string raw;
            if (!readRecordRaw(r, raw, false)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBSETINDEX");
            rec_ = std::move(raw);
            recno_ = r;
            eof_ = false;
            k = keyOf(o);
        } catch (...) {
            rec_ = std::move(saved);
            recno_ = savedNo;
            eof_ = savedEof;
            navKeyValid_ = savedValid;
            throw;
        }
        rec_ = std::move(saved);
        recno_ = savedNo;
        eof_ = savedEof;
        navKeyValid_ = savedValid;
        return k;
    };
    bool settled = false;
    if (!exclusive_) {
        // An appender of another handle may be between its record and its index entries; it
        // holds the append byte until they are in. Look again under that byte; while it is
        // busy the difference cannot be told from a killed writer's, and the index is taken.
        if (!spin(dbf_, lm::kAppendByte, os::LockKind::Shared)) return;
        try {
            refreshCount();
            settled = ix.settle(count_, keyOfRecord);
        } catch (...) {
            dbf_.unlock(lm::kAppendByte, 1);
            throw;
        }
        dbf_.unlock(lm::kAppendByte, 1);
    } else {
        settled = ix.settle(count_, keyOfRecord);
    }
    if (!settled) ix.corrupt("nicht auf dem Stand der Tabelle");
}

// A process killed after it wrote a record but before the header count leaves the count
// behind the file; this handle counts that record (the recovery rule of refreshCount). Before
// an exclusive rebuild takes it into an index, the header is made to count it too.
void Table::settleCount() {
    if (!exclusive_ || readOnly_) return;
    writeBehind();
    unsigned char b[4];
    if (!dbf_.readExactAt(4, b, 4) || get32(b) != count_) writeCountHeader(count_);
    countDirty_ = false;
}

KeptOrder Table::recordsInKeyOrder(Expr key, std::size_t keepBytes) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBCREATEINDEX");
    if (!key.eval && key.text.find_first_not_of(' ') == std::string::npos)
        tableError(gen::Arg, "Indexschlüssel fehlt", "DBCREATEINDEX", path().string());
    flush();
    // The keys as an index on them would have them: type and width from the blank record, the
    // plain form read straight from the record bytes.
    Order o;
    o.key = key.resolve();
    NtxIndex::Info info;
    info.expression = key.text;
    info.key = keySpecOf(onBlankRecord(o.key));
    if (info.key.type == '?') fail(gen::DataType, "Indexschlüssel hat keinen gültigen Typ", "DBCREATEINDEX");
    if (!key.eval && info.key.type == 'C') o.raw = RawKey::compile(key.text, layout_, std::size_t(info.key.len));
    const std::uint32_t saved = eof_ ? 0 : recno_;
    KeptOrder out;
    {
        KeyBuild b(o, info, 16u << 20);
        refreshCount();
        const bool keep = std::uint64_t(count_) * layout_.recLen <= keepBytes;
        out.writes = detail::recordWrites();
        // The look before and after the pass: where no step under way wrote the table meanwhile,
        // every record kept is committed as read (steplook.h).
        out.look = lookNow();
        collectKeys({&b}, keep ? &out.bytes : nullptr);
        out.fill = look_ ? steplook::fill() : 0;
        out.lookClean = !look_ || (steplook::quiet(out.look) && lookNow() == out.look);
        out.records.reserve(count_);
        // Only the record numbers: each entry's last four bytes, big-endian (no key to give back,
        // and no unique index leaving entries out).
        while (const char* p = b.sorter.next()) {
            const auto* q = reinterpret_cast<const unsigned char*>(p + b.kl);
            out.records.push_back((std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) | (std::uint32_t(q[2]) << 8) | q[3]);
        }
    }
    raCount_ = 0;
    if (saved && saved <= count_) loadRecord(saved);
    else toEof();
    return out;
}

void Table::addIndexOrBuild(const fs::path& p, Expr key, const IndexOptions& opt) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        try {
            addIndex(p);
            return;
        } catch (...) {
            // Refused: built anew below.
        }
    }
    createIndex(p, std::move(key), opt);
}

void Table::createIndex(const fs::path& p, Expr key, const IndexOptions& opt) {
    createIndexes({IndexRequest{p, std::move(key), opt}});
}

void Table::createIndexes(const std::vector<IndexRequest>& list) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBCREATEINDEX");
    for (const auto& r : list)
        if (!r.key.eval && r.key.text.find_first_not_of(' ') == std::string::npos)
            tableError(gen::Arg, "Indexschlüssel fehlt", "DBCREATEINDEX", r.path.string());
    flush();
    settleCount();
    dropCursor();
    // Every key is compiled and tried on the blank record before any file is touched.
    std::vector<std::unique_ptr<Order>> made;
    std::vector<NtxIndex::Info> infos;
    for (const auto& r : list) {
        auto o = std::make_unique<Order>();
        o->key = r.key.resolve();
        if (!r.options.condition.empty()) o->cond = r.options.condition.resolve();
        // The key's type and width come from the blank record.
        Value sample = onBlankRecord(o->key);
        NtxIndex::Info info;
        info.expression = r.key.text;
        info.condition = r.options.condition.text;
        info.key = keySpecOf(sample);
        info.descending = r.options.descending;
        info.unique = r.options.unique;
        if (info.key.type == '?') fail(gen::DataType, "Indexschlüssel hat keinen gültigen Typ", "DBCREATEINDEX");
        if (!r.key.eval && info.key.type == 'C') o->raw = RawKey::compile(r.key.text, layout_, std::size_t(info.key.len));
        made.push_back(std::move(o));
        infos.push_back(std::move(info));
    }
    std::vector<Order*> fresh;
    for (std::size_t n = 0; n < list.size(); ++n) {
        // Replace an index of that name open in this table.
        for (std::size_t i = 0; i < orders_.size(); ++i) {
            std::error_code ec;
            if (fs::equivalent(orders_[i]->ix->path(), list[n].path, ec)) {
                std::erase(fresh, orders_[i].get());
                orders_.erase(orders_.begin() + long(i));
                if (order_ > int(orders_.size())) order_ = int(orders_.size());
                break;
            }
        }
        made[n]->ix = NtxIndex::build(list[n].path, infos[n], exclusive_, [](NtxIndex::Entry&) { return false; });
        fresh.push_back(made[n].get());
        orders_.push_back(std::move(made[n]));
        order_ = orderCount();
    }
    buildOrders(fresh);
    clearScope();
    oldKeysValid_ = false;
    goTop();
}

std::vector<Table::Order*> Table::allOrders() {
    std::vector<Order*> all;
    for (auto& o : orders_) all.push_back(o.get());
    return all;
}

void Table::reindex() {
    checkWritable("DBREINDEX");
    flush();
    settleCount();
    buildOrders(allOrders());
    goTop();
}

std::string Table::verifyIndexes() {
    flush();
    std::string report;
    refreshCount();
    for (auto& op : orders_) {
        Order& o = *op;
        std::vector<std::pair<std::string, std::uint32_t>> fromIndex;
        o.ix->forEach([&](std::string_view k, std::uint32_t r) { fromIndex.emplace_back(std::string(k), r); });
        for (std::size_t i = 1; i < fromIndex.size(); ++i)
            if (o.ix->compare(fromIndex[i - 1].first, fromIndex[i - 1].second, fromIndex[i].first, fromIndex[i].second) >= 0)
                report += o.ix->path().filename().string() + ": Reihenfolge falsch bei Satz " +
                          std::to_string(fromIndex[i].second) + "\n";
        std::vector<std::pair<std::string, std::uint32_t>> fromTable;
        std::string saved = rec_;
        std::uint32_t savedNo = recno_;
        bool savedEof = eof_;
        raCount_ = 0;
        for (std::uint32_t r = 1; r <= count_; ++r) {
            if (!readRecordRaw(r, rec_, true)) break;
            recno_ = r;
            eof_ = false;
            auto k = keyOf(o);
            if (k) fromTable.emplace_back(*k, r);
        }
        rec_ = saved;
        recno_ = savedNo;
        eof_ = savedEof;
        raCount_ = 0;
        auto byRec = [](const auto& a, const auto& b) { return a.second < b.second; };
        std::sort(fromIndex.begin(), fromIndex.end(), byRec);
        if (o.ix->info().unique) {
            // A unique index holds each key once, for one of the records that carry it (which one
            // depends on the order of the changes): every key of the table, each entry naming a
            // record with that key.
            std::set<std::string> tableKeys, indexKeys;
            for (const auto& e : fromTable) tableKeys.insert(e.first);
            bool entriesFit = true;
            for (const auto& e : fromIndex) {
                indexKeys.insert(e.first);
                const auto at = std::lower_bound(fromTable.begin(), fromTable.end(), e, byRec);
                entriesFit = entriesFit && at != fromTable.end() && *at == e;
            }
            if (!entriesFit || indexKeys.size() != fromIndex.size() || indexKeys != tableKeys)
                report += o.ix->path().filename().string() + ": " + std::to_string(fromIndex.size()) + " Einträge, " +
                          std::to_string(tableKeys.size()) + " verschiedene Schlüssel erwartet oder Schlüssel verschieden\n";
        } else if (fromIndex != fromTable) {
            report += o.ix->path().filename().string() + ": " + std::to_string(fromIndex.size()) + " Einträge, " +
                      std::to_string(fromTable.size()) + " erwartet oder Schlüssel verschieden\n";
        }
        if (const std::string pages = o.ix->checkPages(); !pages.empty())
            report += o.ix->path().filename().string() + ": " + pages + "\n";
    }
    return report;
}

}  // namespace qvrx::table
