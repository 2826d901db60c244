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
#include <filesystem>
#include <fstream>
#include <memory>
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

// A new row (F8) nothing was typed into is stored blank for the picker to fill; when the pick is
// given up (Esc in the pick list) the blank row is taken back: the work copy holds the rows it
// held before F8, the editor shows the row it showed, and the way out with "Änderungen
// speichern?" Yes finds nothing changed and writes nothing, no question after it: every file of
// the data folder is as it was, byte for byte. The blank row once stayed and was stored; later
// the row taken back still counted as a change (the insert and the delete routines mark the work
// copy changed), and Yes wrote the order's lines or letters back. A pick made still counts: Yes
// stores the row picked.
TEST_F(NewRowTest, APickGivenUpOnANewRowLeavesNoRowAndNothingToSave) {
    struct Case {
        const char* name;
        Editor editor;
        std::function<void()> picker;  // opens the picker on the new row
        // The row a pick taken in the picker stores (the picker's first row from where it starts).
        std::string picked;
    };
    const Case cases[] = {
        {"Rechnung / F6", Editor::Invoice, [] { script::key(gk::fn(6)); },
         invoiceRow("1250", "Sargdecke", 50, dm(50), "1", "1")},
        {"Rechnung / F5", Editor::Invoice, [] { script::key(gk::fn(5)); },
         invoiceRow("1200", "Sarg Eiche", 800, 1564.66, "1", "1")},
        {"Aufstellung / F6", Editor::Statement, [] { script::key(gk::fn(6)); },
         statementRow("5100", "Sargträger", "Friedhof", 200, "1")},
        {"Versicherung / F6", Editor::Insurance, [] { script::key(gk::fn(6)); }, letterRow("2", "ALLI", "Allianz Leben")},
        {"Versicherung / Such", Editor::Insurance, [] { script::activate("Such"); },
         letterRow("2", "ALLI", "Allianz Leben")},
    };
    auto liveRows = [](int area) {
        table::Table& t = NewRowTest::area(area);
        const std::uint32_t rec = t.recNo();
        int n = 0;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            n += t.deleted() ? 0 : 1;
        }
        t.goTo(rec);
        return n;
    };
    // Every file of the data folder with its bytes, but the lock files an editor holds while it
    // runs.
    auto folder = [this] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(driveC())) {
            if (!e.is_regular_file() || lower(e.path().extension().string()) == ".lck") continue;
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const Case& c : cases) {
        for (const bool pick : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pick ? " / gewählt" : " / aufgegeben"));
            makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
            makeLetters();
            const std::vector<std::string> linesBefore = storedLines();
            const std::vector<std::string> lettersBefore = storedLetters();
            const auto filesBefore = folder();
            boxes.clear();
            const int copyArea = c.editor == Editor::Insurance ? 12 : 13;
            auto rowsBefore = std::make_shared<int>(-1);
            auto rowsAfter = std::make_shared<int>(-1);
            auto shownAfter = std::make_shared<std::uint32_t>(0);
            auto shownBefore = std::make_shared<std::uint32_t>(0);
            script::run([=] {
                *rowsBefore = liveRows(copyArea);
                *shownBefore = NewRowTest::area(copyArea).recNo();
            });
            script::key(gk::fn(8));
            c.picker();
            // Enter takes the picker's row, Esc leaves the pick list without one.
            script::key(pick ? gk::Enter : gk::Esc);
            script::run([=] {
                *rowsAfter = liveRows(copyArea);
                *shownAfter = NewRowTest::area(copyArea).recNo();
            });
            escAnswer(ResYes);
            bool opened = false;
            try {
                opened = open(c.editor);
            } catch (const std::exception& ex) {
                FAIL() << "the walk broke off: " << ex.what() << "; boxes: " << ::testing::PrintToString(boxes);
            }
            EXPECT_TRUE(opened);
            EXPECT_EQ(script::remaining(), 0u) << ::testing::PrintToString(boxes);
            script::clear();
            // The one question asked on the way out is "Änderungen speichern?".
            const std::string escTitle = c.editor == Editor::Invoice     ? "Programm RECHNUNG beenden."
                                         : c.editor == Editor::Statement ? "Programm AUFSTELLUNG beenden."
                                                                         : "Programm VERSICHERUNG beenden.";
            if (!pick) {
                EXPECT_EQ(boxes, std::vector<std::string>{escTitle});
                EXPECT_GT(*rowsBefore, 0);
                EXPECT_EQ(*rowsAfter, *rowsBefore);
                EXPECT_EQ(*shownAfter, *shownBefore);
                EXPECT_EQ(sorted(storedLines()), sorted(linesBefore));
                EXPECT_EQ(sorted(storedLetters()), sorted(lettersBefore));
                const auto filesAfter = folder();
                for (const auto& [name, bytes] : filesBefore) {
                    const auto it = filesAfter.find(name);
                    EXPECT_TRUE(it != filesAfter.end() && it->second == bytes) << name << " changed or gone";
                }
                for (const auto& [name, bytes] : filesAfter)
                    EXPECT_TRUE(filesBefore.count(name)) << name << " was made";
            } else {
                EXPECT_EQ(*rowsAfter, *rowsBefore + 1);
                std::vector<std::string> lines = linesBefore, letters = lettersBefore;
                (c.editor == Editor::Insurance ? letters : lines).push_back(c.picked);
                EXPECT_EQ(sorted(storedLines()), sorted(lines));
                EXPECT_EQ(sorted(storedLetters()), sorted(letters));
            }
        }
    }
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

