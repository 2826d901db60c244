// The series dialog: the work copy and its filler rows, saving and discarding, the filling of a
// row from its article, the article pick list, a series held by another workstation, and the
// printed list.
#include "masterdata/series.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include "data/alonestep.h"
#include "data/opener.h"
#include "data/stepwait_testhelper.h"
#include "platform/term/boxlog.h"
#include "state/session.h"
#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/print/backends.h"
#include "platform/print/port.h"
#include "platform/print/recording.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"

#include <fstream>
#include <sstream>

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

class SeriesDialogTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        makeArticles({{"1234", "Sarg", 100, 51.13, "Sarg Eiche"}, {"1299", "Urne", 50, 25.56}, {"2000", "Kranz", 80, 40.90}});
    }
    // The rows of the work copy in record order: "zeile/art/b1".
    static std::vector<std::string> copyRows() {
        table::Table& t = area(18);
        const std::uint32_t rec = t.recNo();
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted()) continue;
            out.push_back(std::to_string(int(t.get("zeile").num())) + "/" + rTrim(t.get("art").str()) + "/" +
                          rTrim(t.get("b1").str()));
        }
        t.goTo(rec);
        return out;
    }
    std::vector<std::string> serieRows() {
        std::vector<std::string> out;
        const auto z = column("serie", "zeile"), a = column("serie", "art"), b = column("serie", "b1");
        for (std::size_t i = 0; i < z.size(); ++i)
            out.push_back(std::to_string(int(z[i].num())) + "/" + rTrim(a[i].str()) + "/" + rTrim(b[i].str()));
        return out;
    }
    bool workCopiesLeft() const {
        for (const auto& e : fs::directory_iterator(xotr()))
            if (upper(e.path().filename().string()).rfind("SE8", 0) == 0) return true;
        return false;
    }
    static void escAnswer(int answer) {
        script::key(gk::Esc);
        script::answerMessageBox(answer);
    }
    static bool open() { return routines::call("SERIENEINGABE", {}).logical(); }
};

TEST_F(SeriesDialogTest, FillerRowsUpToTwentyAndNoneBeyond) {
    makeSeries({});
    script::run([&] {
        EXPECT_EQ(copyRows(), std::vector<std::string>(20, "9999//"));
        EXPECT_EQ(table::areas().selected(), 18);
        EXPECT_EQ(vars::get("nBezZeil").num(), 2);
        EXPECT_EQ(vars::get("cSertemp").str(), "se83600");  // 10:00:00 is slot 3600
    });
    escAnswer(gui::mb::ResYes);
    table::areas().select(5);
    EXPECT_TRUE(open());
    EXPECT_TRUE(serieRows().empty());
    EXPECT_FALSE(workCopiesLeft());
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_FALSE(table::areas().used(18));
    EXPECT_FALSE(table::areas().used(8));

    std::vector<SeriesRow> many;
    for (int i = 1; i <= 25; ++i) many.push_back({double(i), "", "Zeile"});
    makeSeries(many);
    script::run([&] { EXPECT_EQ(copyRows().size(), 25u); });
    escAnswer(gui::mb::ResYes);
    open();
    EXPECT_EQ(serieRows().size(), 25u);
}

