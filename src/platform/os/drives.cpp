/*
 * Maps drive letters to host directories and turns Windows names into host paths, matching each
 * component without regard to case. One process-wide State holds the map, the current directory of
 * each drive, the default directory and the roots for removable media. Public functions take its
 * lock themselves, while helpers ending in Locked, and driveOf, rely on the caller holding it.
 * Resolution runs in two steps: startOf reads the state under the lock and yields a floor and
 * components, then walk matches them against the disk.
 */
#include "platform/os/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

// Windows "path not found".
constexpr int kPathNotFound = 3;

// Every field is read and written under the mutex: shared for lookups, exclusive for changes. The
// mutex is not recursive, so code that holds it must not call a public function that locks again.
struct State {
    std::shared_mutex mutex;
    std::map<char, fs::path> drives;
    std::map<char, std::string> currentDirs;  // Windows spelling, no leading backslash
    // A NUL character means that the default directory lies on no mapped drive or that none has
    // been chosen.
    char currentDrive = '\0';
    fs::path defaultDir;                      // empty: not set yet, use the process directory
    std::vector<fs::path> removableRoots;     // folders where removable media are mounted
};

// Removable media get letters from D to R, so at most 15 of them can be visible at once.
constexpr char kFirstRemovable = 'D';
constexpr char kRemovableKey = '*';  // a "removable = folder" entry while parsing
constexpr char kLastRemovable = 'R';

// The static is built on first use, so other static initialisers may already call into this code.
State& state() {
    static State s;
    return s;
}

char upperLetter(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isLetter(char c) {
    char u = upperLetter(c);
    return u >= 'A' && u <= 'Z';
}

// Used where a wrong letter is a programming error; the lookups return an empty result for it
// instead.
char checkedLetter(char c) {
    if (!isLetter(c)) throw std::invalid_argument(std::string("not a drive letter: ") + c);
    return upperLetter(c);
}

bool isSep(char c) { return c == '\\' || c == '/'; }

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Splits at both separators. As Windows does, trailing blanks and dots of a name are dropped
// ("MWSTDAT.DBF   " is "MWSTDAT.DBF"; "." and ".." stay).
std::vector<std::string> splitComponents(std::string_view s) {
    std::vector<std::string> out;
    auto flush = [&](std::string& cur) {
        if (cur != "." && cur != "..") {
            while (!cur.empty() && (cur.back() == ' ' || cur.back() == '.')) cur.pop_back();
        }
        // Empty pieces are skipped, so doubled, leading and trailing separators leave no
        // component. A name made of three or more dots is stripped to nothing and vanishes too.
        if (!cur.empty()) out.push_back(std::move(cur));
        // The string may just have been moved from, and its content is then unspecified, so it is
        // cleared before reuse.
        cur.clear();
    };
    std::string cur;
    for (char c : s) {
        if (isSep(c)) flush(cur);
        else cur += c;
    }
    // The last component has no separator after it and needs this extra call.
    flush(cur);
    return out;
}

fs::path processDirectory() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    // The working directory may have been deleted; the root is then used so that resolution still
    // has a base.
    return ec ? fs::path("/") : p;
}

fs::path defaultDirLocked(const State& s) {
    return s.defaultDir.empty() ? processDirectory() : s.defaultDir;
}

