/*
 * Drives the code-word gate the way a menu does: the keys are queued first, then the gate runs,
 * and the outcome is read from schf, 0 for granted and 1 for refused. The words to compare with
 * travel through the shared variable store, so the fixture gives them a neutral start and releases
 * them afterwards. Besides the outcomes, the tests watch the key queue and the screen.
 */
#include "menus/codeword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/menus_testhelper.h"
#include "platform/expr/vars.h"

namespace qvrx {
namespace {

using term::gkey::Enter;
using term::gkey::Esc;

class CodeWordTest : public menustest::ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // The master and the general word start blank, and a blank one accepts nothing, so only
        // the item's word can grant until a test sets another.
        vars::setPublic("cCodewortm", Value(std::string(11, ' ')));
        vars::setPublic("cFarbe", Value("W/B,N/W,,,N/W"));
        vars::setPublic(kGeneralCodeWordVar, Value(std::string(11, ' ')));
    }
    void TearDown() override {
        for (const char* n : {"cCodewort", "cCodewortm", "cFarbe", "schf", kGeneralCodeWordVar}) vars::release(n);
        ConsoleFixture::TearDown();
    }
    // Runs the gate as a caller does and reports schf.
    int gate(const std::string& word) {
        // Preset to refused, so a gate that left schf alone could not pass for a grant.
        vars::set("schf", Value(1));
        vars::set("cCodewort", Value(word));
        CODEWOR2();
        return int(vars::get("schf").num());
    }
};

TEST_F(CodeWordTest, BlankWordGrantsAtOnceWithoutTouchingTheScreen) {
    // The second word is not empty: its leading blank alone makes it unguarded.
    for (const std::string& word : {std::string(10, ' '), std::string(" ABC")}) {
        // Something must stand on the screen, or a clearing by the gate would not show in the
        // dump.
        scr.write(3, 3, "Menü", term::Colour{0x1E});
        const std::string before = scr.dump();
        EXPECT_EQ(gate(word), 0) << "[" << word << "]";
        EXPECT_EQ(scr.dump(), before);
        EXPECT_EQ(term::input().size(), 0u);
    }
}

struct Entry {
    const char* typed;  // "" = Enter only
    const char* word;
    const char* master;
    bool granted;
};

TEST_F(CodeWordTest, LeadingPartsOfTheWordOrTheMasterWord) {
    const Entry cases[] = {
        {"A", "ABC       ", "", true},
        {"ab", "ABC       ", "", true},
        {"abc", "ABC       ", "", true},
        {"ABCD", "ABC       ", "", false},
        {"BC", "ABC       ", "", false},
        {"", "ABC       ", "", false},             // blank entry becomes the filler
        {"!     ", "ABC       ", "", false},       // what F10 types
        {"!", "!XY       ", "", true},
        {"mei", "ABC       ", "MEISTER    ", true},
        {"meisterx", "ABC       ", "MEISTER    ", false},
        {"x", "ABC       ", "", false},             // a blank master word accepts nothing
        {"qmäz", "QMÄZRTVJPN", "", true},          // a word beginning with the filler matches
        {"", "QMÄZRTVJPN", "", true},              //   a blank entry too
        {"ab", "AbC       ", "", false},           // configured lower case is never reached
        {"a", "AbC       ", "", true},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.word + " / " + c.master);
        vars::setPublic("cCodewortm", Value(std::string(c.master)));
        type(c.typed);
        // Eleven characters fill the field and end the read by themselves; an extra Enter would
        // stay queued and fail the size check below. size() counts bytes, not characters.
        if (std::string(c.typed).size() < 11) keys({Enter});
        EXPECT_EQ(gate(c.word), c.granted ? 0 : 1);
        EXPECT_EQ(term::input().size(), 0u);
    }
}

TEST_F(CodeWordTest, GeneralWordSettingAcceptsOnlyTheWholeWord) {
    vars::setPublic(kGeneralCodeWordVar, Value("KLAMBROTEXU"));
    type("klambrotexu");  // fills the field: no Enter needed
    EXPECT_EQ(gate("XYZ       "), 0);
    // Ten of the eleven letters: as a leading part this would do for an item's word, but the
    // general word is compared whole.
    type("KLAMBROTEX");
    keys({Enter});
    EXPECT_EQ(gate("XYZ       "), 1);
    // Without the setting the word is nothing special.
    vars::setPublic(kGeneralCodeWordVar, Value(std::string(11, ' ')));
    type("klambrotexu");
    EXPECT_EQ(gate("XYZ       "), 1);
}

TEST_F(CodeWordTest, EscIsRefused) {
    type("ab");
    // With Enter these two letters would be granted; Esc leaves the entry blank, the filler takes
    // its place and does not match.
    keys({Esc});
    EXPECT_EQ(gate("ABC       "), 1);
}

TEST_F(CodeWordTest, PromptIsShownAndTheTypingNeverReachesTheScreen) {
    bool promptSeen = false;
    bool typedSeen = false;
    // The gate clears the screen before it returns, so the prompt can only be caught while it
    // stands, on each change.
    scr.setChangeListener([&](int, int, int, int) {
        const std::string row = scr.rowText(12);
        if (row.find("Bitte Code-Wort eingeben") == 5) promptSeen = true;
        if (scr.dump().find("GEHEIM") != std::string::npos || scr.dump().find("geheim") != std::string::npos)
            typedSeen = true;
    });
    vars::setPublic("cCodewortm", Value("GEHEIM     "));
    type("geheim");
    keys({Enter});
    EXPECT_EQ(gate("ABC       "), 0);
    // The listener holds references to this test's locals and must be gone before they are.
    scr.setChangeListener({});
    EXPECT_TRUE(promptSeen);
    EXPECT_FALSE(typedSeen);
    // Afterwards the whole screen is blank in the program's colours (W/B = 0x17).
    for (int r = 0; r < 25; ++r) EXPECT_EQ(scr.rowText(r), std::string(80, ' '));
    EXPECT_EQ(scr.cell(12, 30).attr, 0x17);
    EXPECT_EQ(term::console().colour().substr(0, 3), "W/B");
}

TEST_F(CodeWordTest, CallerHelper) {
    type("a");
    keys({Enter});
    EXPECT_TRUE(codeWordGranted("ABC       "));
    type("b");
    keys({Enter});
    EXPECT_FALSE(codeWordGranted("ABC       "));
    // No keys are queued here: a blank word is granted before the prompt would read.
    EXPECT_TRUE(codeWordGranted("          "));
}

}  // namespace
}  // namespace qvrx
