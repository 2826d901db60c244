/*
 * Builds the frames of letters and the lines of envelopes from the records the work areas stand
 * on: area 1 for the case, area 5 for the address. The two letter builders return one text of CRLF
 * lines, from which ADRESSBRIEF picks before passing it to HTML_BRIEF by name. The older letter
 * collects its lines by row and column, writes them to a file and starts the text editor on it.
 * Nothing here moves a record pointer, so the caller must have positioned both areas first.
 */
#include "masterdata/addressletters.h"

#include <algorithm>
#include <map>
#include <vector>

#include "data/officetowns.h"
#include "data/opener.h"
#include "letters/envelopes.h"
#include "letters/letteroutput.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Fields are read by area number, so whichever area the caller has selected plays no part and
// stays selected.
constexpr int kCaseArea = 1;
constexpr int kAddressArea = 5;

// A field of the current record of an area: as stored, or trimmed.
std::string stored(int area, const char* field) {
    // An area without an open table and a field that holds no string both give an empty text, so a
    // letter keeps its number of lines.
    table::Table* t = table::areas().table(area);
    if (!t) return {};
    const Value v = t->get(std::string_view(field));
    return v.isString() ? v.str() : std::string();
}
std::string trimmed(int area, const char* field) { return rTrim(stored(area, field)); }

// A prefix test that minds letter case: "Herr Dr." counts as well, "Frau" and an empty salutation
// do not.
bool isHerr(const std::string& salutation) { return salutation.starts_with("Herr"); }

// The case's deceased, "anrede vorname name", each trimmed.
std::string deceased() {
    return trimmed(kCaseArea, "anrede") + " " + trimmed(kCaseArea, "vorname") + " " + trimmed(kCaseArea, "name");
}

// The address block starts at the tenth line and the date is the nineteenth, as in addressLetter;
// the blank lines hold these positions.
std::string clientLetter() {
    const std::string anr = trimmed(kCaseArea, "ansp_anr");
    std::string t;
    auto line = [&t](const std::string& s) { t += s + std::string(kCrLf); };
    for (int i = 0; i < 9; ++i) line("");
    // The address line takes the declined form, "Herr" becoming "Herrn", while the salutation
    // below uses the field unchanged: "Sehr geehrter Herr Kaiser,".
    line(anr + (isHerr(anr) ? "n" : ""));
    line(trimmed(kCaseArea, "ansp_vname") + " " + trimmed(kCaseArea, "ansp_name"));
    line(trimmed(kCaseArea, "ansp_str"));
    line(trimmed(kCaseArea, "ansp_ort"));
    for (int i = 0; i < 5; ++i) line("");
    line(placeAndDateLine());
    line("");
    line("Sterbefall: " + deceased());
    line("");
    line("Sehr geehrte" + std::string(isHerr(anr) ? "r " : " ") + anr + " " + trimmed(kCaseArea, "ansp_name") + ",");
    line("");
    return t;
}

std::string addressLetter() {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + std::string(kCrLf); };
    for (int i = 0; i < 9; ++i) line("");
    // Not trimmed: the fields keep their trailing blanks, whereas the client's fields are trimmed
    // because they are joined within a line.
    for (const char* f : {"name1", "name2", "strasse", "plz_ort"}) line(stored(kAddressArea, f));
    for (int i = 0; i < 5; ++i) line("");
    line(placeAndDateLine());
    line("");
    line("Sterbefall:          " + deceased());
    line("Auftraggeber:    " + trimmed(kCaseArea, "ansp_anr") + " " + trimmed(kCaseArea, "ansp_vname") + " " +
         trimmed(kCaseArea, "ansp_name"));
    line(space(27) + trimmed(kCaseArea, "ansp_str") + ", " + trimmed(kCaseArea, "ansp_ort"));
    line("");
    line("Sehr geehrte Damen und Herren,");
    line("");
    return t;
}

}  // namespace

std::string letterPlace() {
    // The two caption parts are joined without a separator, the session's first; an unset part
    // counts as empty. The town depends on this caption as well as on the system number.
    const std::string caption = session().za05x.getOr(std::string()) + settings().za05.getOr(std::string());
    return data::officeTown(data::readOfficeTowns(openerPath("")), settings().cSystem.getOr(std::string()), caption);
}

std::string placeAndDateLine() { return padL(letterPlace() + ", " + dtoc(clock::today()), 130); }

