/*
 * Writes the current record of a work area into a one-record DBF of text fields, and works out a
 * page size from the proportions of a PNG. For the export, FEXPORT first makes sure that a
 * structure file on disk matches the wanted structure, then creates a work table from it, fills it
 * field by field and renames it over the last export. These steps depend on each other, so each
 * failure leaves the sequence early and one clean-up at the end removes the work files. The page
 * size shares no state with the export; it reads the variable cDatver for the directory of the
 * image. Both are registered as routines so that expressions can call them.
 */
#include "letters/mergeexport.h"

#include <QImage>

#include <cmath>
#include <limits>
#include <optional>

#include "data/schema.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// The structure a structure file describes; nullopt when it cannot be read.
std::optional<table::Structure> readStructureFile(const std::string& name) {
    // Filled only after the last row has been read, so an error halfway gives nullopt and not a
    // shortened structure that might be compared as if it were whole.
    std::optional<table::Structure> out;
    guardedStep([&] {
        auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Shared);
        if (!t) return;
        table::Structure s;
        for (t->goTop(); !t->eof(); t->skip()) {
            table::FieldDef f;
            f.name = upper(allTrim(t->get("FIELD_NAME").str()));
            const std::string type = allTrim(t->get("FIELD_TYPE").str());
            // A blank type stands in for an empty one, since front() must not be called on an
            // empty string.
            f.type = type.empty() ? ' ' : type.front();
            f.len = int(t->get("FIELD_LEN").num());
            f.dec = int(t->get("FIELD_DEC").num());
            s.push_back(f);
        }
        t->close();
        out = std::move(s);
    });
    return out;
}

// The exported text of a source field's value; nullopt writes nothing.
std::optional<std::string> exportText(const table::FieldDef& f, const Value& v) {
    // Empty text, zero and an empty date all become "*", so an empty source value can be told from
    // a field that was not written.
    switch (f.type) {
        case 'C': {
            const std::string s = v.isString() ? v.str() : std::string();
            return allTrim(s).empty() ? std::string("*") : s;
        }
        case 'N': {
            const double n = v.isNumber() ? v.num() : 0;
            if (n == 0) return std::string("*");
            // Fractions are rounded to two decimals whatever the field declares, and lose their
            // leading blanks: 12.5 becomes "12.50". Whole numbers keep the width of the field: 123
            // in a field of 6 becomes "   123".
            if (n != std::floor(n)) return lTrim(str(n, 40, 2));
            return str(n, f.len, f.dec);
        }
        case 'D': {
            if (!v.isDate() || v.date().empty()) return std::string("*");
            return dtoc(v.date());
        }
        default:
            // Logical and memo fields end here, so they exist in the export but keep the value of
            // a blank record.
            return std::nullopt;
    }
}

// The memo file that goes with a table name ("...\FEx_BEST.DBF" -> "...\FEx_BEST.DBT").
std::string memoName(const std::string& tableName) { return left(tableName, std::int64_t(len(tableName)) - 4) + ".DBT"; }

// The result of the erase is dropped, which suits leftovers only. Where the outcome matters, as
// for the last export, FEXPORT tests os::eraseFile itself.
void eraseQuietly(const std::string& name) {
    if (os::isFile(name)) os::eraseFile(name);
}

}  // namespace

