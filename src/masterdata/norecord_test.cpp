// Typing where no record stands (a search that found nothing, a dialog over an empty table) is
// never dropped without a word: storing it (F10, F7, Esc answered Yes) offers it as a new record.
// Yes stores it with what was typed; No gives it up after the question. Walked in the article
// dialog after F6 with a number that does not exist and in the appointment dialog over an empty
// table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class NoRecordTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        DialogsTest::TearDown();
    }
    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

TEST_F(NoRecordTest, WhatIsTypedWhereNoRecordStandsIsOfferedAsANewRecord) {
    struct Case {
        const char* name;
        std::function<void()> prepare;  // the table and the dialog's way to no record
        const char* routine;
        std::function<void()> type;     // what is typed then
        std::function<void(int)> leave;  // the store, the offer answered with its argument
        int answer;
        const char* table;
        const char* field;
        std::vector<std::string> want;  // the field's values in the table afterwards
    };
    auto articles = [this] { makeArticles({{"1234", "Sarg", 100, 51.13}}); };
    auto unknownNumber = [] {
        retype("cArtLei", "9999");
        script::key(gk::fn(6));
    };
    auto typeArticle = [] {
        script::typeInto("art_lei", "9999");
        script::typeInto("bez", "Grabstein");
    };
    auto f10 = [](int answer) {
        script::key(gk::fn(10));
        script::answerMessageBox(answer);  // "Hier steht kein Datensatz ..."
    };
    auto emptyCalendar = [this] { makeAppointments({}); };
    auto typeAppointment = [] {
        script::typeInto("datum", "15.03.2024");
        script::typeInto("tx", "Sargauswahl Müller");
    };
    const std::vector<Case> cases = {
        {"Artikel / F6 ohne Treffer / F10 / Ja", [&] { articles(); }, "ARTIKELEINGABE",
         [&] { unknownNumber(); typeArticle(); }, f10, gui::mb::ResYes, "art", "art_lei",
         {"1234", "9999"}},
        {"Artikel / F6 ohne Treffer / F10 / Nein", [&] { articles(); }, "ARTIKELEINGABE",
         [&] { unknownNumber(); typeArticle(); }, f10, gui::mb::ResNo, "art", "art_lei",
         {"1234"}},
        {"Artikel / F6 ohne Treffer / F7 / Ja", [&] { articles(); }, "ARTIKELEINGABE",
         [&] { unknownNumber(); typeArticle(); },
         [](int answer) {
             script::key(gk::fn(7));
             script::answerMessageBox(answer);
             script::key(gk::Esc);
         },
         gui::mb::ResYes, "art", "art_lei", {"1234", "9999"}},
        {"Termine / leere Tabelle / F10 / Ja", [&] { emptyCalendar(); }, "TERMINEINGABE", [&] { typeAppointment(); },
         f10, gui::mb::ResYes, "term", "tx", {"Sargauswahl Müller"}},
        {"Termine / leere Tabelle / Esc / Ja", [&] { emptyCalendar(); }, "TERMINEINGABE", [&] { typeAppointment(); },
         [](int answer) {
             script::key(gk::Esc);
             script::answerMessageBox(gui::mb::ResYes);  // "Änderungen speichern?"
             script::answerMessageBox(answer);
         },
         gui::mb::ResYes, "term", "tx", {"Sargauswahl Müller"}},
        {"Termine / leere Tabelle / F10 / Nein", [&] { emptyCalendar(); }, "TERMINEINGABE", [&] { typeAppointment(); },
         f10, gui::mb::ResNo, "term", "tx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().closeAll();
        c.prepare();
        boxes.clear();
        c.type();
        c.leave(c.answer);
        routines::call(c.routine, {});
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        std::vector<std::string> got;
        for (const Value& v : column(c.table, c.field)) got.push_back(rTrim(v.strOr()));
        EXPECT_EQ(got, c.want);
        bool offered = false;
        for (const std::string& b : boxes) offered = offered || b.find("Hier steht kein Datensatz") != std::string::npos;
        EXPECT_TRUE(offered) << "no word about what was typed";
    }
}

}  // namespace
}  // namespace qvrx
