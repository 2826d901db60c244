// A new row (F8) is a row of its own in every editor whose rows the change routine completes: the
// invoice editor, the statement editor and the insurance letters. One table walks F8 in each of
// them by every way a new row is filled and stored (an article number typed and Enter or Tab, an
// article picked, an insurer code typed and Tab, a row typed by hand and F7, F10 from the row, Esc
// answered Yes and No) and compares the sums while the editor is open and the stored rows after it
// closed with figures computed here from the fixture's articles, letters and addresses: the new
// row gets its order number, section, group, row number, VAT key and second currency, enters the
// sums once, and the row shown before F8 stays as it was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/insuranceletters.h"
#include "billing/statementeditor.h"
#include "billing/statementlines.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using gui::mb::ResNo;
using gui::mb::ResYes;

constexpr double kFactor = 1.95583;  // the fixture's conversion factor, EUR leading
double dm(double eur) { return roundHalfAway(eur * kFactor, 2); }
std::string money(double v) { return allTrim(str(v, 12, 2)); }

// A stored order line as "order|rn|kennz|zeile|art|bez|bezf1|bezf2|eur|dm|vat".
struct StoredLine {
    double order;
    std::string rn, kennz, zeile, art, bez, f1, f2;
    double eur, dm;
    std::string vat;
    std::string text() const {
        return money(order) + "|" + rn + "|" + kennz + "|" + zeile + "|" + art + "|" + bez + "|" + f1 + "|" + f2 + "|" +
               money(eur) + "|" + money(this->dm) + "|" + vat;
    }
};

// A stored letter as "order|bb|verskz|name1|paid eur".
struct Letter {
    double order;
    std::string bb, code, name1;
    double paid;
    std::string text() const { return money(order) + "|" + bb + "|" + code + "|" + name1 + "|" + money(paid); }
};

enum class Editor { Invoice, Statement, Insurance };

struct Walk {
    const char* name;
    Editor editor;
    // F8 has been pressed; the steps fill the new row and leave the editor (its answers queued).
    std::function<void()> steps;
    // The new stored row (none: nothing is stored).
    std::optional<std::string> added;
    // The sums while the editor is open, after the new row was filled (before it is left).
    std::vector<double> sums;
    // The way out of the editor (its answers queued); the sums are read before it.
    std::function<void()> wayOut;
};

class NewRowTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        registerStatementLineRoutines();
        registerStatementEditorRoutines();
        registerInsuranceLetterRoutines();
        statementPrints = 0;
        routines::add("RECHDR2UNI", [](Args&) -> Value {
            ++statementPrints;
            return Value();
        });
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("p_b_g", Value("pol_betreu"));
        vars::setPublic("cF09", Value("1"));
        settings().cSystem.set("3");
        // Before F8 the editors stand on these rows: an own service and an outside cost of the
        // order, and a letter to the AOK that paid 300.00.
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
        outsideCostTexts();
        makeAddresses();
        makeLetters();
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        settings().cSystem.release();
        InvoiceTest::TearDown();
    }

    void makeAddresses() {
        auto vers = created(xotr() / "vers.dbf", "vers");
        for (const auto& [kz, name1] : std::vector<std::pair<const char*, const char*>>{
                 {"ALLI", "Allianz Leben"}, {"AOK", "AOK Rheinland"}, {"KNAPP", "Knappschaft Bahn-See"}, {"LEER", ""}}) {
            vers->appendBlank();
            vers->put("VERSKZ", Value(kz));
            vers->put("NAME1", Value(name1));
            vers->put("ABRNAME", Value(name1));
            vers->put("GRUPPE", Value("KK"));
        }
        vers->createIndex(xotr() / "xverskz.ntx", table::Expr("verskz"));
        vers->close();
        table::areas().select(5);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
        table::areas().select(1);
    }
    void makeLetters() {
        table::areas().close(2);
        auto t = created(xotr() / "vv.dbf", "vv");
        t->appendBlank();
        t->put("AUFTRNR", Value(4711));
        t->put("BB", Value("1"));
        t->put("VERSKZ", Value("AOK"));
        t->put("NAME1", Value("AOK Rheinland"));
        t->put("BEZ_BETREU", Value(300.0));
        t->put("BEZ_BETRAG", Value(dm(300)));
        t->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        t->close();
        table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        table::areas().select(1);
    }

    static std::vector<std::string> storedLines() {
        table::Table& t = area(3);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted()) continue;
            out.push_back(StoredLine{t.get("AUFTRNR").num(), t.get("RN").str(), t.get("KENNZ").str(), t.get("ZEILE").str(),
                               rTrim(t.get("ZUGR_Z_ST").str()), rTrim(t.get("BEZEICH").str()),
                               rTrim(t.get("BEZEICHF1").str()), rTrim(t.get("BEZEICHF2").str()),
                               t.get("BETRAGEU").num(), t.get("BETRAG").num(), rTrim(t.get("MWST_SCHL").str())}
                              .text());
        }
        return out;
    }
    static std::vector<std::string> storedLetters() {
        table::Table& t = area(2);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted()) continue;
            out.push_back(Letter{t.get("AUFTRNR").num(), rTrim(t.get("BB").str()), rTrim(t.get("VERSKZ").str()),
                                 rTrim(t.get("NAME1").str()), t.get("BEZ_BETREU").num()}
                              .text());
        }
        return out;
    }
    static std::vector<double> sums(Editor e) {
        auto n = [](const char* v) { return vars::get(v).numOr(-1); };
        switch (e) {
            case Editor::Invoice: return {n("nSummeI"), n("nSummeII"), n("nSummeIII"), n("nSumme")};
            case Editor::Statement: return {n("nASum"), n("nGSum")};
            case Editor::Insurance: return {n("nVSum")};
        }
        return {};
    }
    static bool open(Editor e) {
        const char* routine = e == Editor::Invoice ? "RECH3EINGABE" : e == Editor::Statement ? "RECH5EINGABE" : "VERSEINGABE";
        return routines::call(routine, {Value("  4711"), Value()}).logical();
    }

    // The walks of the table below.
    static std::vector<Walk> walks();
    static inline int statementPrints = 0;

    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

