/*
 * Carries out a small set of Windows command texts inside the process, working on names in program
 * spelling such as "C:\XOTR\*.DBF". A text is first cut into tokens, and one with a character that
 * chains or redirects is refused before anything runs; the first word then picks the copy, folder,
 * erase or start branch. Wildcard sources and patterns are listed in full before the first file is
 * touched. Each branch reports through a CommandResult, which counts successes and collects
 * failures, so one bad file does not stop the rest.
 */
#include "platform/os/commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/os/wildcard.h"

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// Cuts after the last separator, or after the colon when there is none: "C:\XOTR\t*.bk?" gives
// "C:\XOTR\" and "t*.bk?", while "C:art.dbf" gives "C:" and "art.dbf". The first part keeps its
// separator, so callers can append a file name to it directly. Padding blanks are dropped from the
// last part only.
std::pair<std::string, std::string> splitLast(std::string_view name) {
    size_t cut = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (isSep(name[i])) cut = i + 1;
    if (cut == 0 && name.size() >= 2 && name[1] == ':') cut = 2;
    std::string last(name.substr(cut));
    while (!last.empty() && last.back() == ' ') last.pop_back();  // padded names
    return {std::string(name.substr(0, cut)), last};
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes of UTF-8 text can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Each failed name is collected, but only the first text is kept, so the message belongs to the
// first failure.
void fail(CommandResult& r, const std::string& name, const std::string& text) {
    r.failed.push_back(name);
    if (r.message.empty()) r.message = text;
}

// The default branch also takes in every code not listed here, so "Zugriff verweigert" can stand
// for other causes.
std::string reason(const std::error_code& ec) {
    switch (windowsErrorCode(ec)) {
    case oserr::FileNotFound: return "Datei nicht gefunden";
    case oserr::PathNotFound: return "Pfad nicht gefunden";
    case oserr::NotReady: return "Laufwerk nicht bereit";
    case oserr::SharingViolation: return "Datei wird von einem anderen Programm benutzt";
    case oserr::FileExists: return "Datei existiert bereits";
    case oserr::DiskFull: return "Datenträger voll";
    default: return "Zugriff verweigert";
    }
}

// The matching files of a source name: (program name of the file, its name on disk).
std::vector<std::pair<std::string, std::string>> sourcesOf(std::string_view source) {
    std::vector<std::pair<std::string, std::string>> out;
    auto [dirPart, last] = splitLast(source);
    if (!hasWildcards(last)) {
        if (isDirectory(source)) {
            // A folder as the source copies the files in it.
            std::string dir(source);
            // The separator is added before the pattern because the same string becomes the prefix
            // of every file name returned.
            if (!dir.empty() && !isSep(dir.back())) dir += '\\';
            for (const auto& e : listDirectory(dir + "*.*")) out.emplace_back(dir + e.name, e.name);
        } else if (isFile(source)) {
            // The resolved path supplies the spelling on disk: a source typed MWSTDAT.DBF may be
            // stored as mwstdat.dbf, and a copy into a folder takes the stored name.
            auto p = tryResolvePath(source);
            out.emplace_back(std::string(source), p ? p->filename().string() : last);
        }
        // A plain name that is neither folder nor file leaves the list empty, which copyFiles
        // reports as not found.
        return out;
    }
    for (const auto& e : listDirectory(source)) out.emplace_back(dirPart + e.name, e.name);
    return out;
}

}  // namespace

CommandResult copyFiles(std::string_view source, std::string_view target) {
    CommandResult r;
    // The list is complete before the first copy, so files created by this command cannot become
    // sources of it.
    auto sources = sourcesOf(source);
    if (sources.empty()) {
        fail(r, std::string(source), "Datei nicht gefunden: " + std::string(source));
        return r;
    }
    std::string tgt(target);
    if (tgt.empty()) tgt = ".\\";  // COPY with one name copies into the default directory
    auto [tDir, tLast] = splitLast(tgt);
    // An empty last part means the target ended in a separator or was just a drive such as "C:";
    // such a target counts as a folder without a look at the disk.
    bool intoFolder = tLast.empty() || tLast == "." || isDirectory(tgt);
    if (intoFolder && !tLast.empty() && !isSep(tgt.back())) {
        // For "C:\XOTR\OB" the split gave "C:\XOTR\" and "OB"; the prefix must become
        // "C:\XOTR\OB\", or the files would land one level too high.
        tDir = tgt + "\\";
        tLast.clear();
    }
    bool mask = !intoFolder && hasWildcards(tLast);
    // Checked before the loop, so a refused command leaves no half-written target behind.
    if (!intoFolder && !mask && sources.size() > 1) {
        fail(r, tgt, "Mehrere Dateien können nicht in eine Datei kopiert werden: " + tgt);
        return r;
    }
    for (const auto& [from, diskName] : sources) {
        std::string to;
        if (intoFolder) to = tDir + diskName;
        else if (mask) to = tDir + applyTargetMask(tLast, diskName);
        else to = tgt;
        // A fresh error code for each file keeps the reason of one failure from being reported for
        // another.
        std::error_code ec;
        if (copyFile(from, to, &ec)) {
            ++r.done;
        } else {
            fail(r, from, reason(ec) + ": " + from);
        }
    }
    return r;
}

