#include "maintenance/archive.h"

#include <cmath>
#include <string>

#include "data/opener.h"
#include "maintenance/common.h"
#include "platform/core/error.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx::maintenance {

namespace {

std::filesystem::path tablePath(std::string_view name) {
    return table::resolveTableName(openerPath(name), ".dbf");
}

// Value of auftrnr in the table the engine is evaluating for.
double auftrnrHere() {
    table::Table* t = table::contextTable();
    return t ? t->get("AUFTRNR").numOr() : 0.0;
}

[[noreturn]] void fileError(const std::string& description, const std::string& file, const char* op) {
    ErrorInfo e;
    e.description = description;
    e.operation = op;
    e.subsystem = "DBFNTX";
    e.genCode = gen::Create;
    e.filename = file;
    throwError(e);
}

// Byte copy of a table file; a memo file beside it travels along.
bool copyTableFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!os::copyFile(openerPath(from + ".dbf"), openerPath(to + ".dbf"), &ec)) return false;
    if (os::exists(openerPath(from + ".dbt")) && !os::copyFile(openerPath(from + ".dbt"), openerPath(to + ".dbt"), &ec))
        return false;
    return true;
}

void labelEmpty(table::Table& t, const char* label) {
    t.evalFor([label](table::Table& r) {
        if (isEmpty(r.get("BEZ2"))) r.put("BEZ2", Value(label));
    });
}

struct Office {
    const char* folder;
    const char* label;
};

// Marks deleted every record of the selected table that meets the test.
template <class Test>
void markDeleted(Test test) {
    table::Table& t = selectedTable("ARCHIV");
    t.goTop();
    while (!t.eof()) {
        if (test(t.get("AUFTRNR").numOr())) SATZDELETE();
        t.skip();
    }
}

}  // namespace

bool inArchiveRange(double n) { return (n > 999 && n < 100000) || (n > 199999 && n < 260000); }

int historyRange(double n) {
    for (int r = 13; r <= 19; ++r)
        if (n > r * 10000.0 - 1 && n < (r + 1) * 10000.0) return r;
    return 0;
}

void articleMerge() {
    RoutineFrame frame("ARTIKELMERGE");
    // 1. The result folder (made in-process, no command shell).
    std::error_code ec;
    if (!os::isDirectory(openerPath("artikel\\artneu"))) os::makeDirectory(openerPath("artikel\\artneu"), &ec);
    // 2. The head office's table is the start of the result.
    if (!copyTableFile("artikel\\art", "artikel\\artneu\\art_alle"))
        fileError("Datei kann nicht kopiert werden", openerPath("artikel\\artneu\\art_alle.dbf"), "ARTIKELMERGE");
    // 3. The result opened exclusively.
    DBAUFMACHEN("artikel\\artneu\\art_alle.dbf", std::nullopt, std::string_view("E"));
    table::Table& t = selectedTable("ARTIKELMERGE");
    // 4. The head office's rows labelled as such.
    labelEmpty(t, "0-Zentrale");
    // 5. The offices, each row labelled with the office it came from.
    static const Office offices[] = {{"do", "1-Zadazavi"}, {"du", "2-Zidudodo"}, {"e", "3-Darar"},
                                     {"ge", "4-Vadiriruzezov"}, {"he", "5-Duror"}, {"ms", "6-Zuzezizavo"}};
    for (const auto& o : offices) {
        t.appendFrom(tablePath(std::string("artikel\\") + o.folder + "\\artfil.dbf"));
        labelEmpty(t, o.label);
    }
    // 6. A copy sorted by article key and office.
    t.sortTo(tablePath("artikel\\artneu\\art_asort.dbf"), table::Expr("art_lei+bez2"));
    // 7. Every table closed.
    table::areas().close();
}