bool existsNoFollow(const fs::path& p) {
    // The link itself is examined, so a dangling symbolic link still counts as an existing name.
    // Any error counts as not existing.
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The media mounted below the removable roots, on the letters from D on that the map leaves
// free, in the order of the roots and then of the folder names.
std::map<char, fs::path> removableLocked(const State& s) {
    std::map<char, fs::path> out;
    if (s.removableRoots.empty()) return out;
    // The folders are read anew on every call, so a medium mounted or removed shows up without
    // reloading the configuration. This also means that a letter can move when media change.
    std::vector<fs::path> media;
    for (const auto& root : s.removableRoots) {
        std::vector<fs::path> here;
        std::error_code ec;
        fs::directory_iterator it(root, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // A separate error code keeps one unreadable entry from ending the loop over the
            // others.
            std::error_code ec2;
            if (it->is_directory(ec2)) here.push_back(it->path());
        }
        std::sort(here.begin(), here.end());
        media.insert(media.end(), here.begin(), here.end());
    }
    size_t next = 0;
    for (char l = kFirstRemovable; l <= kLastRemovable && next < media.size(); ++l) {
        // A mapped letter is passed over without using up a medium: with E mapped, two media get D
        // and F.
        if (s.drives.count(l)) continue;
        out[l] = media[next++];
    }
    return out;
}

// The directory of a letter: mapped, or a removable medium.
std::optional<fs::path> lookupLocked(const State& s, char letter) {
    // The map is asked first and wins, so the mount folders are scanned only for unmapped letters
    // from D to R.
    auto d = s.drives.find(letter);
    if (d != s.drives.end()) return d->second;
    if (letter >= kFirstRemovable && letter <= kLastRemovable && !s.removableRoots.empty()) {
        auto media = removableLocked(s);
        auto m = media.find(letter);
        if (m != media.end()) return m->second;
    }
    return std::nullopt;
}

// Finds `name` in directory `dir` without regard to case; the exact spelling wins, then the
// smallest matching name so that the choice does not depend on directory order.
std::optional<std::string> matchInDirectory(const fs::path& dir, const std::string& name) {
    // Tried first because it avoids reading the directory, and because on a case-sensitive file
    // system several spellings may exist side by side.
    if (existsNoFollow(dir / name)) return name;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::string folded = foldNameCase(name);
    std::optional<std::string> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        // For "art.dbf" with both "Art.dbf" and "ART.DBF" on disk the result is "ART.DBF", because
        // capitals compare lower than small letters.
        if (foldNameCase(entry) == folded && (!best || entry < *best)) best = entry;
    }
    return best;
}

// Where resolution starts: a base directory that exists with its real spelling, the lowest
// directory ".." may climb to, and the components still to be matched.
struct Start {
    fs::path floor;
    std::vector<std::string> components;  // below floor
};

// Handles four forms of name: with a drive letter, from the root of the current drive, absolute in
// host spelling, and relative. Only a drive letter without a directory gives no result.
std::optional<Start> startOf(std::string_view name) {
    // A name ends at a NUL character, as it does for the operating system's calls.
    if (auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    State& s = state();
    std::shared_lock lock(s.mutex);
    Start st;
    if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') {
        char letter = upperLetter(name[0]);
        auto d = lookupLocked(s, letter);
        if (!d) return std::nullopt;
        st.floor = *d;
        std::string_view rest = name.substr(2);
        // Without a separator after the colon the name is relative to that drive's own current
        // directory: with "XOTR" current on C, "C:art.dbf" gives the components XOTR and art.dbf.
        if (rest.empty() || !isSep(rest.front())) {
            auto cd = s.currentDirs.find(letter);
            if (cd != s.currentDirs.end()) st.components = splitComponents(cd->second);
        }
        auto more = splitComponents(rest);
        st.components.insert(st.components.end(), more.begin(), more.end());
        return st;
    }
    if (!name.empty() && name.front() == '\\') {
        auto d = s.currentDrive ? lookupLocked(s, s.currentDrive) : std::nullopt;
        // Without a usable current drive the host's root takes the place of the drive's root.
        st.floor = d ? *d : fs::path("/");
        st.components = splitComponents(name);
        return st;
    }
    if (!name.empty() && name.front() == '/') {
        st.floor = "/";
        st.components = splitComponents(name);
        return st;
    }
    // Relative: below the default directory; ".." may climb up to the current drive's directory
    // (or the file-system root when the default directory lies on no drive).
    fs::path def = defaultDirLocked(s);
    auto d = s.currentDrive ? lookupLocked(s, s.currentDrive) : std::nullopt;
    fs::path floor = "/";
    if (d) {
        auto rel = def.lexically_relative(*d);
        // The drive becomes the floor only when the default directory lies in it; a relative path
        // beginning with ".." shows that it lies outside.
        if (!rel.empty() && *rel.begin() != "..") floor = *d;
    }
    st.floor = floor;
    // With the drive at /srv/c and the default directory /srv/c/xotr, this adds "xotr" in front of
    // the typed name. Two levels of ".." then end at /srv/c and not above it.
    auto rel = def.lexically_relative(floor);
    for (const auto& part : rel) {
        std::string p = part.string();
        if (!p.empty() && p != ".") st.components.push_back(p);
    }
    auto more = splitComponents(name);
    st.components.insert(st.components.end(), more.begin(), more.end());
    return st;
}

