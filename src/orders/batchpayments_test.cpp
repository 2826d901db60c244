// The batch entry of insurance payments: the work copy of the recent letters, the completion of
// a row (date and currencies), the insurer picker, and the posting with its transfer triples,
// pending ones merged, and the rows it cannot post.
#include "orders/batchpayments.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/gui/textfit.h"

#include <algorithm>
#include <fstream>

#include "data/data_testhelper.h"
#include "data/schema.h"
#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "orders/routines.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

struct Letter {
    double order;
    const char* bb;
    const char* verskz;
    const char* abrname;
    double eur = 0;
};

class BatchPaymentTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        registerOrderRoutines();  // the batch editors call their record routines by name
        paymentsLeading("E");
        settings().cSystem.set("3");
        makeCases();
        makeLetters({{4711, "01", "AOK", "AOK Bayern", 10}, {4711, "02", "DAK", "DAK Hamburg"},
                     {4712, "01", "BARM", "Barmer"}, {4713, "01", "ALL", "Allianz"}});
        table::areas().select(1);
        table::areas().table()->goTo(2);
    }
    void TearDown() override {
        EXPECT_EQ(script::remaining(), 0u);
        settings().cSystem.release();
        DialogsTest::TearDown();
    }
    static void paymentsLeading(const char* dmeu) {
        leading(dmeu);
        const bool dm = std::string(dmeu) == "D";
        vars::setPublic("b_b_g", Value(dm ? "bez_betrag" : "bez_betreu"));
        vars::setPublic("b_b_gh", Value(dm ? "bez_betreu" : "bez_betrag"));
    }
    void makeCases() {
        auto t = created(xotr() / "best.dbf", "best");
        for (auto [o, n, v] : {std::tuple{4711, "Meier", "Anna"}, {4712, "Schulz", "Karl"}, {4713, "Abel", "Eva"}}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(o));
            t->put("NAME", Value(n));
            t->put("VORNAME", Value(v));
        }
        t->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        t->close();
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
    }
    void makeLetters(const std::vector<Letter>& letters, int filler = 0) {
        table::areas().close(2);
        auto t = created(xotr() / "vv.dbf", "vv");
        for (int i = 0; i < filler; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(9000 + i));
            t->put("BB", Value("01"));
        }
        for (const Letter& l : letters) {
            t->appendBlank();
            t->put("AUFTRNR", Value(l.order));
            t->put("BB", Value(l.bb));
            t->put("VERSKZ", Value(l.verskz));
            t->put("ABRNAME", Value(l.abrname));
            t->put("NAME2", Value("Adressat"));
            t->put("BEZ_BETREU", Value(l.eur));
            t->put("BEZ_BETRAG", Value(l.eur * 2));
        }
        t->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        t->close();
        const int was = table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        table::areas().select(was);
    }
    static bool open() { return routines::call("STAPELVEINGABE", {}).logical(); }
    static void putRow(std::uint32_t rec, double order, const char* bb, double eur, Date paid = Date()) {
        table::Table& b = area(14);
        b.goTo(rec);
        b.put("AUFTRNR", Value(order));
        b.put("BB", Value(bb));
        b.put("BEZ_BETREU", Value(eur));
        b.put("BEZ_BETRAG", Value(eur * 2));
        b.put("BEZ_AM", Value(paid));
        b.commit();
        b.goTop();
    }
    // A letter as "order/bb/eur/dm/paid on".
    static std::string letterText(table::Table& t) {
        return allTrim(str(t.get("AUFTRNR").numOr(0), 6, 0)) + "/" + t.get("BB").str() + "/" +
               allTrim(str(t.get("BEZ_BETREU").numOr(0), 10, 2)) + "/" + allTrim(str(t.get("BEZ_BETRAG").numOr(0), 10, 2)) +
               "/" + dtoc(t.get("BEZ_AM").date());
    }
    static std::string letter(double order, const char* bb) {
        table::Table& vv = area(2);
        if (!vv.seek(Value(str(order, 6, 0) + bb), false)) return "none";
        return letterText(vv);
    }
    std::vector<std::string> transfer() {
        std::vector<std::string> out;
        if (!fs::exists(xotr() / "tvv.dbf")) return out;
        auto t = table::Table::open(xotr() / "tvv.dbf", table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            out.push_back(letterText(*t) + "|" + rTrim(t->get("TTFLAG").str()));
        }
        return out;
    }
    // A triple already in tvv for a letter, with its flag.
    void addTriple(double order, const char* bb, double eur, const std::string& flag) {
        const fs::path path = xotr() / "tvv.dbf";
        if (!fs::exists(path)) table::Table::create(path, exchange::transferStructureOf(data::tableStructure("vv")));
        auto t = table::Table::open(path, table::OpenMode::Exclusive);
        for (int i = 0; i < 3; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(order));
            t->put("BB", Value(bb));
            t->put("BEZ_BETREU", Value(i == 0 ? 0.0 : eur));
            t->put("TTFLAG", Value(flag));
        }
        t->close();
    }
    static void escAnswer(int answer) {
        script::key(gk::Esc);
        script::answerMessageBox(answer);
    }
    // F10, then the warning left with the key given; after a posting the box that says what was
    // posted is answered.
    static void postWith(int warningKey = gk::Enter) {
        script::key(gk::fn(10));
        script::key(warningKey);
        if (warningKey == gk::Enter) script::answerMessageBox(gui::mb::ResOk);
    }
    static std::string today() { return dtoc(clock::today()); }
};

