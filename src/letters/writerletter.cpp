/*
 * Builds the letter as an HTML page in memory and writes it over the existing letter file, then
 * notes it in the case memo and opens it. WRITERBRIEF drives this: it checks the letter file
 * first, reads the body, has letterText assemble the page from the recipient and the case in work
 * area 1, and has noteOf word the memo entry. The steps depend on each other: a refused check or a
 * failed write ends the run before the memo is touched or a program started. The size of the old
 * file is taken before writing because the new letter is filled up to it.
 */
#include "letters/writerletter.h"

#include <string>
#include <vector>

#include "data/opener.h"
#include "letters/letteroutput.h"
#include "letters/lettertext.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// The checks, the size query and the write share this path; the start of the word processor passes
// its own lower-case spelling, so a change of place has to be made there too.
constexpr std::string_view kLetterFile = "C:\\XOTR\\WriterBrief.html";

// Text of a field in work area 1, with its padding. Without a table there, or for a value that is
// no string, it gives "", so a letter line stays empty instead of failing.
std::string caseField(const char* name) {
    table::Table* t = table::areas().table(1);
    if (!t) return {};
    const Value v = t->get(std::string_view(name));
    return v.isString() ? v.str() : std::string();
}

// The memo note of a letter, chosen by its body file; "" for a body file of no known letter.
std::string noteOf(const std::string& bodyFile, const std::vector<std::string>& recipient) {
    // The first match decides, so a name holding two of these words gets the earlier prefix.
    std::string prefix;
    if (contains("Guthaben", bodyFile)) prefix = "AZA: ";
    else if (contains("ErinnTF", bodyFile)) prefix = "GH-Mittlg: ";
    else if (contains("ErinnA-Kto", bodyFile)) prefix = "aKto-Erinn: ";
    else return {};
    // Padding is cut from each part: "AZA: 12.03.2024, Herr, ..., 45127 Essen."
    std::string note = prefix + dtoc(clock::today());
    for (const auto& part : recipient) note += ", " + rTrim(part);
    return note + ".";
}

