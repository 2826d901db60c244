#include "runner/runner.h"
#include "runner/pages.h"
#include "runner/pictures.h"
#include "runner/programs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/startsequence.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/core/transform.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/part.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/gui/script.h"
#include "platform/gui/essential.h"
#include "platform/gui/textfit.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/os/programs.h"
#include "platform/os/programend.h"
#include "platform/print/backends.h"
#include "platform/print/pagecheck.h"
#include "platform/print/port.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"
#include "data/install.h"
#include "exchange/tfiles.h"
#include "datasets/builder.h"
#include "startup/mainproc.h"

namespace fs = std::filesystem;

namespace qvrx::scenario {

namespace {

// The margin all round the sheet that the recorded printer reports it cannot print on, in tenths
// of a millimetre.
constexpr int kPrinterMargin = 42;

// Thrown out of a step that failed; the reason is recorded before, so that a handler of the
// program that swallows it cannot lose the failure.
struct StepFailed {};

const char* const kPorts[] = {"LPT1", "LPT2", "LPT3"};

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string trim(std::string s) {
    s = rtrim(std::move(s));
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

std::string fileSafe(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        out += (std::isalnum(u) || c == '-' || c == '_') ? c : '_';
        if (out.size() >= 40) break;
    }
    return out.empty() ? "dialog" : out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

std::string boxLine(const term::ShownBox& b) {
    std::string line = b.kind + ": ";
    if (!b.title.empty()) line += "\"" + b.title + "\" ";
    line += "\"" + b.text + "\" [";
    for (std::size_t i = 0; i < b.buttons.size(); ++i) line += (i ? " | " : "") + b.buttons[i];
    return line + "]";
}

// ---------------------------------------------------------------------------------------------
// What the user sees

std::vector<std::string> gridRows() {
    std::vector<std::string> rows;
    const term::Screen& s = term::appScreen();
    for (int r = 0; r < s.rows(); ++r) rows.push_back(s.text(r, 0, s.cols()));
    return rows;
}

std::vector<gui::Dialog*> openDialogs() {
    std::vector<gui::Dialog*> out;
    for (const gui::PartRef& p : gui::desktop().childList()) {
        auto* d = dynamic_cast<gui::Dialog*>(p.get());
        if (d && d->isCreated() && d->isVisible()) out.push_back(d);
    }
    return out;
}

// The text a control shows, nullopt for parts that show none.
// A part as a script names it: its cargo (the first element of an array cargo) or a button's
// caption; its class otherwise.
std::string partName(gui::Part& p) {
    const Value c = p.cargo.isArray() && p.cargo.arrayLen() > 0 ? p.cargo.at(1) : p.cargo;
    if (c.isString() && !c.str().empty()) return "\"" + c.str() + "\"";
    if (auto* b = dynamic_cast<gui::PushButton*>(&p); b && b->caption.isString()) return "\"" + b->plainCaption() + "\"";
    return p.className();
}

std::optional<std::string> controlText(gui::Part& p) {
    if (auto* c = dynamic_cast<gui::Sle*>(&p)) return c->getData();
    if (auto* c = dynamic_cast<gui::Mle*>(&p)) return c->getData();
    if (auto* c = dynamic_cast<gui::Static*>(&p)) return c->caption();
    if (auto* c = dynamic_cast<gui::PushButton*>(&p)) return c->plainCaption();
    if (auto* c = dynamic_cast<gui::ListBox*>(&p)) return c->markedText();
    if (auto* c = dynamic_cast<gui::ComboBox*>(&p)) return c->markedText();
    if (auto* c = dynamic_cast<gui::CheckBox*>(&p)) return std::string(c->selected() ? "1" : "0");
    if (auto* c = dynamic_cast<gui::GroupBox*>(&p)) return c->caption;
    if (auto* c = dynamic_cast<gui::Dialog*>(&p)) return c->title;
    return std::nullopt;
}

void collectTexts(gui::Part& p, std::vector<std::string>& out) {
    if (auto t = controlText(p)) out.push_back(*t);
    if (auto* c = dynamic_cast<gui::CheckBox*>(&p)) out.push_back(c->caption);
    if (auto* l = dynamic_cast<gui::ListBox*>(&p))
        for (int i = 1; i <= l->numItems(); ++i) out.push_back(l->itemText(i));
    if (auto* d = dynamic_cast<gui::Dialog*>(&p)) collectTexts(d->drawingArea(), out);
    for (const gui::PartRef& c : p.childList()) collectTexts(*c, out);
}

bool isGuiStep(const Step& s) {
    switch (s.kind) {
        case StepKind::GuiType:
        case StepKind::GuiKey:
        case StepKind::GuiPress:
        case StepKind::GuiChoose:
        case StepKind::GuiClose: return true;
        default: return false;
    }
}

bool shownAnywhere(const std::string& text) {
    for (const std::string& r : gridRows())
        if (r.find(text) != std::string::npos) return true;
    for (gui::Dialog* d : openDialogs()) {
        std::vector<std::string> texts;
        collectTexts(*d, texts);
        for (const std::string& t : texts)
            if (t.find(text) != std::string::npos) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

class Runner {
public:
    Runner(const Script& script, const Options& options) : script_(script), options_(options) {}
    Outcome run();

private:
    void prepare(const Settings& st);
    void watchBoxesAndPrograms();
    // Ends this start for the `restart` s; returns only for a start left beside that a later
    // `resume` takes up again (next_ then names the step to go on with).
    void endForRestart(const Step& s);
    void stand();
    std::vector<term::ShownBox> recentBoxes();
    bool boxShown(const std::string& text);
    void play();
    void postTick();
    void postSettledTick(int round = 0);
    void queueAnswersAhead();
    void pushAnswer(const Step& s);
    void pushHeldAnswers();
    void perform(const Step& s);
    void intake(const Step& s);
    void check(const Step& s);
    gui::Part* needPart(const Step& s);
    [[noreturn]] void fail(const Step* s, const std::string& reason);
    void recordFailure(int line, const std::string& reason);
    void dump(const fs::path& folder);
    void keepPages();
    std::string portBytes(const std::string& port) const;
    void checkPrintedPages(bool unfinishedToo);
    [[noreturn]] void exitAfterFailure();

    const Script& script_;
    Options options_;
    std::mutex seenMu_;
    std::vector<term::ShownBox> boxes_;   // every box of this start
    std::vector<term::ShownBox> recent_;  // the boxes since the last input step
    ProgramRecorder programs_;
    fs::path ports_;
    std::shared_ptr<print::Recording> recording_ = std::make_shared<print::Recording>();
    std::size_t pagesSeen_ = 0;                  // operations of the recording looked at
    PageWatch pageWatch_{script_.allowOverlap};  // the pages of documents still being drawn
    int lastInputLine_ = 0;                      // the input step that came last
    std::size_t next_ = 0;
    int played_ = 0;
    int waitTicksLeft_ = -1;
    int endTicks_ = 0;
    const Step* pendingGui_ = nullptr;  // a GUI step queued and not yet played
    std::vector<const Step*> heldAnswers_;  // answers written before a GUI step not yet queued
    bool ended_ = false;
    bool restarting_ = false;  // ended by the runner for a `restart`
    int exitCode_ = 0;
    bool failed_ = false;
    int failLine_ = 0;
    std::string reason_;
};

void Runner::recordFailure(int line, const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    failLine_ = line;
    reason_ = reason;
    // Written at once, while the dialogs the user would see are still open.
    dump(options_.out / "failure");
}

void Runner::fail(const Step* s, const std::string& reason) {
    recordFailure(s ? s->line : 0, reason);
    throw StepFailed{};
}

void Runner::postTick() {
    term::Event e;
    e.code = term::ev::Call;
    e.call = [this] { play(); };
    term::input().post(std::move(e));
}

// After a GUI step the marker waits behind whatever handling the step brought into the queue (a
// button's press posts the close of its dialog): it goes to the back again while other events
// are queued, so the next steps see the window that stands when they have been handled.
void Runner::postSettledTick(int round) {
    term::Event e;
    e.code = term::ev::Call;
    e.call = [this, round] {
        if (round < 20 && term::input().size() > 0) postSettledTick(round + 1);
        else play();
    };
    term::input().post(std::move(e));
}

// Answers are queued ahead, for a box that comes before the program waits again. Answers written
// right before a GUI step are meant for the box that step brings up: they are held until the step
// is queued and then queued behind it (a box that asks before that takes them at once).
void Runner::queueAnswersAhead() {
    std::size_t end = next_;
    while (end < script_.steps.size() &&
           (script_.steps[end].kind == StepKind::Answer || script_.steps[end].kind == StepKind::AnswerFile))
        ++end;
    const bool beforeGui = end < script_.steps.size() && isGuiStep(script_.steps[end]);
    for (; next_ < end; ++next_) {
        const Step& s = script_.steps[next_];
        if (beforeGui) heldAnswers_.push_back(&s);
        else pushAnswer(s);
        ++played_;
    }
}

void Runner::pushAnswer(const Step& s) {
    if (s.kind == StepKind::Answer) gui::script::answerMessageBox(s.count);
    else gui::script::answerFile(s.text);
}

void Runner::pushHeldAnswers() {
    for (const Step* s : heldAnswers_) pushAnswer(*s);
    heldAnswers_.clear();
}

// Plays steps until one hands input to the program (or the script ends).
void Runner::play() {
    pendingGui_ = nullptr;
    term::input().setScriptedModifiers(0);  // a GUI step's held keys are let go after its event
    if (failed_) return;
    checkPrintedPages(false);
    // Every dialog the user sees at this wait shows its texts whole and uncovered.
    if (const std::string t = gui::textFaultsOfOpenDialogs(); !t.empty())
        fail(next_ > 0 ? &script_.steps[next_ - 1] : nullptr, "Text im Dialog nicht lesbar:\n" + t);
    // The fields a dialog is opened for are in sight without scrolling.
    if (const std::string t = gui::hiddenEssentialsOfOpenDialogs(); !failed_ && !t.empty())
        fail(next_ > 0 ? &script_.steps[next_ - 1] : nullptr, "Feld im Dialog nicht zu sehen:\n" + t);
    while (next_ < script_.steps.size()) {
        const Step& s = script_.steps[next_++];
        if (s.kind == StepKind::Restart) {
            --next_;
            endForRestart(s);
            continue;
        }
        if (s.kind == StepKind::Resume) {
            // Another start goes on; this one stands where it waits until it is resumed.
            --next_;
            stand();
            continue;
        }
        if (s.kind == StepKind::Answer || s.kind == StepKind::AnswerFile) {
            --next_;
            queueAnswersAhead();
            continue;
        }
        if (!s.isInput()) {
            check(s);
            ++played_;
            continue;
        }
        perform(s);
        return;
    }
    // The script is played out. A program that keeps waiting for input takes the end marker
    // again and again (the clock moving a tenth of a second each time): after five seconds of
    // program time it is taken to wait for input the script does not give.
    if (endTicks_++ >= 50) {
        recordFailure(0, "Skript zu Ende, das Programm wartet noch auf Eingabe");
        throw StepFailed{};
    }
    clock::advance(10);
    postTick();
}

void Runner::perform(const Step& s) {
    lastInputLine_ = s.line;
    // A wait also sees the boxes that came since the input before it (answered by then).
    const bool boxSeen = s.kind == StepKind::Wait && boxShown(s.text);
    // Boxes count from here: `expect box` looks at what this input brought up.
    if (s.kind != StepKind::Wait || waitTicksLeft_ < 0) {
        std::lock_guard lock(seenMu_);
        recent_.clear();
    }
    auto consoleDone = [&] {
        ++played_;
        queueAnswersAhead();
        postTick();
    };
    // A GUI step is played by a dialog's loop when its queue has run empty; the step itself
    // hands its event over and puts the marker behind it, so the next steps are played by
    // whichever wait comes after, also a console wait when the step ended the dialog.
    auto guiStep = [&](std::function<void(const Step&)> action) {
        ++played_;
        pendingGui_ = &s;
        const Step* step = &s;
        gui::script::run([this, step, action] {
            pendingGui_ = nullptr;
            if (failed_) return;
            term::input().setScriptedModifiers(step->modifiers);
            action(*step);
            postSettledTick();
        });
        // Answers written before the step wait for the box it brings up: they are queued behind it.
        pushHeldAnswers();
        queueAnswersAhead();
    };
    switch (s.kind) {
        case StepKind::Type:
            term::input().postText(s.text);
            consoleDone();
            return;
        case StepKind::Key:
            for (int i = 0; i < s.count; ++i) term::input().postKey(s.guiKey);
            consoleDone();
            return;
        case StepKind::Wait: {
            if (boxSeen || shownAnywhere(s.text)) {
                waitTicksLeft_ = -1;
                ++played_;
                play();
                return;
            }
            if (waitTicksLeft_ < 0) waitTicksLeft_ = s.count * 10;
            if (waitTicksLeft_-- == 0) {
                waitTicksLeft_ = -1;
                fail(&s, "\"" + s.text + "\" erschien nicht innerhalb von " + std::to_string(s.count) + " s");
            }
            // Let the program's clock run a tenth of a second and look again at its next wait.
            clock::advance(10);
            --next_;
            postTick();
            return;
        }
        case StepKind::Intake: {
            // Run where the program waits, as the menu runs a routine; the marker behind it lets
            // the steps after it answer and check the boxes it brings up.
            if (gui::topModal())
                fail(&s, "intake nur, wo das Programm an der Konsole wartet (offen ist der Dialog \"" +
                             gui::topModal()->title + "\")");
            term::Event e;
            e.code = term::ev::Call;
            e.call = [this, step = &s] { intake(*step); };
            term::input().post(std::move(e));
            consoleDone();
            return;
        }
        case StepKind::GuiType:
            guiStep([this](const Step& st) {
                gui::Part* p = needPart(st);
                gui::setFocus(p);
                term::input().postText(st.text, p);
            });
            return;
        case StepKind::GuiKey:
            guiStep([this](const Step& st) {
                gui::Part* p = st.name.empty() ? gui::focusPart() : needPart(st);
                if (!p) fail(&st, "kein Fensterteil hat den Fokus");
                // A named control is clicked into first; the key then goes the way of a typed
                // one, through Qt's access letters, to the control with the focus.
                if (p != gui::focusPart()) gui::setFocus(p);
                if (!qvrx::testing::typedKey(st.guiKey, *p)) gui::postKey(st.guiKey, p);
            });
            return;
        case StepKind::GuiPress:
            guiStep([this](const Step& st) { gui::postEvent(gui::ev::Activate, {}, {}, needPart(st)); });
            return;
        case StepKind::GuiChoose:
            guiStep([this](const Step& st) {
                gui::Part* p = needPart(st);
                auto* l = dynamic_cast<gui::ListBox*>(p);
                if (!l) fail(&st, "\"" + st.name + "\" ist keine Liste");
                if (st.count > l->numItems())
                    fail(&st, "\"" + st.name + "\" hat nur " + std::to_string(l->numItems()) + " Einträge");
                l->markItem(st.count);
                gui::postEvent(gui::ev::LbDblClick, Value::array({Value(1), Value(1)}), {}, p);
            });
            return;
        case StepKind::GuiClose:
            guiStep([this](const Step& st) {
                gui::Part* target = st.name.empty() ? static_cast<gui::Part*>(gui::topModal()) : needPart(st)->topLevel();
                if (!target && gui::focusPart()) target = gui::focusPart()->topLevel();
                if (!target) fail(&st, "kein Fenster zum Schließen");
                gui::postEvent(gui::ev::Close, {}, {}, target);
            });
            return;
        default: return;
    }
}

// The head office's intake of a branch's hand-over: the program's own routine TTPRO5CS takes the
// exchange folder of the office (named by its code below the data directory, where the branch
// reaches it as its "T:\XOTR\<code>\") into the tables of the data directory (the exchange's
// own rule of which folder that is), as the head office's computer does it. The routine clears the
// console and writes its progress there; what the user saw before stands again when it is done,
// as after a menu item.
void Runner::intake(const Step& s) {
    const std::string dir = exchange::dataDirectory();
    term::Console& con = term::console();
    const term::Screen& screen = term::appScreen();
    const term::Region seen = con.saveScreen(0, 0, screen.maxRow(), screen.maxCol());
    const int row = con.row(), col = con.col();
    const std::string colour = con.colour();
    if (!routines::exists("TTPRO5CS")) fail(&s, "die Routine TTPRO5CS fehlt im Programm");
    routines::call("TTPRO5CS", {Value(dir + s.name + "\\"), Value(dir)});
    con.restoreScreen(seen);
    con.setColour(colour);
    con.setPos(row, col);
}

gui::Part* Runner::needPart(const Step& s) {
    gui::Part* p = gui::script::find(s.name);
    if (!p) fail(&s, "kein Fensterteil \"" + s.name + "\" (Cargo oder Beschriftung)");
    return p;
}

std::string Runner::portBytes(const std::string& port) const {
    std::string bytes;
    const fs::path dir = ports_ / print::normalizePortName(port);
    if (!fs::is_directory(dir)) return bytes;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) bytes += readFile(f);
    return bytes;
}

// Every printed page is checked as soon as it is finished: no text over another, none
// off the printable area. A page that carries the text of an `allow overlap` line prints onto a
// pre-printed form and may place texts over each other. The failure names the input step after
// which the page was printed.
void Runner::checkPrintedPages(bool unfinishedToo) {
    // The recording is read in pieces and each page checked as it ends, so that the check's
    // time and memory grow with the page, not with the print job.
    std::vector<print::PageFinding> findings;
    for (;;) {
        std::vector<print::RecordedOp> fresh = recording_->opsFrom(pagesSeen_, 4096);
        if (fresh.empty()) break;
        pagesSeen_ += fresh.size();
        pageWatch_.take(std::move(fresh), findings);
    }
    if (unfinishedToo) pageWatch_.finishAll(findings);
    if (findings.empty()) return;
    std::string reason = "gedruckte Seite fehlerhaft: " + findings.front().describe();
    if (findings.size() > 1) reason += " (und " + std::to_string(findings.size() - 1) + " weitere, siehe seiten.txt)";
    std::error_code ec;
    fs::create_directories(options_.out / "failure", ec);
    {
        std::ofstream o(options_.out / "failure" / "seiten.txt", std::ios::binary);
        for (const print::PageFinding& f : findings) o << f.describe() << '\n';
    }
    const Step at{.kind = StepKind::Dump, .line = lastInputLine_};
    fail(&at, reason);
}

// A start that ends outside run() (killed, or left beside) after a failure found on its way out.
void Runner::exitAfterFailure() {
    {
        std::ofstream o(options_.out / "failure" / "reason.txt");
        o << (failLine_ ? "Zeile " + std::to_string(failLine_) + ": " : std::string()) << reason_ << '\n';
    }
    std::cerr << (failLine_ ? std::to_string(failLine_) + ":" : std::string()) << " FEHLER: " << reason_ << '\n';
    std::fflush(nullptr);
    std::_Exit(1);
}

void Runner::check(const Step& s) {
    switch (s.kind) {
        case StepKind::ExpectText: {
            const auto rows = gridRows();
            bool found = false;
            if (s.row) {
                // Cells, not bytes: an umlaut is one cell and two bytes.
                int cells = 0;
                for (char c : s.text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                const std::string there = term::appScreen().text(*s.row, *s.col, cells);
                found = there == s.text;
                if (!found && !s.negate)
                    fail(&s, "Zeile " + std::to_string(*s.row) + " Spalte " + std::to_string(*s.col) + ": erwartet \"" +
                                 s.text + "\", steht \"" + there + "\"");
            } else {
                for (const auto& r : rows) found = found || r.find(s.text) != std::string::npos;
                if (!found && !s.negate) fail(&s, "\"" + s.text + "\" steht nicht auf dem Bildschirm");
            }
            if (found && s.negate) fail(&s, "\"" + s.text + "\" steht auf dem Bildschirm, sollte es nicht");
            return;
        }
        case StepKind::ExpectDialog: {
            bool found = false;
            for (gui::Dialog* d : openDialogs()) found = found || d->title == s.text;
            if (found != !s.negate)
                fail(&s, s.negate ? "Dialog \"" + s.text + "\" ist offen" : "kein Dialog \"" + s.text + "\" offen");
            return;
        }
        case StepKind::ExpectControl: {
            gui::Part* p = gui::script::find(s.name);
            if (!p) fail(&s, "kein Fensterteil \"" + s.name + "\"");
            const auto t = controlText(*p);
            if (!t) fail(&s, "Fensterteil \"" + s.name + "\" zeigt keinen Text");
            if (rtrim(*t) != rtrim(s.text))
                fail(&s, "Fensterteil \"" + s.name + "\": erwartet \"" + s.text + "\", zeigt \"" + *t + "\"");
            return;
        }
        case StepKind::ExpectFocus: {
            gui::Part* p = gui::script::find(s.name);
            if (!p) fail(&s, "kein Fensterteil \"" + s.name + "\"");
            gui::Part* focused = gui::focusPart();
            if (p != focused)
                fail(&s, "den Fokus hat nicht \"" + s.name + "\", sondern " + (focused ? partName(*focused) : "keiner"));
            return;
        }
        case StepKind::ExpectRecord: {
            fs::path file;
            try {
                file = table::resolveTableName(s.name, ".dbf");
            } catch (const std::exception& e) {
                fail(&s, "Tabelle \"" + s.name + "\" nicht auffindbar: " + e.what());
            }
            std::unique_ptr<table::Table> t;
            try {
                t = table::Table::open(file, table::OpenMode::Shared);
            } catch (const std::exception& e) {
                fail(&s, "Tabelle \"" + s.name + "\" nicht zu öffnen: " + e.what());
            }
            if (!t) fail(&s, "Tabelle \"" + s.name + "\" ist gesperrt");
            try {
                for (t->goTop(); !t->eof(); t->skip()) {
                    if (t->deleted()) continue;
                    if (trim(displayText(t->get(s.key))) != trim(s.keyValue)) continue;
                    if (s.negate) {
                        // Without a field: no record of the key at all; with one: none of the key
                        // whose field shows the text.
                        if (!s.field.empty() && trim(displayText(t->get(s.field))) != trim(s.text)) continue;
                        fail(&s, s.name + ": Satz " + std::to_string(t->recNo()) + " hat " + s.key + " = \"" + s.keyValue +
                                     "\"" + (s.field.empty() ? std::string() : " und " + s.field + " = \"" + s.text + "\"") +
                                     ", es sollte keinen geben");
                    }
                    const std::string v = trim(displayText(t->get(s.field)));
                    if (v != trim(s.text))
                        fail(&s, s.name + ": " + s.field + " = \"" + v + "\", erwartet \"" + s.text + "\"");
                    return;
                }
            } catch (const RuntimeError& e) {
                fail(&s, s.name + ": " + e.what());
            }
            if (s.negate) return;
            fail(&s, s.name + ": kein Satz mit " + s.key + " = \"" + s.keyValue + "\"");
        }
        case StepKind::ExpectBox: {
            const auto boxes = recentBoxes();
            std::string shown;
            bool found = false;
            for (const auto& b : boxes) {
                shown += (shown.empty() ? "" : "; ") + boxLine(b);
                found = found || b.text.find(s.text) != std::string::npos || b.title.find(s.text) != std::string::npos;
            }
            if (shown.empty()) shown = "keines";
            if (!s.negate && !found)
                fail(&s, "kein Meldungsfenster mit \"" + s.text + "\" seit dem letzten Schritt (gezeigt: " + shown + ")");
            if (s.negate && found) fail(&s, "Meldungsfenster gezeigt: " + shown);
            return;
        }
        case StepKind::ExpectProgram:
            if (const auto why = programs_.check(s.name, s.text, s.negate, s.field)) fail(&s, *why);
            return;
        case StepKind::ExpectPage: {
            std::map<std::pair<int, int>, std::string> pages;
            for (const print::RecordedOp& op : recording_->ops(print::RecordedOp::Kind::Text))
                pages[{op.document, op.page}] += op.text + "\n";
            bool found = false;
            for (const auto& [k, text] : pages) found = found || text.find(s.text) != std::string::npos;
            if (found != !s.negate)
                fail(&s, s.negate ? "\"" + s.text + "\" wurde gedruckt" : "\"" + s.text + "\" auf keiner gedruckten Seite");
            return;
        }
        case StepKind::ExpectPort: {
            const bool found = portBytes(s.name).find(s.text) != std::string::npos;
            if (found != !s.negate)
                fail(&s, s.negate ? "\"" + s.text + "\" ging an " + s.name : "\"" + s.text + "\" ging nicht an " + s.name);
            return;
        }
        case StepKind::ExpectFile: {
            const auto p = os::tryResolvePath(s.text);
            const bool exists = p && fs::exists(*p);
            if (exists != !s.negate)
                fail(&s, s.negate ? "Datei \"" + s.text + "\" ist da" : "Datei \"" + s.text + "\" fehlt");
            return;
        }
        case StepKind::ExpectEnd:
            if (!ended_) fail(&s, "das Programm läuft noch");
            if (exitCode_ != s.count)
                fail(&s, "Programm endete mit " + std::to_string(exitCode_) + ", erwartet " + std::to_string(s.count));
            return;
        case StepKind::Dump: dump(options_.out / ("dump-" + std::to_string(s.line))); return;
        default: return;
    }
}

void Runner::dump(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    {
        std::ofstream o(folder / "screen.txt", std::ios::binary);
        for (const std::string& r : gridRows()) o << r << '\n';
    }
    int n = 0;
    for (gui::Dialog* d : openDialogs())
        gui::grabToPng(*d, (folder / ("dialog-" + std::to_string(++n) + "-" + fileSafe(d->title) + ".png")).string());
    writePrintedDocuments(*recording_, folder);
    // The pages the other starts of the script printed, as each kept them when it last stood or
    // ended: "start-2-druck-1.pdf" is the first document of the second start.
    const std::string own = "start-" + std::to_string(options_.start + 1);
    for (const auto& kept : fs::directory_iterator(options_.out / "seiten", ec)) {
        if (!kept.is_directory() || kept.path().filename() == own) continue;
        for (const auto& f : fs::directory_iterator(kept.path(), ec))
            fs::copy_file(f.path(), folder / (kept.path().filename().string() + "-" + f.path().filename().string()),
                          fs::copy_options::overwrite_existing, ec);
    }
    {
        std::lock_guard lock(seenMu_);
        if (!boxes_.empty()) {
            std::ofstream o(folder / "boxes.txt", std::ios::binary);
            for (const auto& b : boxes_) o << boxLine(b) << '\n';
        }
    }
    programs_.writeList(folder / "programs.txt");
    for (const char* port : kPorts) {
        const std::string bytes = portBytes(port);
        if (bytes.empty()) continue;
        std::ofstream o(folder / (std::string(port) + ".prn"), std::ios::binary);
        o << bytes;
    }
}

// The documents this start printed so far, kept in the run's folder "seiten/start-N" for the
// pictures a later start writes (each start is a process of its own, its recording its own).
void Runner::keepPages() {
    std::error_code ec;
    const fs::path folder = options_.out / "seiten" / ("start-" + std::to_string(options_.start + 1));
    fs::remove_all(folder, ec);
    if (recording_->opsFrom(0, 1).empty()) return;
    fs::create_directories(folder, ec);
    writePrintedDocuments(*recording_, folder);
}

// Whether a message box or console alert showing the text (or titled so) came since the last
// input step.
bool Runner::boxShown(const std::string& text) {
    for (const term::ShownBox& b : recentBoxes())
        if (b.text.find(text) != std::string::npos || b.title.find(text) != std::string::npos) return true;
    return false;
}

std::vector<term::ShownBox> Runner::recentBoxes() {
    std::lock_guard lock(seenMu_);
    return recent_;
}

void Runner::watchBoxesAndPrograms() {
    term::setBoxWatcher([this](const term::ShownBox& b) {
        std::lock_guard lock(seenMu_);
        boxes_.push_back(b);
        recent_.push_back(b);
    });
    programs_.install();
}

// The data set, the files put in place and the workstation number, before the program starts.
void Runner::prepare(const Settings& st) {
    if (!st.dataSet.empty()) {
        const Step at{.kind = StepKind::Dump, .line = st.dataSetLine};
        bool built = false;
        try {
            built = buildDataSet(st.dataSet);
        } catch (const std::exception& e) {
            fail(&at, "Datenbestand \"" + st.dataSet + "\" nicht aufzubauen: " + e.what());
        }
        if (!built) {
            std::string names;
            for (const auto& [name, set] : dataSets()) names += (names.empty() ? "" : ", ") + name;
            fail(&at, "Datenbestand \"" + st.dataSet + "\" gibt es nicht (vorhanden: " + names + ")");
        }
    }
    for (const Put& put : st.puts) {
        const Step at{.kind = StepKind::Dump, .line = put.line};
        const fs::path source = options_.files / put.file;
        if (!fs::is_regular_file(source)) fail(&at, "Datei \"" + put.file + "\" fehlt in " + options_.files.string());
        const auto target = os::tryResolvePath(put.target);
        if (!target) fail(&at, "\"" + put.target + "\" liegt auf keinem Laufwerk des Laufs");
        std::error_code ec;
        fs::create_directories(target->parent_path(), ec);
        fs::copy_file(source, *target, fs::copy_options::overwrite_existing, ec);
        if (ec) fail(&at, "\"" + put.file + "\" nicht nach \"" + put.target + "\" zu kopieren: " + ec.message());
    }
    if (st.workstation) {
        // The workstation's system number stands in its local settings record.
        data::installIfMissing();
        auto t = table::Table::open(table::resolveTableName(std::string(data::kSettingsTableFile), ".dbf"),
                                    table::OpenMode::Exclusive);
        if (!t) fail(nullptr, "lokale Einstellungen \"C:\\XOTR\\MWSTDAT\" sind gesperrt");
        t->goTop();
        t->put("SYSTEM", Value(std::to_string(*st.workstation)));
        t->close();
    }
}

void Runner::endForRestart(const Step& s) {
    const EndMode mode = script_.starts.at(std::size_t(s.count)).previousEnd;
    switch (mode) {
        case EndMode::User:
            restarting_ = true;
            os::endProgram(0);
        case EndMode::Hard:
            // Killed where it stands: no exit procedure, nothing more written. What this start
            // printed is checked first.
            keepPages();
            try {
                checkPrintedPages(true);
            } catch (const StepFailed&) {
                exitAfterFailure();
            }
            std::fflush(nullptr);
            std::_Exit(0);
        case EndMode::Beside: stand(); return;
    }
    std::_Exit(0);
}

// The workstation stays where it waits, as another one goes on: it tells the runner's first
// process that it got here and waits for its word. The word is the step to go on with (a later
// `resume` of this start); when the word never comes (the script is over, or another start
// failed) the workstation ends as it stands.
void Runner::stand() {
    keepPages();
    try {
        checkPrintedPages(false);
    } catch (const StepFailed&) {
        exitAfterFailure();
    }
    std::fflush(nullptr);
    if (options_.readyFd >= 0) {
        const char ready = 'R';
        [[maybe_unused]] const auto n = ::write(options_.readyFd, &ready, 1);
    }
    std::uint32_t step = 0;
    std::size_t got = 0;
    while (options_.holdFd >= 0 && got < sizeof step) {
        const auto n = ::read(options_.holdFd, reinterpret_cast<char*>(&step) + got, sizeof step - got);
        if (n > 0) got += std::size_t(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    if (got == sizeof step && step < script_.steps.size()) {
        next_ = step;
        return;
    }
    try {
        checkPrintedPages(true);
    } catch (const StepFailed&) {
        exitAfterFailure();
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

Outcome Runner::run() {
    const Start& start = script_.starts.at(options_.start);
    const Settings& st = start.settings;
    next_ = start.firstStep;
    std::error_code ec;
    fs::create_directories(options_.out, ec);
    ports_ = options_.out / "ports";
    if (options_.start == 0) {
        // The first start empties what earlier runs left: drive folders, port spools, pictures.
        fs::remove_all(ports_, ec);
        for (const Start& other : script_.starts)
            for (const auto& [letter, folder] : other.settings.drives) fs::remove_all(options_.out / folder, ec);
        for (const auto& e : fs::directory_iterator(options_.out, ec))
            if (e.path().filename().string().rfind("dump-", 0) == 0 || e.path().filename() == "failure" ||
                e.path().filename() == "final" || e.path().filename() == "seiten")
                fs::remove_all(e.path(), ec);
    }
    std::string driveMap;
    for (const auto& [letter, folder] : st.drives) {
        const fs::path dir = options_.out / folder;
        fs::create_directories(dir, ec);
        driveMap += (driveMap.empty() ? "" : ";") + std::string(1, letter) + "=" + dir.string();
    }

    clock::setFake(makeDate(st.year, st.month, st.day), st.hundredths);
    ::setenv("QVRX_DRIVES", driveMap.c_str(), 1);
    ::unsetenv("QVRX_DRIVES_FILE");
    ::setenv("QVRX_CTRL_HELD", st.ctrlHeld ? "1" : "0", 1);

    os::ProgramEndCapture capture;
    Outcome out;
    try {
        platformStart();
    } catch (const std::exception& e) {
        out.reason = std::string("Programmstart fehlgeschlagen: ") + e.what();
        return out;
    }
    // The start sequence prepares an interactive run; the runner plays the input itself.
    term::input().setInteractive(false);
    term::input().setCtrlHeldAtStart(st.ctrlHeld);
    os::setComputerName(st.computer);
    os::setUserName(st.user);
    if (st.desktop) gui::desktop().overrideSize({st.desktop->first, st.desktop->second});
    if (const auto x = options_.desktop.find('x'); x != std::string::npos)
        gui::desktop().overrideSize({std::atoi(options_.desktop.c_str()), std::atoi(options_.desktop.c_str() + x + 1)});
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = recording_;
    // The sheet of an office printer: A4 with the margin it cannot print on (about 4 mm all
    // round), which it reports; the page check holds every page to that printable area, so that a
    // page running into the margin fails where a printer would cut it off.
    route.recordingSetup.margins = {kPrinterMargin, kPrinterMargin, kPrinterMargin, kPrinterMargin};
    print::setPrinterRoute(route);
    for (const char* port : kPorts) print::setPortRoute(port, print::PortRoute::spool(ports_ / port, true));
    watchBoxesAndPrograms();
    // A box that finds no answer queued, where the script restarts next: the run ends right there,
    // with the box standing (the workstation left beside keeps what it holds open).
    gui::script::setAnswerMissingHandler([this] {
        if (!heldAnswers_.empty()) {
            // The box came before the GUI step the answers were written for.
            pushHeldAnswers();
            return;
        }
        if (failed_ || next_ >= script_.steps.size()) return;
        const Step& s = script_.steps[next_];
        if (s.kind == StepKind::Restart) endForRestart(s);
        else if (s.kind == StepKind::Resume) stand();
        else return;
        // Taken up again at the box: the checks after the `resume` look at it standing, the
        // answers after them answer it.
        while (next_ < script_.steps.size()) {
            const Step& c = script_.steps[next_];
            if (c.isInput() || c.kind == StepKind::Answer || c.kind == StepKind::AnswerFile ||
                c.kind == StepKind::Restart || c.kind == StepKind::Resume)
                break;
            ++next_;
            check(c);
            ++played_;
        }
        queueAnswersAhead();
        pushHeldAnswers();
    });
    setUnhandledErrorHandler([this](const ErrorInfo& e) {
        recordFailure(0, "Laufzeitfehler erreichte das Programmende: " + e.description + " (" + e.operation + ")");
        os::endProgram(1);
    });

    DBESYS();
    auto window = APPSYS();
    try {
        prepare(st);
        // Answers of boxes that come before the first wait; the rest at the first wait.
        queueAnswersAhead();
        postTick();
        runProgram();
    } catch (const os::ProgramEnded& e) {
        ended_ = true;
        exitCode_ = e.exitCode;
    } catch (const term::ScriptExhausted&) {
        if (pendingGui_)
            recordFailure(pendingGui_->line, pendingGui_->describe() +
                                                 " kam nicht an die Reihe: das Programm wartet nicht in einem Dialog "
                                                 "(oder ein Meldungsfenster blieb ohne Antwort)");
        else if (next_ < script_.steps.size())
            recordFailure(script_.steps[next_].line,
                          "das Programm wartet auf Eingabe oder die Antwort auf ein Meldungsfenster, die das Skript hier nicht gibt (" +
                              script_.steps[next_].describe() + " kam nicht an die Reihe)");
        else
            recordFailure(0, "Skript zu Ende, das Programm wartet noch auf Eingabe");
    } catch (const StepFailed&) {
    } catch (const std::exception& e) {
        recordFailure(next_ > 0 ? script_.steps[next_ - 1].line : 0, std::string("Ausnahme: ") + e.what());
    }
    joinBestIndex();

    // What is left after the program ended: only checks, up to the next start.
    if (!failed_ && ended_ && !restarting_) {
        try {
            while (next_ < script_.steps.size()) {
                const Step& s = script_.steps[next_++];
                // Nothing runs that could be ended or left standing.
                if (s.kind == StepKind::Restart || s.kind == StepKind::Resume) break;
                if (!s.allowedAfterEnd()) fail(&s, "das Programm ist schon beendet (" + s.describe() + ")");
                check(s);
                ++played_;
            }
        } catch (const StepFailed&) {
        }
    }
    if (!failed_) {
        try {
            checkPrintedPages(true);
        } catch (const StepFailed&) {
        }
    }
    if (!failed_ && !ended_) recordFailure(0, "das Programm lief ohne Ende weiter");
    keepPages();
    const bool lastStart = options_.start + 1 == script_.starts.size();
    if (!failed_ && options_.dumpAlways && lastStart) dump(options_.out / "final");

    out.passed = !failed_;
    out.line = failLine_;
    out.reason = reason_;
    out.stepsPlayed = played_;
    out.programEnded = ended_;
    out.exitCode = exitCode_;
    if (failed_) {
        std::ofstream o(options_.out / "failure" / "reason.txt");
        o << (failLine_ ? "Zeile " + std::to_string(failLine_) + ": " : std::string()) << reason_ << '\n';
    }
    return out;
}

}  // namespace

Outcome runScenario(const Script& script, const Options& options) {
    Runner r(script, options);
    return r.run();
}

}  // namespace qvrx::scenario
