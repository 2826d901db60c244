/*
 * Turns the text of a scenario into a Script: a list of starts with their settings, and one flat
 * list of steps that the starts share. parseScript walks the text line by line, has splitWords cut
 * each line into words and picks the parser by the first word in lower case. Settings lines go
 * into the newest start and have to come before its first step; a restart line opens the next
 * start with settings taken over from the one before. Nothing is played here: bad input ends the
 * parse with a ScriptError that carries the script line. The Step methods at the end tell a player
 * of the steps what kind of step it holds.
 */
#include "runner/script.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <ctime>
#include <sstream>

#include "platform/term/input.h"

namespace qvrx::scenario {

namespace gkey = qvrx::term::gkey;

namespace {

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values, which the bytes of an
    // umlaut have where char is signed. The work goes byte by byte, so it suits the ASCII command
    // words and not the folding of umlauts.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives 0 to 15, or -1 for a character that is no hex digit; splitWords uses the -1 to tell a code
// from an ordinary backslash followed by x.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes one to three bytes, so cp must not exceed 0xFFFF. Example: 0xFC (ü) takes the second
// branch, 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes a text that is exactly one UTF-8 character; 0 otherwise.
char32_t singleCharacter(const std::string& s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    // The length has to match the lead byte, so a key name such as "F1" yields 0 here and
    // keyFromName goes on to look it up as a name. For ü the bytes C3 BC give 3 << 6 | 0x3C = 252.
    // Lead bytes of four-byte characters also end at 0.
    if (b < 0x80) return s.size() == 1 ? b : 0;
    if ((b & 0xE0) == 0xC0 && s.size() == 2) return char32_t((b & 0x1F) << 6 | (s[1] & 0x3F));
    if ((b & 0xF0) == 0xE0 && s.size() == 3)
        return char32_t((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    return 0;
}

// The whole word must be a number: stoi stops at the first foreign character, so "12x" converts to
// 12 with used = 2 and is refused because the word has 3 characters. That case and the exceptions
// of stoi (no digits, out of range) both run on to the throw below; `what` names the value in the
// message.
int number(const std::string& word, int line, const char* what) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(word, &used);
        if (used == word.size()) return n;
    } catch (const std::exception&) {
    }
    throw ScriptError(line, std::string(what) + " ist keine Zahl: \"" + word + "\"");
}

// The limits count the command word too, so `set date today` has three words. Callers that strip a
// leading `no` or a trailing `held` part do so first and count what is left.
void needCount(const std::vector<std::string>& w, std::size_t min, std::size_t max, int line, const char* usage) {
    if (w.size() < min || w.size() > max) throw ScriptError(line, std::string("erwartet: ") + usage);
}

// Changes the one field that w[1] names and leaves the others as they are, so a later line for the
// same setting replaces the earlier one. parseRestart builds such a three-word line for its own
// settings and passes through the same checks.
void parseSet(const std::vector<std::string>& w, int line, Settings& s) {
    needCount(w, 3, 3, line, "set <date|time|computer|user|ctrl|desktop|workstation> <Wert>");
    const std::string what = lower(w[1]);
    const std::string& v = w[2];
    if (what == "date" && lower(v) == "today") {
        // The machine's day: a run that prepares an installation for use today.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // struct tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
        s.year = local.tm_year + 1900, s.month = local.tm_mon + 1, s.day = local.tm_mday;
    } else if (what == "date") {
        int d = 0, m = 0, y = 0;
        char a = 0, b = 0;
        std::istringstream in(v);
        // A hyphen anywhere picks the order year, month, day; without one the day comes first.
        // "2024-03-05" and "05.03.2024" both end as y = 2024, m = 3, d = 5. The characters between
        // the numbers are read into a and b merely to step over them.
        if (v.find('-') != std::string::npos) {
            in >> y >> a >> m >> b >> d;
        } else {
            in >> d >> a >> m >> b >> y;
        }
        // After the last number a clean date leaves the stream at its end, so peek() gives EOF;
        // with "05.03.2024x" it gives the x and the date is refused. The settings are written
        // after this check, so a bad date changes nothing.
        if (!in || in.peek() != EOF || d < 1 || d > 31 || m < 1 || m > 12 || y < 1900)
            throw ScriptError(line, "Datum nicht lesbar (TT.MM.JJJJ oder JJJJ-MM-TT): \"" + v + "\"");
        s.year = y, s.month = m, s.day = d;
    } else if (what == "time") {
        int h = 0, mi = 0, se = 0;
        char a = 0, b = 0;
        std::istringstream in(v);
        in >> h >> a >> mi;
        if (in.peek() == ':') in >> b >> se;
        if (!in || in.peek() != EOF || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
            throw ScriptError(line, "Uhrzeit nicht lesbar (HH:MM:SS): \"" + v + "\"");
        // Hundredths of a second since midnight: 08:15:30 is 29730 seconds and gives 2973000. The
        // product is formed in 64 bits from the first factor on.
        s.hundredths = (std::int64_t(h) * 3600 + mi * 60 + se) * 100;
    } else if (what == "computer") {
        s.computer = v;
    } else if (what == "user") {
        s.user = v;
    } else if (what == "ctrl") {
        const std::string l = lower(v);
        if (l != "held" && l != "off") throw ScriptError(line, "set ctrl held|off");
        s.ctrlHeld = l == "held";
    } else if (what == "desktop") {
        // The search runs on a lower-case copy, so "1024X768" works too; lower keeps the length,
        // which makes the position valid in v as well: characters 0..3 are the width, those from 5
        // on the height.
        const auto x = lower(v).find('x');
        if (x == std::string::npos) throw ScriptError(line, "set desktop <Breite>x<Höhe>");
        s.desktop = std::pair{number(v.substr(0, x), line, "Breite"), number(v.substr(x + 1), line, "Höhe")};
    } else if (what == "workstation") {
        const int n = number(v, line, "Systemnummer");
        if (n < 1 || n > 20) throw ScriptError(line, "Systemnummer 1..20");
        s.workstation = n;
    } else {
        throw ScriptError(line, "unbekannte Einstellung \"" + w[1] + "\"");
    }
}

// A drive letter and a folder of the run: a relative name without "..".
void parseDrive(const std::vector<std::string>& w, std::size_t at, int line, Settings& s) {
    // `at` is the index of the drive letter, because the words stand at 1 in a line of their own
    // but anywhere in a restart line. The length is checked here since a restart line has no fixed
    // word count.
    const std::string usage = "drive <Laufwerk> \"Ordner\"";
    if (at + 2 > w.size()) throw ScriptError(line, "erwartet: " + usage);
    std::string letter = w[at];
    // "E", "e" and "E:" name the same drive; the colon is dropped here and the key is stored in
    // upper case below.
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw ScriptError(line, "Laufwerksbuchstabe erwartet, nicht \"" + w[at] + "\"");
    const std::string& folder = w[at + 1];
    // A leading slash or backslash, a colon or ".." could lead out of the run's folders, so such
    // names are refused. The test for an empty name has to come first, as folder[0] is read next.
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\' || folder.find("..") != std::string::npos ||
        folder.find(':') != std::string::npos)
        throw ScriptError(line, "Ordner des Laufs erwartet (ein Name ohne \"..\"), nicht \"" + folder + "\"");
    // Assigning replaces a folder set before, so a restart can give an inherited drive letter
    // another folder.
    s.drives[char(std::toupper(static_cast<unsigned char>(letter[0])))] = folder;
}

// The lines that prepare a start: set, data, put, hold, drive. Returns false for any other line.
bool parsePreparation(const std::vector<std::string>& w, int line, Settings& s) {
    const std::string cmd = lower(w[0]);
    if (cmd == "set") {
        parseSet(w, line, s);
    } else if (cmd == "data") {
        needCount(w, 2, 2, line, "data \"Name\"");
        // One data set per start; parseRestart empties the field, so the next start may name one
        // again. The line is kept beside it so that a problem found later can be tied to the
        // script.
        if (!s.dataSet.empty()) throw ScriptError(line, "nur ein Datenbestand je Start");
        s.dataSet = w[1];
        s.dataSetLine = line;
    } else if (cmd == "put") {
        needCount(w, 3, 3, line, "put \"Datei\" \"C:\\XOTR\\...\"");
        // The source has to stay below the folder that `put` copies from, hence no ".." and no
        // leading slash. The target in w[2] is stored unchecked, with the line number beside it.
        if (w[1].empty() || w[1].find("..") != std::string::npos || w[1][0] == '/')
            throw ScriptError(line, "Datei aus scenarios/files/ erwartet, nicht \"" + w[1] + "\"");
        s.puts.push_back(Put{line, w[1], w[2]});
    } else if (cmd == "hold") {
        needCount(w, 2, 2, line, "hold \"C:\\XOTR\\...\"");
        // A drive path needs at least a letter, a colon and one more character; the length test
        // stands first because w[1][1] is read after it.
        if (w[1].size() < 3 || w[1][1] != ':') throw ScriptError(line, "Programmpfad erwartet, nicht \"" + w[1] + "\"");
        s.holds.push_back(Hold{line, w[1]});
    } else if (cmd == "drive") {
        needCount(w, 3, 3, line, "drive <Laufwerk> \"Ordner\"");
        parseDrive(w, 1, line, s);
    } else {
        return false;
    }
    return true;
}

// restart [hard|beside] [date D] [time T] [computer N] [user N] [workstation N] [ctrl held|off]
// [drive X "Ordner"] ...
Start parseRestart(const std::vector<std::string>& w, int line, const Settings& previous) {
    Start st;
    st.line = line;
    // Starting from a copy means that date, time, names, Ctrl state, desktop and drives carry on
    // unless this line or later settings lines change them. Data set, puts and holds belong to a
    // single start and are cleared.
    st.settings = previous;
    st.settings.dataSet.clear();
    st.settings.dataSetLine = 0;
    st.settings.puts.clear();
    st.settings.holds.clear();
    std::size_t i = 1;
    // The mode word can stand only directly after `restart`; without one, previousEnd keeps the
    // default that Start gives it.
    if (i < w.size() && lower(w[i]) == "hard") st.previousEnd = EndMode::Hard, ++i;
    else if (i < w.size() && lower(w[i]) == "beside") st.previousEnd = EndMode::Beside, ++i;
    while (i < w.size()) {
        const std::string what = lower(w[i]);
        if (what == "drive") {
            // parseDrive throws unless both words after `drive` exist, so stepping on by three
            // cannot pass the end of the list.
            parseDrive(w, i + 1, line, st.settings);
            i += 3;
        } else if (i + 1 < w.size() && (what == "date" || what == "time" || what == "computer" || what == "user" ||
                                        what == "workstation" || what == "ctrl")) {
            // The pair is dressed up as a `set` line, so ranges and messages stay the same in both
            // places. The condition above has made sure that w[i + 1] exists.
            parseSet({"set", w[i], w[i + 1]}, line, st.settings);
            i += 2;
        } else {
            throw ScriptError(line, "erwartet: restart [hard|beside] [date|time|computer|user|workstation|ctrl <Wert>] "
                                    "[drive <Laufwerk> \"Ordner\"] ...");
        }
    }
    return st;
}

int keyOrThrow(const std::string& name, int line) {
    const auto k = keyFromName(name);
    if (!k) throw ScriptError(line, "unbekannte Taste \"" + name + "\"");
    return *k;
}

// "Shift", "Ctrl+Alt", ... to term::Modifier bits.
int modifierBits(const std::string& text, int line) {
    // Works through the text from plus to plus: for "Ctrl+Alt" the first round takes "ctrl" and
    // moves from to 5, the second takes "alt" and returns. An empty part, as in "Shift+", matches
    // no name and throws.
    int bits = 0;
    std::size_t from = 0;
    for (;;) {
        const auto plus = text.find('+', from);
        const std::string m = lower(text.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (m == "shift") bits |= int(term::Modifier::Shift);
        else if (m == "ctrl") bits |= int(term::Modifier::Ctrl);
        else if (m == "alt") bits |= int(term::Modifier::Alt);
        else throw ScriptError(line, "gehaltene Taste Shift, Ctrl oder Alt erwartet, nicht \"" + text + "\"");
        if (plus == std::string::npos) return bits;
        from = plus + 1;
    }
}

// Takes the words by value because the `held` part is cut off before the step is read. The caller
// replaces its own Step with the result, so the line number has to be set here.
Step parseGui(std::vector<std::string> w, int line) {
    if (w.size() < 2) throw ScriptError(line, "erwartet: gui <type|key|press|choose|close> ... [held <Taste>]");
    Step s;
    s.line = line;
    // The ending is recognised by the last word but one and removed, so the counts below are the
    // same with and without it: `gui press "OK" held Ctrl` shrinks from five words to three.
    if (w.size() >= 4 && lower(w[w.size() - 2]) == "held") {
        s.modifiers = modifierBits(w.back(), line);
        w.resize(w.size() - 2);
    }
    const std::string what = lower(w[1]);
    if (what == "type") {
        needCount(w, 4, 4, line, "gui type <Name> \"Text\"");
        s.kind = StepKind::GuiType, s.name = w[2], s.text = w[3];
    } else if (what == "key") {
        needCount(w, 3, 4, line, "gui key [<Name>] <Taste>");
        s.kind = StepKind::GuiKey;
        if (w.size() == 4) s.name = w[2];
        s.guiKey = keyOrThrow(w.back(), line);
        // guiKey is the decoded key; the spelling from the script is kept as well because describe
        // prints it.
        s.text = w.back();
    } else if (what == "press") {
        needCount(w, 3, 3, line, "gui press \"Beschriftung\"");
        s.kind = StepKind::GuiPress, s.name = w[2];
    } else if (what == "choose") {
        needCount(w, 4, 4, line, "gui choose <Name> <Nummer>");
        s.kind = StepKind::GuiChoose, s.name = w[2], s.count = number(w[3], line, "Nummer");
        if (s.count < 1) throw ScriptError(line, "Nummer ab 1");
    } else if (what == "close") {
        needCount(w, 2, 3, line, "gui close [<Name>]");
        s.kind = StepKind::GuiClose;
        if (w.size() == 3) s.name = w[2];
    } else {
        throw ScriptError(line, "unbekannter gui-Schritt \"" + w[1] + "\"");
    }
    return s;
}

Step parseExpect(std::vector<std::string> w, int line) {
    Step s;
    s.line = line;
    if (w.size() >= 2 && lower(w[1]) == "no") {
        // `no` is noted and taken out, so below w[1] is the kind of expectation and the indexes
        // are the same for both forms. The size is checked again afterwards, because a bare
        // `expect no` is left with one word.
        s.negate = true;
        w.erase(w.begin() + 1);
    }
    if (w.size() < 2)
        throw ScriptError(line, "erwartet: expect <text|dialog|control|record|page|port|file|box|program|end> ...");
    const std::string what = lower(w[1]);
    // For the kinds whose negated form is refused: control, focus and end. It reads s.negate and
    // what by reference, so it has to be called after both are set.
    auto onlyPositive = [&] {
        if (s.negate) throw ScriptError(line, "\"expect no " + what + "\" gibt es nicht");
    };
    if (what == "text") {
        if (w.size() == 3) {
            s.kind = StepKind::ExpectText, s.text = w[2];
        } else if (w.size() == 6 && lower(w[3]) == "at") {
            s.kind = StepKind::ExpectText, s.text = w[2];
            s.row = number(w[4], line, "Zeile");
            s.col = number(w[5], line, "Spalte");
            // Rows and columns count from 0 on a screen of 25 by 80. Without `at` both stay unset,
            // which is how a text without a place differs from one at 0 0.
            if (*s.row < 0 || *s.row > 24 || *s.col < 0 || *s.col > 79)
                throw ScriptError(line, "Zeile 0..24, Spalte 0..79");
        } else {
            throw ScriptError(line, "erwartet: expect [no] text \"Text\" [at <Zeile> <Spalte>]");
        }
    } else if (what == "dialog") {
        needCount(w, 3, 3, line, "expect [no] dialog \"Titel\"");
        s.kind = StepKind::ExpectDialog, s.text = w[2];
    } else if (what == "control") {
        onlyPositive();
        needCount(w, 4, 4, line, "expect control <Name> \"Text\"");
        s.kind = StepKind::ExpectControl, s.name = w[2], s.text = w[3];
    } else if (what == "focus") {
        onlyPositive();
        needCount(w, 3, 3, line, "expect focus <Name>");
        s.kind = StepKind::ExpectFocus, s.name = w[2];
    } else if (what == "record") {
        if (s.negate) {
            // Five words deny the record as such; seven deny it with the given text in a field.
            // Any other number runs into needCount, which then throws.
            if (w.size() != 5)
                needCount(w, 7, 7, line, "expect no record <Tabelle> <Schlüsselfeld> \"Schlüssel\" [<Feld> \"Text\"]");
            s.kind = StepKind::ExpectRecord, s.name = w[2], s.key = w[3], s.keyValue = w[4];
            if (w.size() == 7) s.field = w[5], s.text = w[6];
        } else {
            needCount(w, 7, 7, line, "expect record <Tabelle> <Schlüsselfeld> \"Schlüssel\" <Feld> \"Text\"");
            s.kind = StepKind::ExpectRecord, s.name = w[2], s.key = w[3], s.keyValue = w[4], s.field = w[5];
            s.text = w[6];
        }
    } else if (what == "box") {
        if (s.negate) needCount(w, 2, 3, line, "expect no box [\"Text\"]");
        else needCount(w, 3, 3, line, "expect box \"Text\"");
        s.kind = StepKind::ExpectBox;
        if (w.size() == 3) s.text = w[2];
    } else if (what == "program") {
        // The negated form may leave out the text and has no `reads`; the positive form needs the
        // text. What follows `reads` goes into field, which holds a field name for a record but
        // the document text here.
        if (s.negate) needCount(w, 3, 4, line, "expect no program <Rolle> [\"Text\"]");
        else if (w.size() != 4 && (w.size() != 6 || lower(w[4]) != "reads"))
            throw ScriptError(line, "erwartet: expect program <Rolle> \"Text\" [reads \"Text im Dokument\"]");
        s.kind = StepKind::ExpectProgram, s.name = lower(w[2]);
        if (w.size() >= 4) s.text = w[3];
        if (w.size() == 6) s.field = w[5];
        // s.name is already in lower case, so the roles listed here must be too. The message below
        // spells out the same list and has to be changed along with it.
        static const char* const roles[] = {"office-open", "office-print", "office-pdf",   "office-png", "pdf-viewer",
                                            "text-editor", "mail-compose", "opener",       "browser"};
        if (std::find(std::begin(roles), std::end(roles), s.name) == std::end(roles))
            throw ScriptError(line, "unbekannte Rolle \"" + w[2] +
                                        "\" (office-open, office-print, office-pdf, office-png, pdf-viewer, "
                                        "text-editor, mail-compose, opener, browser)");
    } else if (what == "page") {
        needCount(w, 3, 3, line, "expect [no] page \"Text\"");
        s.kind = StepKind::ExpectPage, s.text = w[2];
    } else if (what == "port") {
        needCount(w, 4, 4, line, "expect [no] port <Anschluss> \"Text\"");
        s.kind = StepKind::ExpectPort, s.name = w[2], s.text = w[3];
    } else if (what == "file") {
        needCount(w, 3, 3, line, "expect [no] file \"Pfad\"");
        s.kind = StepKind::ExpectFile, s.text = w[2];
    } else if (what == "end") {
        onlyPositive();
        needCount(w, 2, 3, line, "expect end [<Rückgabewert>]");
        s.kind = StepKind::ExpectEnd;
        // Without a value the expected exit code is 0.
        s.count = w.size() == 3 ? number(w[2], line, "Rückgabewert") : 0;
    } else {
        throw ScriptError(line, "unbekannte Erwartung \"" + w[1] + "\"");
    }
    return s;
}

// Gives the number that stands for the answer: named buttons have positive codes, while enter (0)
// and esc (-1) lie outside them and so stay distinct. The German words ja and nein share the codes
// of yes and no.
int answerCode(const std::string& word, int line) {
    static const std::map<std::string, int> codes = {
        {"ok", 1}, {"cancel", 2}, {"yes", 6}, {"no", 7}, {"ja", 6}, {"nein", 7}, {"enter", 0}, {"esc", -1},
    };
    const auto it = codes.find(lower(word));
    if (it == codes.end()) throw ScriptError(line, "Antwort yes|no|ok|cancel|enter|esc erwartet, nicht \"" + word + "\"");
    return it->second;
}

}  // namespace

// Words are separated by blanks, tabs and carriage returns, so lines ending in CR LF work. A quote
// opens a quoted word only at the start of a word; in the middle it is an ordinary character. A
// quoted "" yields an empty word, which counts like the others. Having no line number, it throws
// invalid_argument, which parseScript turns into a ScriptError.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
            out.push_back(w);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                w += c;
                continue;
            }
            // A backslash as the last character of the line leaves the word open, so the error
            // below is raised.
            if (i >= line.size()) break;
            const char e = line[i++];
            // The letters are matched in lower case, so in "C:\XOTR" the backslash stays. A path
            // part that begins with n, t or e needs a doubled backslash, or it becomes a control
            // character.
            switch (e) {
                case '"': w += '"'; break;
                case '\\': w += '\\'; break;
                case 'n': w += '\n'; break;
                case 't': w += '\t'; break;
                case 'e': w += '\x1b'; break;
                case 'x': {
                    const int h = i < line.size() ? hexDigit(line[i]) : -1;
                    const int l = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
                    if (h < 0 || l < 0) {
                        w += "\\x";  // no code follows: a backslash of a path
                        break;
                    }
                    // The two digits are a code point and not a raw byte: \xFC becomes 252 and is
                    // stored as the two bytes C3 BC. In the failing case above i still points
                    // behind the x, so the characters that follow are read as ordinary text.
                    appendUtf8(w, char32_t(h * 16 + l));
                    i += 2;
                    break;
                }
                default:  // not an escape: the backslash stays (paths such as "C:\XOTR\")
                    w += '\\';
                    w += e;
            }
        }
        if (!closed) throw std::invalid_argument("Anführungszeichen nicht geschlossen");
        out.push_back(w);
    }
    return out;
}

