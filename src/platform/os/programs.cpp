/*
 * Starts other programs from argument lists built out of configurable templates. startNamedProgram
 * maps a program name and its argument text to a role, startRole has commandFor fill the role's
 * template, and startProgram hands the result to the installed launcher or to spawn. Templates,
 * office program, mail merge folder and launcher sit in one Config under a mutex;
 * loadProgramConfiguration resets all but the launcher and fills them from a file and the
 * environment. A role without a template of its own falls back to defaultTemplate, so starting
 * works before loading too.
 */
#include "platform/os/programs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/os/drives.h"

extern char** environ;

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

// Keys must be lower case, since roleFromKey lowers its input before comparing. The count must
// match the entries: a spare one would hold a null name.
constexpr std::array<std::pair<ProgramRole, const char*>, 10> kKeys{{
    {ProgramRole::OfficeOpen, "office-open"},
    {ProgramRole::OfficePrint, "office-print"},
    {ProgramRole::OfficeToPdf, "office-pdf"},
    {ProgramRole::OfficeToPng, "office-png"},
    {ProgramRole::PdfViewer, "pdf-viewer"},
    {ProgramRole::TextEditor, "text-editor"},
    {ProgramRole::MailCompose, "mail-compose"},
    {ProgramRole::Opener, "opener"},
    {ProgramRole::Browser, "browser"},
    {ProgramRole::OlderPdfViewer, "older-pdf-viewer"},
}};

// A name in braces is a placeholder that commandFor fills. Each element becomes at most one
// argument, so a path with spaces stays whole. An empty list means the role is not configured.
std::vector<std::string> defaultTemplate(ProgramRole role) {
    switch (role) {
    case ProgramRole::OfficeOpen: return {"{office}", "--nologo", "{file}"};
    case ProgramRole::OfficePrint: return {"{office}", "--headless", "{htmlfilter}", "-p", "{file}"};
    case ProgramRole::OfficeToPdf:
        return {"{office}",   "--headless", "{htmlfilter}", "--convert-to", "pdf:writer_pdf_Export",
                "--outdir", "{outdir}",   "{file}"};
    case ProgramRole::OfficeToPng:
        return {"{office}", "--headless", "--convert-to", "png", "--outdir", "{outdir}", "{file}"};
    case ProgramRole::PdfViewer: return {"xdg-open", "{file}"};
    case ProgramRole::TextEditor: return {"xdg-open", "{file}"};
    case ProgramRole::MailCompose: return {"thunderbird", "-compose", "{compose}"};
    case ProgramRole::Opener: return {"xdg-open", "{file}"};
    case ProgramRole::Browser: return {"xdg-open", "{file}"};
    // The older viewer is installed on some workstations only: none until configured.
    case ProgramRole::OlderPdfViewer: return {};
    }
    return {};
}

constexpr const char* kDefaultOffice = "soffice";
constexpr const char* kDefaultMailMerge = "C:\\XOTR\\_DB\\";

// templates holds only the roles set explicitly; a missing role means its default. The mutex is
// not recursive, so the accessors return copies and none may be called with it held.
struct Config {
    std::mutex mutex;
    std::map<ProgramRole, std::vector<std::string>> templates;
    std::string office = kDefaultOffice;
    std::string mailMerge = kDefaultMailMerge;
    Launcher launcher;
};

Config& config() {
    static Config c;
    return c;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A program name resolved to a path text; names on unmapped drives are passed as they stand so
// that the program reports the missing file itself.
std::string resolvedText(const std::string& name) {
    if (name.empty()) return name;
    auto p = tryResolvePath(name);
    return p ? p->string() : name;
}

// Goes on behind each replacement, so a replacement that contains the searched text is not
// replaced again.
std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
    size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::string::npos) {
        s.replace(pos, what.size(), with);
        pos += with.size();
    }
    return s;
}

