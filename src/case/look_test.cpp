/*
 * Exercises the form's colour and font keys, first the colour cycles as plain functions, then the
 * keys on an open form. Some keys are queued as scripted input and played by runLoop, others are
 * called directly with the form or control. The tests share state with the code through the public
 * variables nBGFarbe, nFeldBGFarbe, cBFont and XFont, so each sets its starting values first.
 * Results are read from those variables, from the controls' presentation parameters and, once the
 * form has closed, from the stored settings.
 */
#include "case/look.h"

#include <gtest/gtest.h>

#include "case/case_testhelper.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

double rgb(int r, int g, int b) { return double(gui::rgbNumber(r, g, b)); }

class CaseLookTest : public CaseFormTest {
protected:
    std::string var(const char* name) { return vars::get(name).strOr(); }
    // A value that is no number reads as -99, which no expected colour equals.
    double number(const char* name) { return vars::get(name).numOr(-99); }
    Value font(gui::Part& p) { return p.presParam(gui::pp::Font); }
};

TEST(CaseLookCycles, FormAndFocusColoursGoRoundAndUnknownColoursRestart) {
    // Six presses from white come back to white, through five pale colours.
    std::vector<double> seen;
    double c = gui::clr::White;
    // Each result is the next call's input, so one wrong step shows in the rest of the list too.
    for (int i = 0; i < 6; ++i) seen.push_back(c = caseform::nextFormColour(c));
    EXPECT_EQ(seen, (std::vector<double>{rgb(200, 255, 255), rgb(200, 200, 255), rgb(255, 200, 255), rgb(255, 200, 200),
                                         rgb(255, 255, 200), double(gui::clr::White)}));
    // No row of the cycle starts from this colour, so it takes the fallback to light cyan, as
    // white does.
    EXPECT_EQ(caseform::nextFormColour(rgb(200, 255, 200)), rgb(200, 255, 255));
    EXPECT_EQ(caseform::nextFormColour(0), rgb(200, 255, 255));
    // Four presses from pink come back to pink; anything unknown gives pink.
    seen.clear();
    c = 3;
    for (int i = 0; i < 4; ++i) seen.push_back(c = caseform::nextFocusColour(c));
    EXPECT_EQ(seen, (std::vector<double>{7, rgb(155, 255, 155), rgb(205, 155, 255), 3}));
    EXPECT_EQ(caseform::nextFocusColour(1), 3);
}

TEST_F(CaseLookTest, ColourKeysColourTheAreaAndTheControlThatHadTheKey) {
    openCases();
    addCase(1001);
    vars::set("nBGFarbe", Value(-2));
    vars::set("nFeldBGFarbe", Value(3));
    auto o = openForm();
    CaseForm& f = *o.form;
    gui::script::keyTo("NAME", gk::ctrl('A'));
    gui::script::keyTo("NAME", gk::ctrl('F'));
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(number("nBGFarbe"), rgb(200, 255, 255));
    EXPECT_EQ(f.area->presParam(gui::pp::Background).numOr(0), rgb(200, 255, 255));
    EXPECT_EQ(number("nFeldBGFarbe"), 7);
    gui::Sle& name = entry(f, "NAME");
    EXPECT_EQ(name.presParam(gui::pp::Background).numOr(0), 7);
    EXPECT_EQ(name.presParam(gui::pp::Foreground).numOr(-9), 1);
    // Back to pink: the foreground the highlight gives pink.
    for (int i = 0; i < 3; ++i) caseform::focusColourKey(&name);
    // From 7 the three calls pass light green and lilac to reach 3, the one colour that gets
    // foreground 0 instead of 1.
    EXPECT_EQ(name.presParam(gui::pp::Background).numOr(0), 3);
    EXPECT_EQ(name.presParam(gui::pp::Foreground).numOr(-9), 0);
    caseform::close(f);
    // The close stores the colours in the workstation's settings; code words stay as they were.
    EXPECT_EQ(val(settingsField("BGFARBE")).value, rgb(200, 255, 255));
    // 3 and not the 7 of the key press, because the direct calls moved nFeldBGFarbe on as well.
    EXPECT_EQ(val(settingsField("FOKUSFARBE")).value, 3);
}

