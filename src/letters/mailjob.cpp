#include "letters/mailjob.h"

#include <algorithm>

#include "letters/letteroutput.h"
#include "letters/lettertext.h"
#include "letters/templatelang.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"

namespace qvrx {

namespace {

constexpr std::string_view kLocalCharacters = "abcdefghijklmnopqrstuvwxyz1234567890!#$%&'*+-/=?^_`{|}~.";
constexpr std::string_view kDomainCharacters = "abcdefghijklmnopqrstuvwxyz1234567890-.";
constexpr std::string_view kFieldSeparator = "|||";
// The white list's lock is tried as often as the opener tries a record lock.
constexpr int kLockAttempts = 11;

const std::string kCrLfText(letters::kCrLf);

// A field stays one field of the job: it holds no separator, and no "|" at its edges could
// join the separator beside it ("a|" + "|||" reads as "a" + "|||" + "|...").
bool fieldKeepsApart(std::string_view field) {
    if (field.find(kFieldSeparator) != std::string_view::npos) return false;
    return field.empty() || (field.front() != '|' && field.back() != '|');
}

bool allOf(std::string_view text, std::string_view allowed) {
    for (char c : text)
        if (allowed.find(c) == std::string_view::npos) return false;
    return true;
}

std::string dataDirectory() { return letters::textVariable("cDatver"); }

bool isLineBreakOrBlank(char c) { return c == '\r' || c == '\n' || c == ' '; }

std::string trimmedEntry(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isLineBreakOrBlank(s[b])) ++b;
    while (e > b && isLineBreakOrBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// The list with the address added: everything up to the last comma as it stands, an entry
// written after it without its comma completed, one line break, the address, its comma and a
// line break.
std::string withAddress(const std::string& list, std::string_view address) {
    const std::size_t lastComma = list.rfind(',');
    std::string kept = lastComma == std::string::npos ? std::string() : list.substr(0, lastComma + 1);
    const std::string rest = trimmedEntry(lastComma == std::string::npos ? list : list.substr(lastComma + 1));
    if (!rest.empty()) kept += kCrLfText + rest + ",";
    return kept + kCrLfText + std::string(address) + "," + kCrLfText;
}

std::string directoryOf(const std::string& file) {
    const std::size_t cut = file.find_last_of('\\');
    return cut == std::string::npos ? std::string() : file.substr(0, cut);
}

// A form without input fields gets its PDF made again when it is older than the document.
void refreshPdf(const letters::MailForm& m) {
    if (contains("<INPUT", upper(m.document))) return;
    const auto document = letters::lastWrite(m.htmlFile);
    const auto pdf = letters::lastWrite(m.pdfFile);
    if (pdf && document && !(*pdf < *document)) return;
    const letters::Moment start = letters::now();
    // The document as it stands holds what the user filled in the word processor; it is written
    // from the form text again only when it is gone.
    if (!os::isFile(m.htmlFile) && !letters::writeDocument(m.htmlFile, m.document)) return;
    letters::WriterProgress progress;
    os::startRole(os::ProgramRole::OfficeToPdf, {.file = m.htmlFile, .outdir = directoryOf(m.htmlFile)}, false);
    letters::waitForFreshFile(m.pdfFile, start, letters::kFreshPdfPolls, [&progress] { progress.step(); });
}

}  // namespace

bool MAIL_SYNCHECK(std::string_view address) {
    const std::size_t at = address.find('@');
    const std::string local = lower(at == std::string_view::npos ? std::string_view() : address.substr(0, at));
    const std::string domain = lower(at == std::string_view::npos ? address : address.substr(at + 1));
    // Characters outside a-z (umlauts, accents) are not in the lists: UTF-8 bytes never match.
    const std::size_t localLength = utf8::length(local);
    if (localLength < 2 || localLength > 64 || contains("..", local)) return false;
    if (!allOf(local, kLocalCharacters)) return false;
    if (local.front() == '.' || local.back() == '.') return false;
    if (utf8::length(domain) < 5 || !contains(".", domain)) return false;
    if (!allOf(domain, kDomainCharacters)) return false;
    for (char edge : {domain.front(), domain.back()})
        if (edge == '-' || edge == '.') return false;
    return true;
}

namespace letters {

std::vector<std::string> whiteListEntries(std::string_view list) {
    std::vector<std::string> entries;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        std::string e = trimmedEntry(list.substr(from, comma - from));
        if (!e.empty()) entries.push_back(std::move(e));
        from = comma + 1;
    }
    return entries;
}

bool whiteListed(std::string_view address) {
    const auto list = os::readTextFile(dataDirectory() + std::string(kWhiteList), cp::CodePage::Cp1252);
    if (!list) return false;
    const std::string wanted = lower(address);
    for (const auto& e : whiteListEntries(*list))
        if (lower(e) == wanted) return true;
    return false;
}

bool addToWhiteList(std::string_view address) {
    const std::string name = dataDirectory() + std::string(kWhiteList);
    const auto path = os::tryResolvePath(name);
    os::File f;
    std::error_code ec;
    bool locked = false;
    for (int attempt = 0; path && attempt < kLockAttempts && !locked; ++attempt) {
        if (attempt > 0) clock::pause(50);
        locked = f.open(*path, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::OpenOrCreate, ec);
    }
    if (!locked) {
        tell("Die Whitelist " + name + " ist an einem anderen Arbeitsplatz in Arbeit!" + kCrLfText +
             "Bitte gleich nochmal versuchen!");
        return false;
    }
    try {
        std::string bytes(std::size_t(f.size()), '\0');
        bytes.resize(f.readAt(0, bytes.data(), bytes.size()));
        // Read under the lock: another workstation may have added the address meanwhile.
        const std::string list = cp::cp1252ToUtf8(bytes);
        const std::string wanted = lower(address);
        for (const auto& e : whiteListEntries(list))
            if (lower(e) == wanted) return true;
        const std::string written = cp::utf8ToCp1252(withAddress(list, address));
        f.writeAt(0, written.data(), written.size());
        f.truncate(written.size());
        f.sync();
    } catch (const std::system_error&) {
        tell("Die Whitelist " + name + " kann nicht geschrieben werden!");
        return false;
    }
    return true;
}

std::string mailBody(const std::string& templateFolder, const std::string& subject, const std::string& caseFolder,
                     const SubstitutionOptions& substitution) {
    const auto text = os::readTextFile(dataDirectory() + templateFolder + "\\Body.txt", cp::CodePage::Cp1252);
    if (!text) return {};
    PrivateScope scope;
    scope.declare("cBetreff", Value(subject));
    scope.declare("cAuftrOrdner", Value(caseFolder));
    return substitutePlaceholders(*text, substitution);
}

std::string mailJobName(const MailForm& m) {
    return dataDirectory() + std::string(kOutbox) + m.form + "_" + m.order + "_" + m.date + ".ausg";
}

bool mailStep(const MailForm& m) {
    RoutineFrame frame("MAILSTEP");
    if (!MAIL_SYNCHECK(m.to)) {
        tell(m.to + " steht so nicht in der Whitelist." + kCrLfText + "Bitte zuerst korrigieren!");
        return false;
    }
    if (!whiteListed(m.to)) {
        if (!askYes(m.to + " ist nicht in der Whitelist!",
                    "Whitelist ergänzen?" + kCrLfText + "speichern = Ja --- abbrechen = NEIN"))
            return false;
        if (!addToWhiteList(m.to)) return false;
        tell(m.to + " wurde in die Whitelist geschrieben.");
    }
    if (!askYes("Wollen Sie das Formular mailen an " + m.to + "?",
                "Ggf. vorher ausfüllen und dann:" + kCrLfText + "mailen = Ja --- abbrechen = NEIN"))
        return false;
    refreshPdf(m);

    // The mail-sending program reads the job as the Windows code page, without a declared
    // encoding: a character of the subject or the text that it lacks is written as its stand-in
    // (said once when the job is written). The PDF it attaches must be found under its name.
    if (!cp::representable(m.pdfFile, cp::CodePage::Cp1252)) {
        tell("Der Name der PDF-Datei " + m.pdfFile + " enthält Zeichen, die das Mailprogramm nicht lesen kann!" +
             kCrLfText + "Die Mail wird nicht ins Ausgangsverzeichnis gestellt.");
        return false;
    }
    std::string job;
    std::vector<cp::Replacement> replaced;
    for (const std::string* field : {&m.to, &m.subject, &m.body, &m.pdfFile}) {
        const DocumentBytes fitted = documentBytes(*field, DocumentFormat::Plain);
        // The fields must stay apart as they stand in the job, stand-ins included (a box
        // drawing's line is written as "|").
        if (!fieldKeepsApart(fitted.bytes)) {
            tell("Adresse, Betreff, Text oder Anhang der Mail enthalten \"|||\" oder beginnen oder enden mit \"|\"!" +
                 kCrLfText + "Die Mail wird nicht ins Ausgangsverzeichnis gestellt.");
            return false;
        }
        if (field != &m.to) job += kFieldSeparator;
        job += fitted.bytes;
        for (const cp::Replacement& r : fitted.replaced)
            if (std::find(replaced.begin(), replaced.end(), r) == replaced.end()) replaced.push_back(r);
    }
    if (!os::isFile(m.pdfFile)) {
        tell("Die PDF-Datei " + m.pdfFile + " ist nicht da!" + kCrLfText +
             "Die Mail wird nicht ins Ausgangsverzeichnis gestellt.");
        return false;
    }
    if (!os::replaceFile(mailJobName(m), job)) {
        tell("Die Mail an " + m.to + " kann nicht ins Ausgangsverzeichnis gestellt werden!");
        return false;
    }
    if (!replaced.empty()) tell(cp::standInNotice("Die Mail an " + m.to, replaced));
    tell("Mail an " + m.to + " ins Ausgangsverzeichnis gestellt.");
    return true;
}

}  // namespace letters

}  // namespace qvrx