// The figures of the fixture: the articles (number, texts, EUR price, group, VAT key), the rows
// and the letter above.
const double kInvoiceRow = 100, kStatementRow = 120, kPaid = 300;
// The invoice's sums before F8: section I holds the row above.
std::vector<double> invoiceSums(double addedToI, double addedToII = 0) {
    const double i = kInvoiceRow + addedToI, ii = addedToII;
    return {i, ii, 0, i + ii};
}
// The statement's sums: outside costs, and what is still to pay (own services less paid plus
// outside costs).
std::vector<double> statementSums(double added) {
    const double outside = kStatementRow + added;
    return {outside, kInvoiceRow - kPaid + outside};
}

// A new invoice row stored as the second one of section I (the row above is the first).
std::string invoiceRow(const char* art, const char* bez, double eur, double dmAmount, const char* kennz, const char* vat) {
    return StoredLine{4711, " ", kennz, " 2", art, bez, "", "", eur, dmAmount, vat}.text();
}
// A new outside cost stored as the second row of the statement.
std::string statementRow(const char* art, const char* f1, const char* f2, double eur, const char* vat) {
    return StoredLine{4711, "3", "2", " 2", art, "", f1, f2, eur, dm(eur), vat}.text();
}
std::string letterRow(const char* bb, const char* code, const char* name1) { return Letter{4711, bb, code, name1, 0}.text(); }

