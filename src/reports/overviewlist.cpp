// The overview of all cases (live and archived) or of all pre-need contracts, by the initial of
// the deceased's or the client's surname.
#include <filesystem>
#include <memory>
#include <string>

#include "data/opener.h"
#include "output/frame.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/listframe.h"
#include "reports/lists.h"

namespace qvrx {

namespace {

// The run's own copy of the case records, in a file of the system's temporary folder that no
// other run shares, removed (with its order) when the list ends or is left. A second workstation
// running the list at the same time fills a copy of its own, so neither empties the other's.
class WorkCopy {
public:
    explicit WorkCopy(const std::filesystem::path& structureOf)
        : base_(uniqueTemporaryFile("qvrx_gesauftr_", ".dbf").replace_extension()) {
        table::Table::create(file(".dbf"), table::Table::open(structureOf, table::OpenMode::Shared, true)->structure());
        table_ = table::Table::open(file(".dbf"), table::OpenMode::Exclusive);
    }
    ~WorkCopy() {
        if (table_) table_->close();
        table_.reset();
        std::error_code ec;
        for (const char* ext : {".dbf", ".dbt", ".ntx"}) std::filesystem::remove(file(ext), ec);
    }
    WorkCopy(const WorkCopy&) = delete;
    WorkCopy& operator=(const WorkCopy&) = delete;

    // Appends the undeleted records of a source table, every field the two share by name.
    void append(const std::filesystem::path& source) {
        auto from = table::Table::open(source, table::OpenMode::Shared, true);
        if (!from) return;
        const table::Structure& fields = from->structure();
        for (from->goTop(); !from->eof(); from->skip()) {
            if (from->deleted()) continue;
            table_->appendBlank();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (table_->fieldPos(fields[i].name) > 0) table_->put(fields[i].name, from->get(int(i) + 1));
        }
        table_->commit();
    }
    // The order of the list: the first ten characters of the sort name as stored.
    table::Table& ordered(const std::string& key) {
        table_->createIndex(file(".ntx"), table::Expr(key));
        return *table_;
    }

private:
    std::filesystem::path file(const char* ext) const { return std::filesystem::path(base_.string() + ext); }
    std::filesystem::path base_;
    std::unique_ptr<table::Table> table_;
};

std::filesystem::path dataTable(const char* name) {
    return table::resolveTableName(openerPath(name), ".dbf");
}

int overviewHeader(const ListRun& run, bool preNeed) {
    run.pageNumberLine(56);
    sayCells({{2, 20, std::string("Gesamtübersicht ") + (preNeed ? "Vorverträge" : "Bestattungen")},
              {3, 20, replicate("=", 28)},
              {5, 10, "Auftr."},
              {5, 19, "Name, Vorname"},
              {5, 52, "BeerdDat"},
              {5, 61, "Ansp-Partner"},
              {6, 1, replicate("-", 72)}});
    return 6;
}

// The initial of a name as the letter range reads it: the first character in German upper case,
// with the umlauts and the other accented letters counted as their base letter ("Özdemir" and
// "özdemir" begin with "O"), so that they are listed between the letters that include them.
std::string letterOf(const std::string& name) {
    static const std::pair<const char*, const char*> kBase[] = {
        {"Ä", "A"}, {"Á", "A"}, {"À", "A"}, {"Â", "A"}, {"Å", "A"}, {"Ã", "A"}, {"Ç", "C"}, {"É", "E"},
        {"È", "E"}, {"Ê", "E"}, {"Ë", "E"}, {"Í", "I"}, {"Ì", "I"}, {"Î", "I"}, {"Ï", "I"}, {"Ñ", "N"},
        {"Ö", "O"}, {"Ó", "O"}, {"Ò", "O"}, {"Ô", "O"}, {"Õ", "O"}, {"Ø", "O"}, {"Ü", "U"}, {"Ú", "U"},
        {"Ù", "U"}, {"Û", "U"}, {"Ý", "Y"},
    };
    const std::string initial = upper(left(name, 1));
    for (const auto& [accented, base] : kBase)
        if (initial == accented) return base;
    return initial;
}

}  // namespace

void DRGESAMT(bool preNeed) {
    RoutineFrame frame("DRGESAMT");
    ListRun run("2.A  ", "Gesamtübersicht Bestattungen");
    if (!run.titleScreen()) return;

    run.declare("wer", Value(" "));
    run.declare("vonbuch", Value(" "));
    run.declare("bisbuch", Value(" "));
    std::string wer;
    // Asked again until the sort choice is "V" or "A" (blank is "V").
    for (;;) {
        ListRun::prompt(17, 15, "Sortiert nach Verstorbenen oder Ansprech-Partner (v/a)", "wer");
        ListRun::prompt(18, 15, "Anzeigen  von Buchstabe ", "vonbuch");
        ListRun::prompt(19, 15, "          bis Buchstabe ", "bisbuch");
        if (run.selectionLeft()) return;
        wer = upper(listText("wer"));
        if (wer == " " || wer.empty()) wer = "V";
        std::string von = letterOf(listText("vonbuch")), bis = letterOf(listText("bisbuch"));
        if (von == " " || von.empty()) von = "A";
        if (bis == " " || bis.empty()) bis = "Z";
        vars::set("wer", Value(wer));
        vars::set("vonbuch", Value(von));
        vars::set("bisbuch", Value(bis));
        if (wer == "V" || wer == "A") break;
    }
    run.endSelection(ListOrder::SelectionFirst);
    const std::string vonbuch = listText("vonbuch"), bisbuch = listText("bisbuch");

    WorkCopy copy(dataTable(preNeed ? "vbest" : "best"));
    if (preNeed) {
        copy.append(dataTable("vbest"));
    } else {
        copy.append(dataTable("best"));
        copy.append(dataTable("abest"));
    }
    const char* sortField = wer == "V" ? "NAME" : "ANSP_NAME";
    table::Table& cases = copy.ordered(wer == "V" ? "substr(name,1,10)" : "substr(ansp_name,1,10)");
    // From "A" the first record, so that names sorting before "A" are listed too.
    if (vonbuch == "A")
        cases.goTop();
    else
        cases.seek(Value(vonbuch), true);

    std::string zerstb = "A";
    const auto header = [&] { return overviewHeader(run, preNeed); };
    for (; !cases.eof(); cases.skip()) {
        if (cases.deleted()) continue;
        const std::string name = cases.get(sortField).strOr();
        // The initial by its letter, so that "Özdemir" belongs to the "O" names as the index
        // sorts it, and a lower-case initial to its capital.
        const std::string vergl = letterOf(name);
        if (vergl > bisbuch) break;
        if (!run.pageTest(header)) return;
        int r = run.next();
        if (vergl != zerstb) {
            zerstb = vergl;
            r = run.next();
        }
        sayAt(r, 10, strZero(cases.get("AUFTRNR").numOr(), 6, 0));
        sayAt(r, 19, rTrim(cases.get("NAME").strOr()) + ", " + cases.get("VORNAME").strOr());
        sayAt(r, 52, listDate(cases.get("BEERD_DAT")));
        sayAt(r, 61, left(cases.get("ANSP_NAME").strOr(), 15));
    }
    ListRun::end();
}

}  // namespace qvrx