TEST_F(BatchPaymentTest, WorkCopyAndBatchTable) {
    std::ofstream(xotr() / "ver23600.dbf") << "";  // an insurance editor's work copy of this slot
    script::run([] {
        table::Table& c = area(12);
        EXPECT_EQ(c.lastRec(), 4u);  // fewer than 1501 letters: all of them
        EXPECT_EQ(c.order(), 1);
        EXPECT_TRUE(c.exclusive());
        c.setOrder(3);
        c.goTop();
        EXPECT_EQ(rTrim(c.get("NAME2").str()), "Abel, Eva");
        c.setOrder(1);
        table::Table& b = area(14);
        EXPECT_EQ(b.lastRec(), 50u);
        EXPECT_EQ(upper(b.path().filename().string()), "VER23601.DBF");
        EXPECT_EQ(gui::focusPart(), script::find("oSle"));
    });
    // F10 at once: nothing to post, but the warning is shown and tvv opened and closed.
    postWith();
    EXPECT_TRUE(open());
    EXPECT_TRUE(fs::exists(xotr() / "tvv.dbf"));
    EXPECT_TRUE(transfer().empty());
    EXPECT_FALSE(fs::exists(xotr() / "ver23601.dbf"));
    EXPECT_TRUE(fs::exists(xotr() / "ver23600.dbf"));
    EXPECT_TRUE(fs::exists(xotr() / "vtemp.dbf"));
    EXPECT_EQ(table::areas().selected(), 1);
    EXPECT_EQ(area(1).recNo(), 2u);
    EXPECT_FALSE(table::areas().used(12));
    EXPECT_FALSE(table::areas().used(14));
}