std::vector<Walk> NewRowTest::walks() {
    std::vector<Walk> all;
    // ---- the invoice editor: 1200 "Sarg Eiche" 800.00 (1564.66 DM, group S: section I, issue
    // group 1, VAT 1), 1250 "Sargdecke" 50.00, 4950 "Trauerkarten" 40.00.
    all.push_back({"Rechnung / Artikel getippt, Enter", Editor::Invoice,
                   [] {
                       script::typeInto("ZUGR_Z_ST", "1200");
                       script::key(gk::Enter);
                   },
                   invoiceRow("1200", "Sarg Eiche", 800, 1564.66, "1", "1"), invoiceSums(800),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Rechnung / Artikel gewählt (F6)", Editor::Invoice,
                   [] {
                       script::key(gk::fn(6));    // the series one on from its first: 1250
                       script::key(gk::Enter);    // taken in the picker
                   },
                   invoiceRow("1250", "Sargdecke", 50, dm(50), "1", "1"), invoiceSums(50),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Rechnung / von Hand, F7", Editor::Invoice,
                   [] {
                       script::typeInto("BEZEICH", "Trauerfeier");
                       retype("BETRAGEU", "120");
                       script::key(gk::fn(7));
                       script::answerMessageBox(ResYes);  // "Die Artikelnummer ist leer!"
                       script::answerMessageBox(ResYes);  // as a service of section I
                   },
                   invoiceRow("1999", "Trauerfeier", 120, dm(120), "1", "3"), invoiceSums(120),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Rechnung / Artikel getippt, F10", Editor::Invoice,
                   [] { script::typeInto("ZUGR_Z_ST", "4950"); }, invoiceRow("4950", "Trauerkarten", 40, dm(40), "1", "1"),
                   invoiceSums(0), [] { script::key(gk::fn(10)); }});
    all.push_back({"Rechnung / Artikel getippt, Esc Ja", Editor::Invoice,
                   [] { script::typeInto("ZUGR_Z_ST", "1200"); }, invoiceRow("1200", "Sarg Eiche", 800, 1564.66, "1", "1"),
                   invoiceSums(0), [] { escAnswer(ResYes); }});
    all.push_back({"Rechnung / Artikel getippt, Esc Nein", Editor::Invoice,
                   [] { script::typeInto("ZUGR_Z_ST", "1200"); }, std::nullopt, invoiceSums(0),
                   [] { escAnswer(ResNo); }});

    // ---- the statement editor: 5100 "Sargträger" / "Friedhof" 200.00 (issue group 2, VAT 1);
    // a found article asks even on an empty row.
    all.push_back({"Aufstellung / Artikel getippt, Tab", Editor::Statement,
                   [] {
                       script::typeInto("ZUGR_Z_ST", "5100");
                       script::key(gk::Tab);
                       script::answerMessageBox(ResYes);  // "Die Zeile ist nicht leer!"
                   },
                   statementRow("5100", "Sargträger", "Friedhof", 200, "1"), statementSums(200),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Aufstellung / Artikel getippt, Enter", Editor::Statement,
                   [] {
                       script::typeInto("ZUGR_Z_ST", "5100");
                       script::key(gk::Enter);
                       script::answerMessageBox(ResYes);
                   },
                   statementRow("5100", "Sargträger", "Friedhof", 200, "1"), statementSums(200),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Aufstellung / von Hand, F7", Editor::Statement,
                   [] {
                       script::typeInto("BEZEICHF1", "Kranz Nachbarn");
                       retype("BETRAGEU", "45");
                       script::key(gk::fn(7));
                       script::answerMessageBox(ResYes);  // "Die Artikelnummer ist leer!"
                   },
                   statementRow("9999", "Kranz Nachbarn", "", 45, "0"), statementSums(45),
                   [] { script::key(gk::fn(10)); }});
    all.push_back({"Aufstellung / Artikel getippt, F10", Editor::Statement,
                   [] { script::typeInto("ZUGR_Z_ST", "5100"); },
                   statementRow("5100", "Sargträger", "Friedhof", 200, "1"), statementSums(0),
                   [] {
                       script::key(gk::fn(10));
                       script::answerMessageBox(ResYes);  // "Die Zeile ist nicht leer!"
                   }});
    all.push_back({"Aufstellung / Artikel getippt, Esc Nein", Editor::Statement,
                   [] { script::typeInto("ZUGR_Z_ST", "5100"); }, std::nullopt, statementSums(0),
                   [] { escAnswer(ResNo); }});

    // ---- the insurance letters: the AOK letter above (number 1, paid 300.00); ALLI "Allianz
    // Leben", KNAPP "Knappschaft Bahn-See". A new letter takes the next number of the order.
    all.push_back({"Versicherung / Kennzeichen getippt, Tab", Editor::Insurance,
                   [] {
                       script::typeInto("verskz", "ALLI");
                       script::key(gk::Tab);
                       script::answerMessageBox(ResYes);  // "Soll das Vers-Kennzeichen geändert werden?"
                   },
                   letterRow("2", "ALLI", "Allianz Leben"), {kPaid}, [] { script::key(gk::fn(10)); }});
    all.push_back({"Versicherung / Kennzeichen getippt, F7", Editor::Insurance,
                   [] {
                       script::typeInto("verskz", "KNAPP");
                       script::key(gk::fn(7));
                       script::answerMessageBox(ResYes);
                   },
                   letterRow("2", "KNAPP", "Knappschaft Bahn-See"), {kPaid}, [] { script::key(gk::fn(10)); }});
    all.push_back({"Versicherung / Kennzeichen getippt, F10", Editor::Insurance,
                   [] { script::typeInto("verskz", "ALLI"); }, letterRow("2", "ALLI", "Allianz Leben"), {kPaid},
                   [] {
                       script::key(gk::fn(10));
                       script::answerMessageBox(ResYes);
                   }});
    all.push_back({"Versicherung / Kennzeichen getippt, Esc Ja", Editor::Insurance,
                   [] { script::typeInto("verskz", "ALLI"); }, letterRow("2", "ALLI", "Allianz Leben"), {kPaid},
                   [] {
                       escAnswer(ResYes);
                       script::answerMessageBox(ResYes);
                   }});
    all.push_back({"Versicherung / Kennzeichen getippt, Esc Nein", Editor::Insurance,
                   [] { script::typeInto("verskz", "ALLI"); }, std::nullopt, {kPaid},
                   [] { escAnswer(ResNo); }});
    return all;
}

