// Which main-menu item asks for which code word: items 1, 3 to 6, 8, 9, S and P ask for the word
// set for them (and refuse a wrong one); items 2 and 7 never ask.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/expr/routines.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/mainproc.h"
#include "startup/program_testhelper.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class MainMenuCodeWordTest : public StartFixture {
protected:
    // Every code word of the settings table, master word included, stored as the settings screen
    // stores it.
    void setCodeWords(const std::string& word, const std::string& master) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\mwstdat", ".dbf"), table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        t->goTop();
        t->put("ZCODEWORT", Value(VERKEY(master)));
        for (const char* f : {"ZCODEWORT1", "ZCODEWORT2", "ZCODEWORT3", "ZCODEWORT4", "ZCODEWORT5", "ZCODEWORT6",
                              "ZCODEWORT7", "ZCODEWORT8", "ZCODEWORT9", "ZCODEWORTS", "ZCODEWORTP"})
            t->put(f, Value(VERKEY(word)));
        t->close();
    }
};

struct GuardCase {
    std::string key;
    std::string routine;
    bool asks;
};

TEST_F(MainMenuCodeWordTest, EachItemAsksForItsCodeWordOrNone) {
    const GuardCase cases[] = {
        {"1", "MENUF", true},   {"2", "DRMENUF", false}, {"3", "BRMENUF", true},  {"4", "FOMENUF", true},
        {"5", "TEMENUF", true}, {"6", "KASSEF", true},   {"7", "BEMENUF", false}, {"8", "JAMENUF", true},
        {"9", "VMENUF", true},  {"S", "SOMENUF", true},  {"P", "INEUX", true},
    };
    setCodeWords("GEHEIM", "MEISTER");
    for (const GuardCase& c : cases) {
        SCOPED_TRACE("item " + c.key);
        int calls = 0;
        routines::add(c.routine, [&](Args&) {
            ++calls;
            return Value();
        });
        // The item chosen twice: first a wrong word is typed, then the right one. An item
        // without a code word runs each time without a prompt.
        std::vector<bool> prompted;
        std::vector<int> callsAfter;
        auto answer = [&](const std::string& word, std::function<void()> next) {
            atWait([&, word, next] {
                const bool prompt = row(12).find("Bitte Code-Wort eingeben") != std::string::npos;
                prompted.push_back(prompt);
                if (prompt) {
                    keys(word);
                    term::input().postKey(term::gkey::Enter);
                    atWait([&, next] {
                        callsAfter.push_back(calls);
                        next();
                    });
                } else {
                    callsAfter.push_back(calls);
                    next();
                }
            });
        };
        answerDialog("l", false, [&] {
            atWait([&] {
                keys(c.key);
                answer("FALSCH", [&] {
                    keys(c.key);
                    answer("GEHEIM", [&] { keys("!j"); });
                });
            });
        });
        MAIN();
        EXPECT_EQ(prompted, (std::vector<bool>{c.asks, c.asks}));
        // Refused: nothing ran; granted (or unguarded): the item's program ran.
        EXPECT_EQ(callsAfter, c.asks ? (std::vector<int>{0, 1}) : (std::vector<int>{1, 2}));
        joinBestIndex();
    }
}

}  // namespace
}  // namespace qvrx::starttest
