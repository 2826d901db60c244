// The file commands the program hands to a command interpreter on Windows (COPY, MD, ERASE,
// START), done here in-process. No shell is started, ever: a command text is taken apart into
// its verb and names, and anything this program does not use (chaining with "&", redirection,
// other verbs) is refused.
//
// COPY source target
//   source may hold wildcards in its last component ("C:\XOTR\*.DB?"); target is a folder (an
//   existing one, or a name ending in a backslash), a file name, or a target mask with
//   wildcards that renames while copying ("C:\XOTR\t*.bk?" makes tbest.dbf into tbest.bkf; see
//   wildcard.h). Existing targets are replaced (not while someone holds them open). Several
//   sources into one plain file name are refused (the Windows command would glue them together).
// MD folder           creates the folder with any missing parents.
// ERASE /Q pattern    erases every file that matches (a folder name erases the files in it);
//                     a file held open elsewhere is left and reported, the rest goes on.
// START [program] [arguments]   see runCommandLine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx::os {

struct CommandResult {
    int done = 0;                      // files copied or erased, folders made, programs started
    std::vector<std::string> failed;   // names that could not be handled
    std::string message;               // German text of the first failure, "" when none
    bool ok() const { return failed.empty() && message.empty(); }
};

CommandResult copyFiles(std::string_view source, std::string_view target);
CommandResult eraseFiles(std::string_view pattern);
CommandResult makeDirectories(std::string_view folder);

// START of a document or program:
//   START document               the role that serves the document's kind (programs.h)
//   START Notepad file           the text editor
//   START ...\swriter.exe [--nologo] file   the office suite (also soffice, sdraw, ...)
//   START ...\AcroRd32.exe [/N] file        the PDF viewer
//   START other-program args     the program itself, when it exists as a file
// A quoted first argument followed by more is the window title and is skipped.
CommandResult startCommand(const std::vector<std::string>& args, bool wait);

// Runs one command text as the program writes it for the command interpreter:
// "/C COPY T:\XOTR\MWSTDAT.DBF C:\XOTR\MWSTDAT.DBF", "/C MD C:\XOTR\SERVER",
// "/C ERASE /Q C:\XOTR\OB\*.*", " /C START Notepad C:\XOTR\F\InditextF.txt".
// The leading "/C" (or "/K") is optional; double quotes group a name with blanks. `wait` only
// matters for START: the file commands always finish before the call returns.
CommandResult runCommandLine(std::string_view parameters, bool wait);

}  // namespace qvrx::os
