// The insurer picker: which row takes the address, its number and defaults, the enclosures by
// the insurer's group, and the ways of leaving the list.
#include "billing/insurerpicker.h"

#include <gtest/gtest.h>

#include "billing/insuranceletters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using gui::mb::ResNo;
using gui::mb::ResYes;

class InsurerPickerTest : public testing::InsuranceTest {
protected:
    // Picks with Enter from the address the search key finds.
    static void pick(const std::string& key, int replaceAnswer = 0) {
        script::key(gk::Enter);
        if (replaceAnswer) script::answerMessageBox(replaceAnswer);
        VERSSUCH(key, nullptr);
        EXPECT_EQ(script::remaining(), 0u);
    }
    static void fill(std::uint32_t rec, const char* bb, const char* code, const char* name1) {
        table::Table& t = area(12);
        t.goTo(rec);
        t.put("BB", Value(bb));
        t.put("VERSKZ", Value(code));
        t.put("NAME1", Value(name1));
        t.put("ANL4", Value("eigene 4"));
        t.put("ANL5", Value("eigene 5"));
        t.put("POL_BETREU", Value(99));
    }
    static std::string field(const char* name) { return rTrim(area(12).get(name).strOr()); }
};

TEST_F(InsurerPickerTest, FreeRowIsFilledWithoutAQuestion) {
    bareCopy(3);
    table::areas().select(7);
    pick("ALLI");
    table::Table& t = area(12);
    EXPECT_EQ(t.recNo(), 1u);
    EXPECT_EQ(copyRows()[0], "1|ALLI|Allianz Leben");
    EXPECT_EQ(t.get("AUFTRNR").num(), 4711);
    EXPECT_EQ(field("KENNZAB"), "B");
    EXPECT_EQ(t.get("ERF_DATUM").date(), clock::today());
    EXPECT_EQ(field("UEB1"), "Bei Überweisungen bitten wir um Angabe dieser");
    EXPECT_EQ(field("UEB2"), "Buchungs-Nr. : Abel/  4711.");
    EXPECT_EQ(field("ANL3"), "1 Versicherungsschein");
    EXPECT_EQ(field("STRASSE"), "Hauptstraße 1");
    EXPECT_TRUE(vars::get("lModi").logical());
    EXPECT_EQ(table::areas().selected(), 7);
}

TEST_F(InsurerPickerTest, FilledRowReplacedOrAnotherRowTaken) {
    bareCopy(3);
    fill(1, "1", "AOK", "AOK Rheinland");
    // Yes replaces: enclosures 4 and 5 stay for a group other than "KK", the amounts become 0.
    area(12).goTo(1);
    pick("ALLI", ResYes);
    EXPECT_EQ(copyRows()[0], "1|ALLI|Allianz Leben");
    EXPECT_EQ(field("ANL4"), "eigene 4");
    EXPECT_EQ(field("ANL5"), "eigene 5");
    EXPECT_EQ(area(12).get("POL_BETREU").num(), 0);
    // No: the first free row further down, numbered after its predecessor.
    area(12).goTo(1);
    pick("AOK", ResNo);
    EXPECT_EQ(copyRows(), (std::vector<std::string>{"1|ALLI|Allianz Leben", "2|AOK|AOK Rheinland", "||"}));
    // No free row left: a new one, one higher than the row before it.
    fill(3, "7", "KNAPP", "Knappschaft");
    area(12).goTo(1);
    pick("ALLI", ResNo);
    EXPECT_EQ(area(12).recNo(), 4u);
    EXPECT_EQ(copyRows()[3], "8|ALLI|Allianz Leben");
}

TEST_F(InsurerPickerTest, BlankAddressLeavesTheRowFree) {
    bareCopy(2);
    pick("LEER");
    EXPECT_EQ(field("VERSKZ"), "LEER");
    EXPECT_TRUE(freeInsuranceRow(area(12).get("VERSKZ").strOr()));
    EXPECT_EQ(field("NAME1"), "");
    EXPECT_EQ(field("ANL1"), "1 Vollmacht");
    EXPECT_EQ(field("UEB1"), "Bei Überweisungen bitten wir um Angabe dieser");
    // Picked again: no question, the same row.
    pick("AOK");
    EXPECT_EQ(area(12).recNo(), 1u);
    EXPECT_EQ(field("VERSKZ"), "AOK");
}

TEST_F(InsurerPickerTest, EnclosuresByGroup) {
    struct Case {
        const char* gruppe;
        const char* name1;
        std::vector<std::string> anl;
    };
    const Case cases[] = {
        {"KK", "kNaPpschaft", {"1 Vollmacht", "1 Sterbeurkunde", "1 Antrag", "1 KK.-Karte", "1 Kopie des Rentenbescheids"}},
        {"KK", "AOK", {"1 Vollmacht", "1 Sterbeurkunde", "1 Rechnung", "1 KK.-Karte", "1 Kopie des Rentenbescheids"}},
        {"VS", "KNAPP Versicherung", {"1 Vollmacht", "1 Sterbeurkunde", "1 Versicherungsschein"}},
        {"K", "KNAPP", {"1 Vollmacht", "1 Sterbeurkunde", "1 Versicherungsschein"}},
    };
    for (const Case& c : cases) EXPECT_EQ(enclosuresFor(c.gruppe, c.name1), c.anl) << c.name1;
    bareCopy(1);
    pick("KNAPP");
    EXPECT_EQ(field("ANL3"), "1 Antrag");
    EXPECT_EQ(field("ANL4"), "1 KK.-Karte");
}

TEST_F(InsurerPickerTest, LeavingTheList) {
    bareCopy(2);
    // Esc takes nothing.
    script::key(gk::Esc);
    VERSSUCH("AOK", nullptr);
    EXPECT_EQ(copyRows()[0], "||");
    EXPECT_FALSE(vars::get("lModi").logical());
    // The close box takes the address under the cursor.
    script::close();
    VERSSUCH("AOK", nullptr);
    EXPECT_EQ(copyRows()[0], "1|AOK|AOK Rheinland");
}

TEST_F(InsurerPickerTest, WindowAndListStandOnTheKey) {
    bareCopy(1);
    script::run([] {
        auto* d = dynamic_cast<gui::Dialog*>(gui::topModal());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->title, "Versicherungsadresse suchen zu AP");
        EXPECT_EQ(d->currentSize(), (gui::Size{int(740 * 1.28), int(460 * 1.28)}));
        // Soft seek: the first key equal to or greater than "AP".
        EXPECT_EQ(rTrim(area(5).get("VERSKZ").str()), "KNAPP");
    });
    script::key(gk::Esc);
    VERSSUCH("AP", nullptr);
}

}  // namespace
}  // namespace qvrx
