// Mail jobs for the separate mail-sending program: a form is not mailed from here; a job file
// naming the recipient, the subject, the body and the form's PDF goes into its outbox
// "Lopex\Ausgang\" of the data directory. The recipient must pass the address syntax check
// MAIL_SYNCHECK and stand in the white list "Lopex\WhiteList.mad", to which the user may add it
// on the spot; each mail is confirmed.
//
// The mail-sending program sends what it finds without asking, so a job is written only when it
// is sound: no field may hold the field separator "|||" or begin or end with "|" (which would
// join the separator beside it and shift the fields), the PDF it names must exist, and a job
// that cannot be written is said as such. The job is read as code page 1252 without a declared
// encoding: a character of the subject or text that 1252 lacks is written as its stand-in, the
// office told once, and the fields are checked as they stand in the job; a PDF whose name 1252
// cannot spell is not named in a job. The white list is read, extended and written under an
// exclusive lock, so two workstations adding at once both keep their addresses; an address is
// listed only as a whole entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "letters/templatelang.h"

namespace qvrx {

// The address syntax: local part 2 to 64 characters of a-z, digits and !#$%&'*+-/=?^_`{|}~.
// without leading, trailing or double dots; domain at least 5 characters of a-z, digits, "-"
// and ".", holding a dot, not beginning or ending with "-" or "."; compared in lower case.
bool MAIL_SYNCHECK(std::string_view address);

namespace letters {

inline constexpr std::string_view kWhiteList = "Lopex\\WhiteList.mad";
inline constexpr std::string_view kOutbox = "Lopex\\Ausgang\\";

// The entries of a white-list text: the texts between the commas, line breaks and blanks around
// them removed, empty ones left out.
std::vector<std::string> whiteListEntries(std::string_view list);
// True when the address (any letter case) is one of the entries of the data directory's list.
bool whiteListed(std::string_view address);
// Adds the address as typed to the list under an exclusive lock; every entry there stays. False
// (and a box) when the list stays locked by another workstation or cannot be written.
bool addToWhiteList(std::string_view address);

// The mail body: "Body.txt" of a template folder ("F") filled by the placeholder substitution,
// with cBetreff holding the subject and cAuftrOrdner the case's document folder while it is
// filled; "" when the file is missing. The earlier writers fill it by their own substitution.
std::string mailBody(const std::string& templateFolder, const std::string& subject, const std::string& caseFolder,
                     const SubstitutionOptions& substitution = kVarifunkersatz2);

// One form to be mailed, as the form document writer has written it.
struct MailForm {
    std::string to;
    std::string subject;
    std::string body;
    std::string form;      // the form name
    std::string order;     // the order number, six digits
    std::string date;      // the date of the document's name, dd.mm.yyyy
    std::string htmlFile;  // the document
    std::string pdfFile;   // its PDF
    std::string document;  // the document's text as written
};

// The name of the job file of a form: "<cDatver>Lopex\Ausgang\<form>_<order>_<date>.ausg".
std::string mailJobName(const MailForm& m);

// The mail step: address check, white list, confirmation, a fresh PDF for a form without input
// fields, the job file, the confirmation that it was written. True when a job was written.
bool mailStep(const MailForm& m);

}  // namespace letters

}  // namespace qvrx