// Expects an absolute path, whose leading slash follows the two of the prefix. Any byte not let
// through becomes a percent sign and two hex digits: in /tmp/a b the space is 32, so 32 >> 4 is 2
// and 32 & 15 is 0, giving /tmp/a%20b behind the prefix.
std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

StartResult spawn(const std::vector<std::string>& argv, bool wait) {
    StartResult r;
    if (argv.empty() || argv[0].empty()) {
        r.error = std::make_error_code(std::errc::invalid_argument);
        return r;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash is looked up in PATH. The error comes back as the return value, not
    // in errno.
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        r.error = std::error_code(rc, std::generic_category());
        return r;
    }
    r.started = true;
    if (!wait) {
        // Collect the exit status in the background so that no finished child lingers.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return r;
    }
    int status = 0;
    for (;;) {
        pid_t w;
        // Under a fake clock the wait blocks in waitpid; otherwise it polls with WNOHANG, where 0
        // means the child still runs, and pauses between looks.
        if (clock::isFake()) {
            w = ::waitpid(pid, &status, 0);
        } else {
            w = ::waitpid(pid, &status, WNOHANG);
            if (w == 0) {
                clock::pause(5);  // keeps the windows responsive through the pause hook
                continue;
            }
        }
        if (w < 0 && errno == EINTR) continue;
        break;
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

std::string roleKey(ProgramRole role) {
    for (const auto& [r, k] : kKeys)
        if (r == role) return k;
    return {};
}

std::optional<ProgramRole> roleFromKey(std::string_view key) {
    std::string k = lower(trim(key));
    for (const auto& [r, name] : kKeys)
        if (k == name) return r;
    return std::nullopt;
}

void setProgramTemplate(ProgramRole role, std::vector<std::string> args) {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    c.templates[role] = std::move(args);
}

std::vector<std::string> programTemplate(ProgramRole role) {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    auto it = c.templates.find(role);
    return it != c.templates.end() ? it->second : defaultTemplate(role);
}

void setOfficeProgram(std::string program) {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    c.office = program.empty() ? kDefaultOffice : std::move(program);
}

std::string officeProgram() {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    return c.office;
}

void resetProgramConfiguration() {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    c.templates.clear();
    c.office = kDefaultOffice;
    c.mailMerge = kDefaultMailMerge;
}

// Quotes only switch splitting off and on and are dropped, so a"b c"d gives the one argument ab
// cd. have marks an argument as begun even while cur is empty, so "" yields an empty argument. A
// backslash is an ordinary character, which keeps Windows paths intact, and an unclosed quote runs
// to the end of the text.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    bool inQuotes = false, have = false;
    for (char ch : text) {
        if (ch == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (!inQuotes && std::isspace(static_cast<unsigned char>(ch))) {
            if (have) out.push_back(std::move(cur));
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have) out.push_back(std::move(cur));
    return out;
}

// Starts from the defaults, so entries of an earlier load do not linger. A file named by
// QVRX_PROGRAMS_FILE wins over defaultFile and must be readable; a defaultFile that does not exist
// is passed over. The setters lock the mutex themselves, so it is not held here. A bad line throws
// at once, and the entries before it stay in effect.
void loadProgramConfiguration(const std::optional<fs::path>& defaultFile) {
    resetProgramConfiguration();
    fs::path file;
    if (const char* env = std::getenv("QVRX_PROGRAMS_FILE"); env && *env) {
        file = env;
    } else if (defaultFile) {
        std::error_code ec;
        if (fs::exists(*defaultFile, ec)) file = *defaultFile;
    }
    if (!file.empty()) {
        std::ifstream in(file);
        auto fail = [&](const std::string& text) {
            ErrorInfo info;
            info.description = text;
            info.operation = "PROGRAMS";
            info.subsystem = "OS";
            info.genCode = gen::Open;
            info.filename = file.string();
            throw RuntimeError(info);
        };
        if (!in) fail("Programmtabelle kann nicht gelesen werden");
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            std::string t = trim(line);
            if (t.empty() || t.front() == '#') continue;
            auto eq = t.find('=');
            if (eq == std::string::npos) fail("Fehler in der Programmtabelle, Zeile " + std::to_string(lineNo));
            std::string key = lower(trim(t.substr(0, eq)));
            std::string value = trim(t.substr(eq + 1));
            if (key == "office") {
                // Only the first part counts, so a path with spaces needs double quotes in the
                // file.
                auto parts = splitArguments(value);
                setOfficeProgram(parts.empty() ? "" : parts.front());
            } else if (key == "mail-merge-folder") {
                setMailMergeFolder(value);
            } else if (auto role = roleFromKey(key)) {
                auto args = splitArguments(value);
                if (args.empty()) fail("Fehler in der Programmtabelle, Zeile " + std::to_string(lineNo));
                setProgramTemplate(*role, std::move(args));
            } else {
                fail("Unbekannter Eintrag in der Programmtabelle, Zeile " + std::to_string(lineNo));
            }
        }
    }
    // Comes last so that the environment overrides the office entry of the file.
    if (const char* env = std::getenv("QVRX_OFFICE"); env && *env) setOfficeProgram(env);
}

void setMailMergeFolder(std::string name) {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    c.mailMerge = name.empty() ? kDefaultMailMerge : std::move(name);
}

std::string mailMergeFolder() {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    return c.mailMerge;
}

// Joins the parts as key='value', separated by commas. As an apostrophe ends a value, those inside
// are turned into typographic ones; fileUrl already writes them as %27. With everyPart set, empty
// parts are written too, as in to=''; otherwise subject Hi and body Text alone give
// subject='Hi',body='Text'.
std::string composeText(const ProgramArgs& a) {
    auto quoteSafe = [](const std::string& v) { return replaceAll(v, "'", "\u2019"); };
    std::string out;
    auto add = [&](const char* key, const std::string& v) {
        if (v.empty() && !a.everyPart) return;
        if (!out.empty()) out += ',';
        out += key;
        out += "='";
        out += quoteSafe(v);
        out += '\'';
    };
    add("to", a.to);
    add("subject", a.subject);
    add("body", a.body);
    add("attachment", a.attachment.empty() ? std::string() : fileUrl(resolvedText(a.attachment)));
    return out;
}

namespace {

// The office suite opens an HTML document in its web view, whose print and PDF export put the
// first paragraph on an empty first page of its own, where it is lost; the word processor's own
// HTML import lays the document out as a letter.
constexpr std::string_view kHtmlImportFilter = "--infilter=HTML (StarWriter)";

bool htmlDocument(const std::string& file) {
    const std::string f = lower(file);
    return f.ends_with(".html") || f.ends_with(".htm");
}

}  // namespace

// Fills the template argument by argument and never splits a value: with a file resolved to /tmp/a
// b.odt, the default OfficeOpen template gives soffice, --nologo and /tmp/a b.odt as three
// arguments. An empty value leaves an empty argument in place rather than dropping it.
std::vector<std::string> commandFor(ProgramRole role, const ProgramArgs& args) {
    std::vector<std::string> tpl = programTemplate(role);
    const std::string office = officeProgram();
    const std::string file = resolvedText(args.file);
    const std::string outdir = resolvedText(args.outdir);
    const std::string attachment = resolvedText(args.attachment);
    const std::string compose = composeText(args);
    std::vector<std::string> out;
    for (const auto& t : tpl) {
        // This placeholder works only as a whole argument, because it may have to vanish: for
        // other documents no empty argument must be left.
        if (t == "{htmlfilter}") {
            if (htmlDocument(file)) out.push_back(std::string(kHtmlImportFilter));
            continue;
        }
        if (t.find('{') == std::string::npos) {
            out.push_back(t);
            continue;
        }
        // Replace in one pass so that a value containing "{...}" is never expanded again.
        std::string r;
        for (size_t i = 0; i < t.size();) {
            if (t[i] == '{') {
                size_t close = t.find('}', i);
                if (close != std::string::npos) {
                    std::string key = t.substr(i + 1, close - i - 1);
                    const std::string* v = nullptr;
                    if (key == "office") v = &office;
                    else if (key == "file") v = &file;
                    else if (key == "outdir") v = &outdir;
                    else if (key == "compose") v = &compose;
                    else if (key == "to") v = &args.to;
                    else if (key == "subject") v = &args.subject;
                    else if (key == "body") v = &args.body;
                    else if (key == "attachment") v = &attachment;
                    if (v) {
                        r += *v;
                        i = close + 1;
                        continue;
                    }
                }
            }
            // Ordinary characters land here, and so does a brace that is unclosed or names no
            // known key; it is copied as it stands and the scan goes on behind it.
            r += t[i++];
        }
        out.push_back(std::move(r));
    }
    return out;
}

StartResult startProgram(const std::vector<std::string>& argv, bool wait) {
    Launcher launcher;
    {
        Config& c = config();
        std::lock_guard lock(c.mutex);
        // Copied so that the launcher runs without the mutex; it may then read or change the
        // configuration itself, and a long wait blocks no other thread.
        launcher = c.launcher;
    }
    if (launcher) return launcher(argv, wait);
    return spawn(argv, wait);
}

bool roleConfigured(ProgramRole role) { return !programTemplate(role).empty(); }

// Reports a role with an empty template as a missing file; spawn would otherwise call the empty
// list an invalid argument.
StartResult startRole(ProgramRole role, const ProgramArgs& args, bool wait) {
    if (!roleConfigured(role)) {
        StartResult r;
        r.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return r;
    }
    return startProgram(commandFor(role, args), wait);
}

Launcher setLauncher(Launcher launcher) {
    Config& c = config();
    std::lock_guard lock(c.mutex);
    std::swap(c.launcher, launcher);
    return launcher;
}

std::optional<ProgramRole> roleForProgramName(std::string_view program) {
    std::string p(program);
    auto cut = p.find_last_of("\\/");
    std::string base = lower(cut == std::string::npos ? p : p.substr(cut + 1));
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
    if (base == "notepad" || base == "wordpad") return ProgramRole::TextEditor;
    if (base == "swriter" || base == "soffice" || base == "sdraw" || base == "scalc" || base == "simpress")
        return ProgramRole::OfficeOpen;
    if (base == "acrord32" || base == "acrobat") return ProgramRole::PdfViewer;
    if (base == "msedge") return ProgramRole::Browser;
    if (base.rfind("thunderbird", 0) == 0) return ProgramRole::MailCompose;
    return std::nullopt;
}

ProgramRole roleForDocument(std::string_view name) {
    std::string n = lower(std::string(name));
    auto dot = n.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (ext == "pdf") return ProgramRole::PdfViewer;
    if (ext == "txt" || ext == "abr" || ext == "ben" || ext == "log") return ProgramRole::TextEditor;
    if (ext == "odt" || ext == "doc" || ext == "docx" || ext == "rtf" || ext == "html" || ext == "htm" ||
        ext == "ods" || ext == "xls" || ext == "xlsx" || ext == "odg")
        return ProgramRole::OfficeOpen;
    return ProgramRole::Opener;
}

namespace {

// A slash starts an option only in texts of up to three characters: /p and /pt are options,
// /tmp/a.pdf is a document.
bool isOptionArg(const std::string& a) { return !a.empty() && (a[0] == '-' || (a[0] == '/' && a.size() <= 3)); }

// Searches from the end and passes over the values of --outdir and --convert-to: in a.odt --outdir
// /tmp/o the result is a.odt. Returns an empty text when nothing is left.
std::string lastDocument(const std::vector<std::string>& args, size_t from = 0) {
    for (size_t i = args.size(); i-- > from;) {
        if (!isOptionArg(args[i])) {
            if (i > 0 && (args[i - 1] == "--outdir" || args[i - 1] == "--convert-to")) continue;
            return args[i];
        }
    }
    return {};
}

// Rewrites attachment='C:\...' of a compose text into a file URL of the resolved name.
std::string fixAttachment(const std::string& compose) {
    // Only the value changes; the text around it, with its closing apostrophe, is kept. A value
    // that already starts with file: is left alone, so it is not encoded twice. Without a closing
    // apostrophe the value runs to the end.
    const std::string key = "attachment='";
    auto at = compose.find(key);
    if (at == std::string::npos) return compose;
    auto start = at + key.size();
    auto end = compose.find('\'', start);
    if (end == std::string::npos) end = compose.size();
    std::string name = compose.substr(start, end - start);
    if (name.rfind("file:", 0) == 0) return compose;
    return compose.substr(0, start) + fileUrl(resolvedText(name)) + compose.substr(end);
}

}  // namespace

StartResult startNamedProgram(std::string_view program, std::string_view argumentText, bool wait) {
    std::vector<std::string> args = splitArguments(argumentText);
    auto role = roleForProgramName(program);
    if (!role) {
        auto p = tryResolvePath(program);
        struct stat st {};
        // An unknown name is not searched in PATH here: it has to resolve to a regular file that
        // may be executed, or nothing is started.
        if (!p || ::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p->c_str(), X_OK) != 0) {
            StartResult r;
            r.error = std::make_error_code(std::errc::no_such_file_or_directory);
            return r;
        }
        std::vector<std::string> argv{p->string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return startProgram(argv, wait);
    }
    ProgramArgs pa;
    switch (*role) {
    case ProgramRole::OfficeOpen: {
        ProgramRole use = ProgramRole::OfficeOpen;
        // The office arguments are read for their purpose only, and the command is built anew from
        // the template of the role found, so other options are dropped. With --convert-to pdf
        // --outdir /tmp/o a.odt the role becomes OfficeToPdf, outdir /tmp/o and file a.odt. A
        // target not starting with pdf selects OfficeToPng, and -p counts only while no conversion
        // was seen.
        for (size_t i = 0; i < args.size(); ++i) {
            std::string a = lower(args[i]);
            if (a == "--convert-to" && i + 1 < args.size()) {
                std::string target = lower(args[i + 1]);
                use = target.rfind("pdf", 0) == 0 ? ProgramRole::OfficeToPdf : ProgramRole::OfficeToPng;
            } else if (a == "--outdir" && i + 1 < args.size()) {
                pa.outdir = args[i + 1];
            } else if ((a == "-p" || a == "--print") && use == ProgramRole::OfficeOpen) {
                use = ProgramRole::OfficePrint;
            }
        }
        pa.file = lastDocument(args);
        // Without a document the template would pass an empty file argument, so the office program
        // is started alone.
        if (pa.file.empty() && use == ProgramRole::OfficeOpen) return startProgram({officeProgram()}, wait);
        return startRole(use, pa, wait);
    }
    case ProgramRole::PdfViewer:
    case ProgramRole::TextEditor:
    case ProgramRole::Opener:
    case ProgramRole::Browser:
        pa.file = lastDocument(args);
        return startRole(*role, pa, wait);
    case ProgramRole::MailCompose: {
        // Here the given arguments are kept and the template supplies only the program; front()
        // needs a non-empty template, which the default is and the loader insists on. Only the
        // text behind -compose is rewritten, for its attachment.
        std::vector<std::string> argv{programTemplate(ProgramRole::MailCompose).front()};
        for (size_t i = 0; i < args.size(); ++i) {
            bool afterCompose = i > 0 && lower(args[i - 1]) == "-compose";
            argv.push_back(afterCompose ? fixAttachment(args[i]) : args[i]);
        }
        return startProgram(argv, wait);
    }
    default:
        pa.file = lastDocument(args);
        return startRole(*role, pa, wait);
    }
}

}  // namespace qvrx::os
