// The dunning dialog: the letter it starts from, switching kinds, the setting fields, printing
// and storing, and leaving.
#include "orders/dunningdialog.h"

#include "orders/dunningdialog_testhelper.h"

#include <gtest/gtest.h>

#include "platform/gui/essential.h"
#include "platform/gui/textfit.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextCursor>
#include <QFontInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/catalogue.h"
#include "data/install.h"
#include "data/opener.h"
#include "data/schema.h"
#include "orders/dunningblocks.h"
#include "orders/dunningletters.h"
#include "masterdata/routines.h"
#include "orders/routines.h"
#include "output/output_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using testing::DunningDialogTest;

TEST_F(DunningDialogTest, OrderWithoutStoredLettersOpensAReminderAndEscStoresNothing) {
    script::run([&] {
        auto* dlg = gui::topModal();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->title, "Mahnungen zum Auftrag   4711  /  Sterbefall: Erna Muster");
        EXPECT_EQ(shown("Block2"), "46393 Zidudodo, den " + dtoc(clock::today()));
        EXPECT_EQ(shown("Block3").substr(0, 10), "ERINNERUNG");
        EXPECT_EQ(shown("Block5"), "Wir bitten um Zahlung in Höhe von\r\n");
        EXPECT_EQ(shown("Block6"), "    250.00 EUR");
        EXPECT_EQ(shown("Block7"), "bis zum 01.01.2099.\r\n");
        EXPECT_EQ(shown("Block10"), "Anlagen");
        EXPECT_EQ(shown("Mahngebühr/EUR:"), "");
        EXPECT_EQ(shown("Zahlungsfrist/Tage:"), "10");
        EXPECT_NE(shown("cString").find("Total-Saldo"), std::string::npos);
    });
    script::key(gk::Esc);
    table::areas().select(4);
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(table::areas().selected(), 4);
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(recorded(print::RecordedOp::Kind::BeginDocument).empty());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(vars::exists("nM"));
}

TEST_F(DunningDialogTest, OpensTheLetterStoredLastAndRebuildsOnlyItsEmptyBlock) {
    store("ERINNERUNG", {"A1", "O1", "B1", "S1", "V1", "T1", "N1", "M1", "U1", "L1"});
    store("1. MAHNUNG", {"A2", "O2", "B2", "S2", "V2", "", "N2", "M2", "U2", "L2"});
    script::run([&] {
        EXPECT_EQ(shown("Block1"), "A2");
        EXPECT_EQ(shown("Block5"), "V2");
        EXPECT_EQ(shown("Block6"), "    250.00 EUR");  // the empty block, rebuilt
        EXPECT_EQ(shown("Block10"), "L2");
    });
    // "Vorschau" of the reminder asks about the edited fee; No loads its stored letter and the fee
    // goes to 0.
    script::typeInto("Mahngebühr/EUR:", "5,50");
    script::focus("Block1");
    script::run([&] {
        EXPECT_DOUBLE_EQ(vars::get("nMahnGeb").num(), 5.5);
        EXPECT_EQ(shown("Mahngebühr/EUR:"), " 5.50");
        EXPECT_NE(shown("Block6").find("Gebühr für diese Mahnung"), std::string::npos);  // now the table
    });
    preview(1);
    script::answerMessageBox(gui::mb::ResNo);
    script::run([&] {
        EXPECT_EQ(shown("Block1"), "A1");
        EXPECT_EQ(shown("Block6"), "T1");
        EXPECT_EQ(shown("Mahngebühr/EUR:"), "");
    });
    // "Vorschau" of the kind shown loads its stored letter again: the edit is asked about, No
    // drops it.
    script::typeInto("Block1", " neu");
    preview(1);
    script::answerMessageBox(gui::mb::ResNo);
    script::run([&] { EXPECT_EQ(shown("Block1"), "A1"); });
    script::activate("Ende");
    EXPECT_TRUE(MAHNUNG(nullptr));
}

TEST_F(DunningDialogTest, SwitchingKindsSettingsPrintAndCloseCommand) {
    const std::string due = dtoc(addDays(today(), 14));
    script::typeInto("Block1", "geändert");
    // The first dunning level's row: the edit is asked about (No gives it up), and every block is
    // built anew from its template.
    preview(2);
    script::answerMessageBox(gui::mb::ResNo);
    script::run([&] {
        EXPECT_EQ(shown("Block3").substr(0, 10), "1. MAHNUNG");
        EXPECT_EQ(shown("Block1").find("geändert"), std::string::npos);
        EXPECT_EQ(shown("Block5"), "Leider ist noch offen in Höhe von\r\n");
        EXPECT_EQ(shown("Block10"), "");
    });
    // A new period moves the due date and keeps the other edits of the closing text.
    script::typeInto("Block7", " Danke.");
    script::typeInto("Zahlungsfrist/Tage:", "\b\b14");
    script::focus("Block1");
    script::run([&] {
        EXPECT_NE(shown("Block7").find("bis " + due), std::string::npos) << shown("Block7");
        EXPECT_NE(shown("Block7").find("Danke."), std::string::npos);
    });
    script::activate("Druck");
    script::run([&] {
        ASSERT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 1u);
        const auto s = stored();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, "1. MAHNUNG");
        // The stored letter is the printed one, the salutation's "!" included.
        EXPECT_EQ(s[0].second[3].str(), "Sehr geehrter Herr Muster!");
        const auto printed = printedTexts();
        for (std::size_t i = 0; i < 10; ++i) {
            const std::string block = s[0].second[i].str();
            for (std::size_t n = 1; n <= mlCount(block, 89); ++n) {
                const std::string line = rTrim(memoLine(block, 89, std::int64_t(n)));
                if (!allTrim(line).empty()) {
                    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << i << ": " << line;
                }
            }
        }
        // The first level's date went into the case and shows in its field.
        EXPECT_EQ(shown("MAHN1_DAT"), dtoc(today()));
    });
    // The window's own close command opens it again for the same kind, from the stored letter.
    script::close();
    script::run([&] { EXPECT_EQ(shown("Block3").substr(0, 10), "1. MAHNUNG"); });
    script::activate("Writer");
    script::key(gk::fn(10));
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 1u);
    ASSERT_EQ(started_.size(), 1u);  // the HTML letter opened in the word processor
    EXPECT_NE(fileText("HTML_Brief.html").find("1. MAHNUNG"), std::string::npos);
    EXPECT_EQ(stored().size(), 1u);  // the kind's letter overwritten
    EXPECT_EQ(dtoc(table::areas().table(1)->get("MAHN1_DAT").date()), dtoc(today()));
    // The one question: the edited letter before "Vorschau" switched the kind.
    EXPECT_EQ(boxes_, std::vector<std::string>{"Änderungen speichern?"});
}