TEST_F(BatchPaymentTest, ALargeTableGivesItsLastLetters) {
    makeLetters({{4711, "01", "AOK", "AOK Bayern"}}, 1600);
    script::run([] {
        table::Table& c = area(12);
        EXPECT_EQ(c.lastRec(), 1501u);
        c.setOrder(0);
        c.goTop();
        EXPECT_EQ(c.get("AUFTRNR").numOr(0), 9100);
        EXPECT_EQ(rTrim(c.get("NAME2").str()), ",");  // no case: the bare comma
        c.setOrder(1);
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
}

TEST_F(BatchPaymentTest, TheRowTakesDateAndBothAmounts) {
    const std::string year = str(yearNumber(clock::today()).value, 4, 0);
    struct Case {
        const char* dmeu;
        const char* date;
        const char* amount;
        std::string expect;  // order/bb/eur/dm/date of the row
    };
    const std::vector<Case> cases = {
        {"E", "15.03.", "100", "4712/  /100.00/195.58/15.03." + year},
        {"E", "15.03", "100", "4712/  /100.00/195.58/15.03." + year},
        {"D", "15.3", "100", "4712/  /51.13/100.00/15.03." + year},
        {"E", "15.03.24", "10", "4712/  /10.00/19.56/15.03.2024"},
        {"D", "", "0", "4712/  /0.00/0.00/  .  .    "},
    };
    for (const Case& c : cases) {
        paymentsLeading(c.dmeu);
        // The order-number field gives the order of a row saved without a picked letter.
        retype("oSle", "4712");
        retype("datum", c.date);
        retype(c.dmeu == std::string("D") ? "bez_betrag" : "bez_betreu", c.amount);
        script::key(gk::fn(7));
        script::run([&] { EXPECT_EQ(letterText(area(14)), c.expect) << c.date; });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
    }
}

// The order number of a row saved without a picked letter is read from the order-number field as
// an office types it, by the order-number reader the received-invoices batch uses: from the left,
// after blanks or zero-filled it is the number; a text that is no order number gives the row no
// order (it is named before the posting), never the part of it a number conversion would take.
TEST_F(BatchPaymentTest, TheTypedOrderNumberIsReadByTheOrderNumberReader) {
    const double eur = 100;
    const double dm = eur * vars::get("xfaktor").numOr(0);
    const std::string amounts = allTrim(str(eur, 10, 2)) + "/" + allTrim(str(dm, 10, 2)) + "/15.03.2026";
    struct Case {
        const char* typed;
        double order;  // the order the stored row carries
    };
    const std::vector<Case> cases = {
        {"4712", 4712}, {" 4712", 4712}, {"004712", 4712}, {"47 12", 0}, {"4712x", 0}, {"12.5", 0}, {"-4712", 0},
    };
    for (const Case& c : cases) {
        retype("oSle", c.typed);
        retype("datum", "15.03.2026");
        retype("bez_betreu", "100");
        script::key(gk::fn(7));
        std::string stored;
        script::run([&] {
            table::Table& b = area(14);
            b.goTop();
            stored = letterText(b);
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
        EXPECT_EQ(stored, allTrim(str(c.order, 6, 0)) + "/  /" + amounts) << c.typed;
    }
}

// A date the date reader refuses ("15.03" without its last point is read; "31.02." is not) keeps
// the window on the row with the reader's words; nothing of the row is stored until the date is
// corrected, and then the row holds the date typed.
TEST_F(BatchPaymentTest, ARefusedDateKeepsTheWindowOnItsRow) {
    const std::string year = str(yearNumber(clock::today()).value, 4, 0);
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    for (const char* refused : {"31.02.", "32.13.2026", "15-03"}) {
        boxes.clear();
        retype("oSle", "4712");
        retype("datum", refused);
        retype("bez_betreu", "100");
        // F10 would close the window: the refused date keeps it open, on the date field.
        script::key(gk::fn(10));
        script::answerMessageBox(gui::mb::ResOk);
        std::string stored;
        bool onDate = false;
        script::run([&] {
            stored = letterText(area(14));
            onDate = gui::focusPart() != nullptr && gui::focusPart() == script::find("datum");
        });
        retype("datum", "15.03");
        script::key(gk::fn(7));
        std::string corrected;
        script::run([&] {
            table::Table& b = area(14);
            b.goTop();
            corrected = letterText(b);
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
        EXPECT_EQ(stored, "0/  /0.00/0.00/  .  .    ") << refused;
        EXPECT_TRUE(onDate) << refused;
        ASSERT_FALSE(boxes.empty()) << refused;
        EXPECT_EQ(boxes[0], dateRefusal("Datum", refused)) << refused;
        EXPECT_EQ(corrected, "4712/  /100.00/195.58/15.03." + year) << refused;
    }
    term::setBoxWatcher(previous);
}

// A payment without a date would be dated the posting day: the row is named before the posting,
// and No keeps the window with the row as it is.
TEST_F(BatchPaymentTest, APaymentWithoutADateIsNamedBeforeThePosting) {
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    script::run([] { putRow(1, 4711, "01", 5); });
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([] { EXPECT_TRUE(area(14).isOpen()); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    term::setBoxWatcher(previous);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find("Zeile 1: Auftrag 4711 Brief 01 ohne Datum - wird mit dem " + today() + " als bezahlt gebucht"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(letter(4711, "01"), "4711/01/10.00/20.00/  .  .    ");
}

// The search row's keys (deceased, insurer key, order number) are kept by no table: a character
// the tables cannot hold is refused there in words that do not speak of storing, and the key stays
// as it was.
TEST_F(BatchPaymentTest, TheSearchKeysRefuseTheEuroSignWithoutSpeakingOfStoring) {
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    const char* const fields[] = {"oSle0", "oSle1", "oSle"};
    std::vector<std::string> kept;
    for (const char* field : fields) {
        script::typeInto(field, "4€");
        script::answerMessageBox(gui::mb::ResOk);
        script::run([field, &kept] { kept.push_back(static_cast<gui::Sle*>(script::find(field))->editBuffer()); });
    }
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    term::setBoxWatcher(previous);
    EXPECT_EQ(script::remaining(), 0u);
    ASSERT_GE(boxes.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(boxes[i], "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.")
            << fields[i];
        EXPECT_EQ(rTrim(kept[i]), "4") << fields[i];
    }
}

TEST_F(BatchPaymentTest, InsurerPickerBySearchField) {
    struct Case {
        const char* field;
        const char* typed;
        const char* button;
        std::string opensOn;  // order/bb of the letter the list opens on
    };
    const std::vector<Case> cases = {
        {"oSle", "4711", "Such", "4711/01"},
        {"oSle1", "bar", "Kennz", "4712/01"},   // upper case, the first key at or after BAR
        {"oSle0", "s", "Name", "4712/01"},      // Schulz, Karl
        {"oSle0", "", "Name", "4713/01"},       // the first name: Abel
    };
    for (const Case& c : cases) {
        script::run([] { putRow(1, 0, "", 25, ctod("01.02.2026")); });
        retype(c.field, c.typed);
        script::activate(c.button);
        script::run([&] {
            table::Table& w = area(12);
            EXPECT_EQ(allTrim(str(w.get("AUFTRNR").numOr(0), 6, 0)) + "/" + w.get("BB").str(), c.opensOn) << c.button;
        });
        // Esc changes no row; the close box takes the letter and keeps amount and date.
        script::key(gk::Esc);
        script::run([] { EXPECT_EQ(letterText(area(14)), "0/  /25.00/50.00/01.02.2026"); });
        script::activate(c.button);
        script::close();
        script::run([&] {
            table::Table& b = area(14);
            EXPECT_EQ(letterText(b), c.opensOn + "/25.00/50.00/01.02.2026");
            EXPECT_FALSE(allTrim(b.get("ABRNAME").str()).empty());
            EXPECT_EQ(gui::focusPart(), script::find(c.field));
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
    }
}

// Every posted row is a save of its letter: a triple of its own (never merged into a waiting one,
// whoever wrote that), whose difference carries the amount added; two payments of one letter are
// two triples with two stamps.
TEST_F(BatchPaymentTest, PostingAddsTheAmountsAndRecordsOneTriplePerPayment) {
    // 4712's latest triple was sent by this system, 4713's is closed: both stay as they are.
    addTriple(4712, "01", 5, "  1");
    addTriple(4713, "01", 5, "  0 2");
    script::run([] {
        putRow(1, 4711, "01", 20, ctod("10.03.2026"));
        putRow(2, 4712, "01", 30);
        putRow(3, 4711, "01", 5);
        putRow(4, 4713, "1 ", 0);  // the letter number as typed: found all the same
    });
    // The row without an amount is named before the posting; Yes confirms it.
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(open());
    EXPECT_EQ(letter(4711, "01"), "4711/01/35.00/70.00/" + today());
    EXPECT_EQ(letter(4712, "01"), "4712/01/30.00/60.00/" + today());
    EXPECT_EQ(letter(4713, "01"), "4713/01/0.00/0.00/" + today());
    EXPECT_EQ(letter(4711, "02"), "4711/02/0.00/0.00/  .  .    ");
    const std::string f = "  0";
    EXPECT_EQ(transfer(), (std::vector<std::string>{
                              "4712/01/0.00/0.00/  .  .    |  1",
                              "4712/01/5.00/0.00/  .  .    |  1",
                              "4712/01/5.00/0.00/  .  .    |  1",
                              "4713/01/0.00/0.00/  .  .    |  0 2",
                              "4713/01/5.00/0.00/  .  .    |  0 2",
                              "4713/01/5.00/0.00/  .  .    |  0 2",
                              // 4711's first payment
                              "4711/01/10.00/20.00/  .  .    |" + f,
                              "4711/01/30.00/60.00/10.03.2026|" + f,
                              "4711/01/30.00/60.00/10.03.2026|" + f,
                              "4712/01/0.00/0.00/  .  .    |" + f,
                              "4712/01/30.00/60.00/" + today() + "|" + f,
                              "4712/01/30.00/60.00/" + today() + "|" + f,
                              // 4711's second payment, from the state the first left
                              "4711/01/30.00/60.00/10.03.2026|" + f,
                              "4711/01/35.00/70.00/" + today() + "|" + f,
                              "4711/01/35.00/70.00/" + today() + "|" + f,
                              "4713/01/0.00/0.00/  .  .    |" + f,
                              "4713/01/0.00/0.00/" + today() + "|" + f,
                              "4713/01/0.00/0.00/" + today() + "|" + f,
                          }));
    // The two payments of 4711 carry two stamps; the change log holds the four triples too.
    const auto stamps = column("tvv", "TTZEIT");
    ASSERT_EQ(stamps.size(), 18u);
    EXPECT_NE(stamps[7].str(), stamps[13].str());
    EXPECT_EQ(column("TTFL\\F00VV", "TTZEIT").size(), 12u);
}

TEST_F(BatchPaymentTest, RowsNamingNoLetterOrALockedOneChangeNothingAndStayInTheBatch) {
    addTriple(4711, "02", 5, "  0");  // pending, but another letter's
    // Another workstation (a process of its own) holds the letter 4713/01 locked.
    auto other = std::make_unique<qvrx::testing::OtherProcess>(xotr() / "vv.dbf", os::lockmap::recordByte(4));
    ASSERT_TRUE(other->locked());
    script::run([] {
        putRow(1, 4711, "07", 20);
        putRow(2, 4712, "", 30);
        putRow(3, 4711, "01", 5, ctod("01.03.2026"));
        putRow(4, 4713, "01", 7);
    });
    // The row without a letter is named before the posting; Yes posts the others.
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] {
        table::Table& b = area(14);
        std::vector<std::string> rows;
        for (b.goTop(); !b.eof(); b.skip(1)) rows.push_back(letterText(b));
        EXPECT_EQ(rows, (std::vector<std::string>{"4711/07/20.00/40.00/  .  .    ", "4712/  /30.00/60.00/  .  .    ",
                                                  "4713/01/7.00/14.00/  .  .    "}));
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    other.reset();
    EXPECT_EQ(letter(4713, "01"), "4713/01/0.00/0.00/  .  .    ");
    EXPECT_EQ(letter(4711, "01"), "4711/01/15.00/30.00/01.03.2026");
    EXPECT_EQ(letter(4711, "02"), "4711/02/0.00/0.00/  .  .    ");
    EXPECT_EQ(letter(4712, "01"), "4712/01/0.00/0.00/  .  .    ");
    EXPECT_EQ(transfer().size(), 6u);
}

// A letter another workstation appended inside its step, and that workstation ended inside it
// (killed) while this one's batch window is open: the work copy shows only what is committed,
// not that letter, and the clerk types a payment for it all the same (its number known from the
// paper). The posting's step, as it begins (after the
// posting's last wait), takes that step back before the letter is looked up: the payment is
// added to nothing, nothing is sent for it, the clerk is told of the step taken back and of the
// row not posted, and the row stays in the batch to be posted once the letter is entered again.
TEST_F(BatchPaymentTest, ALetterOfAStepTakenBackWhileTheBatchIsOpenIsNotPaid) {
    const fs::path vvPath = xotr() / "vv.dbf", index = xotr() / "xvvauf.ntx";
    // A workstation ended inside its step leaves its pipe closed behind it.
    struct IgnorePipe {
        void (*was)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, was); }
    } ignorePipe;
    static std::unique_ptr<table::Table> vv;
    static std::unique_ptr<table::WriteStep> step;
    table::killrun::Workstation other([] {},
                                      {[vvPath, index] {
                                           vv = table::Table::open(vvPath, table::OpenMode::Shared);
                                           if (!vv) throw std::runtime_error("Briefe nicht zu öffnen");
                                           vv->addIndex(index);
                                           step = std::make_unique<table::WriteStep>(
                                               os::resolvePath(exchange::dataDirectory()), "Versicherungsbrief");
                                           vv->appendBlank();
                                           vv->put("AUFTRNR", Value(4711));
                                           vv->put("BB", Value("03"));
                                           vv->put("VERSKZ", Value("HUK"));
                                           vv->put("ABRNAME", Value("HUK Coburg"));
                                           vv->commit();
                                       },
                                       [] { table::killrun::killHere(); }});
    ASSERT_TRUE(other.opened());
    // The other workstation was started with this one's tables closed: the case form's are opened
    // again.
    table::areas().select(2);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
    table::areas().table()->goTo(2);
    ASSERT_TRUE(other.run(0));
    std::vector<std::string> copied;
    script::run([&other, &copied] {
        // The letter as the work copy shows it; then the other workstation ends inside its step.
        table::Table& c = area(12);
        for (c.goTop(); !c.eof(); c.skip(1))
            copied.push_back(allTrim(str(c.get("AUFTRNR").numOr(0), 6, 0)) + "/" + c.get("BB").str());
        EXPECT_FALSE(other.run(1));
    });
    script::run([] {
        putRow(1, 4711, "03", 25, ctod("01.03.2026"));
        putRow(2, 4711, "01", 5, ctod("01.03.2026"));
    });
    std::vector<std::string> boxes, notices;
    const auto previous = term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    const auto previousNotice = exchange::exchangeUi().notice;
    exchange::exchangeUi().notice = [&notices](const std::string& t) { notices.push_back(t); };
    script::key(gk::fn(10));
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] {
        table::Table& b = area(14);
        std::vector<std::string> rows;
        for (b.goTop(); !b.eof(); b.skip(1)) rows.push_back(letterText(b));
        EXPECT_EQ(rows, (std::vector<std::string>{"4711/03/25.00/50.00/01.03.2026"}));
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    term::setBoxWatcher(previous);
    exchange::exchangeUi().notice = previousNotice;
    // The clerk is told that the other workstation's unfinished step was taken back.
    EXPECT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    // The box after the posting names the row it could not post.
    const auto named = [](const std::string& t) {
        return t.find("Auftrag 4711 Zeile 03: kein Versicherungsbrief") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), named), 1) << ::testing::PrintToString(boxes);
    EXPECT_EQ(letter(4711, "03"), "none");
    EXPECT_EQ(letter(4711, "01"), "4711/01/15.00/30.00/01.03.2026");
    for (const std::string& t : transfer()) EXPECT_EQ(t.find("4711/03"), std::string::npos) << t;
    EXPECT_EQ(transfer().size(), 3u);
    EXPECT_EQ(copied, (std::vector<std::string>{"4711/01", "4711/02", "4712/01", "4713/01"}));
}

TEST_F(BatchPaymentTest, EscAtTheWarningOrNoPostsNothing) {
    for (bool atWarning : {true, false}) {
        script::run([] { putRow(1, 4711, "01", 20, ctod("10.03.2026")); });
        if (atWarning) {
            // Esc at the warning returns to the batch with its row; Esc and No then leave it.
            postWith(gk::Esc);
            script::run([] {
                table::Table& b = area(14);
                b.goTop();
                EXPECT_EQ(letterText(b), "4711/01/20.00/40.00/10.03.2026");
            });
        }
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
        EXPECT_EQ(letter(4711, "01"), "4711/01/10.00/20.00/  .  .    ");
        EXPECT_TRUE(transfer().empty());
        EXPECT_FALSE(fs::exists(xotr() / "ver23600.dbf"));
    }
}

TEST_F(BatchPaymentTest, DeleteAsksOnlyForRowsThatHoldSomething) {
    script::run([] { putRow(1, 4711, "01", 20); });
    script::focus("bez_betreu");
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([] { EXPECT_EQ(area(14).get("AUFTRNR").numOr(0), 4711); });
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::fn(9));  // the next row is blank: no question
    script::run([] {
        table::Table& b = area(14);
        int left = 0;
        for (b.goTop(); !b.eof(); b.skip(1)) ++left;
        EXPECT_EQ(left, 48);
        b.goTop();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
}

TEST_F(BatchPaymentTest, ARowAddedWithF8GetsThePickedLetterAndItsOwnPayment) {
    // Row 1 holds 20.00 for 4711/01 and the list stands on it; a new row with 30.00 is added with
    // F8 and its letter picked before it is stored.
    script::run([] { putRow(1, 4711, "01", 20, ctod("10.03.2026")); });
    retype("oSle", "4712");
    script::focus("bez_betreu");
    script::key(gk::fn(8));
    retype("datum", "16.03.2026");
    retype("bez_betreu", "30");
    script::key(gk::fn(6));
    script::run([] {
        gui::Dialog* picker = gui::topModal();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->title, "Versicherung auswählen");
        // The new row was stored (completed from the order-number field) before the picker.
        EXPECT_EQ(area(14).recNo(), 51u);
    });
    script::key(gk::Enter);
    script::run([] {
        table::Table& b = area(14);
        EXPECT_EQ(b.recNo(), 51u);
        EXPECT_EQ(letterText(b), "4712/01/30.00/58.67/16.03.2026");
        EXPECT_EQ(rTrim(b.get("ABRNAME").str()), "Barmer");
        b.goTo(1);
        EXPECT_EQ(letterText(b), "4711/01/20.00/40.00/10.03.2026");
        b.goTo(51);
    });
    postWith();
    EXPECT_TRUE(open());
    // Each payment on its own letter: 10.00 + 20.00 on 4711/01, the new 30.00 on 4712/01.
    EXPECT_EQ(letter(4711, "01"), "4711/01/30.00/60.00/10.03.2026");
    EXPECT_EQ(letter(4712, "01"), "4712/01/30.00/58.67/16.03.2026");
    EXPECT_EQ(transfer().size(), 6u);
}

// A new row nothing was typed into yet, and the picker: the letter goes into the new row, and the
// row the list stood on keeps its own letter and payment.
TEST_F(BatchPaymentTest, APickerOnANewBlankRowFillsItAndLeavesTheOthers) {
    script::run([] { putRow(1, 4711, "01", 20); });
    retype("oSle", "4712");
    script::focus("bez_betreu");
    script::key(gk::fn(8));
    script::activate("Such");
    script::key(gk::Enter);
    script::run([] {
        table::Table& b = area(14);
        EXPECT_EQ(b.recNo(), 51u);
        EXPECT_EQ(letterText(b), "4712/01/0.00/0.00/  .  .    ");
        b.goTo(1);
        EXPECT_EQ(letterText(b), "4711/01/20.00/40.00/  .  .    ");
        b.goTo(51);
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
}

TEST_F(BatchPaymentTest, ARowAddedWithF8AndStoredWithF10IsCompleted) {
    // Typed without a picked letter: order from the field, date, both currencies; it names no
    // letter, so it is said before and after the posting and stays in the batch.
    retype("oSle", "4713");
    script::focus("bez_betreu");
    script::key(gk::fn(8));
    retype("datum", "15.03.2026");
    retype("bez_betreu", "12");
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResYes);  // "Bitte prüfen": post the rest
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] {
        table::Table& b = area(14);
        b.goTop();
        EXPECT_EQ(letterText(b), "4713/  /12.00/23.47/15.03.2026");
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    EXPECT_EQ(letter(4713, "01"), "4713/01/0.00/0.00/  .  .    ");
}

TEST_F(BatchPaymentTest, RowsThatWillNotPostAreNamedFirstAndNoKeepsTheDialog) {
    std::vector<std::string> boxes;
    term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    script::run([] {
        putRow(1, 0, "", 25, ctod("01.03.2026"));  // an amount without order
        putRow(2, 4711, "01", 5, ctod("02.03.2026"));
    });
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([] { EXPECT_TRUE(area(14).isOpen()); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    term::setBoxWatcher({});
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find("Bitte prüfen"), std::string::npos);
    EXPECT_NE(boxes[0].find("Zeile 1: ohne Auftrags-Nr."), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("Zeile 2"), std::string::npos) << boxes[0];
    EXPECT_EQ(letter(4711, "01"), "4711/01/10.00/20.00/  .  .    ");
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(BatchPaymentTest, EveryTextReadableOnTheUsualDesktops) {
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

}  // namespace
}  // namespace qvrx