// Tries a single character first, which keeps its case and makes "+" a key of its own; then
// modifiers are peeled off the front and the rest is looked up. Returns nullopt for unknown names,
// which keyOrThrow turns into an error with the line.
std::optional<int> keyFromName(const std::string& name) {
    if (const char32_t c = singleCharacter(name)) return int(c);
    std::string rest = name;
    int mods = 0;
    for (;;) {
        const auto plus = rest.find('+');
        // A plus at the very start or end of the rest is no separator, so the loop stops there.
        // "Ctrl++" leaves "+" as its rest and, as that is neither a letter nor a known name, is
        // refused.
        if (plus == std::string::npos || plus == 0 || plus + 1 >= rest.size()) break;
        const std::string m = lower(rest.substr(0, plus));
        if (m == "shift") mods |= gkey::Shift;
        else if (m == "ctrl") mods |= gkey::Ctrl;
        else if (m == "alt") mods |= gkey::Alt;
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    const std::string l = lower(rest);
    // Letters combine with exactly one of Ctrl and Alt, digits with Alt alone. Something like
    // "Ctrl+Shift+A" passes these lines by, is not among the names and ends as nullopt.
    if (mods == gkey::Ctrl && rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0])))
        return gkey::ctrl(rest[0]);
    if (mods == gkey::Alt && rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])))
        return gkey::alt(rest[0]);
    if (mods == 0 && rest.size() == 1) return int(static_cast<unsigned char>(rest[0]));
    static const std::map<std::string, int> named = {
        {"enter", gkey::Enter}, {"esc", gkey::Esc},       {"tab", gkey::Tab},       {"backspace", gkey::Backspace},
        {"space", gkey::Space}, {"up", gkey::Up},         {"down", gkey::Down},     {"left", gkey::Left},
        {"right", gkey::Right}, {"pgup", gkey::PgUp},     {"pgdn", gkey::PgDn},     {"home", gkey::Home},
        {"end", gkey::End},     {"ins", gkey::Insert},    {"insert", gkey::Insert}, {"del", gkey::Delete},
        {"delete", gkey::Delete},
    };
    int code = 0;
    if (const auto it = named.find(l); it != named.end()) {
        code = it->second;
    } else if (l.size() >= 2 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), ::isdigit)) {
        const int n = std::stoi(l.substr(1));
        if (n < 1 || n > 24) return std::nullopt;
        code = gkey::fn(n);
    } else {
        return std::nullopt;
    }
    if (mods == 0) return code;
    // Shift+Tab has a code of its own and is not formed by adding the modifier, so it is settled
    // before the general rule.
    if (code == gkey::Tab && mods == gkey::Shift) return gkey::ShiftTab;
    if (code < gkey::Virtual) return std::nullopt;  // Enter, Esc ... only plain (and Shift+Tab)
    // Adding instead of or-ing relies on the key codes from gkey::Virtual on leaving the modifier
    // bits free.
    return code + mods;
}

