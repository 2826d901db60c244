/*
 * Turns a printer port name into a destination and delivers print jobs there as files, either left
 * in a spool folder or passed to a feeding program. Routes live in one process-wide map behind a
 * mutex, filled from configuration text, the environment or direct calls, and are looked up by
 * normalised name. Opening a job checks readiness, which may create the folder, and then creates
 * the job file. Writes gather in memory and go out in large pieces. Closing flushes, closes the
 * file and, for a queue route, runs the program, so delivery is known only from the result of
 * close().
 */
#include "platform/print/port.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/os/writeinside.h"

namespace qvrx::print {

namespace {

// Returns a view into the caller's characters, so the result must not outlive them. The casts to
// unsigned char are needed because isspace is undefined for negative char values, which bytes
// above 127 can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

QString toQString(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Guards configuredRoutes. It is held just for the map access, not while files are read or folders
// tested.
std::mutex configMutex;
// Keyed by normalised name, so "lpt1:" and "LPT1" share one entry.
std::map<std::string, PortRoute> configuredRoutes;

// The folder is relative, so it follows the working directory at the time of use.
PortRoute defaultRoute() { return PortRoute::spool("spool", true); }

// With create set this has a side effect: a missing folder is made, parents included. A failed
// creation needs no check of its own, because the directory test after it then fails, as it does
// when a plain file has the name.
bool writableFolder(const std::filesystem::path& folder, bool create) {
    std::error_code ec;
    if (create && !std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return false;
    return QFileInfo(toQString(folder)).isWritable();
}

// The folder in which the job file is made, for both kinds of route. Only a queue route may leave
// it empty; it then gets the system's temporary folder, or the working directory when that cannot
// be found.
std::filesystem::path stagingFolder(const PortRoute& route) {
    if (route.kind == PortRoute::Kind::Queue && route.folder.empty()) {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path(".") : tmp;
    }
    return route.folder;
}

bool programFound(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash is taken as a path and tested directly; a bare name such as "lp" is
    // searched for in PATH. The isFile() test matters because directories usually have the execute
    // bit too.
    if (program.find('/') != std::string::npos) {
        const QFileInfo info(QString::fromStdString(program));
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own struct, so jobs opened on several threads do not share a
    // buffer.
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Creates a new job file with a name that no other file has; null when it cannot.
std::FILE* createJobFile(const std::filesystem::path& folder, const std::string& port, std::filesystem::path* path) {
    const std::string stem = port + "-" + timestamp() + "-";
    // The time has a resolution of one second, so the counter separates jobs opened on a port
    // within the same second: the first gets "-1.prn", the next "-2.prn".
    for (int n = 1; n <= 100000; ++n) {
        const std::filesystem::path candidate = folder / (stem + std::to_string(n) + ".prn");
        // Made new: fails when the file (or anything else) is at the name, so two workstations
        // never share a job file and nothing planted there is written through.
        std::error_code ec;
        std::FILE* f = os::openWriteStream(candidate, os::Disposition::CreateNew, ec);
        if (f) {
            *path = candidate;
            return f;
        }
        // Only a taken name is worth another try. Other errors, such as a full disk or a denied
        // folder, would repeat for each number.
        if (ec != std::errc::file_exists) return nullptr;
    }
    return nullptr;
}

// Splits at whitespace only. Quotes have no meaning, so a configured argument cannot contain a
// blank.
std::vector<std::string> splitWords(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

void replaceAll(std::string& s, std::string_view what, std::string_view with) {
    // The search resumes behind the inserted text. A path that itself contains "{file}" is
    // therefore not replaced again, which would never end.
    for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
        s.replace(pos, what.size(), with);
    }
}

}  // namespace

PortRoute PortRoute::lpQueue(std::string queue) {
    PortRoute r;
    r.kind = Kind::Queue;
    r.program = "lp";
    // Without a queue name "-d" is left out as well, and lp uses its default destination. The
    // placeholder is stored here instead of the name and is filled in at hand-over.
    if (!queue.empty()) r.arguments = {"-d", "{queue}"};
    r.arguments.insert(r.arguments.end(), {"-o", "raw", "{file}"});
    r.queue = std::move(queue);
    return r;
}

PortRoute PortRoute::spool(std::filesystem::path folder, bool create) {
    PortRoute r;
    r.kind = Kind::SpoolFolder;
    r.folder = std::move(folder);
    r.createFolder = create;
    return r;
}

std::string normalizePortName(std::string_view name) {
    std::string n = upper(trim(name));
    // The colon goes before the comparison with PRN, so that "prn:" also becomes LPT1.
    if (!n.empty() && n.back() == ':') n.pop_back();
    if (n == "PRN") n = "LPT1";
    return n;
}

bool isPortName(std::string_view name) {
    const std::string n = normalizePortName(name);
    // The length test comes first and makes n[3] valid. It also refuses "LPT10", while the digit
    // range refuses "LPT0".
    return n.size() == 4 && n.compare(0, 3, "LPT") == 0 && n[3] >= '1' && n[3] <= '9';
}

std::vector<std::pair<std::string, PortRoute>> parsePortConfiguration(std::string_view text,
                                                                      const std::filesystem::path& baseFolder,
                                                                      std::vector<std::string>* problems) {
    std::vector<std::pair<std::string, PortRoute>> out;
    int lineNo = 0;
    std::size_t start = 0;
    // The comparison is <= so that a last line without a newline is still read. Setting start to
    // end + 1 moves it past the size after that line and ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines count too, so a reported number matches the line in the text.
        ++lineNo;
        // The comment is cut off before anything else is read, so a value cannot contain '#'.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        auto problem = [&](const std::string& what) {
            if (problems) problems->push_back("Druckerport-Einstellung Zeile " + std::to_string(lineNo) + ": " + what);
        };
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem("\"=\" fehlt");
            continue;
        }
        const std::string port = normalizePortName(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (!isPortName(port)) {
            problem("unbekannter Port \"" + port + "\"");
            continue;
        }
        // Only the first colon separates kind and argument; later ones stay in the argument.
        // Without a colon the kind is empty and the line is reported as an unknown target.
        const std::size_t colon = value.find(':');
        const std::string kind = colon == std::string_view::npos ? std::string() : upper(trim(value.substr(0, colon)));
        const std::string_view arg = colon == std::string_view::npos ? std::string_view() : trim(value.substr(colon + 1));
        if (kind == "SPOOL" && !arg.empty()) {
            std::filesystem::path folder(std::string{arg});
            if (folder.is_relative()) folder = baseFolder / folder;
            // The create flag stays false here: a configured spool folder has to exist before the
            // port is ready.
            out.emplace_back(port, PortRoute::spool(folder));
        } else if (kind == "QUEUE") {
            out.emplace_back(port, PortRoute::lpQueue(std::string(arg)));
        } else if (kind == "PROGRAM" && !arg.empty()) {
            std::vector<std::string> words = splitWords(arg);
            PortRoute r;
            r.kind = PortRoute::Kind::Queue;
            // The argument is trimmed and not empty, so there is at least one word for front().
            r.program = words.front();
            r.arguments.assign(words.begin() + 1, words.end());
            out.emplace_back(port, std::move(r));
        } else {
            problem("unbekanntes Ziel \"" + std::string(value) + "\"");
        }
    }
    return out;
}

void setPortRoute(std::string_view port, PortRoute route) {
    std::lock_guard lock(configMutex);
    configuredRoutes[normalizePortName(port)] = std::move(route);
}

void clearPortRoutes() {
    std::lock_guard lock(configMutex);
    configuredRoutes.clear();
}

// Merges into the present table: ports named in neither source keep the route they had. Both
// sources are parsed before the lock is taken.
std::vector<std::string> loadPortConfiguration(const std::filesystem::path& file) {
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, PortRoute>> routes;
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        routes = parsePortConfiguration(text.str(), file.parent_path(), &problems);
    }
    if (const char* env = std::getenv("QVRX_PORTS"); env && *env) {
        std::string lines(env);
        // Entries become lines for the same parser, so problem numbers for the variable count its
        // entries, starting again at 1.
        for (char& c : lines) {
            if (c == ';') c = '\n';
        }
        std::error_code cwdError;
        const std::filesystem::path cwd = std::filesystem::current_path(cwdError);
        auto more = parsePortConfiguration(lines, cwd, &problems);
        routes.insert(routes.end(), more.begin(), more.end());
    }
    std::lock_guard lock(configMutex);
    // Later entries overwrite earlier ones. This lets the environment win over the file, and the
    // last of two lines for one port win.
    for (auto& [port, route] : routes) configuredRoutes[port] = std::move(route);
    return problems;
}

// Returns a copy, so a job keeps its route even if the configuration changes while it is open.
PortRoute portRoute(std::string_view port) {
    std::lock_guard lock(configMutex);
    const auto it = configuredRoutes.find(normalizePortName(port));
    return it == configuredRoutes.end() ? defaultRoute() : it->second;
}

bool portReady(std::string_view port) {
    const PortRoute route = portRoute(port);
    if (route.kind == PortRoute::Kind::Queue) {
        return programFound(route.program) && writableFolder(stagingFolder(route), route.createFolder);
    }
    return !route.folder.empty() && writableFolder(route.folder, route.createFolder);
}

std::unique_ptr<PortJob> PortJob::open(std::string_view port) {
    const std::string name = normalizePortName(port);
    PortRoute route = portRoute(name);
    // Must come before the file is created, since this call makes a missing folder when the route
    // allows it.
    if (!portReady(name)) return nullptr;
    std::filesystem::path path;
    std::FILE* f = createJobFile(stagingFolder(route), name, &path);
    if (!f) return nullptr;
    return std::unique_ptr<PortJob>(new PortJob(name, std::move(route), f, std::move(path)));
}

PortJob::PortJob(std::string port, PortRoute route, std::FILE* file, std::filesystem::path path)
    : port_(std::move(port)), route_(std::move(route)), file_(file), path_(std::move(path)) {}

PortJob::~PortJob() { close(); }

// True means accepted, not stored: a full disk may show only at a later write or at close().
bool PortJob::write(std::string_view bytes) {
    if (!file_ || failed_) return false;
    if (bytes.empty()) return true;
    // A list writes its cells a few bytes at a time, and the file is handed on only when the job
    // is closed: the bytes are collected and written in large pieces.
    pending_.append(bytes);
    written_ += bytes.size();
    // The limit is 65536 bytes, but one large piece may take the buffer beyond it; the whole
    // buffer is then written at once.
    if (pending_.size() >= kPendingBytes) return writePending();
    return true;
}

bool PortJob::writePending() {
    if (pending_.empty() || !file_) return !failed_;
    const std::size_t n = std::fwrite(pending_.data(), 1, pending_.size(), file_);
    if (n != pending_.size()) {
        // The count was raised when the bytes were accepted. If 65536 were pending and the file
        // took 65000, it drops by 536.
        written_ -= pending_.size() - n;  // what the file did not take was not written
        failed_ = true;
    }
    pending_.clear();
    return !failed_;
}

bool PortJob::writeText(std::string_view utf8, cp::CodePage codePage) { return write(cp::fromUtf8(utf8, codePage)); }

bool PortJob::close() {
    // The stored result keeps the destructor from handing a job over twice after an explicit
    // close().
    if (result_) return *result_;
    writePending();
    bool ok = !failed_;
    if (file_) {
        // fclose writes out what the C library still buffers, so it can fail although the writes
        // before it succeeded.
        if (std::fclose(file_) != 0) ok = false;
        file_ = nullptr;
    }
    // The file must be closed by now, or the program could read an incomplete job. A job with a
    // failed write is not handed over.
    if (ok && route_.kind == PortRoute::Kind::Queue) ok = handToQueue();
    result_ = ok;
    return ok;
}

// Blocks the caller until the program ends: up to 30 seconds for the start and 120 for the run. A
// program still running then is killed and the job counts as failed.
bool PortJob::handToQueue() {
    QStringList args;
    for (std::string a : route_.arguments) {
        replaceAll(a, "{queue}", route_.queue);
        replaceAll(a, "{file}", path_.string());
        args << QString::fromStdString(a);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(route_.program), args);
    if (!process.waitForStarted(30000)) return false;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok && !route_.keepStagedFiles) {
        std::error_code ec;
        // An error here is ignored because the job has already been delivered. After a failed
        // hand-over this step is not reached and the file stays.
        std::filesystem::remove(path_, ec);
    }
    return ok;
}

}  // namespace qvrx::print
