/*
 * Runs FREITEXT from start to end on scripted input and compares both the screen and the text
 * table with what the keys should have caused. SetUp puts known texts into the first record. Each
 * test then queues keys and screen captures in the order the program will meet them, and only
 * afterwards calls FREITEXT, which takes its input from that queue. The captures fill variables of
 * the test, so they are compared after the return.
 */
#include "forms/freetexts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

class FreeTextTest : public testing::TextModeTest {
protected:
    // The table is closed again before the program starts, since FREITEXT opens it itself and the
    // first test counts the open work areas afterwards.
    void SetUp() override {
        TextModeTest::SetUp();
        auto t = openData("qvrtexte");
        t->goTop();
        t->put("RTEXT1", Value("Wir berechnen:"));
        t->put("RETXT1", Value("Zweiter Text"));
        t->close();
    }
    static std::string stored(const char* field) {
        auto t = openData("qvrtexte");
        t->goTop();
        return rTrim(t->get(field).strOr());
    }
    std::string line(int row) const { return rTrim(cells(row, 5, 74)); }
    // The screen's right frame on the text rows.
    std::string frame() const {
        std::string f;
        for (int row = 10; row <= 18; ++row) f += cells(row, 79, 1);
        return f;
    }
    // The screen's first text line and the question row at the next wait.
    void capture(std::pair<std::string, std::string>& into) {
        // The target is held by reference and filled only while FREITEXT runs, so it must outlive
        // that call.
        atWait([this, &into] { into = {line(10), line(20)}; });
    }
};

TEST_F(FreeTextTest, NoAtTheFirstQuestionShowsScreenTwoAndAsksAgain) {
    std::pair<std::string, std::string> first, second;
    std::string framed;
    atWait([this, &framed] { framed = frame(); });
    capture(first);
    keys("JNx");  // no answers
    keys("n");
    capture(second);
    keys("n");
    FREITEXT();
    EXPECT_EQ(first.first, "Rechnungs-Text      Wir berechnen:");
    EXPECT_EQ(framed, "║║║║║║║║║") << "the right frame stands beside the text rows";
    EXPECT_EQ(first.second, "Sollen die Texte geändert werden ?");
    EXPECT_EQ(second.first, "Rechnungs-Text 1    Zweiter Text");
    EXPECT_EQ(second.second, "Sollen die Texte geändert werden ?");
    EXPECT_EQ(stored("RTEXT1"), "Wir berechnen:");
    // Work area 1 being the next free one means that no table stayed open.
    EXPECT_EQ(table::areas().nextFree(), 1);
    EXPECT_FALSE(vars::exists("cLPT")) << "every variable is released";
    // An empty queue proves that the program took exactly the scripted keys and did not end early.
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(FreeTextTest, ConfirmedScreenOneLeadsStraightIntoScreenTwo) {
    std::pair<std::string, std::string> screen2;
    keys("j");
    keys("\x19Unsere Leistungen:");  // Ctrl+Y clears the field first
    key(term::gkey::PgDn);
    keys("j");
    capture(screen2);
    // Down leaves RETXT1 as it is and moves to the second field, so the typed line lands in
    // RETXT2.
    key(term::gkey::Down);
    keys("Zeile zwei");
    key(term::gkey::PgDn);
    keys("j");
    FREITEXT();
    // The edit label is one column shorter; the field stays in column 25.
    EXPECT_EQ(screen2.first, "Rechnungs-Text 1    Zweiter Text");
    EXPECT_EQ(screen2.second, "Alle Eingaben O.K. ? j") << "no second change question";
    EXPECT_EQ(stored("RTEXT1"), "Unsere Leistungen:");
    EXPECT_EQ(stored("RETXT2"), "Zeile zwei");
}

TEST_F(FreeTextTest, NoAtAConfirmationKeepsTheTextsAndEditsAgain) {
    std::pair<std::string, std::string> again;
    keys("j");
    // The literal is split because a hex escape takes every hex digit that follows: "\x19E" would
    // be read as one character. Before "Unsere" no split is needed, as U is no hex digit.
    keys("\x19" "Erster Versuch");
    key(term::gkey::PgDn);
    keys("Jn");  // "J" asks again, "n" edits again
    capture(again);
    key(term::gkey::PgDn);
    keys("j");
    key(term::gkey::PgDn);
    keys("xj");
    FREITEXT();
    EXPECT_EQ(again.first, "Rechnungs-Text      Erster Versuch");
    EXPECT_EQ(stored("RTEXT1"), "Erster Versuch");
    EXPECT_EQ(stored("RETXT1"), "Zweiter Text");
}

}  // namespace
}  // namespace qvrx