fs::path walk(const Start& st) {
    // Apply "." and ".." lexically first, then match what remains.
    std::vector<std::string> parts;
    for (const auto& c : st.components) {
        if (c == ".") continue;
        if (c == "..") {
            // At the floor there is nothing left to remove, so surplus ".." components are ignored
            // and the path cannot climb out this way.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }
    fs::path cur = st.floor;
    // After the first component that is not found, the rest is appended as typed without
    // searching. A new file thus gets the real spelling of its existing folders and the typed
    // spelling of its own name.
    bool missing = false;
    for (const auto& c : parts) {
        if (!missing) {
            if (auto found = matchInDirectory(cur, c)) {
                cur /= *found;
                continue;
            }
            missing = true;
        }
        cur /= c;
    }
    return cur;
}

// Joins the parts with backslashes and without a leading one, the form kept in currentDirs. The
// drive's root, given as ".", becomes an empty string.
std::string windowsRelative(const fs::path& rel) {
    std::string out;
    for (const auto& part : rel) {
        std::string p = part.string();
        if (p.empty() || p == ".") continue;
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

// Finds the mapped drive whose directory holds `p` (the longest such directory).
std::optional<std::pair<char, std::string>> driveOf(const State& s, const fs::path& p) {
    std::optional<std::pair<char, std::string>> best;
    size_t bestLen = 0;
    for (const auto& [letter, dir] : s.drives) {
        auto rel = p.lexically_relative(dir);
        // An empty result or a leading ".." means that the path does not lie in this drive's
        // directory.
        if (rel.empty() || *rel.begin() == "..") continue;
        size_t len = dir.native().size();
        // With C at /srv and T at /srv/t, the path /srv/t/a belongs to T as "a". For two letters
        // on the same directory the first in the map stays.
        if (!best || len > bestLen) {
            best = std::make_pair(letter, windowsRelative(rel));
            bestLen = len;
        }
    }
    return best;
}

void changeProcessDirectory(const fs::path& p) {
    std::error_code ec;
    fs::current_path(p, ec);  // best effort: the default directory is what resolution uses
}

RuntimeError notReady(char letter, std::string operation) {
    return RuntimeError(driveNotReadyError(letter, std::move(operation)));
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------

std::string foldNameCase(std::string_view name) {
    // Works on bytes and independently of the locale. The length never changes, because each
    // replaced letter keeps its number of bytes.
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // Latin-1 capitals U+00C0..U+00DE (except the multiplication sign) as UTF-8.
            unsigned char n = static_cast<unsigned char>(out[i + 1]);
            // "Ä" is the bytes C3 84 and becomes C3 A4, "ä". The sharp s, C3 9F, lies just past
            // the range and stays as it is.
            if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
            ++i;
        }
    }
    return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Folding keeps the length, so names of different size can be told apart without folding them.
    return a.size() == b.size() && foldNameCase(a) == foldNameCase(b);
}

// ---- the drive map -------------------------------------------------------------------------

void setDrive(char letter, fs::path directory) {
    // Checked before locking, so a bad letter throws without touching the state.
    char l = checkedLetter(letter);
    State& s = state();
    std::unique_lock lock(s.mutex);
    // A relative directory is fixed now: later changes of the working directory must not move it.
    if (directory.is_relative()) {
        std::error_code ec;
        auto abs = fs::absolute(directory, ec);
        if (!ec) directory = abs;
    }
    s.drives[l] = directory.lexically_normal();
    // A trailing slash survives normalising, so "/srv/c/" is cut to "/srv/c"; driveOf compares
    // these lengths and would otherwise count the slash. The root "/" is left alone.
    if (!s.drives[l].empty() && s.drives[l].native().size() > 1 && s.drives[l].native().back() == '/')
        s.drives[l] = s.drives[l].parent_path();
}

void removeDrive(char letter) {
    char l = checkedLetter(letter);
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.drives.erase(l);
    // The remembered directory goes too, so a later mapping of the same letter starts at its root.
    s.currentDirs.erase(l);
}

void clearDrives() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.drives.clear();
    s.currentDirs.clear();
    // The default directory is not reset here, so until a drive is chosen again relative names
    // resolve below it with the host's root as floor.
    s.currentDrive = '\0';
    s.removableRoots.clear();
}

std::optional<fs::path> driveDirectory(char letter) {
    if (!isLetter(letter)) return std::nullopt;
    State& s = state();
    std::shared_lock lock(s.mutex);
    return lookupLocked(s, upperLetter(letter));
}

std::map<char, fs::path> drives() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    // Returns a copy, so the caller can go through it without holding the lock; removable media
    // are not included.
    return s.drives;
}

namespace {

// One "C = /dir" or "C:=/dir" entry; nullopt when malformed.
std::optional<std::pair<char, std::string>> parseEntry(std::string_view entry) {
    // Only the first equals sign separates, so a directory may contain further ones.
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string left = trim(entry.substr(0, eq));
    std::string right = trim(entry.substr(eq + 1));
    if (left.size() == 2 && left[1] == ':') left.pop_back();
    if (left.size() == 9 && foldNameCase(left) == "removable") return std::make_pair(kRemovableKey, right);
    if (left.size() != 1 || !isLetter(left[0])) return std::nullopt;
    return std::make_pair(upperLetter(left[0]), right);
}

}  // namespace

std::map<char, fs::path> readDriveMapFile(const fs::path& file, std::vector<fs::path>* removable) {
    std::ifstream in(file);
    // A table that cannot be opened is an error here; loadDriveConfiguration checks beforehand
    // where a missing file is acceptable.
    if (!in) {
        ErrorInfo info;
        info.description = "Laufwerkstabelle kann nicht gelesen werden";
        info.operation = "DRIVEMAP";
        info.subsystem = "OS";
        info.genCode = gen::Open;
        info.osCode = 2;
        info.filename = file.string();
        throw RuntimeError(info);
    }
    std::map<char, fs::path> out;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty() || t.front() == '#') continue;
        auto entry = parseEntry(t);
        // A malformed line rejects the whole table with its line number, so no partial map is
        // returned.
        if (!entry) {
            ErrorInfo info;
            info.description = "Fehler in der Laufwerkstabelle, Zeile " + std::to_string(lineNo);
            info.operation = "DRIVEMAP";
            info.subsystem = "OS";
            info.genCode = gen::Open;
            info.filename = file.string();
            throw RuntimeError(info);
        }
        fs::path dir = entry->second;
        // Relative directories count from the folder of the table, not from the working directory:
        // "C = data" in /srv/map/drives.txt means /srv/map/data.
        if (!dir.empty() && dir.is_relative()) dir = file.parent_path() / dir;
        if (entry->first == kRemovableKey) {
            if (removable && !dir.empty()) removable->push_back(dir);
        } else {
            // A letter listed twice keeps its last directory.
            out[entry->first] = dir;
        }
    }
    return out;
}

