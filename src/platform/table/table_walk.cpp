#include "platform/table/bytes.h"
#include "platform/table/table.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <set>
#include <array>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstring>
#include <numeric>

#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/os/lockmap.h"
#include "platform/table/faults.h"
#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/sorter.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace fs = std::filesystem;
namespace lm = os::lockmap;
using bytes::get32;
using bytes::put32;

// ---- settings and flags ----------------------------------------------------------------------

namespace sets {
namespace {
std::atomic<bool> gDeleted{false}, gExclusive{false}, gSoft{false};
}
void setDeletedHidden(bool on) { gDeleted = on; }
bool deletedHidden() { return gDeleted; }
void setExclusiveDefault(bool on) { gExclusive = on; }
bool exclusiveDefault() { return gExclusive; }
void setSoftSeek(bool on) { gSoft = on; }
bool softSeek() { return gSoft; }
}  // namespace sets

namespace {
thread_local bool tNetErr = false;

// Records written by any table handle of this process: records read ahead for a walk in index
// order are taken only while none was written since (handles of one process see each other's
// writes at once, as before).
std::atomic<std::uint64_t> gRecordWrites{0};
void recordWritten() { gRecordWrites.fetch_add(1, std::memory_order_acq_rel); }
std::uint64_t recordWrites() { return gRecordWrites.load(std::memory_order_acquire); }

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!r.empty() && r.back() == ' ') r.pop_back();
    while (!r.empty() && r.front() == ' ') r.erase(r.begin());
    return r;
}

// Short internal locks (append byte): held by others only for the few writes of one append,
// so a short spin (about a fifth of a second at most) is enough; past it the caller gets the
// answer "not now" and its own retry loop does the waiting.
bool spin(os::File& f, std::uint64_t off, os::LockKind kind = os::LockKind::Exclusive) {
    for (int i = 0; i < 2100; ++i) {
        if (f.tryLock(off, 1, kind)) return true;
        if (i < 100) {
            sched_yield();
        } else {
            timespec ts{0, 50000};
            nanosleep(&ts, nullptr);
        }
    }
    return false;
}


// The memo file beside a table: same name with .dbt, an existing one found without regard to case.
fs::path memoPathFor(const fs::path& dbf) {
    fs::path p = dbf;
    std::string ext = dbf.extension().string();
    bool upperExt = !ext.empty() && std::isupper(static_cast<unsigned char>(ext.back()));
    p.replace_extension(upperExt ? ".DBT" : ".dbt");
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    std::string want = upper(p.filename().string());
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (upper(e.path().filename().string()) == want) return p.parent_path() / e.path().filename();
    }
    return p;
}

}  // namespace

bool netErr() { return tNetErr; }
void setNetErr(bool on) { tNetErr = on; }

// ---- orders ------------------------------------------------------------------------------------

struct Table::Order {
    std::unique_ptr<NtxIndex> ix;
    Evaluator key;
    Evaluator cond;
    std::unique_ptr<RawKey> raw;  // the key text read straight from the record bytes, where it can be
};

Table::Table() : cursor_(std::make_unique<IndexCursor>()) {}

void Table::dropCursor() {
    cursor_->clear();
    iraCount_ = 0;
}

Table::~Table() {
    try {
        close();
    } catch (...) {
    }
}

void Table::fail(int gen, const std::string& what, const char* op) const {
    tableError(gen, what, op, dbf_.path().string());
}

bool Table::isOpen() const { return dbf_.isOpen(); }
const fs::path& Table::path() const { return dbf_.path(); }

// ---- open / create / close ---------------------------------------------------------------------

void Table::create(const fs::path& path, const Structure& structure) {
    Structure s = dbf::normalise(structure);
    std::string err = dbf::validateStructure(s);
    if (!err.empty()) tableError(gen::Create, err, "DBCREATE", path.string());
    os::File f;
    std::error_code ec;
    if (!f.open(path, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::CreateAlways, ec))
        tableError(ec == std::errc::device_or_resource_busy ? gen::Shared : gen::Create,
                   ec == std::errc::device_or_resource_busy ? "Datei wird von einem anderen Benutzer verwendet"
                                                            : "Datei kann nicht angelegt werden",
                   "DBCREATE", path.string(), ec.value());
    std::string h = dbf::buildHeader(s, 0);
    h.push_back('\x1A');
    f.writeAt(0, h.data(), h.size());
    bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& d) { return d.type == 'M'; });
    if (memo) {
        os::File m;
        fs::path mp = memoPathFor(path);
        if (!m.open(mp, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::CreateAlways, ec))
            tableError(gen::Create, "Memodatei kann nicht angelegt werden", "DBCREATE", mp.string(), ec.value());
        unsigned char b[dbf::kMemoBlock] = {};
        put32(b, 1);
        b[16] = 0x03;
        m.writeAt(0, b, sizeof b);
    }
}

