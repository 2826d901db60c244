// The workstation configuration: every code, the prefix rule, and entries that select nothing.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/workstation.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

// Keys are queued before PC_KONFIGURIEREN is called, because its read takes them from the input
// queue. The first two tests judge the outcome from the settings record opened again, not from the
// screen.
class WorkstationTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
    }
    // Reads the record through a fresh opening in area 40, so the values are those that reached
    // the table. Trailing blanks of the fields are cut. DATVER comes along as a control: the
    // configuration does not write it, so it must keep its value.
    static std::vector<std::string> stored() {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "S");
        table::Table* t = table::areas().table();
        t->goTop();
        std::vector<std::string> v = {rTrim(t->get("NETVER").strOr()), rTrim(t->get("OBVER").strOr()),
                                      rTrim(t->get("SYSTEM").strOr()), rTrim(t->get("DATVER").strOr())};
        table::areas().close();
        return v;
    }
    // Puts in marker values that no workstation kind uses. Without them a value left by the case
    // before could pass for a written one: "8" and "91" share the same NETVER, for example.
    static void reset() {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "E");
        table::Table* t = table::areas().table();
        t->goTop();
        t->put("NETVER", Value("X"));
        t->put("OBVER", Value("Y"));
        t->put("SYSTEM", Value("Z"));
        t->commit();
        table::areas().close();
    }
};

TEST_F(WorkstationTest, EveryCodeWritesItsThreeValues) {
    const struct {
        const char* typed;
        const char* netver;
        const char* obver;
        const char* system;
    } cases[] = {
        {"0\r", "C:\\XOTR\\", "T:\\XOTR\\MS\\", "16"}, {"1\r", "M:\\XOTR\\", "OB", "16"},
        {"2", "M:\\XOTR\\", "DU", "18"},  // a second character is not needed: "2x" selects it too
        {"3\r", "C:\\XOTR\\", "T:\\XOTR\\DU\\", "18"},  {"4\r", "M:\\XOTR\\", "E", "19"},
        {"5\r", "C:\\XOTR\\", "T:\\XOTR\\E\\", "19"},   {"6\r", "M:\\XOTR\\", "GE", "17"},
        {"7\r", "C:\\XOTR\\", "T:\\XOTR\\GE\\", "17"},  {"8\r", "M:\\XOTR\\", "LT", "10"},
        {"91", "M:\\XOTR\\", "HE", "15"},               {"92", "C:\\XOTR\\", "T:\\XOTR\\HE\\", "15"},
        {"A1", "M:\\XOTR\\", "DO", "14"},               {"A2", "C:\\XOTR\\", "T:\\XOTR\\DO\\", "14"},
        {"1x", "M:\\XOTR\\", "OB", "16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        reset();
        std::string typed = c.typed;
        // Two characters fill the field and end the read without Enter, so "2x" needs no "\r"; the
        // lookup then matches its first character with code "2".
        if (typed == "2") typed = "2x";
        keys(typed);
        PC_KONFIGURIEREN();
        EXPECT_EQ(stored(), (std::vector<std::string>{c.netver, c.obver, c.system, "C:\\XOTR\\"}));
        // A key left in the queue would be read by the next case.
        EXPECT_EQ(term::input().size(), 0u);
    }
}

TEST_F(WorkstationTest, EntriesThatSelectNothing) {
    // "9" is only the first half of "91" and "92", "a1" and "a2" fail on the lower case, and a
    // bare Enter leaves two blanks. The markers from reset must survive each of them.
    for (const char* typed : {"9\r", "a1", "a2", "\r", "x\r", "B1"}) {
        SCOPED_TRACE(typed);
        reset();
        keys(typed);
        PC_KONFIGURIEREN();
        EXPECT_EQ(stored(), (std::vector<std::string>{"X", "Y", "Z", "C:\\XOTR\\"}));
    }
    reset();
    // Leaving the field with Esc keeps the blanks in the entry, so again nothing is stored.
    term::input().postKey(term::gkey::Esc);
    PC_KONFIGURIEREN();
    EXPECT_EQ(stored()[0], "X");
}

TEST_F(WorkstationTest, ScreenLines) {
    // Enter alone ends the routine, which leaves its screen standing for the checks below.
    keys("\r");
    PC_KONFIGURIEREN();
    EXPECT_EQ(cells(5, 5, 30), "Wählen Sie Ihren Arbeitsplatz:");
    EXPECT_EQ(cells(6, 5, 19), "0 = Server in OB - ");
    // The last of the thirteen kinds, on row 6 + 12 = 18, directly above the note.
    EXPECT_EQ(cells(18, 5, 29), "A2 = Hauptrechner in Zadazavi");
    EXPECT_EQ(cells(19, 5, 49), "(Hauptrechner = PC zur Verbindung mit Zuzezizavo)");
    EXPECT_EQ(cells(20, 5, 32), "Welches ist dieser Arbeitsplatz?");
}

}  // namespace
}  // namespace qvrx::starttest