TEST_F(SeriesDialogTest, SavedRowsKeepTheirNumbersInTheCopysOrder) {
    makeSeries({{2, "", "Zwei"}, {1, "", "Eins"}, {9999, "", "alt"}});
    // The last filler row numbered 15 and filled.
    script::key(gk::fn(5));
    retype("zeile", "15");
    retype("b1", "Fünfzehn");
    script::key(gk::fn(7));
    // A new row without a number.
    script::key(gk::fn(8));
    script::typeInto("b1", "Ohne Nummer");
    script::key(gk::fn(7));
    // Line numbers outside 1..9999 are refused with a box; nothing is stored. The row without a
    // number comes first.
    script::key(gk::fn(2));
    retype("zeile", "-3");
    script::key(gk::fn(7));
    script::answerMessageBox(gui::mb::ResOk);
    retype("zeile", "12345");
    script::key(gk::fn(7));
    script::answerMessageBox(gui::mb::ResOk);
    script::run([&] { EXPECT_EQ(rTrim(area(18).get("b1").str()), "Ohne Nummer"); });
    // Esc and Yes store the row as typed too: refused, the dialog stays with it; No at the next
    // way off the row gives the typing up.
    escAnswer(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] { EXPECT_EQ(dynamic_cast<gui::Sle*>(script::find("zeile"))->editBuffer(), "12345"); });
    script::key(gk::fn(2));
    script::answerMessageBox(gui::mb::ResNo);
    escAnswer(gui::mb::ResYes);
    open();
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1//Eins", "2//Zwei", "15//Fünfzehn", "0//Ohne Nummer"}));
    // The index was kept up to date by the save.
    auto t = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Shared, true);
    t->addIndex(xotr() / "xserie.ntx");
    ASSERT_TRUE(t->seek(Value("  15"), false));
    EXPECT_EQ(rTrim(t->get("b1").str()), "Fünfzehn");
    EXPECT_EQ(t->verifyIndexes(), "");
}

TEST_F(SeriesDialogTest, CancelNoAndTheFrameClose) {
    makeSeries({{1, "", "Eins"}});
    retype("b1", "Geändert");
    script::key(gk::fn(7));
    escAnswer(gui::mb::ResCancel);
    script::run([&] {
        EXPECT_NE(gui::topModal(), nullptr);
        EXPECT_EQ(rTrim(area(18).get("b1").str()), "Geändert");
    });
    escAnswer(gui::mb::ResNo);
    open();
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1//Eins"}));
    EXPECT_FALSE(workCopiesLeft());

    retype("b1", "Geändert");
    script::key(gk::fn(7));
    script::close();
    open();
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1//Geändert"}));
}

TEST_F(SeriesDialogTest, ChangedRowIsFilledFromItsArticle) {
    leading("D");
    makeSeries({{1, "", "Eins"}, {2, "", "Zwei"}, {3, "", "Drei"}});
    // An emptied description and a zero price are filled from the article.
    retype("art", "1234");
    retype("b1", "");
    script::key(gk::fn(7));
    // A price typed in DM gives the EUR price by the factor; a description of blanks stays.
    script::key(gk::fn(4));
    retype("art", "1234");
    retype("b1", "   ");
    retype("vk_pr", "100");
    script::key(gk::fn(7));
    // An article that does not exist writes nothing of its own.
    script::key(gk::fn(4));
    retype("art", "9999");
    script::key(gk::fn(7));
    script::key(gk::fn(10));
    open();
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1/1234/Sarg", "2/1234/", "3/9999/Drei"}));
    const auto dm = column("serie", "vk_pr"), eur = column("serie", "vk_preu"), f1 = column("serie", "bezf1");
    EXPECT_DOUBLE_EQ(dm[0].num(), 100.0);
    EXPECT_DOUBLE_EQ(eur[0].num(), 51.13);
    EXPECT_EQ(rTrim(f1[0].str()), "Sarg Eiche");
    EXPECT_DOUBLE_EQ(dm[1].num(), 100.0);
    EXPECT_DOUBLE_EQ(eur[1].num(), 51.13);  // 100 / 1.95583, stored with two decimals
    EXPECT_DOUBLE_EQ(dm[2].num(), 0.0);
    EXPECT_EQ(vars::find("cArt"), std::nullopt);
}