// Every action of the three editors that prints, fills a template from or fills the row shown
// reads what the screen shows: the row typed without Enter (a figure typed over a stored one) and
// the new row made with F8 and typed into are settled first, by the step F10 and the ways out
// take. The print buttons once printed the stored row (100.00 though 150.00 stood on screen, and
// recorded it), the template buttons filled the letter from the letter shown before F8 or with the
// amount stored. Each action is compared by what it read (the work copy's rows when the print
// ran, the letter it stood on) and what was stored afterwards, against the figures typed.
TEST_F(NewRowTest, EveryPrintTemplateAndPickerReadsTheRowOnScreen) {
    std::filesystem::create_directories(xotr() / "V");
    std::ofstream(xotr() / "V" / "inditext.txt") << "Brief\n";
    std::ofstream(xotr() / "V" / "inditextV.txt") << "Brief\n";
    // What each action read: the order's rows of the work copy (the prints), or the letter the
    // work copy stood on (the letter print and the templates).
    auto seen = std::make_shared<std::vector<std::string>>();
    auto copyRowsRead = [seen](Args&) -> Value {
        table::Table& copy = area(13);
        const std::uint32_t rec = copy.recNo();
        std::vector<std::string> rows;
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (copy.get("AUFTRNR").numOr(0) == 4711 && !rTrim(copy.get("ZUGR_Z_ST").str()).empty())
                rows.push_back(rTrim(copy.get("ZUGR_Z_ST").str()) + "|" + money(copy.get("BETRAGEU").num()));
        copy.goTo(rec);
        std::sort(rows.begin(), rows.end());
        for (const std::string& r : rows) seen->push_back(r);
        return Value();
    };
    auto letterRead = [seen](Args&) -> Value {
        table::Table& copy = area(12);
        seen->push_back(rTrim(copy.get("VERSKZ").str()) + "|" + rTrim(copy.get("NAME1").str()) + "|" +
                        money(copy.get("BEZ_BETREU").num()));
        return Value(true);
    };
    routines::add("RECHDRUNI", copyRowsRead);
    routines::add("RECHDR2UNI", copyRowsRead);
    routines::add("VERSDRUCK", letterRead);
    routines::add("INDITEXT", letterRead);
    routines::add("INDITEXT_2", letterRead);

    struct Action {
        const char* name;
        Editor editor;
        std::function<void()> press;  // the button or its key
        std::vector<int> answers;     // the action's own questions, after the row is settled
    };
    const Action actions[] = {
        // The print: the line check declined, the work copy saved before the print.
        {"Rechnung / Druck", Editor::Invoice, [] { script::activate("Druck"); }, {ResNo, ResYes}},
        {"Rechnung / Alt+D", Editor::Invoice, [] { script::key(gk::alt('D')); }, {ResNo, ResYes}},
        {"Aufstellung / Druck", Editor::Statement, [] { script::activate("Druck"); }, {ResNo, ResYes}},
        {"Versicherung / Dru1", Editor::Insurance, [] { script::activate("Dru1"); }, {}},
        {"Versicherung / DruAll", Editor::Insurance, [] { script::activate("DruAll"); }, {}},
        {"Versicherung / Alt+A", Editor::Insurance, [] { script::key(gk::alt('A')); }, {}},
        {"Versicherung / LO-Text", Editor::Insurance, [] { script::activate("LO-Text"); }, {}},
        {"Versicherung / LO-Form", Editor::Insurance, [] { script::activate("LO-Form"); }, {}},
    };
    struct Entry {
        const char* name;
        Editor editor;
        std::function<void()> type;         // typed into the row on screen, no Enter
        std::vector<int> settled;           // the row routine's questions when the row is stored
        std::vector<std::string> read;      // what the action read
        std::optional<std::string> stored;  // the row stored afterwards, as the walks above write it
    };
    const Entry entries[] = {
        // A changed row: "Die Zeile ist nicht leer!", changed all the same.
        {"150,00 über 100,00", Editor::Invoice, [] { retype("BETRAGEU", "150,00"); }, {ResYes}, {"1000|150.00"},
         StoredLine{4711, " ", "1", " 1", "1000", "Überführung", "", "", 150, dm(150), "3"}.text()},
        {"neue Zeile 1250", Editor::Invoice,
         [] {
             script::key(gk::fn(8));
             script::typeInto("ZUGR_Z_ST", "1250");
         },
         {}, {"1000|100.00", "1250|50.00"}, invoiceRow("1250", "Sargdecke", 50, dm(50), "1", "1")},
        {"90,00 über 120,00", Editor::Statement, [] { retype("BETRAGEU", "90,00"); }, {ResYes}, {"5000|90.00"},
         StoredLine{4711, "3", "2", " 1", "5000", "", "Blumen", "", 90, dm(90), "0"}.text()},
        {"neue Zeile 5100", Editor::Statement,
         [] {
             script::key(gk::fn(8));
             script::typeInto("ZUGR_Z_ST", "5100");
         },
         {ResYes}, {"5000|120.00", "5100|200.00"}, statementRow("5100", "Sargträger", "Friedhof", 200, "1")},
        {"450,00 über 300,00", Editor::Insurance, [] { retype("bez_betreu", "450,00"); }, {}, {"AOK|AOK Rheinland|450.00"},
         Letter{4711, "1", "AOK", "AOK Rheinland", 450}.text()},
        {"neuer Brief Sterbekasse Nord", Editor::Insurance,
         [] {
             script::key(gk::fn(8));
             script::typeInto("name1", "Sterbekasse Nord");
         },
         {}, {"-----|Sterbekasse Nord|0.00"}, Letter{4711, "2", "-----", "Sterbekasse Nord", 0}.text()},
    };
    for (const Action& a : actions) {
        for (const Entry& e : entries) {
            if (e.editor != a.editor) continue;
            SCOPED_TRACE(std::string(a.name) + " / " + e.name);
            makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
            makeLetters();
            const std::vector<std::string> linesBefore = storedLines();
            const std::vector<std::string> lettersBefore = storedLetters();
            seen->clear();
            boxes.clear();
            e.type();
            a.press();
            for (int answer : e.settled) script::answerMessageBox(answer);
            for (int answer : a.answers) script::answerMessageBox(answer);
            script::key(gk::fn(10));  // the editor left, its work copy stored
            bool opened = false;
            try {
                opened = open(a.editor);
            } catch (const std::exception& ex) {
                FAIL() << "the walk broke off: " << ex.what() << "; boxes: " << ::testing::PrintToString(boxes);
            }
            ASSERT_TRUE(opened);
            EXPECT_EQ(script::remaining(), 0u) << "a question asked or not asked: " << ::testing::PrintToString(boxes);
            script::clear();
            EXPECT_EQ(*seen, e.read);
            // Stored: the rows before, the one typed into replaced or the new one added.
            const bool letters = a.editor == Editor::Insurance;
            std::vector<std::string> want = letters ? lettersBefore : linesBefore;
            if (e.stored) {
                const std::string key = e.stored->substr(0, e.stored->find('|', e.stored->find('|') + 1));
                bool replaced = false;
                for (std::string& w : want) {
                    if (letters ? w.rfind(key + "|", 0) == 0 : false) {
                        w = *e.stored;
                        replaced = true;
                    }
                }
                if (!letters) {
                    // A line is the same line when its section, row number and article are.
                    const auto same = [](const std::string& x, const std::string& y) {
                        auto fields = [](const std::string& t) {
                            std::vector<std::string> f;
                            std::size_t from = 0;
                            for (std::size_t at; (at = t.find('|', from)) != std::string::npos; from = at + 1)
                                f.push_back(t.substr(from, at - from));
                            f.push_back(t.substr(from));
                            return f;
                        };
                        const auto fx = fields(x), fy = fields(y);
                        return fx[1] == fy[1] && fx[3] == fy[3] && fx[4] == fy[4];
                    };
                    for (std::string& w : want)
                        if (same(w, *e.stored)) {
                            w = *e.stored;
                            replaced = true;
                        }
                }
                if (!replaced) want.push_back(*e.stored);
            }
            std::vector<std::string> got = letters ? storedLetters() : storedLines();
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
        }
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