// An edited letter is asked about on every way out, as in every other editing window: Yes
// stores it, No leaves the letter as stored, Cancel keeps the dialog with the edit. The close box
// opens the letter again from what is stored.
TEST_F(DunningDialogTest, AnEditedLetterIsAskedAboutOnEveryWayOut) {
    struct Way {
        const char* name;
        std::function<void()> step;
        bool ends;  // false: the dialog opens again for the same kind
    };
    const Way ways[] = {
        {"Esc", [] { script::key(gk::Esc); }, true},
        {"F10", [] { script::key(gk::fn(10)); }, true},
        {"Ende", [] { script::activate("Ende"); }, true},
        {"Schließfeld", [] { script::close(); }, false},
        // "Vorschau" of the kind shown: the letter as stored opens again.
        {"Vorschau", [] { preview(1); }, false},
    };
    const std::vector<std::string> letter = {"A1", "O1", "B1", "S1", "V1", "T1", "N1", "M1", "U1", "L1"};
    for (const Way& w : ways) {
        for (const int answer : {gui::mb::ResYes, gui::mb::ResNo, gui::mb::ResCancel}) {
            SCOPED_TRACE(std::string(w.name) + " / " + std::to_string(answer));
            store("ERINNERUNG", letter);
            boxes_.clear();
            std::string typed, shownAfter;
            bool open = false;
            script::typeInto("Block1", "X");
            script::run([&] { typed = rTrim(shown("Block1")); });
            w.step();
            script::answerMessageBox(answer);
            const bool stays = answer == gui::mb::ResCancel || !w.ends;
            if (stays) {
                script::run([&] {
                    open = gui::topModal() != nullptr;
                    shownAfter = rTrim(shown("Block1"));
                });
                script::key(gk::Esc);
                // After Cancel the edit is still there: left without storing.
                if (answer == gui::mb::ResCancel) script::answerMessageBox(gui::mb::ResNo);
            }
            EXPECT_TRUE(MAHNUNG(nullptr));
            EXPECT_EQ(script::remaining(), 0u);
            script::clear();
            const auto s = stored();
            ASSERT_EQ(s.size(), 1u);
            const std::string kept = rTrim(s[0].second[0].str());
            EXPECT_NE(typed, "A1");
            EXPECT_EQ(kept, answer == gui::mb::ResYes ? typed : std::string("A1"));
            EXPECT_EQ(std::count(boxes_.begin(), boxes_.end(), std::string("Änderungen speichern?")),
                      answer == gui::mb::ResCancel ? 2 : 1);
            if (stays) {
                EXPECT_TRUE(open);
                // Cancel keeps the edit; the close box shows the letter as it is stored now.
                EXPECT_EQ(shownAfter, answer == gui::mb::ResCancel ? typed : kept);
            }
        }
    }
}

TEST_F(DunningDialogTest, MissingTemplateIsSaidOnceAndTheDialogOpensWithEmptyBlocks) {
    std::filesystem::remove(os::resolvePath("C:\\XOTR\\ERINNER.txt"));
    script::answerMessageBox(1);
    script::run([&] {
        EXPECT_EQ(shown("Block5"), "");
        EXPECT_EQ(shown("Block7"), "");
        EXPECT_EQ(shown("Block3").substr(0, 10), "ERINNERUNG");
    });
    script::key(gk::Esc);
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(boxes_, std::vector<std::string>{"Die Textvorlage C:\\XOTR\\ERINNER.txt fehlt oder kann nicht gelesen werden!"});
    EXPECT_TRUE(stored().empty());
}

TEST_F(DunningDialogTest, AmountButtonsTurnBlockSixAndTheIntroWording) {
    // Enter on a push button runs its action.
    script::keyTo("Tabelle", gk::Enter);
    script::run([&] {
        EXPECT_NE(shown("Block6").find('\n'), std::string::npos);
        EXPECT_NE(shown("Block5").find("laut folgender Tabelle"), std::string::npos) << shown("Block5");
    });
    script::activate("Betrag");
    script::run([&] {
        EXPECT_EQ(shown("Block6"), "    250.00 EUR");
        EXPECT_NE(shown("Block5").find("in Höhe von"), std::string::npos) << shown("Block5");
    });
    script::activate("Ende");
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_TRUE(stored().empty());
}