CommandResult eraseFiles(std::string_view pattern) {
    CommandResult r;
    std::string pat(pattern);
    auto [dirPart, last] = splitLast(pat);
    if (!hasWildcards(last) && isDirectory(pat)) {
        // A folder name is turned into a pattern for its contents: "C:\XOTR\OB" becomes
        // "C:\XOTR\OB\*.*", and cutting the three pattern characters off again gives the prefix
        // for the names found.
        if (!pat.empty() && !isSep(pat.back())) pat += '\\';
        pat += "*.*";
        dirPart = pat.substr(0, pat.size() - 3);
    }
    auto entries = listDirectory(pat);
    // An existing folder without matching entries is reported in the same way as a missing file.
    if (entries.empty()) {
        fail(r, pat, "Datei nicht gefunden: " + pat);
        return r;
    }
    // Asked again because pat may have gained "*.*" above. Without wildcards the name is used as
    // given, since no prefix has to be joined to a found entry.
    bool wild = hasWildcards(splitLast(pat).second);
    for (const auto& e : entries) {
        std::string name = wild ? dirPart + e.name : pat;
        std::error_code ec;
        if (eraseFile(name, &ec)) ++r.done;
        else fail(r, name, reason(ec) + ": " + name);
    }
    return r;
}

CommandResult makeDirectories(std::string_view folder) {
    CommandResult r;
    std::error_code ec;
    if (makeDirectory(folder, &ec)) ++r.done;
    else fail(r, std::string(folder), reason(ec) + ": " + std::string(folder));
    return r;
}

namespace {

// One word of a command text, with the quotes removed. The flag is set when any part of the word
// was quoted, and it keeps "/Y" in quotes a name rather than an option.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a command text; double quotes group. Returns false for characters that would chain
// or redirect commands outside quotes.
bool tokenize(std::string_view line, std::vector<Token>& out) {
    Token cur;
    bool inQuotes = false, have = false;
    for (char ch : line) {
        if (ch == '"') {
            inQuotes = !inQuotes;
            cur.quoted = true;
            // Marks a token as begun even when nothing stands between the quotes, so "" yields an
            // empty argument instead of vanishing.
            have = true;
        } else if (!inQuotes && (ch == '&' || ch == '|' || ch == '<' || ch == '>')) {
            return false;
        } else if (!inQuotes && std::isspace(static_cast<unsigned char>(ch))) {
            if (have) out.push_back(std::move(cur));
            cur = Token{};
            have = false;
        } else {
            cur.text += ch;
            have = true;
        }
    }
    // An unclosed quote would swallow the rest of the text into one name, so the whole command is
    // refused.
    if (inQuotes) return false;
    if (have) out.push_back(std::move(cur));
    return true;
}

// A lone "/" is too short to be an option and counts as a name.
bool isOption(const std::string& s) { return s.size() >= 2 && s[0] == '/'; }

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    // The file type is tested as well, because directories usually carry the execute bit too.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Chooses between three ways: a known program name is replaced by the program of its role, a
// single name that is not executable is opened as a document, and anything else must be an
// executable file.
CommandResult startCommand(const std::vector<std::string>& argsIn, bool wait) {
    CommandResult r;
    std::vector<std::string> args;
    for (const auto& a : argsIn) {
        // Options of START itself (/WAIT, /MIN, /B, ...) come before the program.
        if (args.empty() && isOption(a)) {
            if (upper(a) == "/WAIT") wait = true;
            continue;
        }
        args.push_back(a);
    }
    if (args.empty()) {
        fail(r, "", "START ohne Programm");
        return r;
    }
    const std::string& program = args.front();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    StartResult s;
    if (auto role = roleForProgramName(program)) {
        if (*role == ProgramRole::MailCompose) {
            std::vector<std::string> argv = programTemplate(ProgramRole::MailCompose);
            argv.resize(1);  // the configured mail client, with the arguments as given
            argv.insert(argv.end(), rest.begin(), rest.end());
            s = startProgram(argv, wait);
        } else {
            // The document is the last argument that is no option of the named program.
            std::string file;
            // Searched from the end, so in "swriter.exe --nologo brief.html" the document is found
            // first. Only the file goes on to startRole; the options typed for the Windows program
            // are dropped.
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
                if (!it->empty() && (*it)[0] != '-' && !isOption(*it)) {
                    file = *it;
                    break;
                }
            }
            ProgramRole use = *role;
            if (use == ProgramRole::OfficeOpen && file.empty()) {
                s = startProgram({officeProgram()}, wait);
            } else {
                ProgramArgs pa;
                pa.file = file;
                s = startRole(use, pa, wait);
            }
        }
    } else if (rest.empty() && !isExecutableFile(tryResolvePath(program).value_or(fs::path()))) {
        // A name whose drive has no directory also comes here, because the empty path put in its
        // place is not an executable file.
        ProgramArgs pa;
        pa.file = program;
        s = startRole(roleForDocument(program), pa, wait);
    } else {
        auto p = tryResolvePath(program);
        // Arguments rule out a document, so "tool.exe arg" fails here when no such executable
        // exists.
        if (!p || !isExecutableFile(*p)) {
            fail(r, program, "Programm nicht gefunden: " + program);
            return r;
        }
        std::vector<std::string> argv{p->string()};
        argv.insert(argv.end(), rest.begin(), rest.end());
        s = startProgram(argv, wait);
    }
    if (s.started) ++r.done;
    else fail(r, program, "Programm kann nicht gestartet werden: " + program);
    return r;
}