// The letter as HTML. Every line but the body is plain text (the recipient, the case's values, the
// office town) and is escaped as it goes in; the body is the installation's text file, whose
// markup stays markup.
std::string letterText(const std::vector<std::string>& recipient, const std::string& bodyFile, const std::string& town,
                       const std::string& body) {
    // One entry is one line of the PRE block. The recipient must have four parts: salutation,
    // name, street, town.
    std::vector<std::string> lines;
    auto blank = [&lines](int n) { lines.insert(lines.end(), std::size_t(n), std::string()); };
    const std::string& anrede = recipient[0];
    // The address needs the accusative, but just for the bare word: "Herr" becomes "Herrn", while
    // "Herr Dr." and "Frau" stay as passed, padding included.
    lines.push_back(rTrim(anrede) == "Herr" ? std::string("Herrn") : anrede);
    lines.push_back(recipient[1]);
    lines.push_back(recipient[2]);
    blank(1);
    lines.push_back(recipient[3]);
    blank(5);
    // The PRE block keeps runs of blanks, so these 130 move place and date to the right.
    lines.push_back(space(130) + town + ", " + dtoc(clock::today()));
    blank(5);
    // The case number is brought to six digits with leading zeros: 1234 gives 001234.
    lines.push_back("Betr. Sterbefall: " + strZero(areaTable(1, "WRITERBRIEF").get("AUFTRNR").numOr(0), 6, 0));
    lines.push_back(rTrim(caseField("ANREDE")) + " " + rTrim(caseField("VORNAME")) + " " + rTrim(caseField("NAME")));
    const std::string clientAnrede = caseField("ANSP_ANR");
    // Compared with the padding of the stored field, so a caller writing to the client passes the
    // salutation as the field holds it.
    if (anrede == clientAnrede) {
        // The letter goes to the client of the case.
        blank(2);
        // A prefix test, so "Herr Dr." also gets "geehrter"; other salutations get "geehrte".
        lines.push_back("Sehr geehrte" + std::string(clientAnrede.starts_with("Herr") ? "r " : " ") + rTrim(clientAnrede) +
                        " " + rTrim(caseField("ANSP_NAME")) + ",");
    } else {
        lines.push_back("Auftraggeber:\t" + rTrim(clientAnrede) + " " + rTrim(caseField("ANSP_VNAME")) + " " +
                        rTrim(caseField("ANSP_NAME")));
        lines.push_back("\t" + rTrim(caseField("ANSP_STR")) + ", " + rTrim(caseField("ANSP_ORT")));
        blank(1);
        lines.push_back("Sehr geehrte Damen und Herren,\r\r");
    }
    blank(1);
    // Has to run before the body and the signature are added, otherwise their tags would be shown
    // as text.
    for (std::string& line : lines) line = letters::documentValue(line);
    lines.push_back(body);
    blank(3);
    lines.push_back("Beerdigungsinstitut");
    lines.push_back("Tavo Morvellink e.K.</PRE></BODY></HTML>");

    const std::string crlf(letters::kCrLf);
    std::string html;
    for (const char* head : {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", "<HTML>", "<HEAD>",
                             "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\">"})
        html += head + crlf;
    html += "\t<TITLE>" + letters::documentValue(bodyFile) + "</TITLE>" + crlf;
    html += "\t<META NAME=\"GENERATOR\" CONTENT=\"QVRX.EXE\">" + crlf;
    html += "\t<META NAME=\"CHANGEDBY\" CONTENT=\"" + letters::documentValue(town) + "\">" + crlf;
    for (const char* head : {"\t<STYLE TYPE=\"text/css\">", "\t<!--", "\t\t@page { margin: 6cm 2cm 2cm 2.5cm }",
                             "\t\tP { margin-bottom: 0.21cm }",
                             "\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 11pt; }", "\t-->",
                             "\t</STYLE>", "</HEAD>", "<BODY LANG=\"de-DE\">"})
        html += head + crlf;
    html += "<PRE>";
    // The line break goes between lines, so the address starts directly behind the PRE tag.
    for (std::size_t i = 0; i < lines.size(); ++i) html += (i ? crlf : std::string()) + lines[i];
    return html;
}

}  // namespace

bool WRITERBRIEF(const Value& anrede, const Value& name, const Value& street, const Value& town, const Value& bodyFile) {
    RoutineFrame frame("WRITERBRIEF");
    areaTable(1, "WRITERBRIEF");  // the case the letter is about
    // The letter file belongs to the installation; while the word processor shows it, it stays.
    if (!os::isFile(kLetterFile)) {
        letters::tell("Die Briefdatei C:\\XOTR\\WriterBrief.html fehlt!" + std::string(letters::kCrLf) +
                      "Bitte die Datei von der Installation holen, dann nochmal versuchen!");
        return false;
    }
    if (os::isFileBusy(kLetterFile)) {
        letters::tell("Es ist bereits ein WriterBrief offen!" + std::string(letters::kCrLf) +
                      "Bitte zuerst schließen, dann nochmal versuchen!");
        return false;
    }
    // Read as code page 1252, the charset the page declares in its head.
    const std::string body = letters::readLetterText(letters::textOr(bodyFile), cp::CodePage::Cp1252);
    const std::string place = letters::officeTown();
    const std::vector<std::string> recipient{letters::textOr(anrede), letters::textOr(name), letters::textOr(street), letters::textOr(town)};
    // Written whole; a shorter letter is filled with blanks to the file's present length.
    const std::size_t present = std::size_t(os::fileSize(kLetterFile).value_or(0));
    if (!letters::writeDocument(kLetterFile, letterText(recipient, letters::textOr(bodyFile), place, body), present))
        return false;
    // Noted before the word processor is started: a failed start still leaves the entry, since the
    // letter is already written. An empty note leaves the memo as it was.
    letters::noteInCaseMemo(noteOf(letters::textOr(bodyFile), recipient));
    return letters::openWithTextProgram("c:\\xotr\\WriterBrief.html");
}

}  // namespace qvrx