TEST_F(DunningDialogTest, ADmInstallationDunsInDm) {
    // The order's line also holds its DM amount; the installation leads in DM.
    table::Table& lines = *table::areas().table(3);
    lines.goTop();
    lines.put("BETRAG", Value(488.96));
    lines.commit();
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"b_g", "BETRAG"}, {"b_b_g", "BEZ_BETRAG"}, {"p_b_g", "POL_BETRAG"}, {"w_g", "DM "}})
        vars::setPublic(name, Value(value));
    vars::setPublic("xfaktor", Value(1.95583));
    script::run([&] { EXPECT_EQ(shown("Block6"), "    488.96 DM"); });
    script::activate("Ende");
    EXPECT_TRUE(MAHNUNG(nullptr));

    // The fee is typed in EUR and joins the DM sums converted: 5 EUR are 9.78 DM.
    struct Case {
        const char* bg;
        const char* bbg;
        const char* wg;
        double open;    // the order's open amount in that currency
        double feeEur;
        double feeShown;
        const char* label;
    };
    const Case cases[] = {
        {"BETRAGEU", "BEZ_BETREU", "EUR", 250.00, 5, 5.00, "EUR"},
        {"BETRAG", "BEZ_BETRAG", "DM ", 488.96, 5, 9.78, "DM"},
        {"BETRAG", "BEZ_BETRAG", "DM ", 488.96, 0, 0, "DM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bg + std::to_string(c.feeEur));
        vars::setPublic("b_g", Value(c.bg));
        vars::setPublic("b_b_g", Value(c.bbg));
        vars::setPublic("w_g", Value(c.wg));
        PrivateScope scope;
        scope.declare("nMahnGeb", Value(c.feeEur));
        table::areas().select(1);
        const double expected = roundHalfAway(c.open + roundHalfAway(c.feeEur * (c.bg == std::string("BETRAG") ? 1.95583 : 1), 2), 2);
        EXPECT_EQ(TABELLE("B", "in Höhe von"), str(expected, 10, 2) + " " + c.label);
        const std::string table = TABELLE("T", "in Höhe von");
        EXPECT_NE(table.find(padR("Noch offen stehender Restbetrag  ", 36) + str(expected, 10, 2)), std::string::npos)
            << table;
        if (c.feeEur != 0)
            EXPECT_NE(table.find(padR("Gebühr für diese Mahnung  ", 36) + str(c.feeShown, 10, 2)), std::string::npos)
                << table;
        else
            EXPECT_EQ(table.find("Gebühr"), std::string::npos) << table;
    }
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(DunningDialogTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        table::areas().select(4);
        MAHNUNG(nullptr);
    }
}

// The fee is read as every typed amount: "1.250,00" is 1250.00 (not 1.25), shown with all its
// digits; "abc" is refused with the reader's words and the fee before stays.
TEST_F(DunningDialogTest, TheFeeIsReadAsEveryTypedAmount) {
    store("1. MAHNUNG", {"A2", "O2", "B2", "S2", "V2", "", "N2", "M2", "U2", "L2"});
    script::typeInto("Mahngebühr/EUR:", "1.250,00");
    script::focus("Block1");
    script::run([&] {
        EXPECT_DOUBLE_EQ(vars::get("nMahnGeb").num(), 1250.00);
        EXPECT_EQ(shown("Mahngebühr/EUR:"), "1250.00");
        EXPECT_NE(shown("Block6").find(str(1250.00, 10, 2)), std::string::npos) << shown("Block6");
    });
    script::typeInto("Mahngebühr/EUR:", "abc");
    script::focus("Block1");
    script::answerMessageBox(1);
    script::run([&] {
        EXPECT_DOUBLE_EQ(vars::get("nMahnGeb").num(), 1250.00);
        EXPECT_EQ(shown("Mahngebühr/EUR:"), "1250.00");
    });
    preview(1);
    script::answerMessageBox(gui::mb::ResNo);  // the edited fee given up
    script::activate("Ende");
    EXPECT_TRUE(MAHNUNG(nullptr));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_NE(boxes_[0].find("Mahngebühr/EUR"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find("abc"), std::string::npos) << boxes_[0];
    // The reader's own words after what was typed.
    EXPECT_NE(boxes_[0].find(amountRefusal("").substr(2)), std::string::npos) << boxes_[0];
}

// The payment period is a whole number of days from today on, read as every typed whole number is:
// a text, a fraction, a period before today or one wider than the field is refused with a box
// naming the field and what was typed, and the period and the due date before it stay.
TEST_F(DunningDialogTest, ThePaymentPeriodIsReadAsEveryTypedWholeNumber) {
    struct Case {
        const char* typed;
        int days;  // the period in force afterwards
        bool refused;
    };
    const Case cases[] = {{"14", 14, false}, {"abc", 14, true}, {"-5", 14, true}, {"2,5", 14, true},
                          {"100", 14, true}, {"1.000", 14, true}, {"7", 7, false}, {"0", 0, false}};
    for (const Case& c : cases) {
        script::typeInto("Zahlungsfrist/Tage:", "\b\b\b\b\b" + std::string(c.typed));
        script::focus("Block1");
        if (c.refused) script::answerMessageBox(gui::mb::ResOk);
        script::run([&, c] {
            SCOPED_TRACE(c.typed);
            EXPECT_DOUBLE_EQ(vars::get("nFrist").num(), c.days);
            EXPECT_EQ(allTrim(shown("Zahlungsfrist/Tage:")), std::to_string(c.days));
            const std::string due = dtoc(addDays(today(), c.days));
            EXPECT_NE(shown("Block7").find("bis zum " + due), std::string::npos) << shown("Block7");
        });
    }
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(script::remaining(), 0u);
    std::vector<std::string> refusals;
    for (const auto& b : boxes_)
        if (b != "Änderungen speichern?") refusals.push_back(b);
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.refused) expected.push_back(c.typed);
    ASSERT_EQ(refusals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NE(refusals[i].find("Feld \"Zahlungsfrist/Tage\""), std::string::npos) << refusals[i];
        EXPECT_NE(refusals[i].find(expected[i]), std::string::npos) << refusals[i];
    }
}

