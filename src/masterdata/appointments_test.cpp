// The appointment dialog: year completion, the date searches, the order within a day and what
// stays open afterwards.
#include "masterdata/appointments.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

Date d(int day, int month, int year = 2024) { return makeDate(year, month, day); }

class AppointmentDialogTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // Today is 14.03.2024 on the test clock.
        makeAppointments({{d(2, 5), "Beerdigung Weiß", "2"},
                          {d(10, 3), "Trauergespräch"},
                          {d(2, 5), "Vorsorge Groß"},
                          {d(1, 5, 2025), "Jahrgedächtnis"},
                          {d(20, 4), "Steinmetz"}});
    }
    static std::string tx() { return rTrim(area(9).get("tx").strOr()); }
    static std::string field() { return dynamic_cast<gui::Sle*>(script::find("dDatum"))->editBuffer(); }
    static gui::Browse& browse() { return *dynamic_cast<gui::Browse*>(partVariable("appObject")); }
};

TEST_F(AppointmentDialogTest, CompletionAndKeyHelpers) {
    EXPECT_EQ(searchDate("1.5."), d(1, 5));
    EXPECT_EQ(searchDate("1.5"), d(1, 5));
    EXPECT_EQ(searchDate("01.05.2025"), d(1, 5, 2025));
    ASSERT_TRUE(searchDate("").has_value());
    EXPECT_TRUE(searchDate("")->empty());
    EXPECT_FALSE(searchDate("31.02.").has_value());
    EXPECT_EQ(termDateKey(d(2, 5)), " 2024  5  2");
    EXPECT_EQ(termDateKey(Date{}), "    0  0  0");
}

TEST_F(AppointmentDialogTest, SearchesWithTheCompletedDate) {
    table::areas().select(4);
    script::run([&] {
        // The field opens with today; the browse on the earliest appointment.
        EXPECT_EQ(field(), "14.03.2024");
        // Coloured while it has the focus.
        EXPECT_EQ(script::find("dDatum")->presParam(gui::pp::Background).numOr(0), 3);
        EXPECT_EQ(tx(), "Trauergespräch");
        // Within a day by adviser, the blank adviser first.
        EXPECT_EQ(browse().cellText(3, 2), "Vorsorge Groß");
        EXPECT_EQ(browse().cellText(4, 2), "Beerdigung Weiß");
    });
    // "1.5." completed on leaving the field; the button lands on the next day with appointments.
    retype("dDatum", "1.5.");
    script::focus("Such");
    script::run([] { EXPECT_EQ(script::find("dDatum")->presParam(gui::pp::Background).numOr(-1), 0); });
    script::activate("Such");
    script::run([&] {
        EXPECT_EQ(field(), "01.05.2024");
        EXPECT_EQ(tx(), "Vorsorge Groß");
    });
    // Alt+S with the focus still in the field searches the completed date too.
    retype("dDatum", "21.4.");
    script::key(gk::alt('S'));
    script::run([&] { EXPECT_EQ(tx(), "Vorsorge Groß"); });
    retype("dDatum", "20.4.");
    script::key(gk::fn(6));
    script::run([&] { EXPECT_EQ(tx(), "Steinmetz"); });
    // A full date stays as typed.
    retype("dDatum", "01.05.2025");
    script::activate("Such");
    script::run([&] {
        EXPECT_EQ(field(), "01.05.2025");
        EXPECT_EQ(tx(), "Jahrgedächtnis");
    });
    // Empty: the first appointment; a date after the last: the end of the table.
    retype("dDatum", "");
    script::activate("Such");
    script::run([&] {
        EXPECT_EQ(field(), "");
        EXPECT_EQ(tx(), "Trauergespräch");
    });
    retype("dDatum", "1.1.2030");
    script::key(gk::fn(6));
    script::run([&] { EXPECT_TRUE(area(9).eof()); });
    script::key(gk::Esc);
    EXPECT_TRUE(routines::call("TERMINEINGABE", {}).logical());
    // term stays open in work area 9 on its first appointment; the caller's area is selected.
    EXPECT_EQ(table::areas().selected(), 4);
    EXPECT_EQ(table::areas().alias(9), "TERM");
    EXPECT_EQ(tx(), "Trauergespräch");
}

TEST_F(AppointmentDialogTest, NewAppointmentHasABlankAdviser) {
    // A date that cannot be read is refused with a box.
    script::key(gk::fn(8));
    script::typeInto("datum", "31.02.2024");
    script::typeInto("tx", "Sargauswahl Müller");
    script::key(gk::fn(7));
    script::answerMessageBox(gui::mb::ResOk);
    script::run([] { EXPECT_EQ(area(9).lastRec(), 5u); });
    // F8 leaves the refused appointment: asked about, No gives it up.
    script::key(gk::fn(8));
    script::answerMessageBox(gui::mb::ResNo);
    script::typeInto("datum", "15.03.2024");
    script::typeInto("tx", "Sargauswahl Müller");
    script::key(gk::fn(10));
    routines::call("TERMINEINGABE", {});
    const auto texts = column("term", "tx");
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(rTrim(texts[5].str()), "Sargauswahl Müller");
    EXPECT_EQ(column("term", "berater")[5].str(), " ");
    EXPECT_EQ(column("term", "datum")[5].date(), d(15, 3));
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(AppointmentDialogTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        table::areas().select(4);
        routines::call("TERMINEINGABE", {});
    }
}

}  // namespace
}  // namespace qvrx
