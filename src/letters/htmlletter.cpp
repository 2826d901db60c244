#include "letters/htmlletter.h"

#include "letters/address.h"
#include "letters/letteroutput.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace letters {

namespace {

const std::string kCrLfText(kCrLf);

std::string caseField(const char* name) {
    table::Table* t = table::areas().table(1);
    if (!t) return {};
    const Value v = t->get(std::string_view(name));
    return v.isString() ? v.str() : std::string();
}

double caseNumber(const char* name) {
    table::Table* t = table::areas().table(1);
    return t ? t->get(std::string_view(name)).numOr(0) : 0;
}

// The layout values of one letter after the defaults, the letterhead rule and the line height.
struct Layout {
    std::string background;
    bool hasBackground = false;
    std::string font, size, margins, lineHeight;
};

std::string headOf(const std::string& title, const std::string& town, const Layout& l, bool layoutB) {
    std::string h;
    addLine(h, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
    addLine(h, "<HTML>");
    addLine(h, "<HEAD>");
    addLine(h, "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\">");
    addLine(h, "\t<TITLE>" + title + "</TITLE>");
    addLine(h, "\t<META NAME=\"GENERATOR\" CONTENT=\"QVRX.EXE\">");
    addLine(h, "\t<META NAME=\"CHANGEDBY\" CONTENT=\"" + town + "\">");
    addLine(h, "\t<STYLE TYPE=\"text/css\">");
    addLine(h, "\t<!--");
    addLine(h, "\t\t@page { size: 21cm 29.7cm; margin:  " + l.margins + "; }");
    addLine(h, "\t\tP { margin-bottom: 0.21cm }");
    addLine(h, "\t\tP#cour { font-family: " + l.font + "; }");
    if (layoutB)
        addLine(h, "\t\tPRE { font-family: " + l.font + "; font-size: " + l.size + "; line-height: " + l.lineHeight +
                    "cm; }");
    addLine(h, "\t-->");
    addLine(h, "\t</STYLE>");
    addLine(h, "</HEAD>");
    return h;
}

std::string bodyStartOf(const Layout& l, bool layoutB) {
    const std::string background = documentValue(l.background);
    std::string b;
    if (!layoutB) {
        if (l.hasBackground)
            addLine(b, "<BODY LANG=\"de-DE\" BACKGROUND=\"" + background + "\" DIR=\"LTR\" STYLE=\"background: url(" +
                        background + ") no-repeat middle center scroll\">");
        else
            addLine(b, "<BODY LANG=\"de-DE\">");
        return b + "<PRE STYLE=\"margin-top:0;margin-bottom:0\">";
    }
    if (!l.hasBackground) {
        addLine(b, "<BODY LANG=\"de-DE\">");
        return b + "<PRE>";
    }
    addLine(b, "<BODY LANG=\"de-DE\" STYLE=\"background: url(" + background + ") no-repeat middle center scroll\">");
    addLine(b, "<PRE STYLE=\"margin-top:0;margin-bottom:0cm\">");
    return b + "<FONT style=\" font-family: " + l.font + "; font-size: " + l.size + "; line-height: " + l.lineHeight +
           "cm; \">";
}

// The page of the letterhead sheet: only the order line and the deceased's name (plain text).
std::string letterheadText() {
    std::string t = kCrLfText + kCrLfText + space(65) + "Auftrag: " + str(caseNumber("AUFTRNR"), 6, 0);
    for (int i = 0; i < 6; ++i) t += kCrLfText;
    return t + space(35) + rTrim(caseField("VORNAME")) + " " + rTrim(caseField("NAME")) + kCrLfText;
}

// Whether the name of a print file is one of the text files the program writes for a letter (the
// print files "c:\xotr\dHTML.abr", "anschrei.ben", ...): a plain file name with an extension,
// bare or directly in the installation directory. Any other name reads nothing.
bool namesLetterFile(const std::string& first) {
    std::string name = first;
    constexpr std::string_view kInstallation = "C:\\XOTR\\";
    if (upper(left(name, std::int64_t(kInstallation.size()))) == kInstallation) name = name.substr(kInstallation.size());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 4) return false;
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot && !plain(name[i])) return false;
    return true;
}