// A period typed and never left by Tab moves the due date all the same: the way out stores the
// letter with today + the period typed (Esc answered Yes, F10 answered Yes), and "~Druck" by its
// access letter from the period field prints and stores it so. The letter once kept the date its
// text named before.
TEST_F(DunningDialogTest, APeriodTypedAndLeftByAWayOutMovesTheDueDate) {
    struct Way {
        const char* name;
        std::function<void()> step;
        bool prints;
    };
    const Way ways[] = {
        {"Esc, Ja", [] { script::key(gk::Esc); script::answerMessageBox(gui::mb::ResYes); }, false},
        {"F10, Ja", [] { script::key(gk::fn(10)); script::answerMessageBox(gui::mb::ResYes); }, false},
        // Typed as the keyboard types it: the period field does not take the key, the access
        // letter of "~Druck" presses the button.
        {"Alt+D",
         [] {
             script::run([] { ASSERT_TRUE(testing::typedKey(gk::alt('D'), *gui::focusPart())); });
             script::key(gk::Esc);
         },
         true},
    };
    const std::string due = dtoc(addDays(today(), 14));
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        store("ERINNERUNG", {"A1", "O1", "B1", "S1", "V1", "T1", "Bitte zahlen Sie bis zum 01.01.2099.", "M1", "U1", "L1"});
        const std::size_t printsBefore = recorded(print::RecordedOp::Kind::BeginDocument).size();
        script::typeInto("Zahlungsfrist/Tage:", "\b\b\b14");
        w.step();
        EXPECT_TRUE(MAHNUNG(nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        const auto s = stored();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(rTrim(s[0].second[6].str()), "Bitte zahlen Sie bis zum " + due + ".");
        EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size() - printsBefore, w.prints ? 1u : 0u);
        if (w.prints) {
            const auto printed = printedTexts();
            EXPECT_NE(std::find_if(printed.begin(), printed.end(),
                                   [&](const std::string& l) { return l.find("bis zum " + due) != std::string::npos; }),
                      printed.end());
        }
    }
}

// Every field of the letter whose leaving moves another value is taken on every way out, typed and
// never left by Tab: the fee rebuilds the amount block (switched to the table, the fee and the
// remainder in it), the period moves the due date. The stored letter, the printed one, the HTML
// letter of "~Writer" and the letter opened again all show it. The fee once stayed out of the
// amounts when the field was left by Esc and Yes, F10 and Yes, Alt+D or "~Writer".
TEST_F(DunningDialogTest, EveryFieldThatMovesAValueIsTakenOnEveryWayOut) {
    const double invoiced = 250.00;  // the order's one line, nothing paid
    const double fee = 5.50;
    const std::string due = dtoc(addDays(today(), 14));
    struct Field {
        const char* name;
        const char* typed;
        std::size_t block;         // the block that moves (1-based)
        std::string shows;         // what that block then holds, worked out here
        std::string mark;          // the part of it the printed and the HTML letter show
    };
    const Field fields[] = {
        {"Mahngebühr/EUR:", "5,50", 6, str(invoiced + fee, 10, 2), allTrim(str(invoiced + fee, 10, 2))},
        {"Zahlungsfrist/Tage:", "\b\b\b14", 7, "Bitte zahlen Sie bis zum " + due + ".", due},
    };
    enum class Out { None, Print, Writer };
    struct Way {
        const char* name;
        std::function<void()> step;
        Out out;
    };
    // The access letters typed as the keyboard types them, from the field typed into.
    const auto accessLetter = [](char letter) {
        script::run([letter] { ASSERT_TRUE(testing::typedKey(gk::alt(letter), *gui::focusPart())); });
        script::key(gk::Esc);
    };
    const Way ways[] = {
        {"Esc, Ja", [] { script::key(gk::Esc); script::answerMessageBox(gui::mb::ResYes); }, Out::None},
        {"F10, Ja", [] { script::key(gk::fn(10)); script::answerMessageBox(gui::mb::ResYes); }, Out::None},
        {"Alt+D", [&] { accessLetter('D'); }, Out::Print},
        {"Alt+W", [&] { accessLetter('W'); }, Out::Writer},
    };
    for (const Field& f : fields) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(f.name) + " / " + w.name);
            store("ERINNERUNG", {"A1", "O1", "B1", "S1", "Wir bitten um Zahlung in Höhe von", str(invoiced, 10, 2) + " EUR",
                                 "Bitte zahlen Sie bis zum 01.01.2099.", "M1", "U1", "L1"});
            std::filesystem::remove(os::resolvePath("C:\\XOTR\\HTML_Brief.html"));
            const std::size_t printedBefore = printedTexts().size();
            const std::size_t startedBefore = started_.size();
            script::typeInto(f.name, f.typed);
            w.step();
            EXPECT_TRUE(MAHNUNG(nullptr));
            EXPECT_EQ(script::remaining(), 0u);
            script::clear();
            const auto s = stored();
            ASSERT_EQ(s.size(), 1u);
            const std::string kept = s[0].second[f.block - 1].str();
            EXPECT_NE(kept.find(f.shows), std::string::npos) << kept;
            if (f.block == 6) {
                // The table: the fee on its row, the remainder (invoice plus fee) below it.
                EXPECT_NE(kept.find(padR("Gebühr für diese Mahnung  ", 36) + str(fee, 10, 2)), std::string::npos) << kept;
                EXPECT_NE(kept.find(padR("Noch offen stehender Restbetrag  ", 36) + f.shows), std::string::npos) << kept;
            }
            const auto printed = printedTexts();
            if (w.out == Out::Print) {
                ASSERT_GT(printed.size(), printedBefore);
                EXPECT_NE(std::find_if(printed.begin() + std::ptrdiff_t(printedBefore), printed.end(),
                                       [&](const std::string& l) { return l.find(f.mark) != std::string::npos; }),
                          printed.end());
            } else {
                EXPECT_EQ(printed.size(), printedBefore);
            }
            if (w.out == Out::Writer) {
                EXPECT_EQ(started_.size(), startedBefore + 1);
                EXPECT_NE(fileText("HTML_Brief.html").find(f.mark), std::string::npos);
            }
            // Opened again, the letter shows what was stored.
            script::run([&] { EXPECT_NE(shown("Block" + std::to_string(f.block)).find(f.shows), std::string::npos); });
            script::key(gk::Esc);
            EXPECT_TRUE(MAHNUNG(nullptr));
            EXPECT_EQ(script::remaining(), 0u);
            script::clear();
        }
    }
}

