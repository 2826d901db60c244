/*
 * Builds the tables and variables the insurance-letter tests run on and probes what the editor
 * leaves behind. SetUp writes the address directory and an empty letters table; a test can then
 * fill the letters with makeLetters and go on through openEditor or bareCopy. Directory and
 * letters are written first, closed, and reopened in fixed work areas, because code such as
 * VERSDRUCK finds its tables by area number. copyRows needs a work copy open in area 12.
 */
#include "billing/insuranceletters_testhelper.h"

#include "billing/insuranceletters.h"
#include "data/schema.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/os/lockmap.h"

namespace qvrx::testing {

namespace fs = std::filesystem;

void InsuranceTest::SetUp() {
    CaseEditorTest::SetUp();
    currency("E");
    vars::setPublic("cF09", Value("1"));
    vars::setPublic("cDrucker", Value("HP"));
    registerInsuranceLetterRoutines();

    // A fatal assertion inside a helper leaves only that helper; the macro ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(makeCase());

    struct Address {
        const char* kz;
        const char* name1;
        const char* gruppe;
    };
    auto vers = created(xotr() / "vers.dbf", "vers");
    // LEER is the key deletedLetter takes as the mark of a deleted letter; its empty name also
    // keeps street and town blank.
    for (const Address& a : {Address{"ALLI", "Allianz Leben", "VS"}, Address{"AOK", "AOK Rheinland", "KK"},
                             Address{"KNAPP", "Knappschaft Bahn-See", "KK"}, Address{"LEER", "", ""}}) {
        vers->appendBlank();
        vers->put("VERSKZ", Value(a.kz));
        vers->put("NAME1", Value(a.name1));
        vers->put("ABRNAME", Value(a.name1));
        vers->put("STRASSE", Value(*a.name1 ? "Hauptstraße 1" : ""));
        vers->put("PLZ_ORT", Value(*a.name1 ? "40210 Düsseldorf" : ""));
        vers->put("GRUPPE", Value(a.gruppe));
    }
    vers->createIndex(xotr() / "xverskz.ntx", table::Expr("verskz"));
    vers->close();
    table::areas().select(5);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
    makeLetters({});
}

void InsuranceTest::TearDown() {
    table::areas().closeAll();
    scope.reset();
    DialogsTest::TearDown();
}

void InsuranceTest::currency(const char* dmeu) {
    leading(dmeu);
    // Any value other than "D" selects the euro fields.
    const bool dm = std::string(dmeu) == "D";
    vars::setPublic("p_b_g", Value(dm ? "pol_betrag" : "pol_betreu"));
    vars::setPublic("b_b_g", Value(dm ? "bez_betrag" : "bez_betreu"));
}

void InsuranceTest::makeLetters(const std::vector<Letter>& rows) {
    // The letters file is about to be replaced, so area 2 lets go of it first.
    table::areas().close(2);
    auto t = created(lettersFile(), "vv");
    for (const Letter& l : rows) {
        t->appendBlank();
        t->put("AUFTRNR", Value(l.order));
        t->put("BB", Value(l.bb));
        t->put("VERSKZ", Value(l.verskz));
        t->put("NAME1", Value(l.name1));
        t->put("BEZ_BETREU", Value(l.paidEur));
        // A fixed rate of 2 keeps expected sums simple: 50 EUR is stored as 100 DM.
        t->put("BEZ_BETRAG", Value(l.paidEur * 2));
    }
    // Order 4711 with bb "1" gives the key "  471101".
    t->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
    t->close();
    table::areas().select(2);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
    table::areas().select(1);
}

void InsuranceTest::bareCopy(int n) {
    table::areas().close(12);
    // Private scopes nest: the old one must end before the new one begins, which a plain
    // assignment would do the other way round.
    scope.reset();
    scope = std::make_unique<PrivateScope>();
    scope->declare("lModi", Value(false));
    scope->declare("nVSum", Value(0));
    scope->declare("oCB");
    scope->declare("oSle1");
    // The name begins with "ver2", so workCopyLeft returns true while this file exists.
    const fs::path file = xotr() / "ver2test.dbf";
    table::Table::create(file, data::tableStructure("vv"));
    table::areas().select(12);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\ver2test", {.mode = table::OpenMode::Exclusive}));
    for (int i = 0; i < n; ++i) table::areas().table()->appendBlank();
    table::areas().table()->goTop();
}

std::vector<std::string> InsuranceTest::copyRows() {
    table::Table& t = area(12);
    // The record pointer is put back afterwards, so a test can look without moving the copy. A
    // blank row reads "||".
    const std::uint32_t rec = t.recNo();
    std::vector<std::string> out;
    for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
        t.goTo(r);
        out.push_back(rTrim(t.get("BB").str()) + "|" + rTrim(t.get("VERSKZ").str()) + "|" + rTrim(t.get("NAME1").str()));
    }
    t.goTo(rec);
    return out;
}

bool InsuranceTest::openEditor(const std::string& order) {
    // The order goes in as text, padded to six characters by default like str(auftrnr,6,0) in the
    // index.
    return routines::call("VERSEINGABE", {Value(order), Value()}).logical();
}

bool InsuranceTest::workCopyLeft() const {
    for (const auto& e : fs::directory_iterator(xotr()))
        if (upper(e.path().filename().string()).rfind("VER2", 0) == 0) return true;
    return false;
}

bool InsuranceTest::lockableElsewhere(std::uint32_t rec) const {
    // Asks from a second process for the byte that stands for this record, so a lock held by the
    // test itself counts as taken.
    OtherProcess other(lettersFile(), os::lockmap::recordByte(rec));
    return other.locked();
}

}  // namespace qvrx::testing