std::unique_ptr<Table> Table::open(const fs::path& path, OpenMode mode, bool readOnly) {
    bool excl = mode == OpenMode::Exclusive || (mode == OpenMode::Default && sets::exclusiveDefault());
    std::unique_ptr<Table> t(new Table());
    t->exclusive_ = excl;
    t->readOnly_ = readOnly;
    std::error_code ec;
    auto access = readOnly ? os::Access::ReadOnly : os::Access::ReadWrite;
    auto share = excl ? os::Share::Exclusive : os::Share::Shared;
    if (!t->dbf_.open(path, access, share, os::Disposition::OpenExisting, ec)) {
        if (ec == std::errc::device_or_resource_busy) {
            setNetErr(true);
            return nullptr;
        }
        tableError(gen::Open, ec == std::errc::no_such_file_or_directory ? "Datei nicht gefunden"
                                                                          : "Datei kann nicht geöffnet werden",
                   "DBUSEAREA", path.string(), ec.value());
    }
    t->readHeaderInto(t->layout_);
    t->indexFieldNames();
    t->refreshCount();
    if (t->layout_.hasMemo()) {
        fs::path mp = memoPathFor(path);
        if (!t->dbt_.open(mp, access, share, os::Disposition::OpenExisting, ec)) {
            if (ec == std::errc::device_or_resource_busy) {
                setNetErr(true);
                return nullptr;
            }
            tableError(gen::Open, "Memodatei fehlt oder kann nicht geöffnet werden", "DBUSEAREA", mp.string(),
                       ec.value());
        }
        if (t->dbt_.size() < dbf::kMemoBlock)
            tableError(gen::Corruption, "Memodatei beschädigt (Kopf unvollständig)", "DBUSEAREA", mp.string());
    }
    setNetErr(false);
    t->goTop();
    return t;
}

void Table::readHeaderInto(dbf::Layout& l) {
    std::uint64_t size = dbf_.size();
    std::string h(dbf::kHeaderSize, '\0');
    if (!dbf_.readExactAt(0, h.data(), h.size())) fail(gen::Corruption, "Tabellendatei beschädigt: Kopf unvollständig", "DBUSEAREA");
    std::uint32_t hl = static_cast<unsigned char>(h[8]) | (static_cast<unsigned char>(h[9]) << 8);
    if (hl > dbf::kHeaderSize && hl <= 32 + 32 * 4096 + 2) {
        h.resize(hl);
        if (!dbf_.readExactAt(0, h.data(), hl)) fail(gen::Corruption, "Tabellendatei beschädigt: Kopf unvollständig", "DBUSEAREA");
    }
    std::string err = dbf::parseHeader(h, size, l);
    if (!err.empty()) fail(gen::Corruption, "Tabellendatei beschädigt: " + err, "DBUSEAREA");
}

void Table::refreshCount() {
    if (exclusive_ && countKnown_) return;  // nobody else can change the file
    unsigned char b[4];
    if (!dbf_.readExactAt(4, b, 4)) fail(gen::Corruption, "Tabellendatei beschädigt: Kopf unvollständig", "DBFNTX");
    std::uint32_t hc = get32(b);
    std::uint64_t size = dbf_.size();
    std::uint64_t whole = size >= layout_.headerLen ? (size - layout_.headerLen) / layout_.recLen : 0;
    if (hc > whole) fail(gen::Corruption, "Tabellendatei ist abgeschnitten (Satzzahl im Kopf größer als die Datei)", "DBFNTX");
    whole = std::min<std::uint64_t>(whole, 0xFFFFFFFEULL);
    // Whole records behind the header's count are records of an append whose process ended
    // before it wrote the count; they count when they begin with a deletion flag (padding that
    // other programs leave behind the end mark does not).
    std::uint64_t n = hc;
    while (n < whole) {
        char flag;
        if (!dbf_.readExactAt(layout_.headerLen + n * layout_.recLen, &flag, 1) || (flag != ' ' && flag != '*')) break;
        ++n;
    }
    count_ = static_cast<std::uint32_t>(n);
    countKnown_ = exclusive_;
}

std::uint32_t Table::lastRec() {
    if (isOpen()) refreshCount();
    return count_;
}

