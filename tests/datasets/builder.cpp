/*
 * Fills an installation with the tables, records and text files of a named data set.
 * buildDataSet() looks up the recipe, runs it on a fresh DataBuilder and has the indexes made
 * last. The methods for single kinds of record put together default fields, let the caller's extra
 * fields override them and pass the result to record(), which creates a table when it is first
 * needed. Tables are closed again after each call, so a later call can open them exclusively.
 * Order matters where one call reads another's record: an address must precede its insurance
 * letter, and a case its tracked change. Failures are thrown as exceptions.
 */
#include "datasets/builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "data/install.h"
#include "data/schema.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "platform/os/drives.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::scenario {

namespace {

constexpr double kDmPerEuro = 1.95583;

// Rounds to whole pfennigs, halves away from zero: 10 euros are 19.5583, stored as 19.56.
double dm(double euro) { return std::round(euro * kDmPerEuro * 100.0) / 100.0; }

// Keeps the order of base, overwrites fields of the same name and appends new ones: A=1, B=2 with
// B=3, C=4 gives A=1, B=3, C=4. Names are compared exactly, case included, and when more holds a
// name twice the later value wins.
Fields merged(Fields base, const Fields& more) {
    for (const auto& [name, value] : more) {
        bool replaced = false;
        for (auto& [n, v] : base)
            if (n == name) v = value, replaced = true;
        if (!replaced) base.emplace_back(name, value);
    }
    return base;
}

// Turns a null result into an exception, so callers can use the table without checking.
std::unique_ptr<table::Table> openTable(const std::string& path, table::OpenMode mode) {
    auto t = table::Table::open(table::resolveTableName(path, ".dbf"), mode);
    if (!t) throw std::runtime_error("Tabelle " + path + " ist gesperrt");
    return t;
}

}  // namespace

// The installation has to exist first, because settings() and officeTexts() open their tables
// without creating them.
DataBuilder::DataBuilder() { data::createInstallation(); }

// Appends one record and returns its number. The folder is joined to the table name as it stands,
// so it must end in a backslash. The structure is looked up by table name alone, which lets the
// same kind of table be built in several folders.
std::uint32_t DataBuilder::record(std::string_view table, const Fields& fields, std::string_view folder) {
    const std::string path = std::string(folder) + std::string(table);
    if (!os::exists(path + ".dbf")) {
        const auto& structure = data::tableStructure(table);
        // Checked before the folder or file is made, so a mistyped table name leaves nothing on
        // the disk.
        if (structure.empty()) throw std::invalid_argument("unbekannte Tabelle " + std::string(table));
        this->folder(folder);
        table::Table::create(table::resolveTableName(path, ".dbf"), structure);
    }
    auto t = openTable(path, table::OpenMode::Shared);
    t->appendBlank();
    for (const auto& [name, value] : fields) t->put(name, value);
    // Read while the table is still open and standing on the new record.
    const std::uint32_t rec = t->recNo();
    t->close();
    return rec;
}

void DataBuilder::folder(std::string_view path) {
    std::error_code ec;
    // A folder that already exists is no error here, so calling this again is harmless.
    std::filesystem::create_directories(os::resolvePath(path), ec);
    if (ec) throw std::runtime_error("Ordner " + std::string(path) + " nicht anzulegen: " + ec.message());
}

void DataBuilder::textFile(std::string_view path, const std::vector<std::string>& lines, bool windowsCodePage) {
    const std::string name(path);
    // Creates the folder up to the last backslash; a bare file name needs none.
    if (const auto slash = name.find_last_of('\\'); slash != std::string::npos) folder(name.substr(0, slash));
    std::string text;
    // The last line gets its line end too, and an empty list gives an empty file.
    for (const std::string& l : lines) text += l + "\r\n";
    std::error_code ec;
    if (!os::writeTextFile(name, text, windowsCodePage ? cp::CodePage::Cp1252 : cp::CodePage::Cp850, &ec))
        throw std::runtime_error("Datei " + name + " nicht zu schreiben: " + ec.message());
}

void DataBuilder::settings(const Fields& fields) {
    auto t = openTable(std::string(kFolder) + "MWSTDAT", table::OpenMode::Exclusive);
    // The settings are the first record; fields not named keep the values of the installation.
    t->goTop();
    for (const auto& [name, value] : fields) t->put(name, value);
    t->close();
}

void DataBuilder::officeTexts(const Fields& fields) {
    auto t = openTable(std::string(kFolder) + "qvrtexte", table::OpenMode::Exclusive);
    t->goTop();
    // At the end right after goTop() means an empty table, so the record to be filled is added
    // first.
    if (t->eof()) t->appendBlank();
    for (const auto& [name, value] : fields) t->put(name, value);
    t->close();
}