std::map<char, fs::path> parseDriveList(std::string_view text, std::vector<fs::path>* removable) {
    std::map<char, fs::path> out;
    size_t pos = 0;
    // The comparison includes the end position, where the search finds an empty piece that is
    // skipped. Position then passes the size and the loop ends, so a trailing semicolon does no
    // harm.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string piece = trim(text.substr(pos, end - pos));
        if (!piece.empty()) {
            auto entry = parseEntry(piece);
            if (!entry) {
                ErrorInfo info;
                info.description = "Fehlerhafte Laufwerksangabe: " + piece;
                info.operation = "DRIVEMAP";
                info.subsystem = "OS";
                info.genCode = gen::Arg;
                throw RuntimeError(info);
            }
            if (entry->first == kRemovableKey) {
                if (removable && !entry->second.empty()) removable->push_back(entry->second);
            } else {
                // An empty directory is kept, because loadDriveConfiguration reads "T=" as an
                // order to remove T.
                out[entry->first] = entry->second;
            }
        }
        pos = end + 1;
    }
    return out;
}

void loadDriveConfiguration(const std::optional<fs::path>& defaultFile) {
    std::map<char, fs::path> map;
    std::vector<fs::path> removable;
    const char* fileVar = std::getenv("QVRX_DRIVES_FILE");
    // A file named by the environment must be readable or the call throws, while a missing default
    // file is simply passed over.
    if (fileVar && *fileVar) {
        map = readDriveMapFile(fileVar, &removable);
    } else if (defaultFile) {
        std::error_code ec;
        if (fs::exists(*defaultFile, ec)) map = readDriveMapFile(*defaultFile, &removable);
    }
    if (const char* list = std::getenv("QVRX_DRIVES")) {
        std::vector<fs::path> more;
        auto entries = parseDriveList(list, &more);
        if (!more.empty()) removable = more;  // the environment's roots replace the file's
        for (auto& [letter, dir] : entries) {
            // The environment is applied over the file letter by letter: with C and T in the file,
            // "T=" leaves only C.
            if (dir.empty()) map.erase(letter);
            else map[letter] = dir;
        }
    }
    // Reached only after all parsing has succeeded, so a faulty table or list throws and leaves
    // the previous drives in force.
    clearDrives();
    for (auto& [letter, dir] : map) setDrive(letter, dir);
    setRemovableRoots(removable);
    // Keep the current drive consistent with the default directory under the new map.
    State& s = state();
    // Locked only now, because clearDrives, setDrive and setRemovableRoots above each take the
    // same lock.
    std::unique_lock lock(s.mutex);
    if (auto d = driveOf(s, defaultDirLocked(s))) {
        s.currentDrive = d->first;
        s.currentDirs[d->first] = d->second;
    }
}

