#include "menus/codeword.h"

#include <string>

#include "platform/core/compare.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

constexpr int kEntryWidth = 11;
// Replaces a blank entry, so that a blank entry never matches the empty tail of a word.
constexpr const char* kFiller = "qmäzrtvjpn";

// A configured word accepts the entry when the word, without trailing blanks, begins with the
// entry without trailing blanks (the non-exact "=" with the word on the left).
bool leadingPartOf(const std::string& word, const std::string& entry) {
    return textEquals(rTrim(word), rTrim(entry));
}

// The general word accepts only the whole word. It is a setting now; a blank or missing setting
// accepts nothing.
bool isGeneralWord(const std::string& entry) {
    const auto v = vars::find(kGeneralCodeWordVar);
    if (!v || !v->isString()) return false;
    const std::string word = rTrim(v->str());
    if (word.empty()) return false;
    return textEqualsExact(rTrim(entry), word);
}

// Shows the prompt and returns the entry as typed (11 characters); Esc leaves it blank.
std::string readEntry() {
    term::Console& con = term::console();
    PrivateScope scope;
    scope.declare("codewort", Value(space(kEntryWidth)));
    con.setColour("W+/N, X");
    con.say(12, 5, Value("Bitte Code-Wort eingeben"));
    con.addGet(12, 30, term::blockForVariable("codewort"), "codewort");
    con.read();
    con.say(12, 5, Value(space(60)));
    return padR(vars::get("codewort").strOr(), kEntryWidth);
}

}  // namespace

void CODEWOR2() {
    term::Console& con = term::console();

    // A word that begins with a blank guards nothing.
    if (textEquals(vars::get("cCodewort").strOr(), " ")) {
        vars::set("schf", Value(0));
        return;
    }

    // Cleared screen, no pending entry fields.
    con.clearScreen();
    con.setPos(0, 0);
    con.clearGets();

    // 3.-6. The blind entry.
    std::string codewort = readEntry();

    // A blank entry becomes the filler, 8. upper case.
    if (codewort == space(kEntryWidth)) codewort = kFiller;
    codewort = upper(codewort);

    // 9.-10. The outcome.
    vars::set("schf", Value(1));
    if (leadingPartOf(vars::get("cCodewort").strOr(), codewort) ||
        leadingPartOf(vars::get("cCodewortm").strOr(), codewort) || isGeneralWord(codewort))
        vars::set("schf", Value(0));

    // Screen back to the program's colours.
    con.clearScreen();
    con.clearGets();
    con.setColour(vars::get("cFarbe").strOr());
    con.clearScreen();
}

bool codeWordGranted(const std::string& cWord) {
    vars::set("schf", Value(1));
    vars::set("cCodewort", Value(cWord));
    CODEWOR2();
    const Value schf = vars::get("schf");
    return schf.isNumber() && schf.num() == 0;
}

}  // namespace qvrx
