// The index file: the key encoding, opening and the header (with the journal of a shared change
// and the record count it keeps in step with the table), the update lock taken around every
// operation, the pages and their cache, the free-page list, appending with the count kept, settling
// an index that lags behind its table, and the check of the pages. The tree itself (search, walk,
// insert, remove, build) is in ntx_tree.cpp.
#include "platform/table/bytes.h"
#include "platform/table/ntx.h"
#include "platform/table/undolog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>

#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/os/lockmap.h"
#include "platform/table/dbf.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace {
using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;

constexpr std::size_t kCacheLimit = 2048;  // pages per handle (2 MB)

std::atomic<std::uint64_t> gLocalChanges{0};  // NtxIndex::localChanges()

// Header byte 1007: the state of the record count at 1012.
constexpr std::uint8_t kNoCount = 0;
constexpr std::uint8_t kCountKept = 1;
constexpr std::uint8_t kChangesPending = 2;
constexpr std::uint8_t kChangeJournaled = 3;
// The journal of a shared change (state 3) and the room it may take.
constexpr std::size_t kJournalAt = 560;
constexpr std::size_t kJournalEnd = 1000;
// Records behind the count that an open checks one by one; an index further behind is refused.
constexpr std::uint32_t kLagChecked = 4096;
// The item count a page on the free list carries: more than any page holds, so that a link of
// the tree that reaches a free page is reported as damage.
constexpr std::uint32_t kFreePageMark = 0xFFFF;


// Waits for a lock that others hold only for the few microseconds of one index operation.
bool spinLock(os::File& f, std::uint64_t off, os::LockKind kind) { return detail::spin(f, off, kind, 200000); }

}  // namespace

// ---- keys ----------------------------------------------------------------------------------

KeySpec keySpecOf(const Value& v) {
    KeySpec k;
    if (v.isString()) {
        k.type = 'C';
        k.len = static_cast<int>(cp::utf8ToCp850(v.str()).size());
    } else if (v.isNumber()) {
        k.type = 'N';
        const Number& n = v.numInfo();
        k.len = n.width > 0 ? n.width : 20;
        k.dec = n.decimals >= 0 ? n.decimals : (n.width > 0 ? 0 : 4);
        if (k.dec > 0 && k.len < k.dec + 2) k.len = k.dec + 2;
    } else if (v.isDate()) {
        k.type = 'D';
        k.len = 8;
    } else if (v.isLogical()) {
        k.type = 'L';
        k.len = 1;
    } else {
        k.type = '?';
    }
    return k;
}

bool encodeKey(const Value& v, const KeySpec& keyType, std::string& out) {
    switch (keyType.type) {
    case 'C': {
        if (!v.isString()) return false;
        out = cp::utf8ToCp850(v.str());
        out.resize(std::size_t(keyType.len), ' ');
        return true;
    }
    case 'N': {
        if (!v.isNumber()) return false;
        std::string s;
        if (!dbf::formatNumber(v.num(), keyType.len, keyType.dec, s)) {
            out.assign(std::size_t(keyType.len), v.num() < 0 ? '0' : '9');
            if (v.num() < 0) out[0] = ',';
            return true;
        }
        auto minus = s.find('-');
        if (minus == std::string::npos) {
            for (auto& c : s) {
                if (c != ' ') break;
                c = '0';
            }
            out = s;
        } else {
            std::string digits = s.substr(minus + 1);
            digits.insert(0, std::size_t(keyType.len - 1) - digits.size(), '0');
            for (auto& c : digits)
                if (c >= '0' && c <= '9') c = char('0' + ('9' - c));
            out = "," + digits;
        }
        return true;
    }
    case 'D': {
        if (!v.isDate()) return false;
        out = dtos(v.date());
        if (out.size() != 8) out.assign(8, ' ');
        return true;
    }
    case 'L':
        if (!v.isLogical()) return false;
        out = v.logical() ? "T" : "F";
        return true;
    default: return false;
    }
}

bool encodeSeekKey(const Value& v, const KeySpec& keyType, std::string& out) {
    if (keyType.type == 'C') {
        if (!v.isString()) return false;
        out = cp::utf8ToCp850(v.str());
        if (out.size() > std::size_t(keyType.len)) out.resize(std::size_t(keyType.len));
        return true;
    }
    return encodeKey(v, keyType, out);
}

