// The HTML letter writer: a letter text (or a text file) becomes the letter file
// "C:\XOTR\HTML_Brief.html", which the word processor opens, or which the office suite converts
// into "C:\XOTR\HTML_Brief.pdf" for the PDF viewer. Optionally the letter is noted in the memo
// of the case in work area 1.
//
// HTML_BRIEF_2 is the current writer; HTML_BRIEF, the first generation, is still used for the
// address, cost, dunning and invoice letters and differs in the points of HtmlLetterKind.
// HTML_BRIEF_1, the writer of the earlier letter choosers, differs only in how it takes the
// failures of the outside programs.
#pragma once

#include <string>
#include <string_view>

#include "letters/lettertext.h"
#include "platform/core/value.h"

namespace qvrx {

namespace letters {

inline constexpr std::string_view kHtmlLetterFile = "C:\\XOTR\\HTML_Brief.html";
inline constexpr std::string_view kHtmlLetterPdf = "C:\\XOTR\\HTML_Brief.pdf";

// How one generation of the writer differs from another.
struct HtmlLetterKind {
    // The office town of the head is worked out by the writer itself (else the caller's cBuero).
    bool ownOfficeTown = false;
    // Always the page layout with the PRE rule ("B"); otherwise a title containing "Temp" picks
    // the plain layout ("A").
    bool alwaysLayoutB = false;
    // A letter whose HTML holds this text goes the PDF route.
    std::string_view pdfMark = "<INPUT";
    // The letter opens in the word processor the settings name (cTextProg); otherwise in the
    // office suite.
    bool wordProcessorFromSettings = false;
    // A word processor that does not start is said in a box (the earlier generation starts it and
    // goes on silently).
    bool wordProcessorFailureSaid = true;
    // The answer is false when the word processor, the converter or the viewer fails or the PDF
    // does not come fresh; the earlier generation answers true once the letter is written.
    bool programFailuresAnswerFalse = true;
};

inline constexpr HtmlLetterKind kCurrentLetter{};
inline constexpr HtmlLetterKind kFirstGenerationLetter{true, true, "INPUT", true};
inline constexpr HtmlLetterKind kEarlierLetter{.wordProcessorFailureSaid = false, .programFailuresAnswerFalse = false};

// The seven arguments by position (NIL where not passed), and what the first one is.
struct HtmlLetterArgs {
    Value text;        // the letter text, or the name of a print file (source PrintFile: a plain
                       // name with an extension, bare or in C:\XOTR\; that file's text)
    Value background;  // background image (used when it ends in ".PNG")
    Value font;        // CSS font family
    Value size;        // CSS font size ("18pt")
    Value margins;     // CSS page margins
    Value lineHeight;  // below 0.2 a factor on the font size, else centimetres
    Value note;        // label of the memo note; empty: no note
    // Plain text is escaped whole; markup is written as it stands (its values were escaped when
    // they were put in); a print file is read, escaped and its emphasis marks made bold. The
    // writer takes a text for a file name only when the caller says so.
    LetterSource source = LetterSource::Text;
};

// Writes the letter and hands it to its program. False when the letter file or the PDF is held
// open elsewhere, when the letter cannot be written, or when the word processor, the converter
// or the viewer could not be started or the PDF did not come fresh (each said in a box).
bool htmlLetter(const HtmlLetterKind& kind, const HtmlLetterArgs& args);

// The line height in centimetres, "0.89", from the size ("18pt") and the line-height argument.
std::string lineHeightText(std::string_view size, std::string_view lineHeight);

}  // namespace letters

bool HTML_BRIEF_2(const letters::HtmlLetterArgs& args);
bool HTML_BRIEF(const letters::HtmlLetterArgs& args);
bool HTML_BRIEF_1(const letters::HtmlLetterArgs& args);

}  // namespace qvrx
