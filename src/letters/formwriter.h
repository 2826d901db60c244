// The form document writers: the filled text of a form template becomes a dated HTML document
// of the case in work area 1, filed in the case's document folder, with a PDF made by the office
// suite when Ctrl is held or the form has input fields. The document is then printed (direct
// print), opened in the word processor or shown as PDF, offered for mailing (mailjob.h) and
// noted in the case memo.
//
// HTML_FORM_2 is the current writer; HTML_FORM, the first generation, differs in the points of
// FormWriterKind.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/os/files.h"

namespace qvrx {

namespace letters {

// How one generation of the writer differs from another.
struct FormWriterKind {
    // Documents go to "Scans\Dokumente\<nnnnnn>\<form>\" (else "Indiform\AUFTRAG\<nnnnnn>\").
    bool folderPerForm = true;
    // The head: three layouts by form name and input fields (else always the text layout with
    // its style comment, and "</B>" spaced out).
    bool threeLayouts = true;
    // A document holding this text, compared in upper case, goes the PDF route (else compared
    // as it stands).
    std::string_view pdfMark = "<INPUT";
    bool pdfMarkInUpperCase = true;
    // Earlier versions, PDF forms, direct print, the viewer list, the progress bar and the mail
    // step; without them the office town is the head office's and the document opens in the
    // word processor the settings name.
    bool full = true;
    // A document shorter than this is filled with blanks.
    std::size_t minBytes = 0;
};

inline constexpr FormWriterKind kCurrentForm{};
inline constexpr FormWriterKind kFirstGenerationForm{false, false, "INPUT", false, false, 10000};

// The arguments by position (NIL where not passed).
struct FormArgs {
    Value text, image, font, size, margins, lineHeight, note, reserved, templateName, mailTo, subject;
};

// The form name of a template argument: "F\Sterbeurkunde.txt" gives "Sterbeurkunde" (the first
// ".txt" removed and, only then, a folder prefix of two characters); the first generation keeps
// what stands before the first ".txt".
std::string formName(const FormWriterKind& kind, const std::string& templateName);
// True when a form name can name a folder and files inside the case folder: not empty, no
// folder separator, no "..", no drive, no control character.
bool safeFormName(const std::string& name);

// The newest of the files matching a pattern by last write (versions of one form); nullopt when
// none matches. The date of a version: the ten characters after the last "_" of its name.
std::optional<os::DirEntry> newestVersion(const std::string& pattern);
std::string versionDate(const std::string& name);

// Writes the document and hands it on. False when it stopped early (see the boxes).
bool formDocument(const FormWriterKind& kind, const FormArgs& args);

}  // namespace letters

bool HTML_FORM_2(const letters::FormArgs& args);
bool HTML_FORM(const letters::FormArgs& args);

}  // namespace qvrx
