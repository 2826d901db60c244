// Bulk work on tables: copy structure, copy and sort into new tables, append from another table,
// and the walk over all visible records that meet a condition.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "platform/core/collation.h"
#include "platform/table/ntx.h"
#include "platform/table/sorter.h"
#include "platform/table/table.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace fs = std::filesystem;

namespace {

// A condition counts as met only when it yields a logical true. A number, a text or another
// non-logical result selects no record and raises no error here.
bool truthy(const Value& v) { return v.isLogical() && v.logical(); }

// Field mapping target <- source by name; -1 when the source lacks the field.
std::vector<int> mapFields(const Table& target, const Table& source) {
    // fieldPos counts from 1 and gives 0 for an unknown name, so subtracting 1 yields a zero-based
    // index, or -1 for a missing field. Entry i belongs to target field i.
    std::vector<int> m;
    for (const auto& f : target.structure()) m.push_back(source.fieldPos(f.name) - 1);
    return m;
}

}  // namespace

void Table::copyStructure(const fs::path& target) const {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "COPY STRUCTURE");
    Table::create(target, structure());
}

void Table::copyStructureExtended(const fs::path& target) const {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "COPY STRUCTURE EXTENDED");
    Table::create(target, {{"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 3, 0}});
    auto out = Table::open(target, OpenMode::Exclusive);
    if (!out) tableError(gen::Shared, "Zieldatei wird von einem anderen Benutzer verwendet", "COPY STRUCTURE EXTENDED", target.string());
    // Writes one row per field in structure order, which createFrom later reads back as the field
    // order of a new table.
    for (const auto& f : structure()) {
        out->appendBlank();
        out->put(1, Value(f.name));
        out->put(2, Value(std::string(1, f.type)));
        // character fields longer than 255 keep the high byte in the decimals, as stored
        out->put(3, Value::number(f.type == 'C' ? f.len % 256 : f.len, 3, 0));
        // A character field of length 300 is stored as FIELD_LEN 44 (300 % 256) and FIELD_DEC 1
        // (300 / 256). Other types keep their real decimals here.
        out->put(4, Value::number(f.type == 'C' ? f.len / 256 : f.dec, 3, 0));
    }
    out->close();
}

void Table::createFrom(const fs::path& target, const fs::path& structureTable) {
    auto src = Table::open(structureTable, OpenMode::Shared, true);
    if (!src) tableError(gen::Shared, "Strukturdatei wird exklusiv verwendet", "CREATE FROM", structureTable.string());
    int pn = src->fieldPos("FIELD_NAME"), pt = src->fieldPos("FIELD_TYPE"), pl = src->fieldPos("FIELD_LEN"),
        pd = src->fieldPos("FIELD_DEC");
    // The four columns are found by name, so their order and further columns don't matter, but
    // each of the four must be present.
    if (!pn || !pt || !pl || !pd) tableError(gen::Create, "Keine Strukturdatei", "CREATE FROM", structureTable.string());
    Structure s;
    for (src->goTop(); !src->eof(); src->skip()) {
        // Rows marked deleted are dropped by this test even when the walk shows them, so a field
        // can be removed from a structure table by deleting its row.
        if (src->deleted()) continue;
        FieldDef f;
        f.name = src->get(pn).str();
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        std::string t = src->get(pt).str();
        f.type = t.empty() ? ' ' : t[0];
        f.len = int(src->get(pl).num());
        f.dec = int(src->get(pd).num());
        // Reverses the split made by copyStructureExtended: length 44 with decimals 1 becomes 44 +
        // 256 * 1 = 300. The decimals are then cleared, as they were only the high byte. Numeric
        // fields keep theirs.
        if ((f.type == 'C' || f.type == 'c') && f.dec > 0) {
            f.len += 256 * f.dec;
            f.dec = 0;
        }
        s.push_back(f);
    }
    src->close();
    Table::create(target, s);
}

// Builds the target from the chosen fields, then walks this table and copies each record that
// meets the condition. The source's record pointer moves with the walk and isn't put back.
std::uint32_t Table::copyTo(const fs::path& target, const CopyOptions& opt) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "COPY TO");
    flush();
    Structure s;
    if (opt.fields.empty()) {
        s = structure();
    } else {
        // The order of opt.fields becomes the field order of the target. An unknown name fails
        // here, before the target is created.
        for (const auto& n : opt.fields) {
            int p = fieldPos(n);
            if (!p) fail(gen::NoVar, "Feld nicht vorhanden: " + n, "COPY TO");
            s.push_back(field(p));
        }
    }
    Table::create(target, s);
    auto out = Table::open(target, OpenMode::Exclusive);
    if (!out) fail(gen::Shared, "Zieldatei wird von einem anderen Benutzer verwendet", "COPY TO");
    Evaluator cond = opt.condition.resolve();
    // The target's structure was taken from this table, so each of its fields has a source field;
    // unlike appendFrom, the copy loop needs no test for -1.
    auto map = mapFields(*out, *this);
    std::uint32_t copied = 0;
    auto copyOne = [&] {
        out->appendBlank();
        out->prepareChange();
        for (std::size_t i = 0; i < map.size(); ++i) {
            const FieldDef& tf = out->layout_.fields[i];
            const FieldDef& sf = layout_.fields[std::size_t(map[i])];
            // Equal definitions mean equal length and format, so the raw bytes can be copied
            // without conversion. Memo fields are excluded because their bytes only refer to text
            // in the source's own memo file; get and put carry the text across.
            if (tf.type != 'M' && tf == sf) {
                std::memcpy(out->rec_.data() + out->layout_.offsets[i], rec_.data() + layout_.offsets[std::size_t(map[i])],
                            std::size_t(tf.len));
                out->dirty_ = true;
            } else {
                out->put(int(i) + 1, get(map[i] + 1));
            }
        }
        // Byte 0 of a record is its deletion mark, which lies outside the fields and has to be
        // copied separately.
        out->rec_[0] = rec_[0];
        out->dirty_ = true;
        ++copied;
    };
    if (opt.next) {
        // The limit counts records visited from the current one, not records copied. With next = 2
        // at record 2, two records are tested, and a condition may let fewer through.
        for (std::uint32_t n = 0; n < *opt.next && !eof_; ++n) {
            if (!cond || truthy(evalHere(cond))) copyOne();
            skip(1);
        }
    } else {
        for (goTop(); !eof_; skip(1))
            if (!cond || truthy(evalHere(cond))) copyOne();
    }
    out->close();
    return copied;
}

