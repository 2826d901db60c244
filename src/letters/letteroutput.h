// What the letter and document writers share: the office town of the workstation, whole-file
// reading and writing of letter texts and documents, the note in the case memo, the message box
// of the writers, and the wait for a PDF that the office suite converts.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/codepage.h"
#include "platform/core/value.h"

namespace qvrx {
class ProgressBar;
}

namespace qvrx::letters {

// The progress bar of the builders and writers: on the desktop at (400, 350), as wide as the
// desktop less 800, colour 5 over the steps 1 to 20; gone when its owner ends, also through an
// error.
class WriterProgress {
public:
    WriterProgress();
    ~WriterProgress();
    WriterProgress(const WriterProgress&) = delete;
    WriterProgress& operator=(const WriterProgress&) = delete;
    void step();

private:
    std::shared_ptr<ProgressBar> bar_;
};

inline constexpr std::string_view kCrLf = "\r\n";

// A text variable's value ("" when it is absent or holds no text), and an argument's text (the
// default when it holds no text).
std::string textVariable(std::string_view name);
std::string textOr(const Value& v, std::string_view dflt = {});
// Appends a line and its CR LF.
void addLine(std::string& text, std::string_view line);

// The town the workstation writes its letters from: the office-town table's first row that
// holds for the system number cSystem or for the captions za05x + za05, else its default town
// ("" without the default when `withDefault` is false).
std::string officeTown(bool withDefault = true);

// A text file read whole (as the text of a letter or a letter body), blanks around it removed;
// "" when the file cannot be read.
std::string readLetterText(std::string_view name, cp::CodePage encoding);

// Writes an HTML document whole in code page 1252 (documentBytes: a character 1252 lacks by its
// character reference), padded with blanks to at least `minBytes` (documents are never cut), and
// replaces the file in one step. A file that cannot be written is said in a box ("Die Datei ...
// kann nicht geschrieben werden!"); the answer is then false.
bool writeDocument(std::string_view name, std::string_view html, std::size_t minBytes = 0);

// Writes a plain-text document for another program (one that reads it as code page 1252 without
// a declared encoding) whole and replaces the file in one step: a character 1252 lacks is written
// as its stand-in, and the office told once which ("<what> enthält Zeichen, ..."). A file that
// cannot be written is said as writeDocument says it; the answer is then false.
bool writeTextDocument(std::string_view name, std::string_view text, std::string_view what);

// The writers' plain message box: OK, no title of its own.
void tell(const std::string& text);

// Keeps what a document version holds before the template is written over it: a copy beside it
// named "<file>.<dd.mm.yyyy>_<hh.mm.ss>.bak" after the moment of the copy, with "_2", "_3" ...
// added when that name is taken, so that no backup is ever overwritten. The name does not match
// the version patterns ("*.odt", "*.html", "*.pdf"), so a backup is never taken for a version.
// True when the file is missing (nothing to keep) or its copy is made; false, said in a box
// ("... kann nicht gesichert werden!"), when the copy cannot be made: the caller then leaves the
// version as it is.
bool keepBackup(const std::string& file);

inline constexpr std::string_view kOfficeMissing = "LibreOffice ist nicht ordentlich installiert";

// Opens a document in the word processor the settings name (cTextProg: one holding "LO" means
// the office suite, any other the program of that name in the installation directory), without
// waiting. A program that does not start is said in a box; the answer is then false.
bool openWithTextProgram(std::string_view file);

// A Yes/No question with the question icon, owned by the calling dialog's drawing area (oCB);
// true for Yes.
bool askYes(const std::string& title, const std::string& question);

// The program name the edition switches compare, upper-cased: the settings' cProgName when it
// is set, else the running program's file name ("QVRX.EXE").
std::string editionName();

// The Ctrl key held at this moment.
bool ctrlHeld();

// Appends CR LF and the note to the memo NOTIZ of the case in work area 1, unless the memo
// already holds it (an empty note counts as held). The record is locked with SATZSPERREN (the
// program's record-lock dialogue; the note is written only under the lock), read again, the note
// written and committed, the change recorded for the other offices with TRCKNG and the lock
// released, unless the caller held it before. The note is fitted to the memo's code page 850: a
// character it lacks is written as its stand-in, and the office told. True when the note was
// written. The selected work area stays as it was.
bool noteInCaseMemo(const std::string& note);

// The note of a letter or form for the client of the case: the label (it comes in the Windows
// code page), ": ", today's date, ", " and the client's address on one line; noted as above.
// An empty label notes nothing.
void noteForClient(const std::string& label);

// A moment of the clock service, to the second.
struct Moment {
    Date day;
    std::int64_t second = 0;  // since midnight
    auto operator<=>(const Moment&) const = default;
};
Moment now();
// When a file was last written; nullopt for a missing file.
std::optional<Moment> lastWrite(std::string_view name);

// The fresh-PDF wait: after a conversion started at `start`, the PDF counts as fresh once it
// exists and was written at or after that second (full date and time, so a conversion across
// midnight is judged right). The PDF is looked at once and then once a second on the clock
// service while it is stale, at most `polls` more times; true when it was found fresh within
// those looks. `onLook` runs at every look (the progress bar's step).
inline constexpr int kFreshPdfPolls = 20;
bool waitForFreshFile(const std::function<std::optional<Moment>()>& lastWritten, Moment start,
                      int polls = kFreshPdfPolls, const std::function<void()>& onLook = {});
bool waitForFreshFile(std::string_view name, Moment start, int polls = kFreshPdfPolls,
                      const std::function<void()>& onLook = {});

// The office suite converts a document into the PDF `pdf` in the folder `outdir`, and the fresh
// PDF is waited for as above (with the progress bar when asked). Nothing is said here.
struct Conversion {
    bool started = false;  // the converter could be started
    bool fresh = false;    // and the PDF came fresh in time
};
Conversion convertToPdf(const std::string& file, const std::string& pdf, const std::string& outdir, bool withProgress);

}  // namespace qvrx::letters
