#include "letters/formwriter.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>
#include <vector>

#include "data/opener.h"
#include "letters/address.h"
#include "letters/formrender.h"
#include "letters/htmlletter.h"
#include "letters/letteroutput.h"
#include "letters/lettertext.h"
#include "letters/mailjob.h"
#include "letters/mergeexport.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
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

namespace letters {

namespace {

const std::string kCrLfText(kCrLf);

bool logicalVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isLogical() && v->logical();
}

// What the head and the closing are made of.
struct Page {
    std::string form, office, font, size, margins, lineHeightArg, lineHeight, width, height, image;
    bool png = false;
    std::string action;  // where the input form posts to ("" for nowhere)
};

// The first lines every head begins with after its document type.
void metaLines(std::string& h, const Page& p) {
    addLine(h, "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\">");
    // The form's name and the office town are text from the office's lists: written as text.
    addLine(h, "\t<TITLE>" + documentValue(p.form) + "</TITLE>");
    addLine(h, "\t<META NAME=\"GENERATOR\" CONTENT=\"QVRX.EXE\">");
    addLine(h, "\t<META NAME=\"CHANGEDBY\" CONTENT=\"" + documentValue(p.office) + "\">");
}

void oldHeadStart(std::string& h, const Page& p) {
    addLine(h, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
    addLine(h, "<HTML>");
    addLine(h, "<HEAD>");
    metaLines(h, p);
    addLine(h, "\t<STYLE TYPE=\"text/css\">");
}

std::string tempHead(const Page& p) {
    std::string h;
    oldHeadStart(h, p);
    addLine(h, "\t<!--");
    addLine(h, "\t\t@page { size: " + p.width + " " + p.height + "; margin:  " + p.margins + "; }");
    addLine(h, "\t\tP { margin-bottom: 0.21cm }");
    addLine(h, "\t\tP#cour { font-family: " + p.font + "; }");
    addLine(h, "\t-->");
    addLine(h, "\t</STYLE>");
    addLine(h, "</HEAD>");
    if (p.png)
        addLine(h, "<BODY LANG=\"de-DE\" BACKGROUND=\"" + p.image + "\" DIR=\"LTR\" STYLE=\"background: url(" + p.image +
                    ") no-repeat middle center scroll\">");
    else
        addLine(h, "<BODY LANG=\"de-DE\">");
    return h + "<PRE STYLE=\"margin-top:0;margin-bottom:0\">";
}

// The text layout; the first generation keeps its style rules in a comment.
std::string textHead(const Page& p, bool styleComment) {
    std::string h;
    oldHeadStart(h, p);
    if (styleComment) addLine(h, "\t<!--");
    addLine(h, "\t\t@page { size: 21cm 29.7cm; margin:  " + p.margins + "; }");
    addLine(h, "\t\tP { margin-bottom: 0.21cm }");
    addLine(h, "\t\tP#cour { font-family: " + p.font + "; }");
    addLine(h, "\t\tPRE { font-family: " + p.font + "; font-size: " + p.size + "; line-height: " + p.lineHeight + "cm; }");
    if (styleComment) addLine(h, "\t-->");
    addLine(h, "\t</STYLE>");
    addLine(h, "</HEAD>");
    if (!p.png) {
        addLine(h, "<BODY LANG=\"de-DE\">");
        return h + "<PRE>";
    }
    addLine(h, "<BODY LANG=\"de-DE\" STYLE=\"background: url(" + p.image + ") no-repeat middle center scroll\">");
    addLine(h, "<PRE STYLE=\"margin-top:0;margin-bottom:0cm\">");
    return h + "<FONT style=\" font-family: " + p.font + "; font-size: " + p.size + "; line-height: " + p.lineHeight +
           "cm; \">";
}

std::string inputHead(const FormWriterKind& kind, const Page& p) {
    std::string h;
    addLine(h, "<!DOCTYPE HTML>");
    addLine(h, "<HTML LANG=\"de-DE\">");
    addLine(h, "<HEAD>");
    metaLines(h, p);
    addLine(h, "\t<META NAME=\"VIEWPORT\" CONTENT=\"width=device-width, initial-scale=1.0\">");
    addLine(h, "\t<STYLE TYPE=\"text/css\">");
    addLine(h, "\t\t@page { size: " + p.width + " " + p.height + "; margin:  " + p.margins + "; }");
    addLine(h, "\t\tP { line-height:100%;margin:0; }");
    addLine(h, "\t\tP#cour { font-family: " + p.font + "; }");
    addLine(h, "\t\tPRE { font-family: " + p.font + "; font-size: " + p.size + "; line-height: " + p.lineHeightArg + "; }");
    addLine(h, "\t\tDIV { position:absolute; }");
    addLine(h, "\t\tFORM { margin:0;padding:0;border:0px; }");
    addLine(h, "\t</STYLE>");
    addLine(h, "</HEAD>");
    if (!p.png && !kind.frameWithoutImage) {
        addLine(h, "<BODY LANG=\"de-DE\">");
        return h + "<PRE>";
    }
    addLine(h, "<BODY LANG=\"de-DE\" STYLE=\"min-width:" + p.width + ";min-height:" + p.height +
                ";border:none;padding:0px;margin:0px;\">");
    addLine(h, "<PRE STYLE=\"margin:0px;padding:0px;border:none;font-family:" + p.font + ";font-size:" + p.size +
                ";line-height:" + p.lineHeightArg + ";\">");
    addLine(h, p.action.empty() ? std::string("<FORM NAME=\"Formular\">")
                                : "<FORM NAME=\"Formular\" action=\"" + p.action + "\">");
    const std::string frame = "width:" + p.width + ";height:" + p.height +
                              ";margin:0px;padding:0px;border:none;background-color:transparent;";
    addLine(h, "<DIV id=\"Rahmen1\" STYLE=\"position:relative;" + frame + "\">");
    if (p.png) {
        addLine(h, "<div style=\"position:absolute;top:0;left:0;" + frame + "\">");
        addLine(h, "<img src=\"" + p.image + "\" alt=\"Bild1\" style=\"position:absolute;margin:0px;padding:0px;border:none;width:" +
                    p.width + ";height:" + p.height + ";\" title=\"Seite1\" /></div>");
    }
    return h;
}

std::string documentOf(const FormWriterKind& kind, const Page& p, const std::string& text) {
    const bool inputs = contains("<INPUT", upper(text));
    std::string head;
    if (!kind.threeLayouts) head = textHead(p, true);
    else if (contains("Temp", p.form)) head = tempHead(p);
    else if (!inputs) head = textHead(p, false);
    else head = inputHead(kind, p);
    std::string doc = head + text;
    if (!inputs || !kind.threeLayouts) doc += "</FONT></PRE></BODY></HTML>";
    else if (!kind.formClosedWhenOpened || contains("<FORM", doc)) doc += "</DIV></FORM></PRE></BODY></HTML>";
    else doc += "</DIV></PRE></BODY></HTML>";
    if (!kind.threeLayouts) doc = strTran(doc, "</B>", "</B>" + space(7));
    return doc;
}

// The viewer list "PdfProgLinks.txt": its text ("" when missing) and its entries.
std::vector<std::string> viewerEntries(const std::string& list) {
    std::vector<std::string> entries;
    std::size_t from = 0;
    while (from < list.size()) {
        std::size_t end = list.find('\n', from);
        if (end == std::string::npos) end = list.size();
        std::string e = allTrim(strTran(list.substr(from, end - from), "\r", ""));
        if (!e.empty()) entries.push_back(std::move(e));
        from = end + 1;
    }
    return entries;
}

enum class Shown { Yes, No, BrokenOff };

bool keyHeld(FormWriterKind::Key key) {
    switch (key) {
        case FormWriterKind::Key::Alt: return gui::keyHeld(term::gkey::AltKey);
        case FormWriterKind::Key::Shift: return gui::keyHeld(term::gkey::ShiftKey);
        case FormWriterKind::Key::None: break;
    }
    return false;
}

// Shows the fresh (or stale) PDF: through the viewer list when there is one, else by the
// configured PDF viewer (with Ctrl, the office suite's drawing program shows the document; the
// earlier writers know an older viewer and the browser besides).
Shown showPdf(const FormWriterKind& kind, const std::string& list, bool fresh, const std::string& html,
              const std::string& pdf) {
    if (!list.empty()) {
        if (!fresh) {
            tell("Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!");
            return kind.staleBreaksOff ? Shown::BrokenOff : Shown::No;
        }
        // A line names a viewer the configuration knows (Acrobat and the like) or a program
        // that is there; the others are passed over.
        for (const auto& entry : viewerEntries(list)) {
            if (os::roleForProgramName(entry) != os::ProgramRole::PdfViewer && !os::isFile(entry)) continue;
            if (os::startNamedProgram(entry, pdf, false).started) return Shown::Yes;
        }
        tell("Das PDF-Programm ist nicht ordentlich installiert!");
        return Shown::No;
    }
    if (!fresh) {
        tell(std::string(kind.staleWithoutList));
        return Shown::No;
    }
    if (ctrlHeld() && os::startRole(os::ProgramRole::OfficeOpen, {.file = html}, false).started) return Shown::Yes;
    if (keyHeld(kind.olderViewerKey) && os::roleConfigured(os::ProgramRole::OlderPdfViewer) &&
        os::startRole(os::ProgramRole::OlderPdfViewer, {.file = pdf}, false).started)
        return Shown::Yes;
    if (os::startRole(os::ProgramRole::PdfViewer, {.file = pdf}, false).started) return Shown::Yes;
    if (kind.browserLast && os::startRole(os::ProgramRole::Browser, {.file = pdf}, false).started) return Shown::Yes;
    tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
    return Shown::No;
}

// The names of one version of the document.
struct Version {
    std::string html, pdf, date;
    // An earlier version the user keeps to: it is taken as it stands, never written anew.
    bool kept = false;
};

// Before today's version is written anew, what it and its PDF hold is kept beside them.
bool keepBackups(const Version& v) { return keepBackup(v.html) && keepBackup(v.pdf); }


// Today's version, or the newest earlier one when the user keeps to it. Nullopt: stop.
std::optional<Version> chooseVersion(const std::string& folder, const std::string& stem, const std::string& today) {
    Version v{folder + "\\" + stem + today + ".html", folder + "\\" + stem + today + ".pdf", today};
    if (os::isFile(v.html)) {
        if (os::isFileBusy(v.html)) {
            tell("Es ist bereits ein " + v.html + " offen!" + kCrLfText + "Bitte " + v.html +
                 " im OfficeWriter schließen, dann nochmal versuchen!");
            return std::nullopt;
        }
        if (!askYes("Diese Datei ist schon vorhanden mit Datum von heute!", "Soll sie überschrieben werden?") ||
            !keepBackups(v))
            return std::nullopt;
        return v;
    }
    const auto newest = newestVersion(folder + "\\" + stem + "*.html");
    if (!newest) return v;
    const std::string date = versionDate(newest->name);
    if (askYes("Diese Datei ist schon vorhanden mit Datum vom " + date + "!", "Soll sie heute nochmal erzeugt werden?"))
        return v;
    // The earlier version holds what the user filled in: it is shown as it stands.
    return Version{folder + "\\" + stem + date + ".html", folder + "\\" + stem + date + ".pdf", date, true};
}

// The earlier writers' mail: after the question, the compose window of the mail client with the
// PDF attached. A form without input fields has had no PDF made (or one of an older state), so
// it is converted now. A PDF that did not come fresh in this call may be another day's or
// another case's: it is not mailed. False when the user declines: the call then ends without
// its note.
bool composeMail(const FormWriterKind& kind, const MailForm& m, const std::string& folder, bool pdfFresh) {
    if (kind.editionWithoutMail && contains("QVRX", editionName())) return true;
    if (!askYes("Möchten Sie das Formular mailen an " + m.to + "?",
                "Ggf. vorher ausfüllen und dann:" + kCrLfText + "mailen = Ja --- abbrechen = NEIN"))
        return false;
    if (!contains(kind.pdfMark, upper(m.document))) {
        // What the user filled in the word processor is in the document as it stands: converted
        // as it is, written from the form text again only when it is gone.
        pdfFresh = (os::isFile(m.htmlFile) || writeDocument(m.htmlFile, m.document)) &&
                   convertToPdf(m.htmlFile, m.pdfFile, folder, true).fresh;
    }
    if (!pdfFresh) {
        tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!" + kCrLfText + "Die Mail wird nicht erstellt.");
        return true;
    }
    // The mail client gets one compose argument naming every part; its values cannot break out
    // of their fields.
    const os::ProgramArgs mail{.to = m.to, .subject = m.subject, .body = m.body, .attachment = m.pdfFile, .everyPart = true};
    if (!os::startRole(os::ProgramRole::MailCompose, mail, false).started)
        tell("Das Mailprogramm ist nicht ordentlich installiert!");
    return true;
}

std::string urlPart(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c < 128 && std::isalnum(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
            keep.find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string mailtoAction(const std::string& address, const std::string& subject) {
    return htmlText("mailto:" + urlPart(address, "@") + "?subject=" + urlPart(subject, ""), ValueSource::Data);
}

std::optional<os::DirEntry> newestVersion(const std::string& pattern) {
    const auto found = os::listDirectory(pattern);
    const auto newest = std::max_element(found.begin(), found.end(), [](const os::DirEntry& a, const os::DirEntry& b) {
        return std::pair(a.times.writeDate, a.times.writeHundredths) < std::pair(b.times.writeDate, b.times.writeHundredths);
    });
    if (newest == found.end()) return std::nullopt;
    return *newest;
}

std::string versionDate(const std::string& name) {
    const std::size_t cut = name.rfind('_');
    return cut == std::string::npos ? std::string() : name.substr(cut + 1, 10);
}

std::string formName(const FormWriterKind& kind, const std::string& templateName) {
    const std::size_t txt = templateName.find(".txt");
    if (txt == std::string::npos) return templateName;
    if (!kind.full) return templateName.substr(0, txt);
    std::string name = templateName.substr(0, txt) + templateName.substr(txt + 4);
    if (contains("\\", name)) name = substr(name, 3);
    return name;
}

bool safeFormName(const std::string& name, bool blankAllowed) {
    // "." would name the folder above: the form's files would land among the case's own.
    if (name.empty() || name == "." || contains("..", name)) return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32 || c == 127 ||
            (c == ' ' && !blankAllowed))
            return false;
    return true;
}

bool formDocument(const FormWriterKind& kind, const FormArgs& args) {
    const std::string dataDir = textVariable("cDatver");
    const std::string list = kind.full ? os::readTextFile(dataDir + "PdfProgLinks.txt", cp::CodePage::Cp1252).value_or("")
                                       : std::string();
    const std::string today = dtoc(clock::today());
    const std::string text = textOr(args.text, "");
    const std::string image = textOr(args.image, "");
    const std::string to = textOr(args.mailTo, "");
    const std::string subject = textOr(args.subject, "");
    const std::string order = strZero(areaTable(1, "HTML_FORM").get("AUFTRNR").numOr(0), 6, 0);

    PrivateScope scope;
    std::string folder = dataDir + (kind.full ? "Scans\\Dokumente\\" : "Indiform\\AUFTRAG\\") + order;
    scope.declare("cBetreff", Value(subject));
    scope.declare("cAuftrOrdner", Value(folder));
    if (!kind.full) scope.declare("cBuero", Value("Zuzezizavo"));
    std::string body;
    if (kind.full && kind.mailJob && !to.empty()) body = mailBody(textVariable("cFAVp"), subject, folder);
    else if (kind.full && !kind.mailJob && !image.empty()) body = mailBody(image.substr(0, 1), subject, folder, kVarifunkersatz1);

    Page p;
    p.office = textVariable("cBuero");
    p.font = textOr(args.font, "\"Times New Roman\", serif");
    p.size = textOr(args.size, "18pt");
    p.margins = textOr(args.margins, "1cm 1cm 1cm 2cm");
    p.lineHeightArg = textOr(args.lineHeight, "0.14");
    p.lineHeight = lineHeightText(p.size, p.lineHeightArg);

    // The form name comes from the template list: it must stay a name inside the case folder.
    p.form = formName(kind, textOr(args.templateName, ""));
    if (!safeFormName(p.form, !kind.refusedNameAsFolder)) {
        if (kind.refusedNameAsFolder)
            tell("Der Ordner " + folder + "\\" + p.form + " kann nicht erzeugt werden!");
        else
            tell("Der Formularname \"" + p.form + "\" ist als Ordner- und Dateiname nicht zulässig!" + kCrLfText +
                 "Bitte die Vorlagenliste berichtigen.");
        return false;
    }
    if (kind.folderPerForm) folder += "\\" + p.form;
    if (!os::makeDirectory(folder)) {
        tell("Der Ordner " + folder + " kann nicht erzeugt werden!");
        return false;
    }
    const std::string stem = p.form + "_" + order + "_";

    p.png = upper(image).ends_with(".PNG");
    if (kind.full) {
        const std::size_t slash = image.find('\\');
        const std::string turned = slash == std::string::npos ? image : image.substr(0, slash) + "/" + image.substr(slash + 1);
        std::tie(p.width, p.height) = formSize(turned);
        p.image = "../../../../" + turned;
        if (kind.mailtoAction && p.png) p.action = mailtoAction(to, subject);
        // A PDF form is shown as it is.
        if (contains("ORIGINAL.PDF", upper(turned))) {
            if (!os::startRole(os::ProgramRole::PdfViewer, {.file = turned}, false).started) {
                tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
                return false;
            }
            noteForClient(textOr(args.note, ""));
            return true;
        }
    } else {
        p.width = "21cm";
        p.height = "29.7cm";
        p.image = dataDir + image;
    }

    std::optional<Version> version;
    if (kind.full) {
        version = chooseVersion(folder, stem, today);
    } else {
        version = Version{folder + "\\" + stem + today + ".html", folder + "\\" + stem + today + ".pdf", today};
        if (os::isFileBusy(version->html)) {
            tell("Es ist bereits ein " + version->html + " offen!" + kCrLfText +
                 "Bitte OfficeWriter schließen, dann nochmal versuchen!");
            return false;
        }
        if (os::isFile(version->html) &&
            (!askYes("Diese Datei ist schon vorhanden mit Datum von heute!", "Soll sie überschrieben werden?") ||
             !keepBackups(*version)))
            return false;
    }
    if (!version) return false;
    if (os::isFileBusy(version->pdf)) {
        tell((kind.full ? "Es ist bereits eine Datei " : "Es ist bereits ein ") + version->pdf + " offen!" + kCrLfText +
             "Bitte AdobeReader schließen, dann nochmal versuchen!");
        return false;
    }

    std::string doc;
    if (version->kept) {
        const auto earlier = os::readTextFile(version->html, cp::CodePage::Cp1252);
        if (!earlier) {
            tell("Die Datei " + version->html + " kann nicht gelesen werden!");
            return false;
        }
        doc = *earlier;
    } else {
        doc = documentOf(kind, p, text);
        if (!writeDocument(version->html, doc, kind.minBytes)) return false;
    }

    // Direct print (the insurance-letter print): printed at once, without viewer, mail or note.
    if (kind.full && kind.directPrint && logicalVar("lDirektDruck")) {
        if (!os::startRole(os::ProgramRole::OfficePrint, {.file = version->html}, false).started) {
            tell(std::string(kOfficeMissing) + kCrLfText + "Das Formular wurde nicht gedruckt.");
            return false;
        }
        return true;
    }

    const bool pdfRoute =
        ctrlHeld() || contains(kind.pdfMark, kind.pdfMarkInUpperCase ? upper(doc) : doc);
    bool pdfFresh = false;
    if (!pdfRoute) {
        if (kind.full) {
            // The user edits the document; the writer goes on when the word processor ends.
            if (!os::startRole(os::ProgramRole::OfficeOpen, {.file = version->html}, true).started)
                tell(std::string(kOfficeMissing));
        } else {
            openWithTextProgram(version->html);
        }
    } else if (version->kept && os::isFile(version->pdf)) {
        // The kept version's PDF may hold what the user filled in the viewer: shown as it is.
        pdfFresh = true;
        if (showPdf(kind, list, pdfFresh, version->html, version->pdf) == Shown::BrokenOff) return true;
    } else {
        const Conversion converted = convertToPdf(version->html, version->pdf, folder, kind.full);
        pdfFresh = converted.fresh;
        if (!converted.started) {
            tell(std::string(kOfficeMissing));
        } else if (kind.full) {
            if (showPdf(kind, list, pdfFresh, version->html, version->pdf) == Shown::BrokenOff) return true;
        } else if (!pdfFresh) {
            tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
        } else if (!os::startRole(os::ProgramRole::PdfViewer, {.file = version->pdf}, false).started) {
            tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
        }
    }

    if (kind.full) {
        const MailForm mail{to, subject, body, p.form, order, version->date, version->html, version->pdf, doc};
        if (kind.mailJob) mailStep(mail);
        else if (!composeMail(kind, mail, folder, pdfFresh)) return true;
    }
    noteForClient(textOr(args.note, ""));
    return true;
}

}  // namespace letters

bool HTML_FORM_2(const letters::FormArgs& args) {
    RoutineFrame frame("HTML_FORM_2");
    return letters::formDocument(letters::kCurrentForm, args);
}

bool HTML_FORM(const letters::FormArgs& args) {
    RoutineFrame frame("HTML_FORM");
    return letters::formDocument(letters::kFirstGenerationForm, args);
}

bool HTML_FORM_1(const letters::FormArgs& args) {
    RoutineFrame frame("HTML_FORM_1");
    return letters::formDocument(letters::kEarlierForm, args);
}

bool HTML_FORM_01(const letters::FormArgs& args) {
    RoutineFrame frame("HTML_FORM_01");
    return letters::formDocument(letters::kOldestForm, args);
}

}  // namespace qvrx