bool FEXPORT(const Value& nArea, const Value& cName) {
    RoutineFrame frame("FEXPORT");
    table::WorkAreas& wa = table::areas();
    int area = wa.selected();
    if (nArea.isNumber()) area = int(nArea.num());
    else if (nArea.isString() && !allTrim(nArea.str()).empty()) area = wa.areaOf(allTrim(nArea.str()));
    // An area number of 0 or less, or an area without a table, ends the call before a file is
    // touched.
    table::Table* source = area > 0 ? wa.table(area) : nullptr;
    if (!source) return false;
    const std::string name =
        cName.isString() && !allTrim(cName.str()).empty() ? allTrim(cName.str()) : wa.alias(area);
    const std::string structureFile = "C:\\XOTR\\FExSTRU_" + name + ".DBF";
    std::string folder = os::mailMergeFolder();
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const std::string exportFile = folder + "FEx_" + name + ".DBF";
    // The work file lies in the same folder as the export, so a rename within that folder is
    // enough to put it in place.
    const std::string workFile = folder + "FEx_" + name + "~.DBF";

    const table::Structure wanted = data::mailMergeExportStructure(source->structure());

    bool done = false;
    const std::optional<ErrorInfo> failed = guardedStep([&] {
        // The structure file is made again when it is missing or no longer fits the source.
        if (readStructureFile(structureFile) != wanted) {
            // A missing or unreadable structure file is read as nullopt, which is unequal to any
            // structure, so it takes this path as well.
            const auto path = table::resolveTableName(structureFile, ".dbf");
            source->copyStructureExtended(path);
            auto fs = table::Table::open(path, table::OpenMode::Exclusive);
            if (!fs) return;
            for (fs->goTop(); !fs->eof(); fs->skip()) {
                const std::string type = allTrim(fs->get("FIELD_TYPE").str());
                // A number keeps its length and loses its decimals: N 10,2 becomes C 10,0. A date
                // grows from 8 to 10 characters to hold a text such as "08.03.2024".
                if (type == "N") {
                    fs->put("FIELD_TYPE", Value("C"));
                    fs->put("FIELD_DEC", Value(0));
                } else if (type == "D") {
                    fs->put("FIELD_TYPE", Value("C"));
                    fs->put("FIELD_LEN", Value(10));
                }
            }
            // The table is open exclusively and has to be closed before the structure file is read
            // again below.
            fs->close();
            // If the edited file still differs from the wanted structure, the export stops here
            // and does not fill a table that does not fit.
            if (readStructureFile(structureFile) != wanted) return;
        }
        if (!os::isDirectory(folder) && !os::makeDirectory(folder)) return;
        // An interrupted run may have left its work files behind; they go before the table is
        // created.
        eraseQuietly(workFile);
        eraseQuietly(memoName(workFile));
        const auto workPath = table::resolveTableName(workFile, ".dbf");
        table::Table::createFrom(workPath, table::resolveTableName(structureFile, ".dbf"));
        auto fe = table::Table::open(workPath, table::OpenMode::Exclusive);
        if (!fe || !fe->appendBlank()) return;
        for (int i = 1; i <= source->fieldCount(); ++i) {
            const table::FieldDef& f = source->field(i);
            // The value is written by field name, so the order of fields in the export need not
            // match that of the source.
            if (std::optional<std::string> text = exportText(f, source->get(i))) fe->put(std::string_view(f.name), Value(*text));
        }
        // Closed before the renames, so that the file which takes the export's name is finished.
        fe->close();
        // The finished export takes the place of the last one.
        if (os::isFile(exportFile) && !os::eraseFile(exportFile)) return;
        // Without this, a new export that has no memo file would lie beside the memo file of the
        // last one.
        eraseQuietly(memoName(exportFile));
        if (!os::renameFile(workFile, exportFile)) return;
        if (os::isFile(memoName(workFile)) && !os::renameFile(memoName(workFile), memoName(exportFile))) return;
        done = true;
    });
    // Reached both by the early returns and by an error caught in guardedStep, because done is set
    // only after the last rename.
    if (!done) {
        eraseQuietly(workFile);
        eraseQuietly(memoName(workFile));
        (void)failed;
    }
    return done;
}

std::pair<std::string, std::string> formSize(const std::string& cImage) {
    std::string datver;
    // When cDatver does not exist or is not a string, the directory stays empty and the image name
    // is used alone.
    if (std::optional<Value> d = vars::find("cDatver"); d && d->isString()) datver = d->str();
    const std::string name = upper(cImage);
    // The ending is compared in capitals, but the file is opened under the name as given. The size
    // test keeps the subtraction from running below zero on short names.
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".PNG") {
        // The image is named by text from a file: measured only as a regular file inside the data
        // directory, read from the descriptor that was checked (a pipe reads as missing).
        const std::optional<os::FileInside> file = os::openFileInside(datver + cImage, datver);
        const std::optional<std::string> bytes = file ? file->bytes() : std::nullopt;
        QImage image;
        // loadFromData takes the length as an int, so a larger file is turned away before the
        // conversion could overflow.
        if (bytes && bytes->size() < std::size_t(std::numeric_limits<int>::max()) &&
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size())) &&
            !image.isNull()) {
            const int w = image.width();
            const int h = image.height();
            // 210 x 297 pixels give 21cm by 29.7cm and 297 x 210 the reverse. With 100 x 100
            // neither comparison holds, so both sides are 29.7cm.
            return {w < h ? "21cm" : "29.7cm", h < w ? "21cm" : "29.7cm"};
        }
    }
    return {"21cm", "29.7cm"};
}

Value FORMSIZE(const Value& cImage) {
    // A value that is not a string counts as an empty name and so gets the upright A4 page.
    const auto [w, h] = formSize(cImage.isString() ? cImage.str() : std::string());
    return Value::array({Value(w), Value(h)});
}

void registerExportRoutines() {
    routines::add("FEXPORT", [](Args& a) { return Value(FEXPORT(a[0], a[1])); }, {0, 2, 'L'});
    routines::add("FORMSIZE", [](Args& a) { return FORMSIZE(a[0]); }, {0, 1, 'A'});
}

}  // namespace qvrx