// Wait and Intake count as input as well. A new kind falls to false through the default, and
// allowedAfterEnd then lets it through unless it is named there, so both need a look when StepKind
// grows.
bool Step::isInput() const {
    switch (kind) {
        case StepKind::Type:
        case StepKind::Key:
        case StepKind::GuiType:
        case StepKind::GuiKey:
        case StepKind::GuiPress:
        case StepKind::GuiChoose:
        case StepKind::GuiClose:
        case StepKind::Wait:
        case StepKind::Intake: return true;
        default: return false;
    }
}

// Once the program has ended, steps that need it running make no sense: input, answers to a box
// and the check for a box. Other expectations, dump, restart and resume stay possible.
bool Step::allowedAfterEnd() const {
    return !isInput() && kind != StepKind::Answer && kind != StepKind::AnswerFile && kind != StepKind::ExpectBox;
}

// A short name for the step, without the typed or expected text. The switch has no default, so a
// compiler can warn when a kind is missing.
std::string Step::describe() const {
    std::ostringstream o;
    switch (kind) {
        case StepKind::Type: o << "type"; break;
        case StepKind::Key: o << "key " << text; break;
        case StepKind::Answer: o << "answer"; break;
        case StepKind::AnswerFile: o << "answer file"; break;
        case StepKind::GuiType: o << "gui type " << name; break;
        case StepKind::GuiKey: o << "gui key " << name << ' ' << text; break;
        case StepKind::GuiPress: o << "gui press " << name; break;
        case StepKind::GuiChoose: o << "gui choose " << name; break;
        case StepKind::GuiClose: o << "gui close " << name; break;
        case StepKind::Wait: o << "wait"; break;
        case StepKind::Intake: o << "intake " << name; break;
        case StepKind::ExpectText: o << "expect text"; break;
        case StepKind::ExpectDialog: o << "expect dialog"; break;
        case StepKind::ExpectControl: o << "expect control " << name; break;
        case StepKind::ExpectFocus: o << "expect focus " << name; break;
        case StepKind::ExpectRecord: o << "expect record " << name; break;
        case StepKind::ExpectPage: o << "expect page"; break;
        case StepKind::ExpectPort: o << "expect port " << name; break;
        case StepKind::ExpectFile: o << "expect file"; break;
        case StepKind::ExpectEnd: o << "expect end"; break;
        case StepKind::ExpectBox: o << (negate ? "expect no box" : "expect box"); break;
        case StepKind::ExpectProgram: o << "expect program " << name; break;
        case StepKind::Dump: o << "dump"; break;
        case StepKind::Restart: o << "restart"; break;
        // count holds the index from 0; one is added to show the number written in the script. The
        // sum is formed before the output, since + binds tighter than <<.
        case StepKind::Resume: o << "resume " << count + 1; break;
    }
    return o.str();
}