void Table::writeCountHeader(std::uint32_t count) {
    unsigned char b[7];
    dbf::encodeCountAndDate(count, b);
    faults::step("table write");
    dbf_.writeAt(1, b, 7);
}

void Table::close() {
    if (!isOpen()) return;
    std::exception_ptr err;
    try {
        flush();
    } catch (...) {
        err = std::current_exception();  // the pending change is dropped, the files still close
        if (newRecord_) {
            --count_;
            newRecord_ = false;
        }
        dirty_ = false;
        memoPending_.clear();
    }
    try {
        writeBehind();
    } catch (...) {
        if (!err) err = std::current_exception();
        if (wbuf_.size() > 0) count_ = wbufFirst_ - 1;  // those records never reached the file
        wbuf_.clear();
    }
    try {
        if (countDirty_ && !readOnly_) {
            writeCountHeader(count_);
            countDirty_ = false;
        } else if (headerDirty_ && !readOnly_) {
            unsigned char b[7];
            dbf::encodeCountAndDate(0, b);
            faults::step("table write");
            dbf_.writeAt(1, b, 3);  // the update date only: the count belongs to the appenders
        }
    } catch (...) {
    }
    for (auto& o : orders_) {
        try {
            o->ix->flush();
        } catch (...) {
        }
    }
    orders_.clear();
    notify(Change::Closed);
    locks_.clear();
    unmap();
    dbt_.close();
    dbf_.close();
    if (err) std::rethrow_exception(err);
}

// ---- structure ---------------------------------------------------------------------------------

namespace {
// Field names are ASCII letters, digits and "_": upper-cased without asking the locale.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Hash of a name as upper-cased (FNV-1a), so that every spelling of a name lands on its slot.
std::uint32_t nameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 16777619u;
    return h;
}
}  // namespace

// The field names in an open-addressed table of at least twice their number of slots: a name
// is found by its hash and one or two comparisons, however many fields the table has. A name
// that occurs twice (only in a damaged header) keeps its first field, as a search from the
// front would.
void Table::indexFieldNames() {
    upperNames_.clear();
    for (const auto& f : layout_.fields) {
        std::string up = f.name;
        for (auto& c : up) c = upperAscii(c);
        upperNames_.push_back(std::move(up));
    }
    std::size_t size = 8;
    while (size < upperNames_.size() * 2) size *= 2;
    nameSlots_.assign(size, 0);
    for (std::size_t i = 0; i < upperNames_.size(); ++i) {
        std::size_t k = nameHash(upperNames_[i]) & (size - 1);
        bool twice = false;
        while (nameSlots_[k]) {
            if (upperNames_[nameSlots_[k] - 1] == upperNames_[i]) {
                twice = true;
                break;
            }
            k = (k + 1) & (size - 1);
        }
        if (!twice) nameSlots_[k] = static_cast<std::uint32_t>(i + 1);
    }
}

int Table::fieldPos(std::string_view name) const {
    // Compared in place (blanks around the name ignored, case ignored): expressions ask for
    // their fields by name once per record.
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (nameSlots_.empty()) return 0;
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t k = nameHash(name) & mask;; k = (k + 1) & mask) {
        const std::uint32_t pos = nameSlots_[k];
        if (!pos) return 0;
        const std::string& f = upperNames_[pos - 1];
        if (f.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < f.size() && f[i] == upperAscii(name[i])) ++i;
        if (i == f.size()) return static_cast<int>(pos);
    }
}

const FieldDef& Table::field(int pos) const {
    if (pos < 1 || pos > fieldCount()) tableError(gen::Bound, "Feldnummer außerhalb des Bereichs", "FIELD", path().string());
    return layout_.fields[std::size_t(pos) - 1];
}

// ---- records -----------------------------------------------------------------------------------

void Table::writeBehind() {
    if (wbuf_.empty()) return;
    recordWritten();
    wbuf_.push_back('\x1A');
    faults::step("table write");
    dbf_.writeAt(layout_.headerLen + std::uint64_t(wbufFirst_ - 1) * layout_.recLen, wbuf_.data(), wbuf_.size());
    wbuf_.clear();
}

bool Table::readRecordRaw(std::uint32_t recno, std::string& out, bool sequential) {
    writeBehind();
    std::size_t rl = layout_.recLen;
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
        std::size_t got = dbf_.readAt(off, ra_.data(), std::size_t(n) * rl);
        raFirst_ = recno;
        raCount_ = static_cast<std::uint32_t>(got / rl);
        if (raCount_ == 0) return false;
        out.assign(ra_, 0, rl);
        return true;
    }
    out.resize(rl);
    return dbf_.readExactAt(off, out.data(), rl);
}