void setRemovableRoots(std::vector<fs::path> roots) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.removableRoots = std::move(roots);
}

std::vector<fs::path> removableRoots() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.removableRoots;
}

std::map<char, fs::path> removableDrives() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return removableLocked(s);
}

// ---- readiness, current drive and directory ------------------------------------------------

bool isDriveReady(char letter) {
    // Having a directory assigned is not enough; it must exist at this moment, as a mount point
    // can disappear.
    auto dir = driveDirectory(letter);
    if (!dir) return false;
    std::error_code ec;
    return fs::is_directory(*dir, ec);
}

ErrorInfo driveNotReadyError(char letter, std::string operation) {
    ErrorInfo info;
    info.description = "Laufwerk nicht bereit";
    info.operation = std::move(operation);
    info.subsystem = "OS";
    info.genCode = gen::Open;
    info.osCode = kDriveNotReady;
    // Both flags match what setCurrentDrive and currentDirectory do with the answer: try again, or
    // give up quietly on Default.
    info.canRetry = true;
    info.canDefault = true;
    info.filename = std::string(1, isLetter(letter) ? upperLetter(letter) : letter) + ":";
    return info;
}

char currentDrive() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.currentDrive;
}

bool setCurrentDrive(char letter) {
    // The check is repeated for as long as the error handler returns anything but Default, so a
    // drive that becomes ready in the meantime is accepted.
    for (;;) {
        if (isLetter(letter) && isDriveReady(letter)) break;
        ErrorAction a = raiseError(driveNotReadyError(letter, "CURDRIVE"));
        if (a == ErrorAction::Default) return false;
    }
    char l = upperLetter(letter);
    State& s = state();
    std::unique_lock lock(s.mutex);
    // The readiness check ran without this lock, so the letter is looked up again before the state
    // is changed.
    auto d = lookupLocked(s, l);
    if (!d) {  // removed meanwhile by another thread
        lock.unlock();
        throw notReady(l, "CURDRIVE");
    }
    fs::path root = *d;
    // A letter without a remembered directory gets an empty entry here, which stands for the root
    // of the drive.
    std::string& cd = s.currentDirs[l];
    Start st{root, splitComponents(cd)};
    fs::path target = walk(st);
    std::error_code ec;
    // If the remembered directory no longer exists, the drive opens at its root and the stale
    // entry is cleared through the reference.
    if (!fs::is_directory(target, ec)) {
        target = root;
        cd.clear();
    }
    s.currentDrive = l;
    s.defaultDir = target;
    changeProcessDirectory(target);
    return true;
}

std::string currentDirectory(char letter) {
    char l = letter;
    if (l == '\0') {
        l = currentDrive();
        if (l == '\0') return "";
    }
    for (;;) {
        if (isLetter(l) && isDriveReady(l)) break;
        ErrorAction a = raiseError(driveNotReadyError(l, "CURDIR"));
        if (a == ErrorAction::Default) return "";
    }
    State& s = state();
    std::shared_lock lock(s.mutex);
    auto it = s.currentDirs.find(upperLetter(l));
    // An empty string stands for the root here, the same value as for no current drive or a
    // refused retry, so a caller cannot tell them apart.
    return it == s.currentDirs.end() ? std::string() : it->second;
}