// The PDF route: the office suite converts the letter, the viewer shows the PDF once it is fresh.
bool showAsPdf() {
    const Moment start = now();
    const os::StartResult converted = os::startRole(
        os::ProgramRole::OfficeToPdf, {.file = std::string(kHtmlLetterFile), .outdir = "C:\\XOTR"}, false);
    if (!converted.started) {
        tell(std::string(kOfficeMissing));
        return false;
    }
    if (!waitForFreshFile(kHtmlLetterPdf, start)) {
        tell("Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
        return false;
    }
    if (!os::startRole(os::ProgramRole::PdfViewer, {.file = std::string(kHtmlLetterPdf)}, false).started) {
        tell("Der Adobe Reader DC ist nicht ordentlich installiert!");
        return false;
    }
    return true;
}

// The word-processor route: the office suite opens the letter, or, for the first generation,
// the word processor the settings name.
bool openInWordProcessor(const HtmlLetterKind& kind) {
    if (kind.wordProcessorFromSettings) return openWithTextProgram("c:\\xotr\\HTML_Brief.html");
    if (os::startRole(os::ProgramRole::OfficeOpen, {.file = "c:\\xotr\\HTML_Brief.html"}, false).started) return true;
    if (kind.wordProcessorFailureSaid) tell(std::string(kOfficeMissing));
    return false;
}

}  // namespace

std::string lineHeightText(std::string_view size, std::string_view lineHeight) {
    const double points = val(size).value;
    const double f = val(lineHeight).value;
    const double cm = f < 0.2 ? points * 0.352778 * f : f;
    return allTrim(str(cm, 12, 2));
}

bool htmlLetter(const HtmlLetterKind& kind, const HtmlLetterArgs& args) {
    // Defaults of the layout arguments that were not passed.
    Layout l;
    l.font = textOr(args.font, "\"Times New Roman\", serif");
    l.size = textOr(args.size, "18pt");
    l.margins = textOr(args.margins, "1cm 1cm 1cm 2cm");
    l.lineHeight = lineHeightText(l.size, textOr(args.lineHeight, "0.14"));
    // The background: a name outside the installation directory lies in the data directory.
    l.background = textOr(args.background, "");
    if (!contains("XOTR", upper(l.background))) l.background = textVariable("cDatver") + l.background;
    l.hasBackground = upper(l.background).ends_with(".PNG");

    // Neither the letter nor its PDF may be rewritten while a program still shows it.
    if (os::isFileBusy(kHtmlLetterFile)) {
        tell("Es ist bereits ein HTML_Brief.html offen!" + kCrLfText + "Bitte OfficeWriter schließen, dann nochmal versuchen!");
        return false;
    }
    if (os::isFileBusy(kHtmlLetterPdf)) {
        tell("Es ist bereits ein HTML_Brief.PDF offen!" + kCrLfText + "Bitte AdobeReader schließen, dann nochmal versuchen!");
        return false;
    }

    // The letter as HTML: the text escaped, the markup as it stands, or the print file the caller
    // names read and escaped.
    const std::string first = textOr(args.text, "");
    std::string text, title = "HTML_Brief";
    switch (args.source) {
        case LetterSource::Text: text = documentValue(first); break;
        case LetterSource::Markup: text = first; break;
        case LetterSource::PrintFile:
            title = first;
            text = printFileHtml(namesLetterFile(first) ? readLetterText(first, cp::CodePage::Cp850) : std::string());
            // The invoice and dunning print files carry a five-blank indentation of their own.
            if (first == "c:\\xotr\\dHTML.abr" || first == "c:\\xotr\\dHTML.mahn")
                text = strTran(text, kCrLfText + space(5), kCrLfText);
            break;
    }

    if (contains("QVR_GhAusz.png", l.background)) {
        l.font = "Times New Roman";
        l.size = "14pt";
        l.margins = "0cm 0cm 0cm 0cm";
        l.lineHeight = "0.49";
        text = documentValue(letterheadText());
    }

    PrivateScope scope;
    if (kind.ownOfficeTown) scope.declare("cBuero", Value(officeTown()));
    const std::string town = textVariable("cBuero");

    const bool layoutB = kind.alwaysLayoutB || !contains("Temp", title);
    std::string html = headOf(documentValue(title), documentValue(town), l, layoutB) + bodyStartOf(l, layoutB) + text +
                       "</FONT></PRE></BODY></HTML>";
    html = strTran(html, "</B>", "</B>" + space(7));
    if (!writeDocument(kHtmlLetterFile, html, 10000)) return false;

    const bool shown = ctrlHeld() || contains(kind.pdfMark, html) ? showAsPdf() : openInWordProcessor(kind);

    // The note in the case memo, once a day for the same client.
    noteForClient(textOr(args.note, ""));
    return shown || !kind.programFailuresAnswerFalse;
}

}  // namespace letters

bool HTML_BRIEF_2(const letters::HtmlLetterArgs& args) {
    RoutineFrame frame("HTML_BRIEF_2");
    return letters::htmlLetter(letters::kCurrentLetter, args);
}

bool HTML_BRIEF(const letters::HtmlLetterArgs& args) {
    RoutineFrame frame("HTML_BRIEF");
    return letters::htmlLetter(letters::kFirstGenerationLetter, args);
}

bool HTML_BRIEF_1(const letters::HtmlLetterArgs& args) {
    RoutineFrame frame("HTML_BRIEF_1");
    return letters::htmlLetter(letters::kEarlierLetter, args);
}

}  // namespace qvrx