CommandResult runCommandLine(std::string_view parameters, bool wait) {
    CommandResult r;
    std::vector<Token> tokens;
    if (!tokenize(parameters, tokens)) {
        fail(r, std::string(parameters), "Befehl nicht erlaubt: " + std::string(parameters));
        return r;
    }
    size_t i = 0;
    // Only one switch is skipped, and only unquoted; blanks before it were already removed by
    // tokenize.
    if (i < tokens.size() && !tokens[i].quoted && (upper(tokens[i].text) == "/C" || upper(tokens[i].text) == "/K")) ++i;
    if (i >= tokens.size()) {
        fail(r, "", "Leerer Befehl");
        return r;
    }
    const std::string verb = upper(tokens[i].text);
    ++i;
    std::vector<std::string> names;
    std::vector<std::string> options;
    for (size_t k = i; k < tokens.size(); ++k) {
        // For START a word like "/WAIT" is not sorted out here, because its branch reads the
        // tokens again and startCommand judges the options by their position.
        if (!tokens[k].quoted && isOption(tokens[k].text) && verb != "START") options.push_back(upper(tokens[k].text));
        else names.push_back(tokens[k].text);
    }
    if (verb == "COPY") {
        for (const auto& o : options) {
            // These options are accepted and then have no effect; any other one refuses the
            // command before a file is copied.
            if (o != "/Y" && o != "/-Y" && o != "/B" && o != "/A" && o != "/V" && o != "/Z") {
                fail(r, o, "Unbekannte Option: " + o);
                return r;
            }
        }
        // A "+" asks COPY to join files, which is refused even inside a quoted name.
        if (names.empty() || names.size() > 2 ||
            std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find('+') != std::string::npos; })) {
            fail(r, std::string(parameters), "Befehl nicht erlaubt: " + std::string(parameters));
            return r;
        }
        return copyFiles(names[0], names.size() == 2 ? names[1] : std::string());
    }
    if (verb == "MD" || verb == "MKDIR") {
        if (names.empty() || !options.empty()) {
            fail(r, std::string(parameters), "Befehl nicht erlaubt: " + std::string(parameters));
            return r;
        }
        for (const auto& n : names) {
            auto one = makeDirectories(n);
            r.done += one.done;
            // The failures of each folder are merged into one result, and fail keeps the text of
            // the first.
            for (const auto& f : one.failed) fail(r, f, one.message);
        }
        return r;
    }
    if (verb == "ERASE" || verb == "DEL") {
        for (const auto& o : options) {
            // "/S" is refused with the rest, so a command meant for subfolders does not run on the
            // top folder alone.
            if (o != "/Q" && o != "/F") {
                fail(r, o, "Unbekannte Option: " + o);
                return r;
            }
        }
        if (names.empty()) {
            fail(r, std::string(parameters), "Befehl nicht erlaubt: " + std::string(parameters));
            return r;
        }
        for (const auto& n : names) {
            auto one = eraseFiles(n);
            r.done += one.done;
            for (const auto& f : one.failed) fail(r, f, one.message);
        }
        return r;
    }
    if (verb == "START") {
        std::vector<std::string> args;
        for (size_t k = i; k < tokens.size(); ++k) {
            // A quoted first argument with more following is the window title.
            if (k == i && tokens[k].quoted && k + 1 < tokens.size()) continue;
            args.push_back(tokens[k].text);
        }
        return startCommand(args, wait);
    }
    fail(r, verb, "Befehl nicht erlaubt: " + verb);
    return r;
}

}  // namespace qvrx::os