void setDefaultDirectory(std::string_view path) {
    auto resolved = tryResolvePath(path);
    if (!resolved) throw notReady(path.empty() ? '?' : path.front(), "DEFAULTDIR");
    std::error_code ec;
    if (!fs::is_directory(*resolved, ec)) {
        ErrorInfo info;
        info.description = "Verzeichnis nicht gefunden";
        info.operation = "DEFAULTDIR";
        info.subsystem = "OS";
        info.genCode = gen::Open;
        info.osCode = kPathNotFound;
        info.filename = std::string(path);
        throw RuntimeError(info);
    }
    fs::path dir = resolved->lexically_normal();
    // A path ending in a slash has no file name; the slash is removed so that later comparisons
    // see the plain directory.
    if (dir.has_filename() == false && dir.native().size() > 1) dir = dir.parent_path();
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.defaultDir = dir;
    if (auto d = driveOf(s, dir)) {
        s.currentDrive = d->first;
        s.currentDirs[d->first] = d->second;
    } else {
        // The directory belongs to no mapped drive, so names starting with a backslash now resolve
        // from the host's root.
        s.currentDrive = '\0';
    }
    // Done while the lock is held, so two threads cannot leave the stored default and the process
    // directory pointing to different places.
    changeProcessDirectory(dir);
}

fs::path defaultDirectory() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return defaultDirLocked(s);
}

// ---- resolution ----------------------------------------------------------------------------

std::optional<fs::path> tryResolvePath(std::string_view name) {
    // A result does not mean that the file exists, since walk also builds paths for names still to
    // be created.
    auto st = startOf(name);
    if (!st) return std::nullopt;
    return walk(*st);
}

fs::path resolvePath(std::string_view name) {
    auto p = tryResolvePath(name);
    // A failure always comes from a drive name, so the first character exists and is the letter to
    // report.
    if (!p) throw notReady(name.front(), "RESOLVE");
    return *p;
}

// ---- saving and restoring ------------------------------------------------------------------

DriveState saveDriveState() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    // The default directory is saved as it takes effect now: if none was set, the present process
    // directory is recorded and becomes fixed on restoring.
    return DriveState{s.drives, s.currentDirs, s.currentDrive, defaultDirLocked(s), s.removableRoots};
}

void restoreDriveState(const DriveState& saved) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.drives = saved.drives;
    s.currentDirs = saved.currentDirectories;
    s.currentDrive = saved.currentDrive;
    s.defaultDir = saved.defaultDirectory;
    s.removableRoots = saved.removableRoots;
    std::error_code ec;
    // The stored state is restored in any case; the process directory follows only if the folder
    // still exists.
    if (!saved.defaultDirectory.empty() && fs::is_directory(saved.defaultDirectory, ec))
        changeProcessDirectory(saved.defaultDirectory);
}

std::string programPathOf(std::string_view hostName) {
    const std::string name(hostName);
    // Already a drive name, or a bare file name.
    if (name.size() >= 2 && name[1] == ':') return name;
    // Without a slash there is no directory to translate, so the name is returned unchanged.
    if (name.find('/') == std::string::npos) return name;
    const fs::path file = fs::path(name).lexically_normal();
    std::map<char, fs::path> all = drives();
    // Adding this way does not overwrite, so a mapped letter keeps its directory if a medium has
    // taken the same one between the two calls.
    for (const auto& [letter, dir] : removableDrives()) all.emplace(letter, dir);
    std::string best;
    std::size_t bestDepth = 0;
    for (const auto& [letter, dir] : all) {
        const fs::path root = dir.lexically_normal();
        const fs::path rel = file.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") continue;
        // Depth is counted in components, so /srv/t has three: the root, srv and t. The deepest
        // directory wins, which turns /srv/t/XOTR/a.dbf into T:\XOTR\a.dbf even if C is mapped to
        // /srv.
        const std::size_t depth = std::distance(root.begin(), root.end());
        if (!best.empty() && depth <= bestDepth) continue;
        std::string text = std::string(1, letter) + ":\\";
        bool first = true;
        for (const auto& part : rel) {
            // The path is "." when the file is the drive's directory itself, and the result is
            // then just the letter with ":\".
            if (part == ".") continue;
            if (!first) text += '\\';
            text += part.string();
            first = false;
        }
        best = text;
        bestDepth = depth;
    }
    // A file outside all drives has no program path, so only its bare name is returned.
    return best.empty() ? file.filename().string() : best;
}

}  // namespace qvrx::os
