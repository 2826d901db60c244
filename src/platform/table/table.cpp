// The table as a whole: the program-wide settings, open, create and close, the header and its
// record count, the field directory, reading and changing the fields of the record buffer, the
// filter and scope, locate, and the change notifications. Record I/O and locks are in
// table_records.cpp, moving the pointer in table_walk.cpp, the orders in table_orders.cpp, zap and
// pack in table_pack.cpp.
#include "platform/table/bytes.h"
#include "platform/table/table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/table/faults.h"
#include "platform/table/undolog.h"
#include "platform/table/writestep.h"
#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/steplook.h"
#include "platform/table/table_internal.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace fs = std::filesystem;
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

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!r.empty() && r.back() == ' ') r.pop_back();
    while (!r.empty() && r.front() == ' ') r.erase(r.begin());
    return r;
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

Table::Table() : cursor_(std::make_unique<IndexCursor>()) {}

void Table::dropCursor() {
    cursor_->clear();
    dropSpans();
}

Table::~Table() {
    try {
        close();
    } catch (...) {
    }
    WriteStep::Wait::tableClosing(*this);
    WriteStep::closed(*this);
}

void Table::fail(int gen, const std::string& what, const char* op) const {
    tableError(gen, what, op, dbf_.path().string());
}

bool Table::isOpen() const { return dbf_.isOpen(); }
const fs::path& Table::path() const { return dbf_.path(); }

std::vector<fs::path> Table::filePaths() const {
    std::vector<fs::path> out{dbf_.path()};
    if (dbt_.isOpen()) out.push_back(dbt_.path());
    for (const auto& o : orders_) out.push_back(o->ix->path());
    return out;
}

// ---- open / create / close ---------------------------------------------------------------------

void Table::create(const fs::path& path, const Structure& structure) {
    Structure s = dbf::normalise(structure);
    std::string err = dbf::validateStructure(s);
    if (!err.empty()) tableError(gen::Create, err, "DBCREATE", path.string());
    // A table is made whole or not at all: its header (and its memo file's first block) is written
    // into a file beside it that is then renamed over the name, so a program killed while it makes
    // a table leaves the table as it was, or none, never a file without its whole header that no
    // opening can read. A table of that name is held alone meanwhile: one another program has open
    // is never replaced.
    std::error_code ec;
    os::File held;
    if (fs::exists(path, ec) &&
        !held.open(path, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::OpenExisting, ec))
        tableError(ec == std::errc::device_or_resource_busy ? gen::Shared : gen::Create,
                   ec == std::errc::device_or_resource_busy ? "Datei wird von einem anderen Benutzer verwendet"
                                                            : "Datei kann nicht angelegt werden",
                   "DBCREATE", path.string(), ec.value());
    const auto madeBeside = [](const fs::path& target, const void* bytes, std::size_t n) {
        const fs::path beside = target.parent_path() / (target.filename().string() + ".~neu");
        std::error_code e;
        fs::remove(beside, e);
        os::File f;
        if (!f.open(beside, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::CreateNew, e)) return e;
        try {
            f.writeAt(0, bytes, n);
        } catch (const std::system_error& x) {
            e = x.code();
        }
        f.close();
        if (!e) fs::rename(beside, target, e);
        if (e) {
            std::error_code ignored;
            fs::remove(beside, ignored);
        }
        return e;
    };
    // The memo file first: a kill between the two leaves a memo file no table names yet.
    bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& d) { return d.type == 'M'; });
    if (memo) {
        fs::path mp = memoPathFor(path);
        unsigned char b[dbf::kMemoBlock] = {};
        put32(b, 1);
        b[16] = 0x03;
        if (const std::error_code e = madeBeside(mp, b, sizeof b))
            tableError(gen::Create, "Memodatei kann nicht angelegt werden", "DBCREATE", mp.string(), e.value());
    }
    std::string h = dbf::buildHeader(s, 0);
    h.push_back('\x1A');
    if (const std::error_code e = madeBeside(path, h.data(), h.size()))
        tableError(gen::Create, "Datei kann nicht angelegt werden", "DBCREATE", path.string(), e.value());
}