// Works in two passes: the first feeds a fixed-length entry per selected record to an external
// sorter, the second fetches the records in sorted order and writes them to the target.
std::uint32_t Table::sortTo(const fs::path& target, Expr key, bool descending, const CopyOptions& opt) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "SORT");
    flush();
    Evaluator k = key.resolve();
    Evaluator cond = opt.condition.resolve();
    // Sort entries: key as sort bytes (collation weights for text, complemented when
    // descending), then the record number big-endian, so equal keys keep record order.
    std::unique_ptr<ExternalSorter> sorter;
    KeySpec keyType;
    const auto& w = collation::weights850();
    std::string entry;
    std::uint32_t count = 0;
    for (goTop(); !eof_; skip(1)) {
        if (cond && !truthy(evalHere(cond))) continue;
        Value v = evalHere(k);
        // The first selected record fixes key type and width for the whole sort, since entries
        // must all have the same length. The 4 extra bytes hold the record number. If nothing is
        // selected, no sorter exists.
        if (!sorter) {
            keyType = keySpecOf(v);
            if (keyType.type == '?' || keyType.len < 1) fail(gen::DataType, "Sortierschlüssel hat keinen gültigen Typ", "SORT");
            sorter = std::make_unique<ExternalSorter>(std::size_t(keyType.len) + 4);
            entry.resize(std::size_t(keyType.len) + 4);
        }
        std::string e;
        // Later keys are encoded to the type of the first; one that doesn't fit ends the sort with
        // an error.
        if (!encodeKey(v, keyType, e)) fail(gen::DataType, "Sortierschlüssel hat den falschen Typ", "SORT");
        for (std::size_t i = 0; i < e.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(e[i]);
            if (keyType.type == 'C') b = w[b];
            // Turns the byte order round: 65 becomes 190 and 66 becomes 189, so the greater key
            // comes first. The record number appended below isn't complemented.
            if (descending) b = static_cast<unsigned char>(255 - b);
            entry[i] = static_cast<char>(b);
        }
        // The high byte goes first so that comparing bytes compares numbers: record 258 is stored
        // as 0, 0, 1, 2.
        for (int i = 0; i < 4; ++i) entry[e.size() + std::size_t(i)] = static_cast<char>((recno_ >> (8 * (3 - i))) & 0xFF);
        sorter->add(entry.data());
        ++count;
    }
    if (sorter) sorter->finish();
    CopyOptions o;
    o.fields = opt.fields;
    Structure s;
    if (o.fields.empty()) s = structure();
    else
        for (const auto& n : o.fields) {
            int p = fieldPos(n);
            if (!p) fail(gen::NoVar, "Feld nicht vorhanden: " + n, "SORT");
            s.push_back(field(p));
        }
    // The target is created even when no record was selected; the loop below then ends at once and
    // leaves it empty.
    Table::create(target, s);
    auto out = Table::open(target, OpenMode::Exclusive);
    if (!out) fail(gen::Shared, "Zieldatei wird von einem anderen Benutzer verwendet", "SORT");
    auto map = mapFields(*out, *this);
    while (const char* p = sorter ? sorter->next() : nullptr) {
        const auto* q = reinterpret_cast<const unsigned char*>(p + keyType.len);
        // Rebuilds the record number from the 4 bytes behind the key and moves this table there,
        // so that get reads the record to copy.
        goTo((std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) | (std::uint32_t(q[2]) << 8) | q[3]);
        out->appendBlank();
        for (std::size_t i = 0; i < map.size(); ++i) out->put(int(i) + 1, get(map[i] + 1));
        out->rec_[0] = rec_[0];  // a copy of a deleted record stays marked
        out->dirty_ = true;
    }
    out->close();
    toEof();
    return count;
}

