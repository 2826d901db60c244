// The form document writers: the filled text of a form template becomes a dated HTML document
// of the case in work area 1, filed in the case's document folder, with a PDF made by the office
// suite when Ctrl is held or the form has input fields. The document is then printed (direct
// print), opened in the word processor or shown as PDF, offered for mailing (mailjob.h) and
// noted in the case memo.
//
// HTML_FORM_2 is the current writer; HTML_FORM, the first generation, and HTML_FORM_1 and
// HTML_FORM_01, the writers of the earlier letter choosers, differ in the points of
// FormWriterKind. The earlier writers mail through the compose window of the mail client
// instead of a mail job, and their input forms post to the mail address.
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
    // Direct-print mode (lDirektDruck) prints the document at once.
    bool directPrint = true;
    // The mail: a job for the mail-sending program (mailjob.h), its body from "Body.txt" of the
    // chooser's template folder (cFAVp) when an address is given; else, after a question, the
    // compose window of the mail client with the PDF attached, its body from "Body.txt" of the
    // form image's template folder (none without an image) filled by the earlier substitution.
    // Declining that question ends the call without a note.
    bool mailJob = true;
    // Compose window only: an edition whose program name holds "QVRX" neither asks nor mails.
    bool editionWithoutMail = false;
    // The input-form layout with a PNG image posts its form to the mail address ("mailto:").
    bool mailtoAction = false;
    // The input-form layout without a PNG image still opens its form and its first frame; else
    // its body opens plainly ("<BODY LANG="de-DE">" and "<PRE>") and the text follows at once.
    bool frameWithoutImage = true;
    // A text with input fields closes the form only when the document holds "<FORM" (else the
    // closing always names it).
    bool formClosedWhenOpened = true;
    // A stale PDF with a viewer list breaks the call off: no mail, no note.
    bool staleBreaksOff = true;
    // The warning for a stale PDF when there is no viewer list.
    std::string_view staleWithoutList = "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!";
    // Without a viewer list: the key that chooses the older PDF viewer before the usual one,
    // and the browser as the last viewer.
    enum class Key { None, Alt, Shift };
    Key olderViewerKey = Key::None;
    bool browserLast = false;
    // A form name that cannot name a folder, also one with a blank, is said as the folder that
    // cannot be made (else as a form name that is not allowed).
    bool refusedNameAsFolder = false;
};

inline constexpr FormWriterKind kCurrentForm{};
inline constexpr FormWriterKind kFirstGenerationForm{false, false, "INPUT", false, false, 10000};
// HTML_FORM_1.
inline constexpr FormWriterKind kEarlierForm{.directPrint = false,
                                             .mailJob = false,
                                             .editionWithoutMail = true,
                                             .mailtoAction = true,
                                             .staleBreaksOff = false,
                                             .olderViewerKey = FormWriterKind::Key::Alt,
                                             .refusedNameAsFolder = true};
// HTML_FORM_01: "INPUT" in any case already takes the PDF route.
inline constexpr FormWriterKind kOldestForm{.pdfMark = "INPUT",
                                            .directPrint = false,
                                            .mailJob = false,
                                            .mailtoAction = true,
                                            .frameWithoutImage = false,
                                            .formClosedWhenOpened = false,
                                            .staleBreaksOff = false,
                                            .staleWithoutList = "Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!",
                                            .olderViewerKey = FormWriterKind::Key::Shift,
                                            .browserLast = true,
                                            .refusedNameAsFolder = true};

// The arguments by position (NIL where not passed).
struct FormArgs {
    Value text, image, font, size, margins, lineHeight, note, reserved, templateName, mailTo, subject;
};

// The form name of a template argument: "F\Sterbeurkunde.txt" gives "Sterbeurkunde" (the first
// ".txt" removed and, only then, a folder prefix of two characters); the first generation keeps
// what stands before the first ".txt".
std::string formName(const FormWriterKind& kind, const std::string& templateName);
// True when a form name can name a folder and files inside the case folder: not empty, no
// folder separator, no "..", no drive, no control character; with `blankAllowed` false, no
// blank either.
bool safeFormName(const std::string& name, bool blankAllowed = true);

// The action of a form that posts to a mail address, ready for the attribute:
// "mailto:<address>?subject=<subject>", both as URL parts, the whole escaped for HTML.
std::string mailtoAction(const std::string& address, const std::string& subject);

// The newest of the files matching a pattern by last write (versions of one form); nullopt when
// none matches. The date of a version: the ten characters after the last "_" of its name.
std::optional<os::DirEntry> newestVersion(const std::string& pattern);
std::string versionDate(const std::string& name);

// Writes the document and hands it on. False when it stopped early (see the boxes).
bool formDocument(const FormWriterKind& kind, const FormArgs& args);

}  // namespace letters

bool HTML_FORM_2(const letters::FormArgs& args);
bool HTML_FORM(const letters::FormArgs& args);
bool HTML_FORM_1(const letters::FormArgs& args);
bool HTML_FORM_01(const letters::FormArgs& args);

}  // namespace qvrx