std::uint32_t DataBuilder::funeralCase(int orderNo, std::string name, std::string firstName, Fields more) {
    // The salutation belongs to the person: every case names its own ("Frau", "Herr").
    const bool salutation = std::any_of(more.begin(), more.end(), [](const auto& f) { return f.first == "ANREDE"; });
    // Thrown before anything is written. Only the presence of the field counts, so an empty ANREDE
    // passes.
    if (!salutation) throw std::runtime_error("Fall " + std::to_string(orderNo) + " ohne Anrede (ANREDE)");
    return record("best", merged({{"AUFTRNR", Value(orderNo)},
                                  {"BERATER", Value("TM")},
                                  {"NAME", Value(std::move(name))},
                                  {"VORNAME", Value(std::move(firstName))},
                                  {"BEST_ART", Value("E")}},
                                 more));
}

std::uint32_t DataBuilder::orderLine(int orderNo, std::string line, std::string text, double euro, Fields more) {
    return record("auftr", merged({{"AUFTRNR", Value(orderNo)},
                                   {"KENNZ", Value("R")},
                                   {"ZEILE", Value(std::move(line))},
                                   {"BEZEICH", Value(std::move(text))},
                                   {"BETRAG", Value(dm(euro))},
                                   {"BETRAGEU", Value(euro)},
                                   {"MWST_SCHL", Value("1")},
                                   {"RN", Value("1")}},
                                  more));
}

std::uint32_t DataBuilder::address(std::string code, std::string name, Fields more) {
    return record("vers", merged({{"VERSKZ", Value(std::move(code))}, {"NAME1", Value(std::move(name))}}, more));
}

// Copies the address into the letter's own record, so the address must have been added with
// address() before. Values in more take precedence over the copied ones.
std::uint32_t DataBuilder::insuranceLetter(int orderNo, std::string number, std::string code, Fields more) {
    Fields copied;
    {
        auto t = openTable(std::string(kFolder) + "vers", table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip()) {
            // Character fields come padded with blanks to their full width, so these are cut
            // before comparing; the code itself must have no trailing blanks.
            if (rTrim(t->get("VERSKZ").strOr()) != code) continue;
            for (const char* f : {"NAME1", "NAME2", "STRASSE", "PLZ_ORT"}) copied.emplace_back(f, t->get(f));
            // The first match is taken, and later addresses with the same code are ignored.
            break;
        }
        t->close();
    }
    // A match adds four fields even when they are blank, so an empty list can only mean that no
    // address was found.
    if (copied.empty()) throw std::invalid_argument("keine Adresse " + code + " im Adressverzeichnis");
    copied.insert(copied.begin(), {{"AUFTRNR", Value(orderNo)}, {"BB", Value(std::move(number))}, {"VERSKZ", Value(code)}});
    return record("vv", merged(copied, more));
}

std::uint32_t DataBuilder::article(std::string number, std::string text, double euro, Fields more) {
    // The text in lines of 35 and 15 characters (UTF-8 here), the first broken at its last blank
    // that fits.
    std::string line1 = text, line2;
    std::size_t fits = 0;  // the bytes of the first 35 characters
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so umlauts count as one character. The
    // loop stops on the first byte of character 36: 35 characters with one umlaut give fits = 36.
    // A text of 35 characters or fewer runs to its end and stays whole.
    for (int chars = 0; fits < text.size(); ++fits) {
        if ((static_cast<unsigned char>(text[fits]) & 0xC0) != 0x80 && ++chars > 35) break;
    }
    if (fits < text.size()) {
        // The search includes the position of character 36 itself, so a first line of exactly 35
        // characters followed by a blank is kept in full.
        std::size_t cut = text.rfind(' ', fits);
        // Without a usable blank the word is cut at 35 characters. A blank at position 0 would
        // leave the first line empty, and fits always lies on a character boundary.
        if (cut == std::string::npos || cut == 0) cut = fits;
        line1 = text.substr(0, cut);
        line2 = allTrim(text.substr(cut));
    }
    // Lines given by the caller replace the computed ones.
    more = merged({{"BEZF1", Value(line1)}, {"BEZF2", Value(line2)}}, more);
    return record("art", merged({{"ART_LEI", Value(std::move(number))},
                                 {"BEZ", Value(std::move(text))},
                                 {"VK_PREIS", Value(dm(euro))},
                                 {"VK_PREISEU", Value(euro)},
                                 {"MWST_SCHL", Value("1")}},
                                more));
}

// Unlike funeralCase(), this demands no ANREDE and sets no BEST_ART.
std::uint32_t DataBuilder::preNeedContract(int orderNo, std::string name, std::string firstName, Fields more) {
    return record("vbest", merged({{"AUFTRNR", Value(orderNo)},
                                   {"BERATER", Value("TM")},
                                   {"NAME", Value(std::move(name))},
                                   {"VORNAME", Value(std::move(firstName))}},
                                  more));
}

