// The addressee step of the letters: the key prompt, the letter search over NAME1 and the
// variant of the death notice letter.
#include "forms/addressstep.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using forms::AddressResult;
using testing::FormTest;

class AddressStepTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        addAddresses({{"AOK", "AOK Rheinland", "", "Kasernenstraße 61", "40213 Düsseldorf"},
                      {"HK", "Hanse Kasse", "Geschäftsstelle", "Hafenweg 1", "20095 Hamburg"},
                      {"H1", "Hauptkasse Eins", "", "", ""},
                      {"A!", "Ausruf Versicherung", "", "", ""},
                      {"kk2", "Kleine Versicherung", "", "", ""},
                      {"HERM", "Hermann Versicherung", "", "", ""},
                      {"MANN", "MANNHEIM Kasse", "", "", ""},
                      {"ZWEI", "Dritte Kasse", "Hermann", "", ""}});
        vars::set("schdat", Value("1000100"));
        DATEI();
        for (const char* v : {"kenn", "such", "aname1", "aname2", "astr", "aplz_ort", "schlver"}) scope_.declare(v);
        vars::set("kenn", Value(space(5)));
    }
    // Runs the step on the queued input; nullopt when the input ran out while it waited.
    static std::optional<AddressResult> step(const forms::AddressStep& s = {}) {
        try {
            return forms::runAddressStep(s);
        } catch (const term::ScriptExhausted&) {
            return std::nullopt;
        }
    }
    std::string listRow(int r) const { return rTrim(at(r, 5, 70)); }
    // A line of the search list: key, two blanks, both name lines as stored.
    static std::string line(const std::string& key, const std::string& name1, const std::string& name2 = {}) {
        return rTrim(padR(key, 5) + "  " + padR(name1, 30) + name2);
    }

    PrivateScope scope_;
};

TEST_F(AddressStepTest, KeyPromptEntries) {
    enum class Then { Accepted, Left, Message, Search };
    struct Case {
        const char* typed;
        Then then;
        const char* name1;  // of the accepted address
    };
    const Case cases[] = {
        {"h\n", Then::Search, nullptr},          {"H\n", Then::Search, nullptr},
        {"HK\n", Then::Accepted, "Hanse Kasse"}, {"H1\n", Then::Accepted, "Hauptkasse Eins"},
        {"aok\n", Then::Accepted, "AOK Rheinland"},  // a lower-case key finds the upper-case one
        {"kk2\n", Then::Message, nullptr},       // a key stored in lower case cannot be reached
        {"!\n", Then::Left, nullptr},            {"!x\n", Then::Left, nullptr},
        {"a!\n", Then::Accepted, "Ausruf Versicherung"},
        {"\n", Then::Message, nullptr},  // five blanks: no blank key in the directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        term::input().clear();
        term::console().clearScreen();
        vars::set("kenn", Value(space(5)));
        vars::set("aname1", Value());
        table::areas().select(5);
        type(c.typed);
        if (c.then == Then::Message) type("\n");  // the wait after the message
        const auto r = step();
        EXPECT_EQ(at(5, 5, 33), "Bitte Adr-Kennzeichen eingeben : ");
        switch (c.then) {
            case Then::Accepted:
                ASSERT_EQ(r, AddressResult::Accepted);
                EXPECT_EQ(vars::get("aname1").str(), padR(c.name1, 30)) << "untrimmed, as wide as NAME1";
                EXPECT_EQ(table::areas().selected(), 1);
                break;
            case Then::Left: EXPECT_EQ(r, AddressResult::Left); break;
            case Then::Message:
                EXPECT_FALSE(r.has_value());
                EXPECT_EQ(at(12, 19, 31), forms::kNoSuchAddress) << "the message stays under the prompt";
                EXPECT_EQ(at(5, 39, 5), space(5)) << "the key is cleared";
                break;
            case Then::Search:
                EXPECT_FALSE(r.has_value());
                EXPECT_EQ(at(8, 5, 21), "Buchstaben-Folge   : ");
                break;
        }
    }

    // A blank key in the directory is found by five blanks.
    term::input().clear();
    term::console().clearScreen();
    table::areas().closeAll();
    addAddresses({{"", "Ohne Kennzeichen", "", "", ""}});
    DATEI();
    type("\n");
    EXPECT_EQ(step(), AddressResult::Accepted);
    EXPECT_EQ(rTrim(vars::get("aname1").str()), "Ohne Kennzeichen");
}