void Table::loadRecord(std::uint32_t recno) {
    if (!readRecordRaw(recno, rec_, false)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBFNTX");
    recno_ = recno;
    eof_ = false;
    navKeyValid_ = false;
}

void Table::loadPhantom() {
    rec_.assign(layout_.recLen, ' ');
    recno_ = count_ + 1;
    eof_ = true;
    navKeyValid_ = false;
}

void Table::toEof() { loadPhantom(); }

bool Table::deleted() const { return !eof_ && !rec_.empty() && rec_[0] == '*'; }

Value Table::get(int pos) const {
    if (pos < 1 || pos > fieldCount()) [[unlikely]]
        tableError(gen::Bound, "Feldnummer außerhalb des Bereichs", "FIELD", path().string());
    const FieldDef& f = layout_.fields[std::size_t(pos) - 1];
    std::string_view raw(rec_.data() + layout_.offsets[std::size_t(pos) - 1], std::size_t(f.len));
    if (f.type == 'N') {
        double v;
        if (dbf::decodeSimpleNumber(raw, v)) return Value::number(v, f.len, f.dec);
    }
    if (f.type == 'M') {
        auto it = memoPending_.find(pos - 1);
        if (it != memoPending_.end()) return Value::memo(cp::cp850ToUtf8(it->second));
        std::uint32_t block = 0;
        if (!dbf::parseMemoPointer(raw, block))
            tableError(gen::Corruption, "Memoverweis beschädigt (" + f.name + ", Satz " + std::to_string(recno_) + ")",
                       "FIELDGET", path().string());
        if (block == 0) return Value::memo("");
        return Value::memo(cp::cp850ToUtf8(readMemo(block)));
    }
    return dbf::decodeField(f, raw);
}

Value Table::get(std::string_view name) const {
    int p = fieldPos(name);
    if (!p) tableError(gen::NoVar, "Feld nicht vorhanden: " + std::string(name), "FIELDGET", path().string());
    return get(p);
}

void Table::checkWritable(const char* op) const {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", op);
    if (readOnly_) fail(gen::Readonly, "Tabelle ist schreibgeschützt geöffnet", op);
}

void Table::prepareChange() {
    if (oldKeysValid_) return;
    oldKeys_.clear();
    for (auto& o : orders_) oldKeys_.push_back(keyOf(*o));
    oldKeysValid_ = true;
}

void Table::put(int pos, const Value& v) {
    checkWritable("FIELDPUT");
    const FieldDef& f = field(pos);
    if (eof_) return;  // the phantom record takes no values
    if (f.type == 'M') {
        if (!v.isString() && !v.isNil())
            tableError(gen::DataType, "Datentypfehler", "FIELDPUT " + f.name, path().string());
        prepareChange();
        memoPending_[pos - 1] = cp::utf8ToCp850(v.isNil() ? std::string() : v.str());
        dirty_ = true;
        return;
    }
    std::string buf(std::size_t(f.len), ' ');
    dbf::encodeField(f, v, buf.data());  // raises before anything changed
    prepareChange();
    std::memcpy(rec_.data() + layout_.offsets[std::size_t(pos) - 1], buf.data(), buf.size());
    dirty_ = true;
}

void Table::put(std::string_view name, const Value& v) {
    int p = fieldPos(name);
    if (!p) tableError(gen::NoVar, "Feld nicht vorhanden: " + std::string(name), "FIELDPUT", path().string());
    put(p, v);
}

void Table::deleteRecord() {
    checkWritable("DBDELETE");
    if (eof_) return;
    prepareChange();
    rec_[0] = '*';
    dirty_ = true;
}

void Table::recall() {
    checkWritable("DBRECALL");
    if (eof_) return;
    prepareChange();
    rec_[0] = ' ';
    dirty_ = true;
}

void Table::flush() {
    if (!dirty_) return;
    dropCursor();
    // Memo blocks first, then the record that points to them, then the index entries.
    for (auto& [idx, text] : memoPending_) {
        std::uint32_t block = writeMemo(text);
        dbf::formatMemoPointer(block, rec_.data() + layout_.offsets[std::size_t(idx)]);
    }
    memoPending_.clear();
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
        std::size_t begun = 0;
        try {
            for (; begun < changing.size(); ++begun) {
                const std::size_t i = std::size_t(std::find_if(orders_.begin(), orders_.end(), [&](const auto& o) {
                                                      return o->ix.get() == changing[begun];
                                                  }) - orders_.begin());
                changing[begun]->beginChange(recno_, oldKeys_[i] ? &*oldKeys_[i] : nullptr,
                                             newKeys[i] ? &*newKeys[i] : nullptr);
            }
            writeBehind();
            recordWritten();
            faults::step("table write");
            dbf_.writeAt(layout_.headerLen + std::uint64_t(recno_ - 1) * layout_.recLen, rec_.data(), rec_.size());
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
    writeBehind();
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
        count_ += 1;
        recno_ = count_;
        rec_.assign(layout_.recLen, ' ');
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
            for (auto r : locks_) dbf_.unlock(lm::recordByte(r), 1);
            locks_.clear();
            if (!dbf_.tryLock(lm::recordByte(n), 1, os::LockKind::Exclusive)) {
                dbf_.unlock(lm::kAppendByte, 1);
                setNetErr(true);
                return false;
            }
            locks_.insert(n);
        }
        std::string blank(layout_.recLen, ' ');
        blank.push_back('\x1A');
        recordWritten();
        faults::step("table write");
        dbf_.writeAt(layout_.headerLen + std::uint64_t(n - 1) * layout_.recLen, blank.data(), blank.size());
        writeCountHeader(n);
        count_ = n;
        rec_.assign(layout_.recLen, ' ');
        recno_ = n;
        eof_ = bof_ = found_ = false;
        navKeyValid_ = false;
        // Still under the append byte: an index opened meanwhile by another handle does not
        // see the record without its entries (see addIndex).
        insertKeys(n);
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
        dbt_.writeAt(next * dbf::kMemoBlock, data.data(), data.size());
        unsigned char nh[4];
        put32(nh, static_cast<std::uint32_t>(next + blocks));
        faults::step("memo write");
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
    if (recno == 0) recno = recno_;
    if (exclusive_) return true;
    if (recno < 1 || recno > lastRec()) return false;
    if (locks_.count(recno)) return true;
    if (!dbf_.tryLock(lm::recordByte(recno), 1, os::LockKind::Exclusive)) return false;
    locks_.insert(recno);
    raCount_ = 0;
    iraCount_ = 0;
    if (recno == recno_ && !eof_) {
        std::string k = navKey_;
        bool kv = navKeyValid_;
        loadRecord(recno);  // read again: nothing read before the lock is trusted
        navKey_ = k;
        navKeyValid_ = kv;
    }
    return true;
}

bool Table::lock(std::uint32_t recno) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBRLOCK");
    flush();
    if (recno == 0) recno = recno_;
    for (auto it = locks_.begin(); it != locks_.end();) {
        if (*it != recno) {
            dbf_.unlock(lm::recordByte(*it), 1);
            it = locks_.erase(it);
        } else {
            ++it;
        }
    }
    return addLock(recno);
}