std::unique_ptr<Table> Table::open(const fs::path& path, OpenMode mode, bool readOnly, os::Links links) {
    bool excl = mode == OpenMode::Exclusive || (mode == OpenMode::Default && sets::exclusiveDefault());
    std::unique_ptr<Table> t(new Table());
    t->exclusive_ = excl;
    t->readOnly_ = readOnly;
    t->links_ = links;
    std::error_code ec;
    auto access = readOnly ? os::Access::ReadOnly : os::Access::ReadWrite;
    auto share = excl ? os::Share::Exclusive : os::Share::Shared;
    // A write step a killed writer left is taken back first (writestep.h), where the program takes
    // up its own work alone: a folder another office writes holds data, never a step of this
    // program's.
    t->ownSteps_ = WriteStep::takeUpBeside(path);
    // A table closed inside this thread's write step is opened again on the file it left open
    // with its record locks; any other open takes the file anew.
    if (!WriteStep::adopt(*t, path, excl) && !t->dbf_.open(path, access, share, os::Disposition::OpenExisting, ec, links)) {
        if (ec == std::errc::device_or_resource_busy) {
            setNetErr(true);
            return nullptr;
        }
        tableError(gen::Open, ec == std::errc::no_such_file_or_directory ? "Datei nicht gefunden"
                                                                          : "Datei kann nicht geöffnet werden",
                   "DBUSEAREA", path.string(), ec.value());
    }
    // A step of several tables a killed process left half done is put back before anything of
    // this table is read (it may be one of them); the share lock held now keeps that process's
    // successor from beginning a new step beside the read.
    try {
        UndoLog::takeUpBeside(t->dbf_.path());
    } catch (const UndoLogHeld& e) {
        tableError(gen::Shared,
                   "Eine unterbrochene Änderung wird von einem anderen Arbeitsplatz zurückgenommen (" + e.log().string() +
                       "); bitte später erneut versuchen",
                   "DBUSEAREA", path.string(), EAGAIN);
    } catch (const std::system_error& e) {
        tableError(gen::Open, std::string("Unterbrochene Änderung nicht zurückzunehmen (") + e.what() + ")", "DBUSEAREA",
                   path.string(), e.code().value());
    }
    WriteStep::opened(*t);
    WriteStep::Wait::tableOpened(*t);
    // Shared in a folder of the program's own steps: its reads show what is committed (steplook.h).
    if (!excl && t->ownSteps_) t->look_ = steplook::Watch::of(t->dbf_.path());
    t->readHeaderInto(t->layout_);
    t->indexFieldNames();
    t->refreshCount();
    if (t->layout_.hasMemo()) {
        fs::path mp = memoPathFor(path);
        if (!t->dbt_.open(mp, access, share, os::Disposition::OpenExisting, ec, links)) {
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

std::uint64_t Table::fileBytes() const { return dbf_.size(); }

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
    writeInPlaceRun();
    // The count (bytes 4-7) and the mark of the space a zap kept (bytes 16-21), in one read.
    unsigned char b[18];
    if (!dbf_.readExactAt(4, b, sizeof b)) fail(gen::Corruption, "Tabellendatei beschädigt: Kopf unvollständig", "DBFNTX");
    std::uint32_t hc = get32(b);
    const std::uint32_t kept = dbf::keptSpaceOf(b + 12);
    std::uint64_t size = dbf_.size();
    std::uint64_t whole = size >= layout_.headerLen ? (size - layout_.headerLen) / layout_.recLen : 0;
    if (hc > whole) fail(gen::Corruption, "Tabellendatei ist abgeschnitten (Satzzahl im Kopf größer als die Datei)", "DBFNTX");
    whole = std::min<std::uint64_t>(whole, 0xFFFFFFFEULL);
    // Whole records behind the header's count are records of an append whose process ended
    // before it wrote the count; they count when they begin with a deletion flag (padding that
    // other programs leave behind the end mark does not). Not in the space a zap kept: there the
    // records of before lie behind the count, and an append cut short over them (a write ended at
    // any byte) cannot be told from them, so the count alone says what the table holds.
    std::uint64_t n = hc;
    while (hc >= kept && n < whole) {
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
    writeInPlaceRun();
    WriteStep::beforeTableWrite();  // a count never names records the journal does not
    faults::step("table write");
    UndoLog::beforeWrite(dbf_, 1, 7);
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
    collectInPlace_ = false;
    try {
        writeBehind();
    } catch (...) {
        if (!err) err = std::current_exception();
        if (wbuf_.size() > 0) count_ = wbufFirst_ - 1;  // those records never reached the file
        wbuf_.clear();
        ipbuf_.clear();
    }
    try {
        if (countDirty_ && !readOnly_) {
            writeCountHeader(count_);
            countDirty_ = false;
        } else if (headerDirty_ && !readOnly_) {
            unsigned char b[7];
            dbf::encodeCountAndDate(0, b);
            faults::step("table write");
            UndoLog::beforeWrite(dbf_, 1, 3);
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
    unmap();
    spans_ = {};
    dbt_.close();
    // Its claims through other handles go; a lock it holds that another handle claims is handed on.
    WriteStep::closing(*this);
    WriteStep::Wait::tableClosing(*this);
    WriteStep::closed(*this);
    // Inside a write step the file stays open with the record locks until the step ends.
    if (!WriteStep::park(*this)) dbf_.close();
    locks_.clear();
    viaOther_.clear();
    stepHeld_.clear();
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

// ---- fields of the current record -------------------------------------------------------------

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

std::string Table::storedText(int pos) const {
    if (pos < 1 || pos > fieldCount()) [[unlikely]]
        tableError(gen::Bound, "Feldnummer außerhalb des Bereichs", "FIELD", path().string());
    const FieldDef& f = layout_.fields[std::size_t(pos) - 1];
    return std::string(rec_.data() + layout_.offsets[std::size_t(pos) - 1], std::size_t(f.len));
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

void Table::checkChangeable(const char* op) const {
    checkWritable(op);
    // A record shown as it stood before a write step is no record to change (showStored).
    if (shownRec_ != 0 && shownRec_ == recno_ && !eof_ && rec_ == shown_)
        tableError(gen::Arg, "Satz " + std::to_string(recno_) + " wird nur gezeigt, wie er vor einem Arbeitsschritt stand",
                   op, path().string());
}

void Table::prepareChange() {
    // A record shown as committed is changed from the bytes the file holds, its index keys too.
    rawAgain();
    if (oldKeysValid_) return;
    oldKeys_.clear();
    for (auto& o : orders_) oldKeys_.push_back(keyOf(*o));
    oldKeysValid_ = true;
}

void Table::put(int pos, const Value& v) {
    checkChangeable("FIELDPUT");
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

void Table::putFieldBytes(std::string_view bytes) {
    checkChangeable("FIELDPUT");
    if (bytes.size() + 1 != layout_.recLen)
        tableError(gen::Arg, "Satzlänge passt nicht zur Tabelle", "FIELDPUT", path().string());
    for (const FieldDef& f : structure())
        if (f.type == 'M') tableError(gen::Arg, "Memofeld " + f.name + " nicht als Bytes zu schreiben", "FIELDPUT", path().string());
    if (eof_) return;  // the phantom record takes no values
    prepareChange();
    std::memcpy(rec_.data() + 1, bytes.data(), bytes.size());
    dirty_ = true;
}

void Table::deleteRecord() {
    checkChangeable("DBDELETE");
    if (eof_) return;
    prepareChange();
    rec_[0] = '*';
    dirty_ = true;
}

void Table::recall() {
    checkChangeable("DBRECALL");
    if (eof_) return;
    prepareChange();
    rec_[0] = ' ';
    dirty_ = true;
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