// ---- the index -----------------------------------------------------------------------------

NtxIndex::~NtxIndex() {
    try {
        flush();
    } catch (...) {
    }
}

void NtxIndex::corrupt(const std::string& what) const {
    tableError(gen::Corruption, "Indexdatei beschädigt: " + what + " - bitte Prüflauf starten", "NTX",
               file_.path().string());
}

void NtxIndex::Visits::enter(std::uint32_t page) {
    bool again = false;
    if (std::find(path_, path_ + pathCount_, page) != path_ + pathCount_) again = true;
    else if (pathCount_ < int(std::size(path_))) path_[pathCount_++] = page;
    else again = !more_.insert(page).second;
    if (again) ix_.corrupt("Seite " + std::to_string(page) + " mehrfach verwiesen");
}

std::unique_ptr<NtxIndex> NtxIndex::open(const std::filesystem::path& path, bool exclusive, bool readOnly,
                                         os::Links links) {
    std::unique_ptr<NtxIndex> ix(new NtxIndex());
    ix->exclusive_ = exclusive;
    ix->readOnly_ = readOnly;
    std::error_code ec;
    if (!ix->file_.open(path, readOnly ? os::Access::ReadOnly : os::Access::ReadWrite,
                        exclusive ? os::Share::Exclusive : os::Share::Shared, os::Disposition::OpenExisting, ec,
                        links)) {
        if (ec == std::errc::device_or_resource_busy)
            tableError(gen::Shared, "Indexdatei wird von einem anderen Benutzer verwendet", "DBSETINDEX",
                       path.string(), ec.value());
        tableError(gen::Open, "Indexdatei kann nicht geöffnet werden", "DBSETINDEX", path.string(), ec.value());
    }
    if (!exclusive && !spinLock(ix->file_, os::lockmap::kIndexUpdateByte, os::LockKind::Shared))
        tableError(gen::Lock, "Indexdatei ist gesperrt", "DBSETINDEX", path.string());
    try {
        ix->readHeader(true);
    } catch (...) {
        if (!exclusive) ix->file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    if (!exclusive) ix->file_.unlock(os::lockmap::kIndexUpdateByte, 1);
    return ix;
}

void NtxIndex::readHeader(bool validate) {
    unsigned char h[kPageSize];
    if (!file_.readExactAt(0, h, kPageSize)) corrupt("Kopf unvollständig");
    std::uint32_t counter = get32(h + 1008);
    records_ = get32(h + 1012);
    recordsState_ = h[1007];
    // A head that cannot name a page is no list (nothing is taken from it).
    freeHead_ = get32(h + 8);
    if (freeHead_ % kPageSize) freeHead_ = 0;
    const std::size_t kl = get16(h + 14);
    if (recordsState_ == kChangeJournaled && kJournalAt + 5 + 2 * kl <= kJournalEnd) {
        journal_.recno = get32(h + kJournalAt);
        const std::uint8_t has = h[kJournalAt + 4];
        const char* keys = reinterpret_cast<const char*>(h + kJournalAt + 5);
        journal_.oldKey.reset();
        journal_.newKey.reset();
        if (has & 1) journal_.oldKey.emplace(keys, kl);
        if (has & 2) journal_.newKey.emplace(keys + kl, kl);
    } else if (recordsState_ == kChangeJournaled) {
        recordsState_ = kChangesPending;  // a journal that cannot be: nothing tells what changed
    }
    diskState_ = recordsState_;
    if (!validate) {
        root_ = get32(h + 4);
        if (counter != counter_) dropCache();
        counter_ = counter;
        if (root_ == 0 || root_ % kPageSize) corrupt("Wurzelseite");
        return;
    }
    if (get16(h) != 6 && get16(h) != 0x106) corrupt("keine NTX-Kennung");
    Info info;
    info.key.len = static_cast<int>(get16(h + 14));
    info.key.dec = static_cast<int>(get16(h + 16));
    itemSize_ = static_cast<int>(get16(h + 12));
    maxItems_ = static_cast<int>(get16(h + 18));
    if (info.key.len < 1 || info.key.len > 256 || itemSize_ != info.key.len + 8) corrupt("Schlüssellänge");
    if (maxItems_ < 2 || (maxItems_ + 1) * (itemSize_ + 2) + 2 > int(kPageSize)) corrupt("Seitenaufbau");
    info.expression.assign(reinterpret_cast<const char*>(h + 22), strnlen(reinterpret_cast<const char*>(h + 22), 256));
    info.unique = h[278] != 0;
    info.descending = h[280] != 0;
    info.condition.assign(reinterpret_cast<const char*>(h + 282), strnlen(reinterpret_cast<const char*>(h + 282), 256));
    if (h[1000] != 'Q' || h[1001] != 'X' || get16(h + 1002) != collation::kCollationId ||
        get16(h + 1004) != std::uint32_t(kStrRuleId)) {
        tableError(gen::Corruption,
                   "Indexdatei wurde mit anderen Sortier- oder Zahlenregeln erstellt - bitte Prüflauf starten",
                   "DBSETINDEX", file_.path().string());
    }
    info.key.type = static_cast<char>(h[1006]);
    if (info.key.type != 'C' && info.key.type != 'N' && info.key.type != 'D' && info.key.type != 'L')
        corrupt("Schlüsseltyp");
    info_ = info;
    root_ = get32(h + 4);
    counter_ = counter;
    if (root_ == 0 || root_ % kPageSize) corrupt("Wurzelseite");
    dropCache();
}

void NtxIndex::startFresh(const Info& info) {
    if (!exclusive_ && !spinLock(file_, os::lockmap::kIndexUpdateByte, os::LockKind::Exclusive))
        tableError(gen::Lock, "Indexdatei ist gesperrt", "DBCREATEINDEX", file_.path().string());
    try {
        unsigned char h[kPageSize];
        std::uint32_t old = 0;
        if (file_.readExactAt(0, h, kPageSize)) old = get32(h + 1008);
        writeFresh(info);
        counter_ = old + 2;
        writeHeaderAs(kChangesPending);
    } catch (...) {
        if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
}

void NtxIndex::breakOffBuild() { recordsState_ = kChangesPending; }

void NtxIndex::writeFresh(const Info& info) {
    info_ = info;
    itemSize_ = info.key.len + 8;
    maxItems_ = int(kPageSize - 2) / (itemSize_ + 2) - 1;
    if (maxItems_ % 2) --maxItems_;
    if (info.key.len < 1 || info.key.len > 256 || maxItems_ < 2)
        tableError(gen::Limit, "Schlüssel zu lang oder leer", "DBCREATEINDEX", file_.path().string());
    counter_ = 1;
    root_ = kPageSize;
    records_ = 0;
    recordsState_ = kCountKept;
    freeHead_ = 0;
    released_.clear();
    faults::step("index length");
    UndoLog::beforeTruncate(file_, 0);
    file_.truncate(0);
    // Until the build's last header, the file says it may not describe the table: a process
    // killed while it builds leaves an index every opener refuses (and the check run builds
    // anew), never one whose header names pages the build had not written yet.
    writeHeaderAs(kChangesPending);
    Node empty;
    empty.child.push_back(0);
    store(kPageSize, empty);
}

void NtxIndex::writeHeader(bool changesPending) { writeHeaderAs(changesPending ? kChangesPending : recordsState_); }

bool NtxIndex::journalFits() const { return kJournalAt + 5 + 2 * std::size_t(info_.key.len) <= kJournalEnd; }

void NtxIndex::writeHeaderAs(std::uint8_t state, const char* step) {
    unsigned char h[kPageSize] = {};
    put16(h, 6);
    put16(h + 2, counter_ & 0xFFFF);
    put32(h + 4, root_);
    put32(h + 8, freeHead_);
    put16(h + 12, std::uint32_t(itemSize_));
    put16(h + 14, std::uint32_t(info_.key.len));
    put16(h + 16, std::uint32_t(info_.key.dec));
    put16(h + 18, std::uint32_t(maxItems_));
    put16(h + 20, std::uint32_t(maxItems_ / 2));
    std::memcpy(h + 22, info_.expression.data(), std::min<std::size_t>(info_.expression.size(), 255));
    h[278] = info_.unique ? 1 : 0;
    h[280] = info_.descending ? 1 : 0;
    std::memcpy(h + 282, info_.condition.data(), std::min<std::size_t>(info_.condition.size(), 255));
    h[1000] = 'Q';
    h[1001] = 'X';
    put16(h + 1002, collation::kCollationId);
    put16(h + 1004, std::uint32_t(kStrRuleId));
    h[1006] = static_cast<unsigned char>(info_.key.type);
    if (state == kChangeJournaled && !journalFits()) state = kChangesPending;
    h[1007] = state;
    if (state == kChangeJournaled) {
        const std::size_t kl = std::size_t(info_.key.len);
        put32(h + kJournalAt, journal_.recno);
        h[kJournalAt + 4] = static_cast<unsigned char>((journal_.oldKey ? 1 : 0) | (journal_.newKey ? 2 : 0));
        if (journal_.oldKey) std::memcpy(h + kJournalAt + 5, journal_.oldKey->data(), std::min(kl, journal_.oldKey->size()));
        if (journal_.newKey) std::memcpy(h + kJournalAt + 5 + kl, journal_.newKey->data(), std::min(kl, journal_.newKey->size()));
    }
    put32(h + 1008, counter_);
    put32(h + 1012, records_);
    faults::step(step);
    UndoLog::beforeWrite(file_, 0, kPageSize);
    file_.writeAt(0, h, kPageSize);
    diskState_ = state;
    headerDirty_ = false;
}

void NtxIndex::flush() {
    if (headerDirty_ && file_.isOpen()) writeHeader();
}

void NtxIndex::beginChange(std::uint32_t recno, const std::string* oldKey, const std::string* newKey) {
    if (inChange_) return;
    if (readOnly_) tableError(gen::Readonly, "Indexdatei ist schreibgeschützt", "NTX", file_.path().string());
    if (exclusive_) {
        if (!headerDirty_) writeHeader(true);
        inChange_ = true;
        return;
    }
    beginOp(true);
    try {
        // A state left by a writer that did not finish stays what it is; meanwhile the header
        // journals this change where nothing else stands there, and says otherwise that nothing
        // tells what the index holds.
        changeState_ = recordsState_;
        if (recordsState_ == kCountKept && recno > 0) {
            journal_.recno = recno;
            journal_.oldKey = oldKey ? std::optional<std::string>(*oldKey) : std::nullopt;
            journal_.newKey = newKey ? std::optional<std::string>(*newKey) : std::nullopt;
            writeHeaderAs(kChangeJournaled);
        } else {
            writeHeader(true);
        }
    } catch (...) {
        file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    inChange_ = true;
}

void NtxIndex::endChange() {
    if (!inChange_) return;
    inChange_ = false;
    if (exclusive_) {
        // The header is written at flush, as after every change.
        gLocalChanges.fetch_add(1, std::memory_order_acq_rel);
        ++counter_;
        headerDirty_ = true;
        freeReleased();
        return;
    }
    recordsState_ = changeState_;
    endOp(true);
}

bool NtxIndex::changeOrder(const NtxIndex& a, const NtxIndex& b) {
    // By file name without regard to case: every program opens its indexes from one data
    // directory, so two writers never wait for each other's locks crosswise.
    std::string x = a.path().filename().string(), y = b.path().filename().string();
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x < y;
}

void NtxIndex::beginOp(bool write) {
    if (inChange_ || held_) return;  // the change (or settle) holds the lock and has read the header
    if (write && readOnly_) tableError(gen::Readonly, "Indexdatei ist schreibgeschützt", "NTX", file_.path().string());
    if (exclusive_) {
        // The header of an exclusive handle is written at flush; until then the file says that
        // its pages may not fit the header, so that a kill in between is noticed at open.
        if (write && !headerDirty_) writeHeader(true);
        return;
    }
    if (!spinLock(file_, os::lockmap::kIndexUpdateByte, write ? os::LockKind::Exclusive : os::LockKind::Shared))
        tableError(gen::Lock, "Indexdatei ist gesperrt", "NTX", file_.path().string());
    try {
        readHeader(false);
    } catch (...) {
        file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    // A writer killed between its pages and its header leaves pages changed under the counter this
    // handle knows: its cached pages may be older than the file's. A change starts from the pages
    // as the file holds them, so that it never writes an older page over another's entries.
    if (write) dropCache();
}

std::uint64_t NtxIndex::localChanges() { return gLocalChanges.load(std::memory_order_acquire); }

void NtxIndex::endOp(bool write) {
    if (inChange_ || held_) return;  // endChange() (or settle) writes the header and releases the lock
    if (write) {
        gLocalChanges.fetch_add(1, std::memory_order_acq_rel);
        ++counter_;
        if (exclusive_) {
            headerDirty_ = true;
            freeReleased();
        } else {
            try {
                writeHeader();
                // The change is in (a new root with this header); the pages it replaced go on
                // the free list, which the header names once they say so.
                if (!released_.empty()) {
                    freeReleased();
                    writeHeaderAs(diskState_, "index free list");
                }
            } catch (...) {
                released_.clear();
                file_.unlock(os::lockmap::kIndexUpdateByte, 1);
                throw;
            }
        }
    }
    if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
}

void NtxIndex::dropCache() {
    cache_.clear();
    pageAheadCount_ = 0;
}

const NtxIndex::Node& NtxIndex::load(std::uint32_t page) {
    auto it = cache_.find(page);
    if (it != cache_.end()) return *it->second;
    if (page == 0 || page % kPageSize) corrupt("Seitenverweis " + std::to_string(page));
    auto node = std::make_unique<Node>();
    const std::uint32_t slot = page / kPageSize;
    if (slot >= pageAheadFirst_ && slot < pageAheadFirst_ + pageAheadCount_) {
        decode(reinterpret_cast<const unsigned char*>(pageAhead_.data()) + std::size_t(slot - pageAheadFirst_) * kPageSize,
               *node);
    } else if (walking_) {
        // A walk reads the pages behind this one with it: the next leaves are likely among them.
        constexpr std::uint32_t kAhead = 64;
        pageAhead_.resize(std::size_t(kAhead) * kPageSize);
        std::size_t got = file_.readAt(page, pageAhead_.data(), pageAhead_.size());
        pageAheadFirst_ = slot;
        pageAheadCount_ = static_cast<std::uint32_t>(got / kPageSize);
        if (pageAheadCount_ == 0) corrupt("Seite hinter dem Dateiende");
        decode(reinterpret_cast<const unsigned char*>(pageAhead_.data()), *node);
    } else {
        unsigned char buf[kPageSize];
        if (!file_.readExactAt(page, buf, kPageSize)) corrupt("Seite hinter dem Dateiende");
        decode(buf, *node);
    }
    if (cache_.size() >= kCacheLimit) cache_.clear();
    auto& ref = *node;
    cache_.emplace(page, std::move(node));
    return ref;
}

void NtxIndex::decode(const unsigned char* buf, Node& node) const {
    int n = static_cast<int>(get16(buf));
    if (std::uint32_t(n) == kFreePageMark) corrupt("freie Seite im Baum");
    if (n > maxItems_) corrupt("Seite mit zu vielen Einträgen");
    std::size_t kl = std::size_t(info_.key.len);
    node.child.resize(std::size_t(n) + 1);
    node.rec.resize(std::size_t(n));
    node.keys.resize(std::size_t(n) * kl);
    for (int i = 0; i <= n; ++i) {
        std::uint32_t off = get16(buf + 2 + 2 * i);
        std::uint32_t need = i < n ? std::uint32_t(itemSize_) : 4;
        if (off < 2 || off + need > kPageSize) corrupt("Eintragsverweis");
        std::uint32_t ch = get32(buf + off);
        if (ch % kPageSize) corrupt("Kindverweis");
        node.child[i] = ch;
        if (i < n) {
            node.rec[i] = get32(buf + off + 4);
            std::memcpy(node.keys.data() + std::size_t(i) * kl, buf + off + 8, kl);
        }
    }
    bool leaf = node.child[0] == 0;
    for (int i = 1; i <= n; ++i)
        if ((node.child[i] == 0) != leaf) corrupt("gemischte Seite");
}

void NtxIndex::encode(const Node& n, unsigned char* buf) const {
    std::memset(buf, 0, kPageSize);
    put16(buf, std::uint32_t(n.n()));
    std::uint32_t base = 2 + 2 * std::uint32_t(maxItems_ + 1);
    std::size_t kl = std::size_t(info_.key.len);
    for (int i = 0; i <= n.n(); ++i) {
        std::uint32_t off = base + std::uint32_t(i) * std::uint32_t(itemSize_);
        put16(buf + 2 + 2 * i, off);
        put32(buf + off, n.child[i]);
        if (i < n.n()) {
            put32(buf + off + 4, n.rec[i]);
            std::memcpy(buf + off + 8, n.keys.data() + std::size_t(i) * kl, kl);
        }
    }
    // Unused slots of the offset table point at their item places, as readers expect.
    for (int i = n.n() + 1; i <= maxItems_; ++i) put16(buf + 2 + 2 * i, base + std::uint32_t(i) * std::uint32_t(itemSize_));
}

void NtxIndex::store(std::uint32_t page, const Node& n) {
    unsigned char buf[kPageSize];
    encode(n, buf);
    faults::step("index write");
    UndoLog::beforeWrite(file_, page, kPageSize);
    file_.writeAt(page, buf, kPageSize);
    pageAheadCount_ = 0;
    auto it = cache_.find(page);
    if (it != cache_.end()) {
        *it->second = n;
    } else {
        if (cache_.size() >= kCacheLimit) cache_.clear();
        cache_.emplace(page, std::make_unique<Node>(n));
    }
}

std::uint32_t NtxIndex::allocPage() {
    std::uint64_t size = file_.size();
    std::uint64_t page = (size + kPageSize - 1) / kPageSize * kPageSize;
    if (page > 0xFFFFF000ULL) tableError(gen::Limit, "Indexdatei zu groß", "NTX", file_.path().string());
    return static_cast<std::uint32_t>(page);
}

// A page for a node that a change writes before the page above points at it: the first page of
// the free list, else a new one at the end of the file. A shared handle writes the header that
// names the next free page before anything goes into the page taken, so that a kill in between
// leaves that page out of both the list and the tree (unused, as before), never in both; an
// exclusive handle's header says meanwhile that the file may not fit it (it is built anew after a
// kill) and names the list at flush. A list that is not as this engine writes it is left alone.
std::uint32_t NtxIndex::newPage() {
    if (freeHead_) {
        const std::uint32_t page = freeHead_;
        unsigned char link[8];
        const bool marked = page >= kPageSize && file_.readExactAt(page, link, sizeof link) &&
                            get16(link) == kFreePageMark;
        const std::uint32_t next = marked ? get32(link + 4) : 0;
        freeHead_ = 0;
        if (marked && next % kPageSize == 0 && next != page && next < file_.size()) {
            freeHead_ = next;
            if (!exclusive_) writeHeaderAs(diskState_, "index free list");
            forget(page);
            return page;
        }
    }
    return allocPage();
}

// A page the change in hand replaces: free once the change is in (freeReleased).
void NtxIndex::release(std::uint32_t page) {
    forget(page);
    released_.push_back(page);
}

// Puts the pages released by the finished change on the free list: each is written as a free
// page that names the list's head, and becomes the head (in memory; the caller writes the header).
void NtxIndex::freeReleased() {
    unsigned char buf[kPageSize];
    for (const std::uint32_t page : released_) {
        std::memset(buf, 0, sizeof buf);
        put16(buf, kFreePageMark);
        put32(buf + 4, freeHead_);
        faults::step("index free list");
        UndoLog::beforeWrite(file_, page, kPageSize);
        file_.writeAt(page, buf, kPageSize);
        forget(page);
        freeHead_ = page;
    }
    released_.clear();
}

void NtxIndex::append(const std::string* key, std::uint32_t recno) {
    if (key && key->size() != std::size_t(info_.key.len))
        tableError(gen::Arg, "Schlüssellänge", "NTX", file_.path().string());
    bool add = key != nullptr;
    if (add && info_.unique) {
        Entry e;
        if (findGE(*key, 0, false, e) && cmpKeys(e.key, *key) == 0) add = false;
    }
    beginOp(true);
    try {
        if (add) insertEntry(*key, recno);
        // Only an index in step before stays in step: a gap keeps showing.
        if ((recordsState_ == kCountKept || recordsState_ == kChangeJournaled) && recno > 0 && records_ == recno - 1)
            records_ = recno;
    } catch (...) {
        released_.clear();  // the change may not be in: its pages stay where they are
        endOp(true);
        throw;
    }
    endOp(true);
}

namespace {
std::string describeKey(const KeySpec& k) {
    std::string s = std::string(1, k.type) + " " + std::to_string(k.len);
    if (k.type == 'N' && k.dec) s += "," + std::to_string(k.dec);
    return s;
}
}  // namespace

void NtxIndex::checkKey(const KeySpec& onTable) const {
    const KeySpec& k = info_.key;
    if (onTable.type != k.type || onTable.len != k.len || (k.type == 'N' && onTable.dec != k.dec))
        corrupt("Schlüssel passt nicht zur Tabelle (Datei " + describeKey(k) + ", Tabelle " + describeKey(onTable) + ")");
}

bool NtxIndex::inStepWith(std::uint32_t records) const {
    if (recordsState_ == kNoCount) return true;
    return recordsState_ == kCountKept && records_ == records;
}

void NtxIndex::setRecordCount(std::uint32_t records) {
    records_ = records;
    recordsState_ = kCountKept;
}

void NtxIndex::markUnsettled() {
    if (readOnly_) return;
    if (!exclusive_ && !spinLock(file_, os::lockmap::kIndexUpdateByte, os::LockKind::Exclusive))
        tableError(gen::Lock, "Indexdatei ist gesperrt", "NTX", file_.path().string());
    try {
        if (!exclusive_) readHeader(false);
        recordsState_ = kChangesPending;
        writeHeader();
        // An exclusive handle writes its header again at flush; until the rebuild it says the same.
        if (exclusive_) headerDirty_ = true;
    } catch (...) {
        if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
}

void NtxIndex::forget(std::uint32_t page) {
    cache_.erase(page);
    pageAheadCount_ = 0;
}

// Whether the entry (key, recno) is in the index; in a unique index, whether the key is (it is
// filed under the first record that had it).
bool NtxIndex::holds(std::string_view key, std::uint32_t recno) {
    Entry e;
    if (info_.unique) return findGE(key, 0, false, e) && cmpKeys(e.key, key) == 0;
    return findGE(key, recno, false, e) && e.recno == recno && cmpKeys(e.key, key) == 0;
}

bool NtxIndex::settle(std::uint32_t records, const KeyOfRecord& keyOf) {
    if (inStepWith(records)) return true;
    const bool write = !readOnly_ && mendsInPlace_;
    if (!exclusive_ && !spinLock(file_, os::lockmap::kIndexUpdateByte, write ? os::LockKind::Exclusive : os::LockKind::Shared))
        return false;
    bool ok = false;
    try {
        if (!exclusive_) {
            readHeader(false);
            dropCache();  // judged by the pages as the file holds them (see beginOp)
        }
        held_ = true;
        ok = inStepWith(records);
        const bool describable = (recordsState_ == kCountKept || recordsState_ == kChangeJournaled) &&
                                 records_ <= records && records - records_ <= kLagChecked;
        if (!ok && describable && write) {
            mendLeftovers(records, keyOf);
            ok = true;
        } else if (!ok && describable) {
            ok = true;
            // The records behind the count: each one's entry is in.
            for (std::uint32_t r = records_ + 1; ok && r <= records; ++r) {
                const auto k = keyOf(r);
                ok = !k || holds(*k, r);
            }
            // The journaled record: under the key it has now, and under no other key named.
            if (ok && recordsState_ == kChangeJournaled) {
                const std::uint32_t r = journal_.recno;
                const auto k = r >= 1 && r <= records ? keyOf(r) : std::nullopt;
                if (k && !holds(*k, r)) ok = false;
                for (const auto* other : {&journal_.oldKey, &journal_.newKey}) {
                    if (!ok || !*other || (k && cmpKeys(**other, *k) == 0)) continue;
                    Entry e;
                    if (findGE(**other, r, false, e) && e.recno == r && cmpKeys(e.key, **other) == 0) ok = false;
                }
            }
            if (ok) {
                // Taken as in step by this handle; the header stays for a writer to bring up.
                records_ = records;
                recordsState_ = kCountKept;
            }
        }
    } catch (...) {
        held_ = false;
        if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
        throw;
    }
    held_ = false;
    if (!exclusive_) file_.unlock(os::lockmap::kIndexUpdateByte, 1);
    return ok;
}

void NtxIndex::publishHeld() {
    gLocalChanges.fetch_add(1, std::memory_order_acq_rel);
    ++counter_;
    writeHeader();
    if (!released_.empty()) {
        freeReleased();
        writeHeaderAs(diskState_, "index free list");
    }
}

void NtxIndex::mendLeftovers(std::uint32_t records, const KeyOfRecord& keyOf) {
    // A record is filed under no key but the one it has now: where a writer was killed between
    // its record and its entries, the entry of its old key may stand and that of its new one lack.
    const auto mendRecord = [&](std::uint32_t r, const std::vector<const std::optional<std::string>*>& named) {
        const auto k = r >= 1 && r <= records ? keyOf(r) : std::nullopt;
        bool changed = false;
        for (const auto* other : named) {
            if (!*other || (k && cmpKeys(**other, *k) == 0)) continue;
            Entry e;
            if (findGE(**other, r, false, e) && e.recno == r && cmpKeys(e.key, **other) == 0) {
                remove(**other, r);
                changed = true;
            }
        }
        if (k && !holds(*k, r)) {
            insert(*k, r);
            changed = true;
        }
        return changed;
    };
    if (recordsState_ == kChangeJournaled) {
        const Journal named = journal_;
        mendRecord(named.recno, {&named.oldKey, &named.newKey});
        recordsState_ = kCountKept;
        publishHeld();
    }
    // The records an appender killed before its entries left behind the count: each one mended
    // under the header's journal, so that a kill here leaves what the next settle mends again.
    for (std::uint32_t r = records_ + 1; r <= records; ++r) {
        const auto k = keyOf(r);
        if (k && !holds(*k, r)) {
            journal_ = Journal{r, std::nullopt, k};
            writeHeaderAs(kChangeJournaled);
            mendRecord(r, {});
            records_ = r;
            recordsState_ = kCountKept;
            publishHeld();
        }
    }
    records_ = records;
    recordsState_ = kCountKept;
    publishHeld();
}

std::string NtxIndex::checkPages() {
    beginOp(false);
    std::string wrong;
    try {
        std::unordered_set<std::uint32_t> tree;
        std::vector<std::uint32_t> below{root_};
        while (!below.empty() && wrong.empty()) {
            const std::uint32_t page = below.back();
            below.pop_back();
            if (!tree.insert(page).second) {
                wrong = "Seite " + std::to_string(page) + " mehrfach im Baum";
                break;
            }
            for (const std::uint32_t child : load(page).child)
                if (child) below.push_back(child);
        }
        const std::uint64_t size = file_.size();
        std::unordered_set<std::uint32_t> free;
        for (std::uint32_t page = freeHead_; page && wrong.empty();) {
            unsigned char link[8];
            if (page % kPageSize || page + std::uint64_t(kPageSize) > size || !file_.readExactAt(page, link, sizeof link))
                wrong = "Liste freier Seiten verweist hinter das Dateiende";
            else if (tree.count(page))
                wrong = "Seite " + std::to_string(page) + " frei und im Baum";
            else if (!free.insert(page).second)
                wrong = "Liste freier Seiten im Kreis";
            else if (get16(link) != kFreePageMark)
                wrong = "Seite " + std::to_string(page) + " der Liste freier Seiten nicht frei";
            else
                page = get32(link + 4);
        }
    } catch (...) {
        endOp(false);
        throw;
    }
    endOp(false);
    return wrong;
}

}  // namespace qvrx::table