void Table::unlock(std::uint32_t recno) {
    flush();
    if (locks_.erase(recno)) dbf_.unlock(lm::recordByte(recno), 1);
}

void Table::unlockAll() {
    if (!isOpen()) return;
    flush();
    for (auto r : locks_) dbf_.unlock(lm::recordByte(r), 1);
    locks_.clear();
}

bool Table::isLocked(std::uint32_t recno) const { return exclusive_ || locks_.count(recno) > 0; }

std::vector<std::uint32_t> Table::lockedRecords() const { return {locks_.begin(), locks_.end()}; }

// ---- keys and visibility ----------------------------------------------------------------------

std::optional<std::string> Table::keyOf(Order& o) { return keyOf(o, o.ix->info().key, o.ix->info().expression); }

std::optional<std::string> Table::keyOf(Order& o, const KeySpec& spec, const std::string& expression) {
    EvalContext ctx(this);
    if (o.cond) {
        Value c = o.cond();
        if (!c.isLogical() || !c.logical()) return std::nullopt;
    }
    Value v = o.key();
    std::string k;
    if (!encodeKey(v, spec, k))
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
    if (!rawFilter_ || order_ != 0 || eof_ || !wbuf_.empty() || rec_.size() != layout_.recLen) return;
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
        if (!readRecordRaw(r, rec_, dir > 0)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBSKIP");
        recno_ = r;
        eof_ = false;
        navKeyValid_ = false;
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
    readAheadFor(e.recno, now, [&c](std::size_t j) { return c.next + j - 1 < c.ahead.size() ? c.ahead[c.next + j - 1].recno : 0; });
    const char* from = nullptr;
    if (iraCount_ && e.recno >= iraFirst_ && e.recno < iraFirst_ + iraCount_)
        from = ira_.data() + std::size_t(e.recno - iraFirst_) * layout_.recLen;
    else if (cursorBatch_ >= kCursorLargestBatch && (from = mappedRecord(e.recno)) != nullptr) {
        // A long walk: the record read where it lies. The records of the next steps are asked
        // for ahead, so that their memory is on its way while this one is used.
        const std::size_t ahead = prefetchDistance();
        if (c.next + ahead < c.ahead.size()) prefetchMapped(c.ahead[c.next + ahead].recno);
    }
    if (from) {
        if (rec_.size() != layout_.recLen) rec_.resize(layout_.recLen);
        std::memcpy(rec_.data(), from, layout_.recLen);
        recno_ = e.recno;
        eof_ = false;
        if (navKey_.size() != e.key.size()) navKey_.resize(e.key.size());
        std::memcpy(navKey_.data(), e.key.data(), e.key.size());
        navKeyValid_ = true;
        return true;
    }
    positionFromEntry(e.recno, e.key);
    return true;
}

// Before a record of a walk in index order (or along a kept order) is read: where most of the
// next steps take records close behind (or before) it in the file, the block of records around
// it is read in one piece, and the next steps take their records from there while it is fresh.
// Afterwards the block held is either fresh or empty.
template <class Following>
void Table::readAheadFor(std::uint32_t recno, std::int64_t now, const Following& following) {
    const bool fresh = iraCount_ && now - iraTime_ <= kCursorFresh && iraWrites_ == recordWrites();
    if (fresh && recno >= iraFirst_ && recno < iraFirst_ + iraCount_) return;
    if (!fresh) iraCount_ = 0;
    const std::uint32_t rl = layout_.recLen;
    const std::uint32_t w = std::max<std::uint32_t>(1, (64 * 1024) / rl);
    // The next steps that take records near this one; the block begins at the first of them
    // (the lines of a few cases written at once lie mixed: the next case begins a little before
    // the end of this one), and holds this record.
    int near = 0;
    std::uint32_t lo = recno;
    for (std::size_t j = 1; j <= 32; ++j) {
        const std::uint32_t q = following(j);
        if (q == 0) break;
        if ((q >= recno ? q - recno : recno - q) >= w) continue;
        ++near;
        lo = std::min(lo, q);
    }
    if (near < 4) return;  // this record is read alone; a fresh block is kept for the next steps
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_) return;
    const std::uint32_t first = std::max(lo, recno >= w ? recno - w + 1 : 1u);
    const std::uint32_t n = std::min<std::uint32_t>(w, count_ - first + 1);
    writeBehind();
    const std::uint64_t writes = recordWrites();
    const std::uint64_t at = layout_.headerLen + std::uint64_t(first - 1) * rl;
    // The records the fresh block already holds are moved to their place in the new one and
    // only the others read: the new block is no fresher than its oldest part, and is used as
    // long as that part may be.
    const std::uint32_t keepLo = std::max(first, iraFirst_), keepHi = std::min(first + n, iraFirst_ + iraCount_);
    if (iraCount_ && writes == iraWrites_ && keepLo < keepHi) {
        if (ira_.size() < std::size_t(n) * rl) ira_.resize(std::size_t(n) * rl);
        std::memmove(ira_.data() + std::size_t(keepLo - first) * rl, ira_.data() + std::size_t(keepLo - iraFirst_) * rl,
                     std::size_t(keepHi - keepLo) * rl);
        bool whole = true;
        if (keepLo > first)
            whole = dbf_.readAt(at, ira_.data(), std::size_t(keepLo - first) * rl) == std::size_t(keepLo - first) * rl;
        std::uint32_t count = keepHi - first;
        if (whole && first + n > keepHi) {
            const std::size_t got = dbf_.readAt(layout_.headerLen + std::uint64_t(keepHi - 1) * rl,
                                                ira_.data() + std::size_t(count) * rl, std::size_t(first + n - keepHi) * rl);
            count += static_cast<std::uint32_t>(got / rl);
        }
        if (whole) {
            iraFirst_ = first;
            iraCount_ = count;
            return;
        }
    }
    ira_.resize(std::size_t(n) * rl);
    const std::size_t got = dbf_.readAt(at, ira_.data(), ira_.size());
    iraFirst_ = first;
    iraCount_ = static_cast<std::uint32_t>(got / rl);
    iraTime_ = now;
    iraWrites_ = writes;
}