// A row's price pair: a price left as shown keeps both stored sides (a twin typed to the cent, the
// stored side beside a blank leading one), never the article's current price; a blank leading side
// shows its twin converted; only a changed price sets its twin, by the rate and rounded to the cent.
TEST_F(SeriesDialogTest, APriceLeftAsShownKeepsBothSidesAndAChangedOneSetsItsTwinToTheCent) {
    const double rate = 1.95583;
    const auto cents = [](double v) { return roundHalfAway(v, 2); };
    struct Case {
        const char* leading;   // "D" or "E"
        double storedDm, storedEur;
        const char* typed;     // the price typed, "" to change the description only
        double typedAmount;
        const char* article = "2000";
    };
    const Case cases[] = {
        {"D", 100.00, 51.15, "", 0},       // both sides stored, the EUR twin typed to the cent
        {"D", 100.00, 51.15, "120", 120},
        {"D", 0, 51.15, "", 0},            // DM leads, its side blank
        {"D", 0, 51.15, "120", 120},
        {"E", 100.00, 51.15, "", 0},
        {"E", 100.00, 51.15, "60", 60},
        {"E", 100.00, 0, "", 0},           // EUR leads, its side blank
        {"E", 100.00, 0, "60", 60},
        // A row without an article: the same rule.
        {"D", 100.00, 51.15, "", 0, ""},
        {"D", 100.00, 51.15, "120", 120, ""},
        {"E", 0, 51.15, "", 0, ""},
        {"E", 0, 51.15, "60", 60, ""},
    };
    for (const Case& c : cases) {
        const bool dmLeads = std::string(c.leading) == "D";
        SCOPED_TRACE(std::string(c.leading) + " führt, gespeichert " + std::to_string(c.storedDm) + " DM / " +
                     std::to_string(c.storedEur) + " EUR, " + (*c.typed ? std::string("Preis ") + c.typed : "Preis gelassen") +
                     ", Artikel \"" + c.article + "\"");
        leading(c.leading);
        makeSeries({{1, c.article, "Kranz"}});
        {
            auto t = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Exclusive);
            ASSERT_TRUE(t);
            t->goTo(1);
            t->put("VK_PR", Value(c.storedDm));
            t->put("VK_PREU", Value(c.storedEur));
            t->commit();
            t->close();
        }
        const std::string leadField = dmLeads ? "vk_pr" : "vk_preu";
        const double storedLead = dmLeads ? c.storedDm : c.storedEur, storedTwin = dmLeads ? c.storedEur : c.storedDm;
        const double shownExpected = storedLead != 0 ? storedLead : cents(dmLeads ? storedTwin * rate : storedTwin / rate);
        std::string shown;
        script::run([&] {
            auto* sle = dynamic_cast<gui::Sle*>(script::find(leadField));
            ASSERT_NE(sle, nullptr);
            shown = allTrim(sle->editBuffer());
        });
        if (*c.typed) retype(leadField, c.typed);
        else retype("b1", "Kranz groß");
        script::key(gk::fn(7));
        script::key(gk::fn(10));
        open();
        EXPECT_DOUBLE_EQ(val(strTran(shown, ",", ".")).value, shownExpected) << shown;
        double dm = c.storedDm, eur = c.storedEur;
        if (*c.typed) {
            (dmLeads ? dm : eur) = c.typedAmount;
            (dmLeads ? eur : dm) = cents(dmLeads ? c.typedAmount / rate : c.typedAmount * rate);
        }
        const auto storedDm = column("serie", "vk_pr"), storedEur = column("serie", "vk_preu");
        ASSERT_EQ(storedDm.size(), 1u);
        EXPECT_DOUBLE_EQ(storedDm[0].num(), dm);
        EXPECT_DOUBLE_EQ(storedEur[0].num(), eur);
        EXPECT_EQ(serieRows(), (std::vector<std::string>{"1/" + std::string(c.article) + "/" + (*c.typed ? "Kranz" : "Kranz groß")}));
    }
}

TEST_F(SeriesDialogTest, PickListFillsAFreshRowOrAddsOne) {
    makeSeries({{1, "1234", "Sarg"}});
    // On a row with an article: a new row beside it (the list starts at cArt "1").
    script::key(gk::fn(6));
    script::key(gk::Down);
    script::key(gk::Enter);
    script::run([&] {
        const auto rows = copyRows();
        ASSERT_EQ(rows.size(), 21u);
        EXPECT_EQ(rows[20], "0/1299/Urne");
        EXPECT_EQ(rTrim(area(18).get("art").str()), "1299");
        EXPECT_DOUBLE_EQ(area(18).get("vk_preu").num(), 25.56);
        EXPECT_DOUBLE_EQ(area(18).get("vk_pr").num(), 50.0);
        EXPECT_EQ(table::areas().selected(), 18);
    });
    // Esc in the list changes nothing.
    script::key(gk::fn(6));
    script::key(gk::Esc);
    script::run([&] { EXPECT_EQ(copyRows().size(), 21u); });
    // A fresh row with a number and no article is filled in place.
    script::key(gk::fn(8));
    script::typeInto("zeile", "5");
    script::key(gk::fn(7));
    script::key(gk::fn(6));
    script::key(gk::Enter);
    script::run([&] {
        const auto rows = copyRows();
        ASSERT_EQ(rows.size(), 22u);
        EXPECT_EQ(rows[21], "5/1234/Sarg");
    });
    // On a filler row: a new row.
    script::key(gk::fn(5));
    script::key(gk::fn(6));
    script::key(gk::Enter);
    script::run([&] { EXPECT_EQ(copyRows().size(), 23u); });
    escAnswer(gui::mb::ResNo);
    open();
}