TEST_F(AddressStepTest, LetterSearchLooksCaseSensitivelyAtNameOneOnly) {
    struct Case {
        const char* such;
        std::vector<std::string> listed;  // rows 10, 11, ...
    };
    const Case cases[] = {
        {"mann\n", {line("HERM", "Hermann Versicherung")}},  // not MANNHEIM, not NAME2's Hermann
        // "Hauptkasse" has no capital K; the sequence fills the field and ends its read.
        {"Kasse", {line("HK", "Hanse Kasse", "Geschäftsstelle"), line("MANN", "MANNHEIM Kasse"),
                   line("ZWEI", "Dritte Kasse", "Hermann")}},
        {"xyz\n", {}},  // no match: the list area stays blank
        {"\n", {}},     // an empty sequence searches nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.such);
        term::input().clear();
        term::console().clearScreen();
        vars::set("kenn", Value(space(5)));
        type("h\n");
        type(c.such);
        EXPECT_FALSE(step().has_value()) << "back at the key prompt";
        for (std::size_t i = 0; i < c.listed.size(); ++i) EXPECT_EQ(listRow(10 + int(i)), c.listed[i]);
        for (int r = 10 + int(c.listed.size()); r <= 21; ++r) EXPECT_EQ(listRow(r), "") << r;
        EXPECT_EQ(at(5, 39, 5), "H    ") << "the key field shows the H";
    }
}

TEST_F(AddressStepTest, TwelveMatchesWaitOnceMoreAndABlankKeyIsWrittenOnlyOnTheFirstRow) {
    std::vector<Address> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back({"Z" + str(i, 2, 0), "Zwölf " + str(i, 2, 0), "", "", ""});
    twelve.push_back({"", "Leer Eins", "", "", ""});
    twelve.push_back({"", "Leer Zwei", "", "", ""});
    twelve.push_back({"LX", "Leer Drei", "", "", ""});
    table::areas().closeAll();
    addAddresses(twelve);
    DATEI();

    // The twelfth line stands on row 21 while the wait after it asks for a key.
    type("h\nZwölf");
    EXPECT_FALSE(step().has_value());
    EXPECT_EQ(listRow(10), line("Z 1", "Zwölf  1"));
    EXPECT_EQ(listRow(21), line("Z12", "Zwölf 12"));
    EXPECT_TRUE(onScreen("     Weiter mit ENTER ..."));

    // After the key the area is cleared and the prompt comes back over an empty list.
    term::input().clear();
    term::console().clearScreen();
    vars::set("kenn", Value(space(5)));
    type("h\nZwölf\n");
    EXPECT_FALSE(step().has_value());
    for (int r = 10; r <= 21; ++r) EXPECT_EQ(listRow(r), "") << r;
    EXPECT_EQ(at(5, 39, 5), "H    ");

    // Two blank keys: the first match is written on row 10, the second only takes row 11.
    term::input().clear();
    term::console().clearScreen();
    type("h\nLeer\n");
    EXPECT_FALSE(step().has_value());
    EXPECT_EQ(listRow(10), line("", "Leer Eins"));
    EXPECT_EQ(listRow(11), "");
    EXPECT_EQ(listRow(12), line("LX", "Leer Drei"));
}

TEST_F(AddressStepTest, TheDeathNoticeVariantAsksAgainOnBlanksAndBlanksAnUnknownAddress) {
    forms::AddressStep s;
    s.row = 4;
    s.prompt = "Bitte Adresskennzeichen eingeben :";
    s.keyVar = "schlver";
    s.letterSearch = false;
    s.exclamationLeaves = false;
    s.blankKeyAsksAgain = true;
    s.unknownKeyBlanks = true;
    vars::set("schlver", Value(space(5)));

    type("\n");  // five blanks: asked again, no message
    EXPECT_FALSE(step(s).has_value());
    EXPECT_FALSE(onScreen(forms::kNoSuchAddress));
    EXPECT_EQ(at(4, 5, 34), "Bitte Adresskennzeichen eingeben :");

    for (const char* typed : {"!\n", "h\n", "xyz\n"}) {
        SCOPED_TRACE(typed);
        term::input().clear();
        term::console().clearScreen();  // drops the field of the read the input ran out in
        vars::set("schlver", Value(space(5)));
        type(typed);
        EXPECT_EQ(step(s), AddressResult::Accepted) << "an ordinary key that the directory does not hold";
        EXPECT_EQ(vars::get("aname1").str(), space(30));
        EXPECT_EQ(vars::get("aplz_ort").str(), space(30));
        EXPECT_FALSE(onScreen(forms::kNoSuchAddress));
    }

    term::input().clear();
    vars::set("schlver", Value(space(5)));
    type("hk\n");
    EXPECT_EQ(step(s), AddressResult::Accepted);
    EXPECT_EQ(vars::get("schlver").str(), "HK   ");
    EXPECT_EQ(rTrim(vars::get("aname2").str()), "Geschäftsstelle");
}

}  // namespace
}  // namespace qvrx
