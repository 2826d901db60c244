/*
 * Sets up the small world a master-data dialog test runs in and reads back what the dialog left
 * behind. SetUp puts the shared state in place: desktop size, hiding of deleted rows, registered
 * routines and the public currency variables. The make functions then write a table and its index
 * into the xotr() directory, and for articles and addresses also open them in a fixed work area,
 * so they have to run before the dialog is called. Afterwards column() checks the stored file,
 * while listedArticle() checks what a list shows.
 */
#include "masterdata/masterdata_testhelper.h"

#include "data/schema.h"
#include "masterdata/routines.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"

namespace qvrx::testing {

namespace gk = term::gkey;

namespace {
// Searches depth first in child order: a child is tested itself before its own children, and the
// first browse met ends the search.
gui::Browse* browseIn(gui::Part& p) {
    for (const auto& c : p.childList()) {
        if (auto* b = dynamic_cast<gui::Browse*>(c.get())) return b;
        if (gui::Browse* b = browseIn(*c)) return b;
    }
    return nullptr;
}
}  // namespace

gui::Browse* listOfTopDialog() { return gui::topModal() ? browseIn(*gui::topModal()) : nullptr; }

// Walks the displayed rows and moves the list's own table to the record of each to compare the
// number. The map stays empty without a list, a table or a matching row; if two rows match, the
// later one overwrites the earlier one's texts.
std::map<std::string, std::string> listedArticle(gui::Browse* list, const std::string& number) {
    std::map<std::string, std::string> out;
    if (!list || !list->table()) return out;
    table::Table& art = *list->table();
    const std::uint32_t rec = art.recNo();
    const bool atEnd = art.eof();
    for (int r = 1; r <= list->rowCount(); ++r) {
        art.goTo(list->recnoOfRow(r));
        // The field value is trimmed on the right, so `number` has to come without trailing
        // blanks.
        if (rTrim(art.get("ART_LEI").strOr()) != number) continue;
        for (std::size_t c = 0; c < list->columns().size(); ++c) out[list->columns()[c].heading] = list->cellText(r, int(c) + 1);
    }
    // The list shares this table, so its position is put back. An end-of-file position is restored
    // by going one past the last record, for example to 4 in a table of 3.
    art.goTo(atEnd ? art.lastRec() + 1 : rec);
    return out;
}

void DialogsTest::SetUp() {
    UiTest::SetUp();
    gui::desktop().overrideSize({1024, 768});
    // This setting outlives the single test, which is why TearDown switches it off again.
    table::sets::setDeletedHidden(true);
    registerMasterdataRoutines();
    leading("E");
    vars::setPublic("xfaktor", Value(1.95583));
}

void DialogsTest::TearDown() {
    UiTest::TearDown();
    table::sets::setDeletedHidden(false);
}

// Only exactly "D" selects the DM names; other text gives the euro set, though xdmeu keeps the
// text as passed. v_p_s and v_p_sh swap with each other: "E" gives vk_preiseu and vk_preis, "D"
// the reverse. A test may call this again after SetUp to switch.
void DialogsTest::leading(const char* dmeu) {
    const bool dm = std::string(dmeu) == "D";
    vars::setPublic("xdmeu", Value(dmeu));
    vars::setPublic("w_g", Value(dm ? "DM " : "EUR"));
    vars::setPublic("v_p_s", Value(dm ? "vk_preis" : "vk_preiseu"));
    vars::setPublic("v_p_sh", Value(dm ? "vk_preiseu" : "vk_preis"));
    vars::setPublic("e_p_s", Value(dm ? "ek_preis" : "ek_preiseu"));
    vars::setPublic("u_z", Value(dm ? "umsatz" : "umsatzeu"));
    vars::setPublic("v_p", Value(dm ? "vk_pr" : "vk_preu"));
    vars::setPublic("v_ph", Value(dm ? "vk_preu" : "vk_pr"));
}

std::unique_ptr<table::Table> DialogsTest::created(const std::filesystem::path& file, const char* name) {
    table::Table::create(file, data::tableStructure(name));
    return table::Table::open(file, table::OpenMode::Exclusive);
}

void DialogsTest::makeArticles(const std::vector<Article>& rows) {
    auto t = created(xotr() / "art.dbf", "art");
    for (const auto& r : rows) {
        t->appendBlank();
        t->put("ART_LEI", Value(r.nr));
        t->put("BEZ", Value(r.bez));
        t->put("BEZF1", Value(r.bezf1));
        t->put("VK_PREIS", Value(r.dm));
        t->put("VK_PREISEU", Value(r.eur));
        // The EK prices are derived, not given: an article with 100 and 51.13 gets 50 and 25.565.
        t->put("EK_PREIS", Value(r.dm / 2));
        t->put("EK_PREISEU", Value(r.eur / 2));
    }
    t->createIndex(xotr() / "xart_lei.ntx", table::Expr("art_lei"));
    // The exclusive handle has to be closed before the same file is opened again in a work area.
    t->close();
    table::areas().select(6);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
    table::areas().select(1);
}

void DialogsTest::makeSeries(const std::vector<SeriesRow>& rows) {
    auto t = created(xotr() / "serie.dbf", "serie");
    for (const auto& r : rows) {
        t->appendBlank();
        t->put("ZEILE", Value(r.zeile));
        t->put("ART", Value(r.art));
        t->put("B1", Value(r.b1));
    }
    // str() pads on the left to four characters, so the text order follows the numbers: "   9"
    // sorts before "  10".
    t->createIndex(xotr() / "xserie.ntx", table::Expr("str(zeile,4,0)"));
    t->close();
}

void DialogsTest::makeAppointments(const std::vector<Appointment>& rows) {
    auto t = created(xotr() / "term.dbf", "term");
    for (const auto& r : rows) {
        t->appendBlank();
        t->put("DATUM", Value(r.datum));
        t->put("TX", Value(r.tx));
        t->put("BERATER", Value(r.berater));
    }
    // The key runs from year to month to day and then berater. Padded numbers keep March (3) ahead
    // of October (10). With no rows this still leaves an empty table with its index.
    t->createIndex(xotr() / "xterm.ntx", table::Expr("str(year(datum))+str(month(datum))+str(day(datum))+berater"));
    t->close();
}

void DialogsTest::makeAddresses(const std::vector<Address>& rows) {
    auto t = created(xotr() / "vers.dbf", "vers");
    for (const auto& r : rows) {
        t->appendBlank();
        t->put("VERSKZ", Value(r.verskz));
        t->put("NAME1", Value(r.name1));
        t->put("NAME2", Value(r.name2));
        t->put("STRASSE", Value(r.strasse));
        t->put("PLZ_ORT", Value(r.plz_ort));
    }
    t->createIndex(xotr() / "xverskz.ntx", table::Expr("verskz"));
    t->close();
    // Area 5 stays selected on return, whereas makeArticles() goes back to area 1, so the order of
    // the two calls decides the current area.
    table::areas().select(5);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
    table::areas().table()->goTop();
}

// Opens the file apart from the work areas and without an index, hence record order. A failed open
// is reported without aborting, as a fatal assertion cannot be used in a function that returns a
// value. Texts may carry trailing blanks that the caller has to trim.
std::vector<Value> DialogsTest::column(const std::string& name, const std::string& field) {
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), table::OpenMode::Shared, true);
    std::vector<Value> out;
    if (!t) {
        ADD_FAILURE() << name << " cannot be opened";
        return out;
    }
    for (t->goTop(); !t->eof(); t->skip(1)) out.push_back(t->get(field));
    return out;
}

// Only queues input, which is played once a dialog runs. Home, Shift+End and Delete select and
// remove the old content; with an empty text the field is just cleared.
void DialogsTest::retype(const std::string& name, const std::string& text) {
    gui::script::focus(name);
    gui::script::key(gk::Home);
    gui::script::key(gk::Shift + gk::End);
    gui::script::key(gk::Delete);
    if (!text.empty()) gui::script::typeInto(name, text);
}

// A reference cannot express an empty area, so this throws, which ends the test as failed.
table::Table& DialogsTest::area(int n) {
    table::Table* t = table::areas().table(n);
    if (!t) throw std::runtime_error("work area " + std::to_string(n) + " is empty");
    return *t;
}

}  // namespace qvrx::testing