Value ADRESSBRIEF(const Value& first) {
    RoutineFrame frame("ADRESSBRIEF");
    // Only the type of the argument counts, not its content. A call by name without arguments
    // arrives as nil and so gives the client letter.
    const std::string text = first.isString() ? addressLetter() : clientLetter();
    std::vector<Value> args{Value(text), Value(), Value("\"Times New Roman\", serif"), Value("11pt"),
                            Value("2cm 2cm 2cm 2cm")};
    // What the writer says (it refuses while the letter file is open elsewhere) goes back.
    return routines::call("HTML_BRIEF", args);
}

void ADRESSKUVERTDRUCK(const Value& sizeArg) {
    RoutineFrame frame("ADRESSKUVERTDRUCK");
    // A size that is no string counts as "j". Only a leading small "k" selects the small envelope.
    const std::string size = sizeArg.isString() ? sizeArg.str() : std::string("j");
    using At = letters::EnvelopeLine::At;
    // Rows 2 and 4 stay free, setting the street and the town apart from the names.
    letters::printEnvelopes({{{At::Address, 0, Value(stored(kAddressArea, "name1"))},
                              {At::Address, 1, Value(stored(kAddressArea, "name2"))},
                              {At::Address, 3, Value(stored(kAddressArea, "strasse"))},
                              {At::Address, 5, Value(stored(kAddressArea, "plz_ort"))}}},
                            size.starts_with("k"));
}

bool ADRESSKUVERT(const Value& l1, const Value& l2, const Value& l3, const Value& l4) {
    RoutineFrame frame("ADRESSKUVERT");
    letters::printEnvelopes({letters::addressLines({l1, l2, l3, l4})}, false);
    return true;
}

bool ADRESSBRIEF_ALT(const Value& l1, const Value& l2, const Value& l3, const Value& l4) {
    RoutineFrame frame("ADRESSBRIEF_ALT");
    // The frame as positioned lines of a text file.
    std::map<int, std::string> rows;
    // Pads or cuts the row to exactly col characters before appending, so a later call replaces
    // whatever stood from col on. In row 18 the label has 18 characters, gets two blanks, and the
    // name starts at column 20.
    auto put = [&rows](int row, int col, const std::string& text) {
        std::string& line = rows[row];
        if (int(len(line)) < col) line += space(col - int(len(line)));
        line = left(line, col) + text;
    };
    auto textOf = [](const Value& v) { return v.isString() ? v.str() : std::string(); };
    put(8, 0, textOf(l1));
    put(9, 0, textOf(l2));
    put(10, 0, textOf(l3));
    put(12, 0, textOf(l4));
    put(17, 0, std::string(11, '\t') + dtoc(clock::today()));
    put(18, 0, "Betr. Sterbefall: ");
    put(18, 20, deceased());
    const std::string anr = trimmed(kCaseArea, "ansp_anr");
    // A first line equal to the client's salutation means the letter goes to the client, who is
    // then greeted by name. With "AOK" as first line and "Frau" in the case, the client is listed
    // as "Auftraggeber:" instead and the greeting is the general one.
    if (rTrim(textOf(l1)) != anr) {
        put(19, 0, "Auftraggeber:");
        put(19, 20, anr + " " + trimmed(kCaseArea, "ansp_vname") + " " + trimmed(kCaseArea, "ansp_name"));
        put(20, 20, trimmed(kCaseArea, "ansp_str") + ", " + trimmed(kCaseArea, "ansp_ort"));
        put(22, 0, "Sehr geehrte Damen und Herren!\r\r");
    } else {
        put(21, 0, "Sehr geehrte" + std::string(isHerr(anr) ? "r " : " ") + anr + " " +
                       trimmed(kCaseArea, "ansp_name") + "!\r\r");
    }
    std::string text;
    // The calls above have filled at least one row, so rbegin() is valid. Rows without an entry,
    // such as 0 to 7 and 11, become blank lines, which keeps the others at their row numbers.
    const int last = rows.rbegin()->first;
    for (int r = 0; r <= last; ++r) text += (rows.count(r) ? rows[r] : std::string()) + std::string(kCrLf);
    // The text editor reads the file as the Windows code page: what it lacks of the address
    // (box drawing, a letter only the tables' code page has) is written as its stand-in, and said.
    const std::string file = "c:\\xotr\\auftadr.txt";
    // The last argument is how the notice about replaced characters names the document. Leaving
    // here keeps the editor from opening a file this call did not write.
    if (!letters::writeTextDocument(file, text, "Der Brief " + file)) return false;
    // The text editor of the configuration opens it; the call returns at once.
    os::startRole(os::ProgramRole::TextEditor, {.file = "c:\\xotr\\Auftadr.txt"}, false);
    // True stands for the written file; the start of the editor does not enter into it.
    return true;
}

}  // namespace qvrx