// The record's bytes in a read-only mapping of the table file, made at the first call and made
// again when the record lies behind it (the table grew); nullptr where the record cannot be
// taken from there (the caller reads it). The mapping shows the file as it is now: other
// handles' and processes' writes at once, this handle's appends once written.
const char* Table::mappedRecord(std::uint32_t recno) {
    if (!wbuf_.empty()) return nullptr;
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

void Table::goTop() {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOTOP");
    flush();
    raCount_ = 0;
    bof_ = eof_ = false;
    refreshCount();
    if (order_ == 0) {
        if (count_ == 0) {
            toEof();
            bof_ = true;
            return;
        }
        loadRecord(1);
    } else {
        Order& o = *orders_[std::size_t(order_) - 1];
        NtxIndex::Entry e;
        bool ok = scopeTop_ ? o.ix->findGE(*scopeTop_, 0, false, e) : o.ix->first(e);
        if (!ok || !inScope(e.key)) {
            toEof();
            bof_ = true;
            return;
        }
        positionFromEntry(e.recno, e.key);
    }
    settleForward();
    if (eof_) bof_ = true;
    notify(Change::Moved);
}

void Table::goBottom() {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOBOTTOM");
    flush();
    raCount_ = 0;
    bof_ = eof_ = false;
    refreshCount();
    if (order_ == 0) {
        if (count_ == 0) {
            toEof();
            bof_ = true;
            return;
        }
        loadRecord(count_);
    } else {
        Order& o = *orders_[std::size_t(order_) - 1];
        NtxIndex::Entry e;
        bool ok = scopeBottom_ ? o.ix->findLE(*scopeBottom_, NtxIndex::kAfterAll, false, e) : o.ix->last(e);
        if (!ok || !inScope(e.key)) {
            toEof();
            bof_ = true;
            return;
        }
        positionFromEntry(e.recno, e.key);
    }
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

void Table::goToInOrder(const std::vector<std::uint32_t>& order, std::size_t i) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBGOTO");
    if (i >= order.size()) {
        goTo(0);
        return;
    }
    flush();
    const std::uint32_t recno = order[i];
    // Records close to each other in the file are read a block at a time, the others where
    // they lie in a mapping of the file (as a walk in index order does).
    readAheadFor(recno, steadyNow(), [&](std::size_t j) { return i + j < order.size() ? order[i + j] : 0; });
    const char* from = nullptr;
    if (iraCount_ && recno >= iraFirst_ && recno < iraFirst_ + iraCount_) {
        from = ira_.data() + std::size_t(recno - iraFirst_) * layout_.recLen;
    } else if ((from = mappedRecord(recno)) != nullptr) {
        if (const std::size_t ahead = prefetchDistance(); i + ahead < order.size()) prefetchMapped(order[i + ahead]);
    } else {
        goTo(recno);
        return;
    }
    raCount_ = 0;
    bof_ = found_ = false;
    if (rec_.size() != layout_.recLen) rec_.resize(layout_.recLen);
    std::memcpy(rec_.data(), from, layout_.recLen);
    recno_ = recno;
    eof_ = false;
    navKeyValid_ = false;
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

// ---- filter and scope --------------------------------------------------------------------------

void Table::setFilter(Expr f) {
    filter_ = f.resolve();
    filterText_ = f.text;
    // A filter given as text alone may also be read straight from the record bytes; one given
    // with an evaluator of its own is only ever evaluated.
    rawFilter_ = filter_ && !f.eval ? RawFilter::compile(f.text, layout_) : nullptr;
}

void Table::clearFilter() {
    filter_ = nullptr;
    rawFilter_.reset();
    filterText_.clear();
}

void Table::setScope(const Value& top, const Value& bottom) {
    if (order_ == 0) fail(gen::NoOrder, "Kein Index aktiv", "ORDSCOPE");
    const KeySpec& ks = orders_[std::size_t(order_) - 1]->ix->info().key;
    auto enc = [&](const Value& v, std::optional<std::string>& out) {
        out.reset();
        if (v.isNil()) return;
        std::string k;
        if (!encodeSeekKey(v, ks, k)) fail(gen::DataType, "Bereichsgrenze hat den falschen Typ", "ORDSCOPE");
        out = k;
    };
    enc(top, scopeTop_);
    enc(bottom, scopeBottom_);
    scopeTopValue_ = top;
    scopeBottomValue_ = bottom;
}

void Table::clearScope() {
    scopeTop_.reset();
    scopeBottom_.reset();
    scopeTopValue_ = Value();
    scopeBottomValue_ = Value();
}

// ---- orders ------------------------------------------------------------------------------------

void Table::addIndex(const fs::path& p, Evaluator key) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBSETINDEX");
    flush();
    dropCursor();
    auto o = std::make_unique<Order>();
    o->ix = NtxIndex::open(p, exclusive_, readOnly_);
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
void Table::collectKeys(const std::vector<KeyBuild*>& builds) {
    refreshCount();
    raCount_ = 0;
    const std::size_t rl = layout_.recLen;
    for (std::uint32_t r = 1; r <= count_; ++r) {
        if (r < raFirst_ || r >= raFirst_ + raCount_) {
            if (!readRecordRaw(r, rec_, true)) fail(gen::Read, "Tabellendatei ist abgeschnitten", "DBCREATEINDEX");
        }
        const char* p = ra_.data() + std::size_t(r - raFirst_) * rl;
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

std::vector<std::uint32_t> Table::recordsInKeyOrder(Expr key) {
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
    std::vector<std::uint32_t> out;
    {
        KeyBuild b(o, info, 16u << 20);
        collectKeys({&b});
        out.reserve(count_);
        NtxIndex::Entry e;
        while (b.next(e)) out.push_back(e.recno);
    }
    raCount_ = 0;
    if (saved && saved <= count_) loadRecord(saved);
    else toEof();
    return out;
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

// ---- locate ------------------------------------------------------------------------------------

bool Table::locate(Expr condition) {
    locateCond_ = condition.resolve();
    goTop();
    while (!eof_) {
        Value v = evalHere(locateCond_);
        if (v.isLogical() && v.logical()) return found_ = true;
        skip(1);
    }
    return found_ = false;
}

bool Table::continueLocate() {
    if (!locateCond_) return found_ = false;
    if (eof_) return found_ = false;
    skip(1);
    while (!eof_) {
        Value v = evalHere(locateCond_);
        if (v.isLogical() && v.logical()) return found_ = true;
        skip(1);
    }
    return found_ = false;
}

// ---- zap / pack --------------------------------------------------------------------------------

void Table::zap() {
    dropCursor();
    unmap();  // the file gets shorter
    checkWritable("DBZAP");
    if (!exclusive_) fail(gen::Shared, "Tabelle ist nicht exklusiv geöffnet", "DBZAP");
    dirty_ = false;
    newRecord_ = false;
    wbuf_.clear();
    memoPending_.clear();
    oldKeysValid_ = false;
    countDirty_ = false;
    writeCountHeader(0);  // the count first: a larger file behind it is normal, never damage
    faults::step("table length");
    dbf_.truncate(layout_.headerLen);
    char eofMark = '\x1A';
    faults::step("table write");
    dbf_.writeAt(layout_.headerLen, &eofMark, 1);
    count_ = 0;
    if (dbt_.isOpen()) {
        faults::step("memo length");
        dbt_.truncate(dbf::kMemoBlock);
        unsigned char b[4];
        put32(b, 1);
        faults::step("memo write");
        dbt_.writeAt(0, b, 4);
    }
    for (auto& o : orders_) o->ix->clear();
    raCount_ = 0;
    goTop();
    notify(Change::Reorganised);
}

// The kept records are written to a file beside the table (its header with the new count, the
// records, the end mark), made durable and put in the table's place in one rename, so that a
// process killed at any step leaves either the old table or the new one, every record once. The
// new file is opened exclusively before the rename, so nobody opens the packed table before this
// handle has it. The open indexes are marked as not describing the table before the rename and
// built anew after it: killed in between, they are refused at open until the check run builds them.
void Table::pack() {
    dropCursor();
    unmap();  // the file is replaced
    checkWritable("DBPACK");
    if (!exclusive_) fail(gen::Shared, "Tabelle ist nicht exklusiv geöffnet", "DBPACK");
    flush();
    refreshCount();
    settleCount();
    raCount_ = 0;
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
            if (r[0] == '*') continue;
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
        if (out.path() != target) {
            out.close();
            fs::remove(beside, ec);
        }
        throw;
    }
    dbf_ = std::move(out);  // closes the old file, which no name leads to any more
    raCount_ = 0;
    count_ = w;
    countDirty_ = false;
    countKnown_ = true;
    buildOrders(allOrders());
    goTop();
    notify(Change::Reorganised);
}

// ---- notifications -----------------------------------------------------------------------------

int Table::subscribe(ChangeListener l) {
    int id = nextListener_++;
    listeners_[id] = std::move(l);
    return id;
}
void Table::unsubscribe(int id) { listeners_.erase(id); }
void Table::suspendNotifications() { ++suspended_; }
void Table::resumeNotifications() {
    if (suspended_ > 0) --suspended_;
}
void Table::notifyListeners(Change c) {
    auto copy = listeners_;
    for (auto& [id, l] : copy) l(c);
}

}  // namespace qvrx::table