// A new row made with F8 is the row the picker fills, whether something was typed into it or not:
// the row shown before F8 (a heading without article) stays as it was. The picker once wrote
// the article into the heading, with its price, and made no new row.
TEST_F(SeriesDialogTest, ThePickerFillsTheNewRowMadeWithF8) {
    struct Case {
        const char* typed;  // into the new row's "Zeile" before F6 ("": nothing)
        const char* added;
    };
    for (const Case& c : {Case{"", "0/1234/Sarg"}, Case{"110", "110/1234/Sarg"}}) {
        SCOPED_TRACE(c.added);
        makeSeries({{100, "", "Überführung"}});
        std::vector<std::string> rows;
        script::key(gk::fn(8));
        if (*c.typed) script::typeInto("zeile", c.typed);
        script::key(gk::fn(6));
        script::key(gk::Enter);  // the first of the list: 1234
        script::run([&] { rows = copyRows(); });
        escAnswer(gui::mb::ResYes);
        open();
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_EQ(rows.size(), 21u);
        EXPECT_EQ(rows[0], "100//Überführung");
        EXPECT_EQ(rows[20], c.added);
        EXPECT_EQ(serieRows(), (std::vector<std::string>{"100//Überführung", c.added}));
    }
}

// F8, F6 and Esc in the pick list: the new row stored blank for the picker is taken back, the
// editor shows the row it showed before F8, and "Änderungen speichern?" Yes stores the series as
// it was. The blank row once stayed and was stored as "0//" (line 0, no article, no text), which
// the series list printed and text mode could not reach. A pick taken after it still fills a new
// row of its own.
TEST_F(SeriesDialogTest, APickGivenUpLeavesNoRow) {
    struct Case {
        const char* name;
        bool pickAfter;  // F8, F6 and Enter after the pick given up
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"aufgegeben", false, {"1/1234/Sarg"}},
        {"aufgegeben, dann gewählt", true, {"1/1234/Sarg", "0/1234/Sarg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSeries({{1, "1234", "Sarg"}});
        std::vector<std::string> before, after;
        std::string shown;
        script::run([&] { before = copyRows(); });
        script::key(gk::fn(8));
        script::key(gk::fn(6));
        script::key(gk::Esc);  // the pick list left without a pick
        script::run([&] {
            after = copyRows();
            shown = rTrim(area(18).get("art").str());
        });
        if (c.pickAfter) {
            script::key(gk::fn(8));
            script::key(gk::fn(6));
            script::key(gk::Enter);
        }
        escAnswer(gui::mb::ResYes);
        open();
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_EQ(after, before);
        EXPECT_EQ(shown, "1234");
        EXPECT_EQ(serieRows(), c.stored);
    }
}

// The series picker and a number typed into a row follow one rule: the article goes into the
// row the user stands on when it holds none, else into a blank row or a new one; it fills the
// texts only where empty and the price only where none was typed.
TEST_F(SeriesDialogTest, APickedOrNamedArticleFillsOnlyWhatWasLeftEmpty) {
    leading("D");
    struct Case {
        const char* rows;
        std::vector<SeriesRow> series;  // the stored series; the user stands on row `current`
        int current;
        const char* price;           // typed into the row first ("" none)
        std::vector<std::string> picked, named;  // "zeile/art/b1/vk_pr" of the rows not filler
    };
    const std::vector<Case> cases = {
        {"leer", {{1, "", ""}}, 1, "", {"1/1234/Sarg/100.00"}, {"1/1234/Sarg/100.00"}},
        {"nur Text", {{1, "", "Eigener Text"}}, 1, "", {"1/1234/Eigener Text/100.00"}, {"1/1234/Eigener Text/100.00"}},
        {"Preis getippt", {{1, "", ""}}, 1, "99", {"1/1234/Sarg/99.00"}, {"1/1234/Sarg/99.00"}},
        {"Artikel", {{1, "2000", "Kranz"}}, 1, "", {"1/2000/Kranz/0.00", "0/1234/Sarg/100.00"}, {"1/1234/Kranz/100.00"}},
        {"Text davor, Artikel hier", {{1, "", "Eigener Text"}, {2, "2000", "Kranz"}}, 2, "",
         {"1//Eigener Text/0.00", "2/2000/Kranz/0.00", "0/1234/Sarg/100.00"},
         {"1//Eigener Text/0.00", "2/1234/Kranz/100.00"}},
    };
    auto rows = [] {
        table::Table& t = area(18);
        const std::uint32_t rec = t.recNo();
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted() || t.get("zeile").num() == 9999) continue;
            out.push_back(std::to_string(int(t.get("zeile").num())) + "/" + rTrim(t.get("art").str()) + "/" +
                          rTrim(t.get("b1").str()) + "/" + allTrim(str(t.get("vk_pr").num(), 10, 2)));
        }
        t.goTo(rec);
        return out;
    };
    for (const Case& c : cases) {
        for (const bool picker : {true, false}) {
            SCOPED_TRACE(std::string(c.rows) + (picker ? " / Auswahl" : " / Nummer"));
            makeSeries(c.series);
            std::vector<std::string> after;
            for (int i = 1; i < c.current; ++i) script::key(gk::fn(4));
            if (*c.price) retype("vk_pr", c.price);
            if (picker) {
                script::key(gk::fn(6));
                // The typed price is asked about before the list opens; Yes stores it.
                if (*c.price) script::answerMessageBox(gui::mb::ResYes);
                script::key(gk::Enter);  // the first article of the list, 1234
            } else {
                retype("art", "1234");
                script::key(gk::fn(7));
            }
            script::run([&] { after = rows(); });
            escAnswer(gui::mb::ResNo);
            open();
            EXPECT_EQ(after, picker ? c.picked : c.named);
        }
    }
}

