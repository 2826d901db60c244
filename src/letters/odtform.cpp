#include "letters/odtform.h"

#include <optional>

#include "data/opener.h"
#include "letters/letteroutput.h"
#include "letters/mailjob.h"
#include "letters/templatelang.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/term/input.h"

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

// Copies the template to the copy in use; a missing template is said. The template is named by
// a list line, text from a file: what is copied is the file checked inside the data directory,
// opened once and copied from that open file (a link put in its place meanwhile is refused).
bool copyTemplate(const std::string& dataDir, const std::string& source, const std::string& copy) {
    if (os::copyFileInside(source, dataDir, copy)) return true;
    letters::tell("Die Vorlage " + source + " kann nicht nach " + copy + " kopiert werden!");
    return false;
}

// Shows the fresh PDF: with Alt held, in the older viewer where the workstation keeps one;
// else, or when that one does not start, in the usual viewer.
bool showPdf(const std::string& pdf) {
    const bool older = gui::keyHeld(term::gkey::AltKey) && os::roleConfigured(os::ProgramRole::OlderPdfViewer);
    if (older && os::startRole(os::ProgramRole::OlderPdfViewer, {.file = pdf}, false).started) return true;
    return os::startRole(os::ProgramRole::PdfViewer, {.file = pdf}, false).started;
}

}  // namespace

namespace letters {

bool odtForm(const OdtFormKind& kind, const FormArgs& args) {
    const std::string dataDir = textVariable("cDatver");
    const std::string to = textOr(args.mailTo);
    const std::string subject = textOr(args.subject);
    const std::string templatePath = textOr(args.templateName);
    const std::string order = strZero(areaTable(1, "ODT_FORM").get("AUFTRNR").numOr(0), 6, 0);
    std::string folder = dataDir + "Scans\\Dokumente\\" + order;
    // The template of the data directory, and no other: the one the list names and the chooser
    // checked.
    const std::string source = dataDir + templatePath;

    PrivateScope scope;
    scope.declare("cAuftrOrdner", Value(folder));
    scope.declare("cFilequelle", Value(source));
    scope.declare("cBetreff", Value(subject));
    for (const char* name : {"cFileODT", "cFilepdf", "cFileODTur", "cFilepdfur"}) scope.declare(name);
    const std::string folderText = textOr(args.image);
    const std::string body =
        folderText.empty()
            ? std::string()
            : mailBody(folderText.substr(0, 1), subject, folder,
                       kind.earlierBodyReplacement ? kVarifunkersatz1 : kVarifunkersatz2);

    // The form name comes from the template list: it must stay a name inside the case folder.
    const std::string form = odtFormName(templatePath);
    folder += "\\" + form;
    if (!safeFormName(form) || (kind.blankNameIsFolderFailure && contains(" ", form))) {
        if (kind.blankNameIsFolderFailure)
            tell("Der Ordner " + folder + " kann nicht erzeugt werden!");
        else
            tell("Der Formularname \"" + form + "\" ist als Ordner- und Dateiname nicht zulässig!" + kCrLfText +
                 "Bitte die Vorlagenliste berichtigen.");
        return false;
    }
    vars::set("cAuftrOrdner", Value(folder));
    if (!os::makeDirectory(folder)) {
        tell("Der Ordner " + folder + " kann nicht erzeugt werden!");
        return false;
    }
    const std::string stem = folder + "\\" + form + "_" + order + "_";
    const std::string today = dtoc(clock::today());
    std::string copy = stem + today + ".odt";
    std::string pdf = stem + today + ".pdf";
    vars::set("cFileODTur", Value(stem + "*.odt"));
    vars::set("cFilepdfur", Value(stem + "*.pdf"));

    // Which copy is worked on: today's, or the newest earlier one when the user keeps to it. The
    // earlier copy holds what the user filled in: it is opened as it is, never copied over.
    bool keepsEarlier = false;
    const auto newest = newestVersion(stem + "*.odt");
    if (os::isFile(copy)) {
        if (os::isFileBusy(copy)) {
            tell("Es ist bereits ein " + copy + " offen!" + kCrLfText + "Bitte " + copy +
                 " im OfficeWriter schließen, dann nochmal versuchen!");
            return false;
        }
        // A copy made later in the day than the clock says now is not overwritten.
        const std::string nowText = os::timeText(clock::hundredthsOfDay());
        if (newest && !(nowText > newest->createTime)) return false;
        if (!askYes("Diese Datei ist schon vorhanden mit Datum von heute!", "Soll sie überschrieben werden?"))
            return false;
    } else if (newest) {
        const std::string date = versionDate(newest->name);
        if (!askYes("Diese Datei ist schon vorhanden mit Datum vom " + date + "!",
                    "Soll sie heute nochmal erzeugt werden?")) {
            copy = stem + date + ".odt";
            pdf = stem + date + ".pdf";
            keepsEarlier = true;
        }
    }
    vars::set("cFileODT", Value(copy));
    vars::set("cFilepdf", Value(pdf));
    // Nothing is copied while a viewer still shows the PDF that goes with the copy.
    if (os::isFileBusy(pdf)) {
        tell("Es ist bereits eine Datei " + pdf + " offen!" + kCrLfText +
             "Bitte AdobeReader schließen, dann nochmal versuchen!");
        return false;
    }
    // Today's copy is written anew only after the user said so, and what it held is kept first.
    if (!keepsEarlier && (!keepBackup(copy) || !copyTemplate(dataDir, source, copy))) return false;

    if (ctrlHeld()) {
        const letters::Conversion converted = letters::convertToPdf(copy, pdf, folder, true);
        if (!converted.started) tell(std::string(kOfficeMissing));
        else if (!converted.fresh) tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
        else if (!showPdf(pdf)) tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
    } else if (!os::startRole(os::ProgramRole::OfficeOpen, {.file = copy}, false).started) {
        tell(std::string(kOfficeMissing));
    }

    // The mail: in the edition without "QVRX" in its program name, after a question; the PDF
    // is made anew from the copy as the user saved it.
    const std::string program = editionName();
    if (!contains("QVRX", program)) {
        if (!askYes("Möchten Sie das Formular mailen an " + to + "?",
                    "Ggf. vorher ausfüllen und dann:" + kCrLfText + "mailen = Ja --- abbrechen = NEIN"))
            return true;
        if (!letters::convertToPdf(copy, pdf, folder, true).fresh) {
            tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!" + kCrLfText +
                 "Die Mail wird nicht erstellt.");
        } else if (!os::startRole(os::ProgramRole::MailCompose,
                                  {.to = to,
                                   .subject = subject,
                                   .body = body,
                                   .attachment = pdf,
                                   .everyPart = kind.composeEveryPart},
                                  false)
                        .started) {
            tell("Das Mailprogramm ist nicht ordentlich installiert!");
        }
    } else if (!contains("QVRX.EXE", program)) {
        return true;
    }
    noteForClient(textOr(args.note));
    return true;
}

}  // namespace letters

bool ODT_FORM_2(const letters::FormArgs& args) {
    RoutineFrame frame("ODT_FORM_2");
    return letters::odtForm(letters::kCurrentOdtForm, args);
}

bool ODT_FORM_1(const letters::FormArgs& args) {
    RoutineFrame frame("ODT_FORM_1");
    return letters::odtForm(letters::kEarlierOdtForm, args);
}

}  // namespace qvrx