bool archiveSplit() {
    RoutineFrame frame("ARCHIVSPLIT");
    if (os::isDirectory(openerPath("bis2005"))) return true;  // done before
    term::Console& con = term::console();
    // 1. The split needs the first case of the new numbering; without it nothing is touched.
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    if (!selectedTable("ARCHIVSPLIT").seek(Value("250001"))) {
        showMessage("Fall 250001 ist nicht in dieser Datei enthalten -> Abbruch.");
        table::areas().close();
        clearConsole();
        return false;
    }
    // 2., 3. The archive folder; asked again until it is there or the user gives up.
    std::error_code ec;
    os::makeDirectory(openerPath("bis2005"), &ec);
    while (!os::isDirectory(openerPath("bis2005"))) {
        const char* again = "noch mal versuchen ? (j/n/a)";
        con.say(12, 5, Value(again));
        readAnswer(12, 5 + int(std::string_view(again).size()) + 1);
        if (answer() != "j") return false;
        os::makeDirectory(openerPath("bis2005"), &ec);
    }
    // 4. Full copies before anything is changed. Without them nothing is deleted.
    for (const char* name : {"best", "vv", "auftr"}) {
        if (!copyTableFile(name, std::string("bis2005\\") + name + "_2019")) {
            showMessage(std::string("Die Sicherungskopie von ") + name +
                        " kann nicht angelegt werden -> Abbruch.");
            table::areas().close();
            return false;
        }
    }
    // 5. Archive tables with the records of the archive ranges.
    const table::Expr archived("(auftrnr > 999 .and. auftrnr < 100000) .or. (auftrnr > 199999 .and. auftrnr < 260000)",
                               [] { return Value(inArchiveRange(auftrnrHere())); });
    for (const char* name : {"best", "vv", "auftr"}) {
        const std::string target = std::string("bis2005\\") + name + "_2005";
        DBAUFMACHEN(name, std::nullopt, std::string_view("E"));
        selectedTable("ARCHIVSPLIT").copyStructure(tablePath(target));
        DBAUFMACHEN(target, std::nullopt, std::string_view("E"));
        selectedTable("ARCHIVSPLIT").appendFrom(tablePath(name), archived);
    }
    // 6. Orders above 899999 and the archived ones are marked deleted in the live tables.
    for (const char* name : {"best", "vv", "auftr"}) {
        DBAUFMACHEN(name, std::nullopt, std::string_view("E"));
        markDeleted([](double n) { return n > 899999; });
        markDeleted(inArchiveRange);
    }
    // 7. Every table closed.
    table::areas().close();
    return true;
}

void historySplit() {
    RoutineFrame frame("HISTORIENSPLIT");
    if (os::exists(openerPath("TTFL\\F19BEST.DBF"))) return;  // done before
    for (const char* kind : {"AUFTR", "BEST", "VV"}) {
        const std::string old = openerPath(std::string("TTFL\\F") + kind + ".DBF");
        if (!os::exists(old)) continue;
        table::UseOptions opt;
        opt.mode = table::OpenMode::Exclusive;
        if (!table::areas().use(old, opt)) fileError("Datei ist in Benutzung", old, "HISTORIENSPLIT");
        table::Table& t = selectedTable("HISTORIENSPLIT");
        for (int r = 13; r <= 19; ++r) {
            const table::Expr cond("auftrnr > " + std::to_string(r * 10000 - 1) + " .and. auftrnr < " +
                                       std::to_string((r + 1) * 10000),
                                   [r] { return Value(historyRange(auftrnrHere()) == r); });
            const std::string target = std::string("TTFL\\F") + std::to_string(r) + kind + ".DBF";
            if (!os::exists(openerPath(target))) {
                table::CopyOptions copy;
                copy.condition = cond;
                t.copyTo(tablePath(target), copy);
            } else {
                // A per-range file written meanwhile by the change tracking keeps its records;
                // the split records are added behind them.
                const std::string part = std::string("TTFL\\F") + std::to_string(r) + kind + "_NEU";
                table::CopyOptions copy;
                copy.condition = cond;
                t.copyTo(tablePath(part), copy);
                auto into = table::Table::open(tablePath(target), table::OpenMode::Exclusive);
                if (!into) fileError("Datei ist in Benutzung", openerPath(target), "HISTORIENSPLIT");
                into->appendFrom(tablePath(part));
                into->close();
                std::error_code ec;
                os::eraseFile(openerPath(part + ".DBF"), &ec);
                if (os::exists(openerPath(part + ".DBT"))) os::eraseFile(openerPath(part + ".DBT"), &ec);
            }
        }
    }
}

}  // namespace qvrx::maintenance