TEST_F(NewRowTest, F8MakesARowOfItsOwnByEveryWayItIsFilledAndStored) {
    for (const Walk& w : walks()) {
        SCOPED_TRACE(w.name);
        // Each walk starts from the same stored rows and letters.
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
        makeLetters();
        const std::vector<std::string> linesBefore = storedLines();
        const std::vector<std::string> lettersBefore = storedLetters();
        boxes.clear();
        std::vector<double> seen;
        std::string above;
        script::key(gk::fn(8));
        w.steps();
        script::run([&] {
            seen = sums(w.editor);
            // The row shown before F8 (the first of the work copy) is untouched while the editor runs.
            table::Table& copy = area(w.editor == Editor::Insurance ? 12 : 13);
            const std::uint32_t rec = copy.recNo();
            copy.goTo(1);
            above = w.editor == Editor::Insurance
                        ? rTrim(copy.get("VERSKZ").str()) + "|" + money(copy.get("BEZ_BETREU").num())
                        : rTrim(copy.get("ZUGR_Z_ST").str()) + "|" + money(copy.get("BETRAGEU").num());
            copy.goTo(rec);
        });
        w.wayOut();
        bool opened = false;
        try {
            opened = open(w.editor);
        } catch (const std::exception& e) {
            // A question asked that the walk does not answer (or one it answers not asked).
            FAIL() << "the walk broke off: " << e.what() << "; boxes: " << ::testing::PrintToString(boxes);
        }
        ASSERT_TRUE(opened);
        EXPECT_EQ(script::remaining(), 0u) << "a question asked or not asked";
        script::clear();
        // Sums while open: the new row counted once (for F10 and Esc the row is filled on the
        // way out, after the sums were read).
        ASSERT_EQ(seen.size(), w.sums.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], w.sums[i], 0.001) << "sum " << i;
        const std::string aboveWant = w.editor == Editor::Invoice     ? "1000|" + money(kInvoiceRow)
                                      : w.editor == Editor::Statement ? "5000|" + money(kStatementRow)
                                                                      : "AOK|" + money(kPaid);
        EXPECT_EQ(above, aboveWant);
        // The stored rows: those before, unchanged, and the new one.
        if (w.editor == Editor::Insurance) {
            std::vector<std::string> want = lettersBefore;
            if (w.added) want.push_back(*w.added);
            EXPECT_EQ(storedLetters(), want);
            EXPECT_EQ(storedLines(), linesBefore);
        } else {
            std::vector<std::string> want = linesBefore;
            if (w.added) want.push_back(*w.added);
            std::vector<std::string> got = storedLines();
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(storedLetters(), lettersBefore);
        }
        // No row is stored without its order number: the save never asks about one.
        for (const std::string& b : boxes) EXPECT_EQ(b.find("keine Auftragsnummer"), std::string::npos) << b;
    }
}

// With DM leading the amount field is "BETRAG": Enter there stores the row as it does in the
// euro's "BETRAGEU", the other currency following by the factor; and the print, which runs only
// with the euro leading, says so at once: no line check, no save question, nothing printed.
TEST_F(NewRowTest, InDmModeEnterInTheAmountFieldStoresTheRowAndThePrintSaysItDoesNotRun) {
    currency("D");
    struct Case {
        Editor editor;
        const char* title;  // of the question before a typed row is written
    };
    for (const Case& c : {Case{Editor::Invoice, "Die Zeile ist nicht leer!"}, Case{Editor::Statement, "Die Zeile ist nicht leer!"}}) {
        SCOPED_TRACE(c.editor == Editor::Invoice ? "Rechnung" : "Aufstellung");
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
        printCalls().clear();
        statementPrints = 0;
        boxes.clear();
        std::vector<double> stored;
        std::vector<std::string> seenBoxes;
        retype("BETRAG", "200");
        script::key(gk::Enter);
        script::answerMessageBox(ResYes);  // "Soll sie trotzdem überschrieben/geändert werden?"
        script::run([&] {
            table::Table& copy = area(13);
            copy.goTo(1);
            stored = {copy.get("BETRAG").num(), copy.get("BETRAGEU").num()};
            seenBoxes = boxes;
            boxes.clear();
        });
        script::activate("Druck");
        script::answerMessageBox(gui::mb::ResOk);  // the print does not run with DM leading
        script::run([&] {
            EXPECT_EQ(boxes, std::vector<std::string>{"Drucken im DM-Betrieb"});
        });
        escAnswer(ResNo);
        ASSERT_TRUE(open(c.editor));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_EQ(seenBoxes, std::vector<std::string>{c.title});
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_NEAR(stored[0], 200, 0.001);
        EXPECT_NEAR(stored[1], roundHalfAway(200 / kFactor, 2), 0.001);
        EXPECT_TRUE(printCalls().empty());
        EXPECT_EQ(statementPrints, 0);
    }
}

}  // namespace
}  // namespace qvrx