TEST_F(CaseLookTest, FontKeysWithinTheirLimitsAndTheFacesSwapped) {
    openCases();
    addCase(1001);
    auto o = openForm();
    CaseForm& f = *o.form;
    gui::Sle& name = entry(f, "NAME");
    gui::Part* label = nullptr;
    // Keeps the last child that is no entry; which one does not matter, as the label font goes to
    // each of them.
    for (const auto& c : f.area->childList())
        if (!dynamic_cast<gui::Sle*>(c.get()) && !dynamic_cast<gui::Mle*>(c.get())) label = c.get();
    ASSERT_NE(label, nullptr);
    // The size keys need a "." to find the size part, so "9 Arial" stays as it is. The swap takes
    // only the leading number and builds the font anew, giving " 9.Times New Roman". Sizes are
    // padded to two places, hence the blank before 9.
    struct Case {
        const char* before;
        int key;  // +1 Ctrl+G, -1 Ctrl+K, 0 Ctrl+S
        const char* entry;
        const char* label;  // nullptr: nothing changes
    } cases[] = {
        {" 9.Arial", +1, "10.Arial", "10.Times New Roman"},
        {"10.Arial", -1, " 9.Arial", " 9.Times New Roman"},
        {"24.Arial", +1, "25.Arial", "25.Times New Roman"},
        {"25.Arial", +1, "25.Arial", nullptr},
        {" 6.Times New Roman", -1, " 5.Times New Roman", " 5.Arial"},
        {" 5.Arial", -1, " 5.Arial", nullptr},
        {"9 Arial", +1, "9 Arial", nullptr},
        {" 9.Arial", 0, " 9.Times New Roman", " 9.Arial"},
        {" 9.Times New Roman", 0, " 9.Arial", " 9.Times New Roman"},
        {"9 Arial", 0, " 9.Times New Roman", " 9.Arial"},
        {"", 0, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.key));
        vars::set("cBFont", Value(std::string(c.before)));
        // A marker that no key writes, so a row without a label font proves XFont was left alone.
        vars::set("XFont", Value("unverändert"));
        if (c.key) caseform::fontSizeKey(f, c.key);
        else caseform::swapFacesKey(f);
        EXPECT_EQ(var("cBFont"), c.entry);
        EXPECT_EQ(var("XFont"), c.label ? c.label : "unverändert");
        // Rows that change nothing leave the controls with the fonts of an earlier row, so there
        // is nothing to compare.
        if (c.label) {
            EXPECT_EQ(font(name).strOr(), c.entry);
            EXPECT_EQ(font(*label).strOr(), c.label);
        }
    }
    caseform::close(f);
}

TEST_F(CaseLookTest, SwappedFacesOutliveTheFormAndTheProgram) {
    openCases();
    addCase(1001);
    settings().cBFont.set(" 9.Arial");
    auto o = openForm();
    gui::script::keyTo("NAME", gk::ctrl('S'));
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(*o.form);
    caseform::close(*o.form);
    EXPECT_EQ(rTrim(settingsField("BFONT")), " 9.Times New Roman");
    // The settings loader brings it back; the form opens with Times New Roman on both.
    settings().cBFont.set("10.Arial");
    {
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Shared);
        t->goTop();
        restoreFormLook(*t);
    }
    // The setting held "10.Arial" just before, so this value came from the table.
    EXPECT_EQ(settings().cBFont.get(), " 9.Times New Roman");
    auto again = openForm();
    // The swap had left XFont at " 9.Arial"; a newly opened form starts its label font from the
    // entry font instead.
    EXPECT_EQ(var("XFont"), " 9.Times New Roman");
    caseform::close(*again.form);
}

}  // namespace
}  // namespace qvrx