std::uint32_t DataBuilder::appointment(Date day, std::string text, Fields more) {
    return record("term", merged({{"DATUM", Value(day)}, {"TX", Value(std::move(text))}, {"BERATER", Value("T")}}, more));
}

// Both sides are stored in DM and in euros; the side that is not used is passed as 0 and stored as
// 0 in both.
std::uint32_t DataBuilder::cashBook(Date day, std::string text, double inEuro, double outEuro, Fields more) {
    return record("kbbuch", merged({{"DATUM", Value(day)},
                                    {"EINN", Value(dm(inEuro))},
                                    {"EINNEU", Value(inEuro)},
                                    {"AUSG", Value(dm(outEuro))},
                                    {"AUSGEU", Value(outEuro)},
                                    {"TX", Value(std::move(text))}},
                                   more));
}

void DataBuilder::trackedCaseChange(int orderNo, const Fields& fields, const std::string& system) {
    // The tracking reads the data directory, the office's system number and the switch from the
    // settings, as it does in the program; they are given back afterwards.
    auto& s = qvrx::settings();
    s.cDatver.set(std::string(kFolder));
    s.cSystem.set(system);
    s.nTracking.set(1);
    auto& wa = table::areas();
    wa.select(1);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    if (!wa.use(std::string(kFolder) + "best", opt)) throw std::runtime_error("best nicht zu öffnen");
    table::Table& t = *wa.table(1);
    std::uint32_t rec = 0;
    // The loop runs on to the end, so with several records of the same order number the last one
    // is changed. Record numbers start at 1, which leaves 0 free for "not found".
    for (t.goTop(); !t.eof(); t.skip())
        if (t.get("AUFTRNR").numOr(0) == orderNo) rec = t.recNo();
    if (rec == 0) throw std::invalid_argument("kein Fall " + std::to_string(orderNo));
    // Must be read before the fields are written, since it is the old state handed to TRCKNG().
    const Value snapshot = SATZGET(1, rec);
    // The lock is held over the writing and the tracking, and released only after both.
    if (!t.lock(rec)) throw std::runtime_error("Fall gesperrt");
    for (const auto& [name, value] : fields) t.put(name, value);
    t.commit();
    const bool tracked = TRCKNG(1, rec, snapshot, "B");
    t.unlockAll();
    // Closes every work area, not just area 1, so a caller must not count on its own areas staying
    // open.
    wa.closeAll();
    // The settings are given back before the result is judged, so they are also released when the
    // change was not tracked.
    s.cDatver.release();
    s.cSystem.release();
    s.nTracking.release();
    if (!tracked) throw std::runtime_error("Änderung nicht aufgezeichnet");
}

// Moves the filled date fields of the tables directly in the data folder by the given days,
// negative ones backwards; tables in subfolders and text files stay as they are. With 7, 28
// February 2023 becomes 7 March 2023. The tables are opened exclusively, so none may be open
// elsewhere.
void DataBuilder::shiftDates(std::int64_t days) {
    if (days == 0) return;
    const std::filesystem::path folder = os::resolvePath(std::string(kFolder));
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string ext = e.path().extension().string();
        // Lower case lets .DBF files match too. The unsigned char matters because tolower() is
        // undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!e.is_regular_file() || ext != ".dbf") continue;
        auto t = table::Table::open(e.path(), table::OpenMode::Exclusive);
        if (!t) throw std::runtime_error("Tabelle " + e.path().string() + " ist gesperrt");
        std::vector<int> dates;
        // Field positions count from 1; tables without a date field are closed again without a
        // pass over their records.
        for (int pos = 1; pos <= t->fieldCount(); ++pos)
            if (t->field(pos).type == 'D') dates.push_back(pos);
        if (!dates.empty()) {
            for (std::uint32_t rec = 1; rec <= t->lastRec(); ++rec) {
                t->goTo(rec);
                for (int pos : dates) {
                    const Value v = t->get(pos);
                    // Empty dates stay empty, since a missing date has nothing to be shifted from.
                    if (v.isDate() && !v.date().empty()) t->put(pos, Value(addDays(v.date(), days)));
                }
            }
        }
        t->close();
    }
}

void DataBuilder::finish() { data::createCatalogueIndexes(); }

bool buildDataSet(const std::string& name) {
    const auto& sets = dataSets();
    const auto it = sets.find(name);
    // An unknown name returns before the builder exists, so no installation is created for it.
    if (it == sets.end()) return false;
    DataBuilder b;
    it->second(b);
    // Comes after the recipe, so the indexes are made over the finished tables.
    b.finish();
    return true;
}

}  // namespace qvrx::scenario