// The amount buttons and the fee turn the intro's wording in the intro as typed on screen: an edit
// of the intro made before "Tabelle", "Betrag" or a fee left by Tab stays. It was once replaced by
// the intro as built last.
TEST_F(DunningDialogTest, TheAmountButtonsAndTheFeeKeepTheIntroAsTyped) {
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* wording;
    };
    const Step steps[] = {
        {"Tabelle", [] { script::activate("Tabelle"); }, "laut folgender Tabelle"},
        {"Betrag", [] { script::activate("Betrag"); }, "in Höhe von"},
        {"Gebühr", [] { script::typeInto("Mahngebühr/EUR:", "2,00"); script::focus("Block1"); }, "laut folgender Tabelle"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        script::typeInto("Block5", std::string(" Bitte beachten: ") + st.name + ".");
        st.act();
        script::run([&] {
            const std::string intro = shown("Block5");
            EXPECT_NE(intro.find(std::string("Bitte beachten: ") + st.name + "."), std::string::npos) << intro;
            EXPECT_NE(intro.find(st.wording), std::string::npos) << intro;
        });
    }
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(script::remaining(), 0u);
    const auto s = stored();
    ASSERT_EQ(s.size(), 1u);
    for (const Step& st : steps) EXPECT_NE(s[0].second[4].str().find(std::string("Bitte beachten: ") + st.name + "."), std::string::npos);
}

// A fee the reader refuses, typed and left by a way out, is said, the fee in force shown again,
// and the way out stops there: nothing is stored or printed that the clerk has not seen.
TEST_F(DunningDialogTest, ARefusedFeeStopsTheWayOutWithItsRefusal) {
    store("ERINNERUNG", {"A1", "O1", "B1", "S1", "V1", "    250.00 EUR", "N1", "M1", "U1", "L1"});
    script::typeInto("Mahngebühr/EUR:", "abc");
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);  // the refusal
    script::run([&] { EXPECT_EQ(shown("Mahngebühr/EUR:"), ""); });
    script::run([] { ASSERT_TRUE(testing::typedKey(gk::alt('D'), *gui::focusPart())); });
    script::key(gk::Esc);
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(script::remaining(), 0u);
    ASSERT_GE(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Änderungen speichern?");
    EXPECT_NE(boxes_[1].find("Mahngebühr/EUR"), std::string::npos) << boxes_[1];
    // The print after it demands the invoice alone, and the stored letter is the printed one.
    const auto s = stored();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].second[5].str(), "    250.00 EUR");
    EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 1u);
}

