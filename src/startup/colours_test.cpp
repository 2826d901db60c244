// The colours screen: the questions, the stored letters, the applied colour string.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "startup/colours.h"
#include "startup/program_testhelper.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

// Every key that FARBEN will read is queued before the call, in the order of its questions and
// fields, because the routine returns only after its last answer.
class ColoursTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
    }
    // Reads the record back through area 40, away from the areas the tests work in, and leaves
    // that area selected. Trimming drops the field padding, so that a stored "W" compares equal to
    // "W".
    static std::vector<std::string> stored() {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "S");
        std::vector<std::string> v;
        for (const char* f : {"KTO1", "KTO2", "KTO3", "KTO4", "KTO5", "KTO6"})
            v.push_back(rTrim(table::areas().table()->get(f).strOr()));
        table::areas().close();
        return v;
    }
    // Types one letter set into the six fields; a field left full moves on by itself, a shorter
    // entry ends with Enter.
    static void six(const std::vector<std::string>& letters) {
        // "gr+" is sent as it is, "w" as w and Enter, and an empty entry as a bare Enter, which
        // keeps what the field already holds.
        for (const auto& l : letters) keys(l.size() >= 3 ? l : l + "\r");
    }
};

TEST_F(ColoursTest, ColourStringTemplate) {
    const std::string k[6] = {"W", "B", "GR+", "R", "N", "W"};
    EXPECT_EQ(colourString(k), "W/B,GR+/R,,,N/W");
}

// ask compares with lower-case letters, so J, N and A are each refused and the question comes
// again until n. An "a" is accepted too, and FARBEN leaves on anything but "j".
TEST_F(ColoursTest, LeavingAtTheFirstQuestion) {
    for (const char* answers : {"JNAn", "a"}) {
        SCOPED_TRACE(answers);
        EUROV();
        const auto before = stored();
        std::vector<std::string> legend;
        // The cells are read while FARBEN waits for its answer, since it clears the screen before
        // it returns.
        atWait([&] { legend = {cells(15, 5, 30), cells(20, 5, 30), cells(6, 5, 31)}; });
        keys(answers);
        term::console().setAlternateTo("C:\\XOTR\\echo.txt");
        term::console().setAlternate(true);
        FARBEN();
        EXPECT_EQ(stored(), before);
        EXPECT_FALSE(vars::exists("cDatver"));
        EXPECT_EQ(term::console().setAlternateTo(""), "") << "the echo output file is still open";
        ASSERT_EQ(legend.size(), 3u);
        EXPECT_EQ(legend[0], "Schwarz = N      Blau    = B  ");
        EXPECT_EQ(legend[1], "Hellweiß= W+     Hellblau= B+ ");
        EXPECT_EQ(legend[2], "Kommentare                     ");
    }
}

// The path through FARBEN is j, six letters, n, six bare Enters, j. The second round must not lose
// the first round's letters, and upper-casing happens after the final j.
TEST_F(ColoursTest, StoredUpperCasedAndApplied) {
    keys("j");
    six({"w", "b", "gr+", "r", "n", "w"});
    keys("n");  // the edit stage again
    six({"", "", "", "", "", ""});
    keys("j");
    term::console().setAlternateTo("C:\\XOTR\\echo.txt");
    FARBEN();
    EXPECT_EQ(stored(), (std::vector<std::string>{"W", "B", "GR+", "R", "N", "W"}));
    EXPECT_EQ(term::console().setAlternateTo(""), "") << "the echo output file is still open";
    // The screen is cleared in the new standard colour: white on blue.
    EXPECT_EQ(scr.cell(10, 10).attr, 0x17);
}

// Each edit round is committed before the closing question, so "a" leaves the lower-case letters
// in the record but skips both the upper-casing and the change of colour.
TEST_F(ColoursTest, AbandonKeepsTheTypedLetters) {
    const std::string before = term::console().colour();
    keys("j");
    six({"w", "b", "gr+", "r", "n", "w"});
    keys("a");
    FARBEN();
    EXPECT_EQ(stored(), (std::vector<std::string>{"w", "b", "gr+", "r", "n", "w"}));
    EXPECT_EQ(term::console().colour(), before);
}

// STANDARD opens the table in whichever area is selected and leaves it open there, so the test can
// read the fields through area 7.
TEST_F(ColoursTest, StandardAppliesTheStoredLetters) {
    table::areas().select(7);
    STANDARD();
    EXPECT_EQ(table::areas().alias(7), "MWSTDAT");
    table::Table* t = table::areas().table(7);
    std::string k[6];
    for (int i = 0; i < 6; ++i) {
        // Not trimmed, unlike stored(), because k1 to k6 receive the fields exactly as read.
        k[i] = t->get("KTO" + std::to_string(i + 1)).strOr();
        EXPECT_EQ(vars::get("k" + std::to_string(i + 1)).strOr(), k[i]);
    }
    // The same string as the settings loader's cFarbe.
    EXPECT_EQ(colourString(k), settings().cFarbe.get());
}

}  // namespace
}  // namespace qvrx::starttest
