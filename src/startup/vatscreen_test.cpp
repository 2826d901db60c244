// The VAT rates and code words screen: the questions, the stored scrambled upper-cased code
// words, and the closing reset.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/vatscreen.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class VatScreenTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
    }
    static std::string stored(const char* field) {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "S");
        const std::string v = table::areas().table()->get(field).strOr();
        table::areas().close();
        return v;
    }
};

TEST_F(VatScreenTest, NoAtTheFirstQuestionStoresNothingButReleasesEverything) {
    const std::string before = stored("ZCODEWORT1");
    std::vector<std::string> shown;
    atWait([&] { shown = {cells(6, 5, 20), cells(8, 5, 20), cells(20, 5, 34)}; });
    keys("JNxn");  // upper case is no answer
    MWST();
    EXPECT_EQ(stored("ZCODEWORT1"), before);
    EXPECT_FALSE(vars::exists("cDatver"));
    EXPECT_EQ(table::areas().nextFree(), 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "MWST-Satz voll   =  ");
    EXPECT_EQ(shown[1], "Codewort         =  ");
    EXPECT_EQ(shown[2], "Sollen die Werte geändert werden ?");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(VatScreenTest, CodeWordsStoredUpperCasedAndScrambled) {
    keys("j");
    keys("\r\r\r");  // rates and master word as they are
    keys("abc\r");   // code word 1
    for (int i = 0; i < 10; ++i) keys("\r");
    // "n" at the confirmation: the edit stage again, the word already stored.
    keys("n");
    std::string afterFirst;
    atWait([&] { afterFirst = table::areas().table("MWSTDAT")->get("ZCODEWORT1").strOr(); });
    for (int i = 0; i < 14; ++i) keys("\r");
    keys("j");
    MWST();
    EXPECT_EQ(stored("ZCODEWORT1"), VERKEY(padR("ABC", len(stored("ZCODEWORT1")))));
    EXPECT_EQ(afterFirst, stored("ZCODEWORT1"));
    EUROV();
    EXPECT_EQ(rTrim(settings().cCodewortN[0].get()), "ABC");
    EXPECT_EQ(term::input().size(), 0u);
}

}  // namespace
}  // namespace qvrx::starttest
