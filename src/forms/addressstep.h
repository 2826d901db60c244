// The addressee step of the letters: an address key is asked for, looked up in the address
// directory VERS (work area 5, ordered by the key as stored) and the four lines of the address
// are copied, untrimmed, into the letter's address variables. The power of attorney, the
// cost invoice and the death-grant application use it as it stands ("h" alone searches NAME1 for
// letters, "!" leaves, an unknown key gets "Adr-Kennzeichen nicht vorhanden"); the death notice
// letter asks in its own words, at its own row, leaves no way out there and blanks the address
// of an unknown key, so those points are options.
//
// The key is upper-cased after every entry and sought with all five characters, trailing blanks
// included: a key stored with lower-case letters cannot be reached this way.
#pragma once

#include <array>
#include <string>

namespace qvrx::forms {

struct AddressStep {
    int row = 5;                                        // row of the key prompt (at column 5)
    std::string prompt = "Bitte Adr-Kennzeichen eingeben : ";  // the key follows one column after
    std::string keyVar = "kenn";                        // the key, five characters
    std::array<std::string, 4> lines{"aname1", "aname2", "astr", "aplz_ort"};
    bool letterSearch = true;     // "h" or "H" alone lists the addresses whose NAME1 holds letters
    bool exclamationLeaves = true;  // a key beginning with "!" leaves the step
    bool blankKeyAsksAgain = false;  // five blanks ask again at once, without a look-up
    bool unknownKeyBlanks = false;   // an unknown key gives four lines of 30 blanks, no message
};

enum class AddressResult { Accepted, Left };

// Runs the key prompt until an address is accepted (work area 1 is then selected again) or the
// user leaves. The key variable keeps its value from the pass before: after a return from the
// confirmation the prompt offers the key as it stands.
AddressResult runAddressStep(const AddressStep& step = {});

// The letter search on its own: asks a letter sequence at row 8 and lists, twelve to a page from
// row 10, every address whose NAME1 contains it (case-sensitive). An empty sequence lists nothing.
void addressLetterSearch();

// The message of an unknown key.
inline constexpr const char* kNoSuchAddress = "Adr-Kennzeichen nicht vorhanden";

}  // namespace qvrx::forms
