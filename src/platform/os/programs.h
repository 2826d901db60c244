// External programs by role: the office suite, the PDF viewer, the text editor, the mail client.
//
// Which program serves a role is configuration. Every role has a command template: a list of
// arguments (never one command line) in which these placeholders are replaced, each by exactly
// one argument or, inside a longer argument, by its text:
//   {office}      the office suite's program (default "soffice"; QVRX_OFFICE overrides it)
//   {file}        the document (a program name, resolved through the drive map)
//   {outdir}      the output folder of a conversion (resolved)
//   {compose}     the mail client's compose text, built from to/subject/body/attachment
//   {to} {subject} {body} {attachment}   the single parts of a mail
//   {htmlfilter}  for an HTML document the office suite's option that imports it into the word
//                 processor ("--infilter=HTML (StarWriter)"; its web view loses the first
//                 paragraph in print and PDF); for any other document no argument at all
// Defaults:
//   office-open    {office} --nologo {file}
//   office-print   {office} --headless {htmlfilter} -p {file}
//   office-pdf     {office} --headless {htmlfilter} --convert-to pdf:writer_pdf_Export --outdir {outdir} {file}
//   office-png     {office} --headless --convert-to png --outdir {outdir} {file}
//   pdf-viewer     xdg-open {file}
//   text-editor    xdg-open {file}
//   mail-compose   thunderbird -compose {compose}
//   opener         xdg-open {file}          (a document of any other kind)
//   browser        xdg-open {file}          (a web browser showing a PDF or an HTML page)
//   older-pdf-viewer  (none)                an older PDF viewer some workstations keep beside
//                                           the usual one; set it in that workstation's file,
//                                           e.g. "older-pdf-viewer = /opt/oldviewer/bin/view {file}"
// A role whose template is empty (as the older viewer's by default) is not set up on this
// workstation: `roleConfigured` says no and `startRole` starts nothing.
//
// Configuration file (QVRX_PROGRAMS_FILE, else the file the caller names), one entry a line:
//     # comment
//     office = /opt/libreoffice/program/soffice
//     pdf-viewer = okular {file}
//     mail-compose = thunderbird -compose {compose}
//     mail-merge-folder = C:\XOTR\_DB
// A template is split at blanks; double quotes group an argument with blanks ("my viewer").
//
// Programs are started with posix_spawn and an argument vector; no shell is ever involved, so
// no character of a file name or mail text can change what runs. Tests (here and in the
// modules above) install a launcher that records the argument vectors instead of starting
// anything.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvrx::os {

enum class ProgramRole {
    OfficeOpen,
    OfficePrint,
    OfficeToPdf,
    OfficeToPng,
    PdfViewer,
    TextEditor,
    MailCompose,
    Opener,
    Browser,
    OlderPdfViewer,
};

// "office-open", ... as in the configuration file; nullopt for an unknown key.
std::string roleKey(ProgramRole role);
std::optional<ProgramRole> roleFromKey(std::string_view key);

struct ProgramArgs {
    std::string file;        // program names ("C:\XOTR\HTML_Brief.html"), resolved when used
    std::string outdir;
    std::string to;
    std::string subject;
    std::string body;
    std::string attachment;  // a program name, resolved and given as a file URL in {compose}
    bool everyPart = false;  // {compose} names every part, an empty one as '' (else left out)
};

void setProgramTemplate(ProgramRole role, std::vector<std::string> args);
std::vector<std::string> programTemplate(ProgramRole role);
void setOfficeProgram(std::string program);
std::string officeProgram();
// Back to the built-in defaults (templates, office program, mail-merge folder).
void resetProgramConfiguration();
// Reads the configuration file (QVRX_PROGRAMS_FILE or `defaultFile` when present) over the
// defaults, then QVRX_OFFICE. Throws RuntimeError with a German text naming a bad line.
void loadProgramConfiguration(const std::optional<std::filesystem::path>& defaultFile = std::nullopt);
// Splits a template text at blanks, double quotes grouping.
std::vector<std::string> splitArguments(std::string_view text);

// The folder the mail-merge exports are written to, as a program name (default "C:\XOTR\_DB\");
// the office suite's data source of the letter templates points at it.
void setMailMergeFolder(std::string name);
std::string mailMergeFolder();

// The compose text of the mail client: to='..',subject='..',body='..',attachment='file:///..'.
// A single quote inside a value would end it early, so it is written as the typographic
// apostrophe (U+2019); parts left empty are left out unless `everyPart` is set.
std::string composeText(const ProgramArgs& args);

// The argument vector of a role with the placeholders filled.
std::vector<std::string> commandFor(ProgramRole role, const ProgramArgs& args);

struct StartResult {
    bool started = false;
    int exitCode = -1;       // when waited for: the program's exit code (-1 when killed)
    std::error_code error;   // why it could not be started
};

// Starts a program with an argument vector (argv[0] is looked up in PATH when it has no slash).
// With `wait` the call returns when the program has ended; on the real clock the pause hook
// keeps the windows responsive meanwhile. Without `wait` the program runs on by itself.
StartResult startProgram(const std::vector<std::string>& argv, bool wait);
// Whether a program serves the role on this workstation (its template is not empty).
bool roleConfigured(ProgramRole role);
// Starts the role's program; a role that is not configured starts nothing (no_such_file_or_directory).
StartResult startRole(ProgramRole role, const ProgramArgs& args, bool wait);

// Replaces how programs are started (tests). Returns the previous launcher; an empty launcher
// means the real start.
using Launcher = std::function<StartResult(const std::vector<std::string>& argv, bool wait)>;
Launcher setLauncher(Launcher launcher);

// Starts a program the way the program's texts name it: a Windows program path and one argument
// text, e.g. "C:\Program Files\LibreOffice\program\swriter.exe" with
// " --headless --convert-to pdf:\"writer_pdf_Export\" --outdir \"C:\XOTR\" C:\XOTR\HTML_Brief.html".
// The argument text is split (double quotes group) and mapped onto the role the program serves:
//   office programs   --convert-to pdf... -> office-pdf, --convert-to png -> office-png,
//                     -p -> office-print, otherwise office-open; --outdir gives {outdir}, the last
//                     argument that is no option the document;
//   PDF viewers       pdf-viewer with the last argument ("/N" and other options dropped);
//   Notepad           text-editor with the last argument;
//   Microsoft Edge    browser with the last argument;
//   the mail client   the configured mail program with the arguments as given, the attachment
//                     of a -compose text turned into a file URL of the resolved name;
//   anything else     the program itself when its name resolves to an executable file, with the
//                     split arguments; otherwise nothing starts (no_such_file_or_directory).
StartResult startNamedProgram(std::string_view program, std::string_view argumentText, bool wait);

// The role that serves a program the program's texts name ("Notepad", "...\swriter.exe",
// "AcroRd32.exe", "ThunderbirdPortable.exe"); nullopt for any other program.
std::optional<ProgramRole> roleForProgramName(std::string_view program);
// The role that opens a document by its extension (.pdf viewer, .txt editor, office documents
// office-open, anything else the opener).
ProgramRole roleForDocument(std::string_view name);

}  // namespace qvrx::os