// A fee or a period typed and then given up ("Änderungen speichern?" No, by the close box or by
// "Vorschau" of another kind) is taken nowhere: nothing is stored, an entry the reader would
// refuse is not said after the clerk dropped it, and the letter opened next shows and demands what
// is in force (the period of 10 days, no fee on the reminder's table).
TEST_F(DunningDialogTest, AFeeOrPeriodGivenUpIsTakenNowhere) {
    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        std::size_t next;  // the kind shown afterwards: 1 the close box, 2 "Vorschau" of the first dunning
        bool left = false;  // the field left (Tab to the letter's first block) before the way out
    };
    const Case cases[] = {
        {"fee, close box", "Mahngebühr/EUR:", "7,00", 1},
        {"refused fee, close box", "Mahngebühr/EUR:", "abc", 1},
        {"period, close box", "Zahlungsfrist/Tage:", "\b\b\b30", 1},
        {"refused period, close box", "Zahlungsfrist/Tage:", "\b\b\b-5", 1},
        {"fee, Vorschau", "Mahngebühr/EUR:", "7,00", 2},
        {"refused fee, Vorschau", "Mahngebühr/EUR:", "abc", 2},
        {"period, Vorschau", "Zahlungsfrist/Tage:", "\b\b\b30", 2},
        {"fee left, Vorschau", "Mahngebühr/EUR:", "7,00", 2, true},
        {"period left, close box", "Zahlungsfrist/Tage:", "\b\b\b30", 1, true},
        {"period left, Vorschau", "Zahlungsfrist/Tage:", "\b\b\b30", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        std::string fee, period, table;
        script::typeInto(c.field, c.typed);
        if (c.left) script::focus("Block1");
        if (c.next == 1) script::close();
        else preview(2);
        script::answerMessageBox(gui::mb::ResNo);
        script::run([&] {
            fee = shown("Mahngebühr/EUR:");
            period = shown("Zahlungsfrist/Tage:");
            table = shown("Block6");
        });
        script::key(gk::Esc);
        EXPECT_TRUE(MAHNUNG(nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(boxes_, std::vector<std::string>{"Änderungen speichern?"});
        EXPECT_EQ(fee, "");
        EXPECT_EQ(period, "10");
        EXPECT_EQ(table.find("Gebühr"), std::string::npos) << table;
        EXPECT_EQ(table.find("257.00"), std::string::npos) << table;
        EXPECT_TRUE(recorded(print::RecordedOp::Kind::BeginDocument).empty());
    }
}

// A template's character the letter table cannot hold (a "€", typographic quotes, a dash, "…")
// keeps its meaning: the letter shows and prints its stand-in from the first print on, stores it,
// and every later print and opening shows the same; the office is told once, where the template
// is read, naming the template, the character and its stand-in. The stored letter once held "?"
// where the first print had shown "€". Both of the template's copies into the letter: its intro
// (block 5) and its closing text (block 7).
TEST_F(DunningDialogTest, ATemplateCharacterTheTableLacksKeepsItsMeaning) {
    struct Char {
        const char* bytes;    // in the template's code page 1252
        const char* typed;    // the character(s)
        const char* standIn;  // the text stored and printed
    };
    const Char chars[] = {
        {"2,00 \x80 ab", "€", "2,00 EUR ab"},
        {"\x84" "Danke\x93", "„", "\"Danke\""},
        {"9\x96" "12 Uhr", "–", "9-12 Uhr"},
        {"und so weiter\x85", "…", "und so weiter..."},
    };
    const std::string path = "C:\\XOTR\\ERINNER.txt";
    for (const std::size_t block : {std::size_t(5), std::size_t(7)}) {
        for (const Char& c : chars) {
            SCOPED_TRACE(std::to_string(block) + " / " + c.typed);
            const std::string sentence = std::string("Gebühren: ") + c.standIn + ".";
            const std::string raw = std::string("Geb\xfchren: ") + c.bytes + ".";
            writeTemplate("ERINNER.txt", block == 5 ? raw + " Zahlung in H\xf6he von\r\n$Betrag\r\nbis zum 01.01.2099.\r\n"
                                                    : "Zahlung in H\xf6he von\r\n$Betrag\r\n" + raw + " bis zum 01.01.2099.\r\n");
            // An empty stored letter: every block built anew from the template.
            store("ERINNERUNG", std::vector<std::string>(10));
            boxes_.clear();
            std::vector<std::vector<std::string>> prints;
            std::vector<std::string> shownBlocks;
            for (int pass = 1; pass <= 2; ++pass) {
                if (pass == 1) script::answerMessageBox(gui::mb::ResOk);  // the notice, before the dialog shows
                script::run([&] { shownBlocks.push_back(shown("Block" + std::to_string(block))); });
                const std::size_t before = printedTexts().size();
                script::activate("Druck");
                script::run([&] {
                    const auto all = printedTexts();
                    prints.emplace_back(all.begin() + std::ptrdiff_t(before), all.end());
                });
                script::key(gk::Esc);
                EXPECT_TRUE(MAHNUNG(nullptr));
                EXPECT_EQ(script::remaining(), 0u);
                script::clear();
            }
            ASSERT_EQ(prints.size(), 2u);
            ASSERT_EQ(shownBlocks.size(), 2u);
            for (const std::string& b : shownBlocks) EXPECT_NE(b.find(sentence), std::string::npos) << b;
            // The first print is the later print, the sentence with its stand-in in both.
            EXPECT_EQ(prints[0], prints[1]);
            EXPECT_NE(std::find_if(prints[0].begin(), prints[0].end(),
                                   [&](const std::string& l) { return l.find(sentence) != std::string::npos; }),
                      prints[0].end());
            for (const auto& l : prints[0]) EXPECT_EQ(l.find('?'), std::string::npos) << l;
            const auto s = stored();
            ASSERT_EQ(s.size(), 1u);
            EXPECT_NE(s[0].second[block - 1].str().find(sentence), std::string::npos) << s[0].second[block - 1].str();
            // One box, when the template was read: the template, the character, its stand-in.
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_NE(boxes_[0].find(path), std::string::npos) << boxes_[0];
            const std::string named = std::string("\"") + c.typed + "\" als \"";
            EXPECT_NE(boxes_[0].find(named), std::string::npos) << boxes_[0];
        }
    }
    // A letter stored from elsewhere than the templates (the routine, from a template function)
    // is stored with the stand-ins too, and said.
    boxes_.clear();
    table::areas().select(1);
    script::answerMessageBox(gui::mb::ResOk);
    store("1. MAHNUNG", {"A", "O", "B", "S", "Zahlbar in €", "T", "N", "M", "U", "L"});
    const auto s = stored();
    const auto it = std::find_if(s.begin(), s.end(), [](const auto& l) { return l.first == "1. MAHNUNG"; });
    ASSERT_NE(it, s.end());
    EXPECT_EQ(it->second[4].str(), "Zahlbar in EUR");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("\"€\" als \"EUR\""), std::string::npos) << boxes_[0];
}

// An office's closing text of forty lines, and an intro of several, in their blocks at the
// smallest desktops: each block whose text is taller than its field shows its scroll bar, every
// line is reached by it, and the readability check counts the letter in sight. The blocks once
// cut such a text without a sign.
TEST_F(DunningDialogTest, ALongTemplateTextScrollsToItsLastLine) {
    std::string closing;
    for (int i = 1; i <= 40; ++i) closing += "Schlusszeile " + std::to_string(i) + " des Büros.\r\n";
    std::string intro;
    for (int i = 1; i <= 8; ++i) intro += "Einleitungszeile " + std::to_string(i) + ".\r\n";
    writeTemplate("ERINNER.txt", intro + "Zahlung in H\xf6he von\r\n$Betrag\r\n" + closing);
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            for (const char* name : {"Block5", "Block7"}) {
                SCOPED_TRACE(name);
                gui::Part* block = script::find(name);
                ASSERT_NE(block, nullptr);
                auto* edit = qobject_cast<QPlainTextEdit*>(block->widget());
                ASSERT_NE(edit, nullptr);
                QScrollBar* bar = edit->verticalScrollBar();
                EXPECT_TRUE(bar->isVisible());
                ASSERT_GT(bar->maximum(), 0);
                // The scroll bar reaches the block's last line: at one of its positions the line
                // stands whole within the field (the first one does at the top).
                QTextCursor end(edit->document());
                end.movePosition(QTextCursor::End);
                // The text may end in a line break: its last line is the last one holding text.
                while (end.block().text().isEmpty() && end.movePosition(QTextCursor::PreviousBlock)) {
                }
                bool reached = false;
                for (int v = bar->maximum(); v >= bar->minimum() && !reached; --v) {
                    bar->setValue(v);
                    reached = edit->viewport()->rect().contains(edit->cursorRect(end));
                }
                EXPECT_TRUE(reached);
                EXPECT_TRUE(end.block().text().startsWith(name == std::string("Block7") ? "Schlusszeile 40" : "Zahlung in"))
                    << end.block().text().toStdString();
            }
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        EXPECT_TRUE(MAHNUNG(nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
    }
}

// "Tabelle" shows the amount table with each row unwrapped on its own line in a fixed pitch, every
// row in sight, the remainder's row included, on the desktops from 1024 x 768 on (at 800 x 600 the
// letter's column is too narrow and low for it, and the table scrolls).
TEST_F(DunningDialogTest, TheAmountTableStandsWholeFrom1024x768On) {
    for (gui::Size d : {gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::activate("Tabelle");
        script::run([] {
            gui::Part* block = script::find("Block6");
            ASSERT_NE(block, nullptr);
            auto* edit = qobject_cast<QPlainTextEdit*>(block->widget());
            ASSERT_NE(edit, nullptr);
            const std::string table = edit->toPlainText().toStdString();
            ASSERT_NE(table.find("Noch offen stehender Restbetrag"), std::string::npos) << table;
            EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch());
            const QFontMetrics fm(edit->font());
            const int rows = edit->document()->blockCount();
            EXPECT_GE(rows, 9);
            int widest = 0;
            for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
                EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
                widest = std::max(widest, fm.horizontalAdvance(b.text()));
            }
            const int margins = 2 * int(edit->document()->documentMargin());
            EXPECT_LE(widest + margins, edit->viewport()->width());
            EXPECT_LE(rows * fm.lineSpacing() + margins, edit->viewport()->height());
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(MAHNUNG(nullptr));
    }
}

// At 800 x 600 the amount table (after "Tabelle", or a fee) is wider and taller than the letter's
// column gives it: it scrolls with both bars in sight, each reaching the table's last column and
// row, and the dialog checks do not hold it to standing whole there; from 1024 x 768 on it does.
TEST_F(DunningDialogTest, TheAmountTableScrollsWithItsBarsAt800x600) {
    struct Case {
        gui::Size desktop;
        bool whole;
    };
    for (const Case& c : {Case{{800, 600}, false}, Case{{1024, 768}, true}}) {
        SCOPED_TRACE(std::to_string(c.desktop.w) + "x" + std::to_string(c.desktop.h));
        gui::desktop().overrideSize(c.desktop);
        script::typeInto("Mahngebühr/EUR:", "5,00");
        script::focus("Block1");
        script::run([&] {
            gui::Part* block = script::find("Block6");
            ASSERT_NE(block, nullptr);
            auto* edit = qobject_cast<QPlainTextEdit*>(block->widget());
            ASSERT_NE(edit, nullptr);
            const std::string table = edit->toPlainText().toStdString();
            ASSERT_NE(table.find("Gebühr für diese Mahnung"), std::string::npos) << table;
            EXPECT_EQ(block->essential, c.whole);
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            if (!c.whole) {
                // The rows stand unwrapped, and the bars reach the remainder's row and its amount.
                for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
                    EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
                EXPECT_TRUE(edit->horizontalScrollBar()->isVisible());
                EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
                const QFontMetrics fm(edit->font());
                int widest = 0;
                for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
                    widest = std::max(widest, fm.horizontalAdvance(b.text()));
                EXPECT_GE(edit->horizontalScrollBar()->maximum() + edit->viewport()->width(), widest);
                QTextCursor end(edit->document());
                end.movePosition(QTextCursor::End);
                end.movePosition(QTextCursor::StartOfBlock);
                edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
                EXPECT_TRUE(edit->viewport()->rect().intersects(edit->cursorRect(end)));
            }
        });
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(MAHNUNG(nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
    }
}

// The account pane shows the statement's header and every row whole, in a fixed pitch of at
// least 7 pt, where the desktop gives the left column the room (1024 x 768 and larger): the
// header's "->letzter Druck hatte" / "eine andere Summe: <-" and a section row carrying its last
// print's total and "<-". On the smallest desktop, where not even 7 pt fits beside the letter, the
// pane stays in the labels' size and scrolls sideways, its bar in sight and reaching the widest
// line.
TEST_F(DunningDialogTest, TheStatementPaneShowsItsHeaderAndEveryRowWhole) {
    // The last invoice print stored 200.00 for section I, whose line now makes 250.00.
    table::Table& c = *table::areas().table(1);
    c.put("RECHBTR1EU", Value(200.0));
    c.commit();
    const QString sectionRow = QString::fromStdString(padR("unsere Rechnung über Leistungen I  ", 56, "_") +
                                                      str(250.0, 10, 2) + str(200.0, 15, 2) + "<-");
    struct Case {
        gui::Size desktop;
        bool whole;  // false: the pane scrolls sideways
    };
    const Case cases[] = {{{800, 600}, false}, {{1024, 768}, true}, {{1280, 1024}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.desktop.w) + "x" + std::to_string(k.desktop.h));
        gui::desktop().overrideSize(k.desktop);
        script::run([&] {
            gui::Part* statement = script::find("cString");
            ASSERT_NE(statement, nullptr);
            auto* edit = qobject_cast<QPlainTextEdit*>(statement->widget());
            ASSERT_NE(edit, nullptr);
            const QStringList lines = edit->toPlainText().split('\n');
            ASSERT_GE(lines.size(), 3);
            EXPECT_TRUE(lines[0].endsWith("Rechnung JETZT: | ->letzter Druck hatte ")) << lines[0].toStdString();
            EXPECT_TRUE(lines[1].endsWith("eine andere Summe: <-")) << lines[1].toStdString();
            EXPECT_TRUE(lines.contains(sectionRow)) << edit->toPlainText().toStdString();
            EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch());
            EXPECT_GE(gui::shownPoints(*statement), gui::kSmallestReadablePoints);
            const QFontMetrics fm(edit->font());
            const int room = edit->viewport()->width() - 2 * int(edit->document()->documentMargin());
            int widest = 0;
            for (const QString& line : lines) {
                widest = std::max(widest, fm.horizontalAdvance(line));
                if (k.whole) EXPECT_LE(fm.horizontalAdvance(line), room) << line.toStdString();
            }
            // The widest line is the header's second one, as long as the row of the last print.
            EXPECT_GE(widest, fm.horizontalAdvance(lines[1]));
            EXPECT_GT(widest, fm.horizontalAdvance(sectionRow) - 1);
            if (k.whole) {
                EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0);
                EXPECT_TRUE(statement->essential);
                EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            } else {
                QScrollBar* bar = edit->horizontalScrollBar();
                EXPECT_TRUE(bar->isVisible());
                EXPECT_GE(bar->maximum() + room, widest);
                EXPECT_NEAR(gui::shownPoints(*statement), labelPointsOf(*statement->parent()), 0.5);
            }
        });
        script::key(gk::Esc);
        table::areas().select(4);
        MAHNUNG(nullptr);
    }
}

// The letter is read whole on each of the usual desktops: every block and date without
// scrolling, the statement readable with its amounts' column in sight, the writer,
// print and end buttons apart from each other and from the window's edge.
TEST_F(DunningDialogTest, TheWholeLetterInSightOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            for (int i = 1; i <= 10; ++i) {
                gui::Part* block = script::find("Block" + std::to_string(i));
                ASSERT_NE(block, nullptr);
                EXPECT_TRUE(block->essential) << i;
            }
            gui::Part* statement = script::find("cString");
            ASSERT_NE(statement, nullptr);
            // The statement at most in the size of the dialog's labels, and readable.
            QWidget* window = statement->widget()->window();
            const double labelPoints = labelPointsOf(*statement->parent());
            ASSERT_GT(labelPoints, 0);
            EXPECT_LE(gui::shownPoints(*statement), labelPoints + 0.5);
            EXPECT_GE(gui::shownPoints(*statement), gui::kSmallestReadablePoints);
            // The amounts end in the statement's 67th column.
            auto* edit = qobject_cast<QPlainTextEdit*>(statement->widget());
            ASSERT_NE(edit, nullptr);
            const int columns = QFontMetrics(edit->font()).horizontalAdvance(QString(67, QChar('0')));
            EXPECT_LE(columns + 2 * int(edit->document()->documentMargin()), edit->viewport()->width());
            // The way-out buttons: no two of them touch, none touches the window's edge.
            std::vector<QRect> buttons;
            for (const char* caption : {"Writer", "Druck", "Ende"}) {
                gui::Part* b = script::find(caption);
                ASSERT_NE(b, nullptr) << caption;
                buttons.push_back(QRect(b->widget()->mapTo(window, QPoint(0, 0)), b->widget()->size()));
            }
            const QRect inner = window->rect().adjusted(3, 3, -3, -3);
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                EXPECT_TRUE(inner.contains(buttons[i])) << i;
                for (std::size_t j = i + 1; j < buttons.size(); ++j)
                    EXPECT_FALSE(buttons[i].adjusted(-2, -2, 2, 2).intersects(buttons[j])) << i << " " << j;
            }
        });
        script::key(gk::Esc);
        table::areas().select(4);
        MAHNUNG(nullptr);
    }
}

}  // namespace
}  // namespace qvrx
