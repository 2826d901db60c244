#include "letters/odtform.h"

#include <optional>

#include "data/opener.h"
#include "letters/letteroutput.h"
#include "letters/mailjob.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"

namespace qvrx {

namespace {

const std::string kCrLfText(letters::kCrLf);

// The form name of a template path: "F\Antrag.ODT" gives "Antrag".
std::string odtFormName(const std::string& templatePath) {
    const std::size_t odt = upper(templatePath).find(".ODT");
    if (odt == std::string::npos) return templatePath;
    std::string name = templatePath.substr(0, odt) + templatePath.substr(odt + 4);
    if (contains("\\", name)) name = substr(name, 3);
    return name;
}

// Converts the copy into its PDF under the progress bar; true when the PDF came fresh.
bool convert(const std::string& copy, const std::string& pdf, const std::string& folder, bool* started = nullptr) {
    const letters::Moment start = letters::now();
    letters::WriterProgress progress;
    const bool ok = os::startRole(os::ProgramRole::OfficeToPdf, {.file = copy, .outdir = folder}, false).started;
    if (started) *started = ok;
    if (!ok) return false;
    return letters::waitForFreshFile(pdf, start, letters::kFreshPdfPolls, [&progress] { progress.step(); });
}

// Copies the template to the copy in use; a missing template is said.
bool copyTemplate(const std::string& source, const std::string& copy) {
    if (os::copyFile(source, copy)) return true;
    letters::tell("Die Vorlage " + source + " kann nicht nach " + copy + " kopiert werden!");
    return false;
}

}  // namespace

bool ODT_FORM_2(const letters::FormArgs& args) {
    RoutineFrame frame("ODT_FORM_2");
    const std::string dataDir = letters::textVariable("cDatver");
    const std::string to = letters::textOr(args.mailTo);
    const std::string subject = letters::textOr(args.subject);
    const std::string templatePath = letters::textOr(args.templateName);
    const std::string order = strZero(areaTable(1, "ODT_FORM_2").get("AUFTRNR").numOr(0), 6, 0);
    std::string folder = dataDir + "Scans\\Dokumente\\" + order;
    const std::string source =
        os::isFile("C:\\XOTR\\" + templatePath) ? "C:\\XOTR\\" + templatePath : dataDir + templatePath;

    PrivateScope scope;
    scope.declare("cAuftrOrdner", Value(folder));
    scope.declare("cFilequelle", Value(source));
    scope.declare("cBetreff", Value(subject));
    for (const char* name : {"cFileODT", "cFilepdf", "cFileODTur", "cFilepdfur"}) scope.declare(name);
    const std::string folderText = letters::textOr(args.image);
    const std::string body = folderText.empty() ? std::string() : letters::mailBody(folderText.substr(0, 1), subject, folder);

    // The form name comes from the template list: it must stay a name inside the case folder.
    const std::string form = odtFormName(templatePath);
    if (!letters::safeFormName(form)) {
        letters::tell("Der Formularname \"" + form + "\" ist als Ordner- und Dateiname nicht zulässig!" + kCrLfText +
                      "Bitte die Vorlagenliste berichtigen.");
        return false;
    }
    folder += "\\" + form;
    vars::set("cAuftrOrdner", Value(folder));
    if (!os::makeDirectory(folder)) {
        letters::tell("Der Ordner " + folder + " kann nicht erzeugt werden!");
        return false;
    }
    const std::string stem = folder + "\\" + form + "_" + order + "_";
    const std::string today = dtoc(clock::today());
    std::string copy = stem + today + ".odt";
    std::string pdf = stem + today + ".pdf";
    vars::set("cFileODTur", Value(stem + "*.odt"));
    vars::set("cFilepdfur", Value(stem + "*.pdf"));

    const auto newest = letters::newestVersion(stem + "*.odt");
    if (os::isFile(copy)) {
        if (os::isFileBusy(copy)) {
            letters::tell("Es ist bereits ein " + copy + " offen!" + kCrLfText + "Bitte " + copy +
                          " im OfficeWriter schließen, dann nochmal versuchen!");
            return false;
        }
        // A copy made later in the day than the clock says now is not overwritten.
        const std::string nowText = os::timeText(clock::hundredthsOfDay());
        if (newest && !(nowText > newest->createTime)) return false;
        if (!letters::askYes("Diese Datei ist schon vorhanden mit Datum von heute!", "Soll sie überschrieben werden?"))
            return false;
        if (!copyTemplate(source, copy)) return false;
    } else if (newest) {
        const std::string date = letters::versionDate(newest->name);
        if (!letters::askYes("Diese Datei ist schon vorhanden mit Datum vom " + date + "!",
                             "Soll sie heute nochmal erzeugt werden?")) {
            // The earlier copy starts afresh under its name; what the user filled in stays
            // beside it.
            copy = stem + date + ".odt";
            pdf = stem + date + ".pdf";
            os::copyFile(copy, copy + ".bak");
        }
        if (!copyTemplate(source, copy)) return false;
    } else if (!copyTemplate(source, copy)) {
        return false;
    }
    vars::set("cFileODT", Value(copy));
    vars::set("cFilepdf", Value(pdf));
    if (os::isFileBusy(pdf)) {
        letters::tell("Es ist bereits eine Datei " + pdf + " offen!" + kCrLfText +
                      "Bitte AdobeReader schließen, dann nochmal versuchen!");
        return false;
    }

    if (letters::ctrlHeld()) {
        bool started = false;
        const bool fresh = convert(copy, pdf, folder, &started);
        if (!started) letters::tell(std::string(letters::kOfficeMissing));
        else if (!fresh) letters::tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
        else if (!os::startRole(os::ProgramRole::PdfViewer, {.file = pdf}, false).started)
            letters::tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
    } else if (!os::startRole(os::ProgramRole::OfficeOpen, {.file = copy}, false).started) {
        letters::tell(std::string(letters::kOfficeMissing));
    }

    // The mail: in the edition without "QVRX" in its program name, after a question; the PDF
    // is made anew from the copy as the user saved it.
    const std::string program = letters::editionName();
    if (!contains("QVRX", program)) {
        if (!letters::askYes("Möchten Sie das Formular mailen an " + to + "?",
                             "Ggf. vorher ausfüllen und dann:" + kCrLfText + "mailen = Ja --- abbrechen = NEIN"))
            return true;
        if (!convert(copy, pdf, folder)) {
            letters::tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!" + kCrLfText +
                          "Die Mail wird nicht erstellt.");
        } else if (!os::startRole(os::ProgramRole::MailCompose,
                                  {.to = to, .subject = subject, .body = body, .attachment = pdf}, false)
                        .started) {
            letters::tell("Das Mailprogramm ist nicht ordentlich installiert!");
        }
    } else if (!contains("QVRX.EXE", program)) {
        return true;
    }
    letters::noteForClient(letters::textOr(args.note));
    return true;
}

}  // namespace qvrx