Script parseScript(const std::string& text) {
    Script script;
    // The first start exists without a restart line, so back() in the loop and front() at the end
    // are valid even for an empty text.
    script.starts.emplace_back();
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool stepsBegun = false;  // of the current start
    std::size_t active = 0;   // the start whose program the next steps play
    while (std::getline(in, raw)) {
        ++line;
        // A comment is ignored whatever it holds (an unbalanced quote too).
        const auto first = raw.find_first_not_of(" \t\r");
        // Only a # at the start of a line makes a comment; further on it is an ordinary word and
        // would upset the word count. The line number has been raised already, so it matches the
        // line in an editor.
        if (first == std::string::npos || raw[first] == '#') continue;
        std::vector<std::string> w;
        try {
            w = splitWords(raw);
        } catch (const std::invalid_argument& e) {
            throw ScriptError(line, e.what());
        }
        if (w.empty()) continue;
        const std::string cmd = lower(w[0]);
        // The newest start in the list, which after a resume need not be the active one; a restart
        // inherits from it. The push_back in the restart branch can move the list, so the
        // reference must not be used after that.
        Start& current = script.starts.back();
        if (cmd == "set" || cmd == "data" || cmd == "put" || cmd == "hold" || cmd == "drive") {
            if (stepsBegun)
                throw ScriptError(line, "Einstellungen (set, data, put, hold, drive) stehen vor dem ersten Schritt eines Starts");
            parsePreparation(w, line, current.settings);
            continue;
        }
        // Goes to the script as a whole, not to a start. It leaves stepsBegun alone, so settings
        // may still follow it.
        if (cmd == "allow") {
            needCount(w, 3, 3, line, "allow overlap \"Text\"");
            if (lower(w[1]) != "overlap") throw ScriptError(line, "erwartet: allow overlap \"Text\"");
            if (w[2].empty()) throw ScriptError(line, "allow overlap braucht einen Text der Seite");
            script.allowOverlap.push_back({line, w[2]});
            continue;
        }
        Step s;
        s.line = line;
        if (cmd == "restart") {
            Start next = parseRestart(w, line, current.settings);
            // The restart step itself takes the next free index, so the new start begins one
            // behind it. With three steps so far, restart lies at 3, firstStep is 4, and count is
            // 1 for the second start because the list still has one entry.
            next.firstStep = script.steps.size() + 1;
            s.kind = StepKind::Restart;
            s.count = int(script.starts.size());
            script.steps.push_back(s);
            script.starts.push_back(std::move(next));
            active = script.starts.size() - 1;
            stepsBegun = false;
            continue;
        }
        if (cmd == "resume") {
            // resume N: the workstation of the N-th start (counted from 1), left standing beside.
            needCount(w, 2, 2, line, "resume <Start>");
            const int n = number(w[1], line, "Start");
            if (n < 1 || std::size_t(n) > script.starts.size())
                throw ScriptError(line, "Start " + w[1] + " gibt es hier noch nicht (1.." +
                                            std::to_string(script.starts.size()) + ")");
            // The script counts from 1, active from 0. After one restart active is 1: `resume 1`
            // is accepted, `resume 2` would name the start that is playing.
            if (std::size_t(n - 1) == active) throw ScriptError(line, "Start " + w[1] + " ist der, der gerade läuft");
            s.kind = StepKind::Resume;
            s.count = n - 1;
            script.steps.push_back(s);
            active = std::size_t(n - 1);
            stepsBegun = true;  // no settings: the workstation runs already
            continue;
        }
        stepsBegun = true;
        if (cmd == "type") {
            needCount(w, 2, 2, line, "type \"Text\"");
            s.kind = StepKind::Type, s.text = w[1];
        } else if (cmd == "key") {
            needCount(w, 2, 3, line, "key <Taste> [<Anzahl>]");
            s.kind = StepKind::Key, s.text = w[1], s.guiKey = keyOrThrow(w[1], line);
            if (w.size() == 3) s.count = number(w[2], line, "Anzahl");
            // Checked without a given number too, so the default of Step::count has to lie within
            // 1..1000.
            if (s.count < 1 || s.count > 1000) throw ScriptError(line, "Anzahl 1..1000");
        } else if (cmd == "answer") {
            if (w.size() == 3 && lower(w[1]) == "file") {
                s.kind = StepKind::AnswerFile, s.text = w[2];
            } else {
                needCount(w, 2, 2, line, "answer yes|no|ok|cancel|enter|esc  oder  answer file \"Pfad\"");
                s.kind = StepKind::Answer, s.count = answerCode(w[1], line);
            }
        } else if (cmd == "gui") {
            s = parseGui(w, line);
        } else if (cmd == "wait") {
            needCount(w, 2, 3, line, "wait \"Text\" [<Sekunden>]");
            s.kind = StepKind::Wait, s.text = w[1];
            // Waits up to 60 seconds unless told otherwise; the upper limit is one day.
            s.count = w.size() == 3 ? number(w[2], line, "Sekunden") : 60;
            if (s.count < 0 || s.count > 86400) throw ScriptError(line, "Sekunden 0..86400");
        } else if (cmd == "intake") {
            // intake "E": the office's code names its exchange folder below the data directory,
            // so it is a plain folder name (letters and digits), never a path.
            needCount(w, 2, 2, line, "intake \"Büro\"");
            const bool plain = !w[1].empty() && w[1].size() <= 8 &&
                               std::all_of(w[1].begin(), w[1].end(), [](char c) {
                                   // Spelled out instead of isalnum so that the locale cannot let
                                   // further characters into a folder name.
                                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                               });
            if (!plain) throw ScriptError(line, "intake braucht das Kürzel eines Büros (Buchstaben und Ziffern, höchstens 8)");
            s.kind = StepKind::Intake, s.name = upper(w[1]);
        } else if (cmd == "expect") {
            s = parseExpect(w, line);
        } else if (cmd == "dump") {
            needCount(w, 1, 1, line, "dump");
            s.kind = StepKind::Dump;
        } else {
            throw ScriptError(line, "unbekannter Schritt \"" + w[0] + "\"");
        }
        script.steps.push_back(std::move(s));
    }
    // Copied after the loop because the settings of the first start are filled line by line and
    // are complete only now.
    script.settings = script.starts.front().settings;
    return script;
}

}  // namespace qvrx::scenario