// Fields are matched by name, so the two tables may differ in field order, widths and number of
// fields.
std::uint32_t Table::appendFrom(const fs::path& source, Expr condition) {
    checkWritable("APPEND FROM");
    flush();
    auto src = Table::open(source, OpenMode::Shared, true);
    if (!src) fail(gen::Shared, "Quelldatei wird exklusiv verwendet", "APPEND FROM");
    Evaluator cond = condition.resolve();
    std::vector<int> map = mapFields(*this, *src);
    std::uint32_t n = 0;
    for (src->goTop(); !src->eof(); src->skip(1)) {
        // The condition is evaluated on the source table, so its field names refer to the record
        // being read and not to the new one.
        if (cond && !truthy(src->evalHere(cond))) continue;
        if (!appendBlank()) fail(gen::AppendLock, "Satz kann nicht angehängt werden", "APPEND FROM");
        prepareChange();  // the blank record's keys, before any field changes
        for (std::size_t i = 0; i < map.size(); ++i) {
            // A target field without a counterpart in the source keeps the blank value from
            // appendBlank.
            if (map[i] < 0) continue;
            const FieldDef& tf = layout_.fields[i];
            const FieldDef& sf = src->layout_.fields[std::size_t(map[i])];
            if (tf.type != 'M' && tf == sf) {
                std::memcpy(rec_.data() + layout_.offsets[i], src->rec_.data() + src->layout_.offsets[std::size_t(map[i])],
                            std::size_t(tf.len));
                dirty_ = true;
            } else if (tf.type == sf.type || (tf.type == 'M' && sf.type == 'C') || (tf.type == 'C' && sf.type == 'M')) {
                // Same type with another width or decimals, or text to memo and back, goes through
                // a Value, so put fits it to the target field.
                put(int(i) + 1, src->get(map[i] + 1));
            }
            // fields of another type are left empty
        }
        if (src->deleted()) {
            rec_[0] = '*';
            dirty_ = true;
        }
        ++n;
    }
    flush();
    src->close();
    return n;
}

// Runs the action on each record that meets the condition, with this table standing on it. The
// walk continues from wherever the action leaves the table, so an action should not move the
// record pointer.
std::uint32_t Table::evalFor(const std::function<void(Table&)>& action, Expr condition) {
    if (!isOpen()) tableError(gen::NoTable, "Keine Tabelle geöffnet", "DBEVAL");
    Evaluator cond = condition.resolve();
    std::uint32_t n = 0;
    for (goTop(); !eof_; skip(1)) {
        if (cond && !truthy(evalHere(cond))) continue;
        action(*this);
        ++n;
    }
    return n;
}

}  // namespace qvrx::table