TEST_F(SeriesDialogTest, SeriesHeldByAnotherWorkstationKeepsTheEdits) {
    makeSeries({{1, "", "Eins"}});
    std::unique_ptr<table::Table> other = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Shared);
    ASSERT_TRUE(other);
    retype("b1", "Geändert");
    script::key(gk::fn(7));
    escAnswer(gui::mb::ResYes);
    // Told, and no further try: the dialog stays with the edit.
    script::answerMessageBox(gui::mb::ResNo);
    script::run([&] {
        EXPECT_NE(gui::topModal(), nullptr);
        EXPECT_EQ(rTrim(area(18).get("b1").str()), "Geändert");
        other->close();
    });
    escAnswer(gui::mb::ResYes);
    open();
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1//Geändert"}));
    EXPECT_FALSE(workCopiesLeft());
}

// Another workstation's routine holds the folder's log (its clerk has a question open): the save
// is refused at once with a box naming that routine and workstation, never an exchange, and the
// dialog stays with the edit; saved again once the other is done, the edit stands.
TEST_F(SeriesDialogTest, ASaveRefusedWhileAnotherRoutineHoldsTheLogNamesItAndKeepsTheEdits) {
    makeSeries({{1, "", "Eins"}});
    auto other = std::make_unique<testing::OtherWorkstation>("PC-B", [] {
        session().cPCName.set(std::string("PC-B"));
        testing::holdingAloneStep("C:\\XOTR\\", "Formular-Verwaltung")();
    });
    ASSERT_TRUE(other->held());
    std::vector<std::string> told;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { told.push_back(b.text); });
    retype("b1", "Geändert");
    script::key(gk::fn(7));
    escAnswer(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);  // the refusal
    script::run([&] {
        EXPECT_NE(gui::topModal(), nullptr);
        EXPECT_EQ(rTrim(area(18).get("b1").str()), "Geändert");
        other.reset();
    });
    escAnswer(gui::mb::ResYes);
    open();
    term::setBoxWatcher(previous);
    std::string refusal;
    for (const std::string& t : told)
        if (t.find("allein gehalten") != std::string::npos) refusal = t;
    ASSERT_NE(refusal, "");
    EXPECT_NE(refusal.find("\"Formular-Verwaltung\" an Arbeitsplatz PC-B"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("Abgleich"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Ihre Änderungen bleiben erhalten"), std::string::npos) << refusal;
    EXPECT_EQ(serieRows(), (std::vector<std::string>{"1//Geändert"}));
    EXPECT_FALSE(workCopiesLeft());
}

// The list on the Windows printer (recorded) and on the port: 28 entries a page, two rows each,
// the price in the leading currency.
TEST_F(SeriesDialogTest, PrintedListTwentyEightEntriesAPage) {
    std::vector<SeriesRow> rows;
    for (int i = 1; i <= 29; ++i) rows.push_back({double(i), "1234", "Sarg"});
    makeSeries(rows);
    {
        auto t = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Exclusive);
        t->evalFor([](table::Table& r) {
            r.put("VK_PR", Value(24.45));
            r.put("VK_PREU", Value(12.5));
        });
        t->close();
    }
    auto rec = std::make_shared<print::Recording>();
    const fs::path spool = driveC() / "spool";
    print::clearPortRoutes();
    print::setPortRoute("LPT1", print::PortRoute::spool(spool, true));
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = rec;
    print::setPrinterRoute(route);
    vars::setPublic("cLPTSCR", Value("S"));
    vars::declarePublic("lSeiteleer");
    vars::declarePublic("oPrinterPS");
    vars::declarePublic("oFont");
    vars::setPublic("aFonts", Value::array());
    vars::setPublic("cBriefKopf", Value("n"));
    for (const char* n : {"nPoffX", "nPoffY", "nPpZ", "nPpS"}) vars::setPublic(n, Value(0));

    for (const char* lpt : {"LPTA", "LPT1"}) {
        SCOPED_TRACE(lpt);
        vars::setPublic("cLPT", Value(lpt));
        // Alt+D from the editor; a copy of 29 rows has no filler rows.
        script::key(gk::alt('D'));
        script::run([] {
            // The copy stands at its end afterwards, the focus on the print button.
            EXPECT_TRUE(area(18).eof());
            EXPECT_TRUE(script::find("Druck")->hasInputFocus());
        });
        escAnswer(gui::mb::ResNo);
        open();
    }
    // Recorded: the heading on page 1 only, entry 28 on page 1, entry 29 on page 2.
    std::map<int, std::vector<std::string>> pages;
    for (const auto& op : rec->ops(print::RecordedOp::Kind::Text)) pages[op.page].push_back(op.text);
    ASSERT_EQ(pages.size(), 2u);
    auto has = [](const std::vector<std::string>& texts, const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    };
    EXPECT_TRUE(has(pages[1], "Nr  Art/Lstg Leistung                                  VK-Preis/EUR"));
    EXPECT_TRUE(has(pages[1], "  28"));
    EXPECT_FALSE(has(pages[1], "  29"));
    EXPECT_TRUE(has(pages[2], "  29"));
    EXPECT_TRUE(has(pages[2], "  12.50")) << ::testing::PrintToString(pages[2]);
    EXPECT_FALSE(has(pages[2], "Liste der Serien-Leistungen:"));

    // The port: two pages; on the second, entry 29 at rows 6 and 7.
    ASSERT_TRUE(fs::exists(spool));
    std::string bytes;
    for (const auto& e : fs::directory_iterator(spool)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes += ss.str();
    }
    const auto ff = bytes.find('\f');
    ASSERT_NE(ff, std::string::npos);
    const std::string page1 = bytes.substr(0, ff), page2 = bytes.substr(ff + 1);
    EXPECT_NE(page1.find("VK-Preis/EUR"), std::string::npos);
    auto line = [](const std::string& page, int row) {
        std::istringstream in(page);
        std::string l;
        for (int i = 0; i <= row && std::getline(in, l);) ++i;
        return l;
    };
    EXPECT_NE(line(page2, 6).find("  29"), std::string::npos) << page2;
    EXPECT_NE(line(page2, 7).find("12.50"), std::string::npos) << page2;
    EXPECT_EQ(page2.find("VK-Preis"), std::string::npos);
    print::clearPortRoutes();
    print::setPrinterRoute({});
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(SeriesDialogTest, EveryTextReadableOnTheUsualDesktops) {
    makeSeries({});
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        escAnswer(gui::mb::ResNo);
        open();
    }
}

// The store killed before sampled steps of the engine and the file layer (the one kill harness,
// table/killrun_testhelper.h): once the next opening has taken the step up, the series holds its
// old rows or the new ones with its index in step, never the old and the new rows together (the
// new rows are appended before the old ones go) nor a pack half done. QVRX_KILL_ALL=1 walks every
// step.
TEST_F(SeriesDialogTest, AStoreKilledAnywhereLeavesTheOldSeriesOrTheNewOne) {
    namespace killrun = table::killrun;
    makeSeries({{1, "1234", "Sarg"}, {2, "2000", "Kranz"}});
    // The work copy as the dialog stores it back: a row changed, one added, a filler row.
    {
        auto copy = created(xotr() / "se8test.dbf", "serie");
        const std::tuple<int, const char*, const char*> rows[] = {
            {1, "1299", "Urne"}, {2, "2000", "Kranz"}, {3, "1234", "Sarg"}, {9999, "", ""}};
        for (const auto& [zeile, art, b1] : rows) {
            copy->appendBlank();
            copy->put("ZEILE", Value(zeile));
            copy->put("ART", Value(art));
            copy->put("B1", Value(b1));
        }
        copy->close();
    }
    table::areas().closeAll();
    const std::vector<std::string> oldRows = {"1/1234/Sarg", "2/2000/Kranz"};
    const std::vector<std::string> newRows = {"1/1299/Urne", "2/2000/Kranz", "3/1234/Sarg"};
    // What the dialog does once it may close: the step, serie alone with its index, the store.
    const auto store = [this] {
        auto step = data::AloneStep::begin(openerPath(""));
        if (!step) return;
        table::areas().select(8);
        if (!table::areas().use("C:\\XOTR\\serie", {.mode = table::OpenMode::Exclusive, .indexes = {"C:\\XOTR\\xserie"}}))
            return;
        replaceSeries(*table::areas().table(8), xotr() / "se8test.dbf", *step);
        step.reset();
        table::areas().closeAll();
    };
    // The rows in record order, read past the index; and whether the index describes them (an
    // index the engine refuses is what the next opening meets).
    const auto rowsStored = [this] {
        std::vector<std::string> out;
        auto t = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted())
                out.push_back(std::to_string(int(t->get("ZEILE").numOr(0))) + "/" + rTrim(t->get("ART").strOr()) + "/" +
                              rTrim(t->get("B1").strOr()));
        }
        return out;
    };
    const auto indexInStep = [this] {
        try {
            auto t = table::Table::open(xotr() / "serie.dbf", table::OpenMode::Shared, true);
            t->addIndex(xotr() / "xserie.ntx");
            return t->verifyIndexes();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    const fs::path saved = driveC() / "vorher";
    fs::copy(xotr(), saved, fs::copy_options::recursive);
    const auto restore = [&] {
        table::areas().closeAll();
        fs::remove_all(xotr());
        fs::copy(saved, xotr(), fs::copy_options::recursive);
    };
    const long total = killrun::stepsOf(killrun::Steps::Both, store);
    ASSERT_GT(total, 0);
    ASSERT_EQ(rowsStored(), newRows);
    for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / 10), 4, "Serie speichern")) {
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        restore();
        ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, store));
        const std::vector<std::string> rows = rowsStored();
        std::string shown;
        for (const std::string& r : rows) shown += r + "; ";
        EXPECT_TRUE(rows == oldRows || rows == newRows) << shown;
        EXPECT_EQ(indexInStep(), "");
    }
    restore();
}

}  // namespace
}  // namespace qvrx
