// A wait inside a write step: bounded, telling what it waits for, and giving the step back whole
// when it gives up.
//
// A step (data::AloneStep over the folder's undo log, table::WriteStep over shared tables) holds
// the office's log or its tables while it is open, so it never waits for a clerk: every question,
// box and retry a routine needs comes before its step begins or after it ends. Where a step has to
// wait for something another workstation holds (a table to open alone, a record to lock), the
// wait goes through here: the thing is tried at once and then every half second for a bounded
// while (kStepWaitSeconds, counted on the steady clock from the first try), a notice saying what
// is waited for and where it is held stands
// meanwhile (no key is read, type-ahead stays queued), and when the bound is reached the wait
// gives up with StepGaveUp. That error unwinds the step without its commit, so the step is taken
// back whole; the routine tells its clerk (StepGaveUp::text) once its step is gone, and may ask
// there whether to try again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace qvrx::table {
class Table;
}

namespace qvrx::data {

// The longest a step waits for one thing another workstation holds.
inline constexpr double kStepWaitSeconds = 20;

// The bound a wait inside a step has now: kStepWaitSeconds, or the one a test set (StepWaitBound).
double stepWaitSeconds();

// For tests: while it lives, every wait inside a step of this process, and of the processes it
// forks meanwhile, is bounded by `seconds` instead of kStepWaitSeconds (the notice and the
// give-up name that bound). The program never makes one.
class StepWaitBound {
public:
    explicit StepWaitBound(double seconds);
    ~StepWaitBound();
    StepWaitBound(const StepWaitBound&) = delete;
    StepWaitBound& operator=(const StepWaitBound&) = delete;

private:
    double previous_;
};

// True while the calling thread is inside a step (an AloneStep or a table::WriteStep).
bool insideStep();

// The lock a wait inside a step waits for: `byte` of `file` (a record's lock byte, the open byte,
// the append byte), wanted alone (every holder hinders it) or shared (an open beside others: only
// one holding it alone hinders it). Called, it names where the lock is held: the workstations
// whose steps under way hold it, as their journals name them (the computer name and the
// routine), or as the holder's note of a step that holds its tables alone names them; "" when
// none is found (a lock held outside a step, or at another machine).
struct HeldLock {
    std::filesystem::path file;
    std::uint64_t byte = 0;
    bool alone = true;
    std::string operator()() const;
};

// What a wait inside a step waits for: `what` names it for the clerk ("Die Tabelle der
// Versicherungsbriefe", "Auftrag 4711"); `holder`, when given, names where it is held (the
// workstation as the program names it), "" when that is not known. Made from a HeldLock, the wait
// publishes that lock while it lasts, so that of steps waiting for each other the ones whose giving
// way frees what the others wait for give way, and the steps waiting for one lock are served in
// the order they began to wait (table::WriteStep::Wait). Made with a holder alone, it waits for
// saves under way (no lock): what the holder names holds records of them.
struct StepWaitFor {
    StepWaitFor(std::string what, HeldLock lock) : what(std::move(what)), holder(lock), lock(std::move(lock)) {}
    StepWaitFor(std::string what, std::function<std::string()> holder = {})
        : what(std::move(what)), holder(std::move(holder)) {}
    std::string what;
    std::function<std::string()> holder;
    std::optional<HeldLock> lock;
};

// The lock of record `rec` of `t`, for a wait for it. Its holder is asked only while `t` is open
// (during the wait).
HeldLock recordHolder(const table::Table& t, std::uint32_t rec);
// The lock `byte` of a file, for a wait to open it (`byte`: the file's open region; `alone`: an
// open alone, else a shared one) or to append to it (its append byte).
HeldLock fileHolder(const std::filesystem::path& file, std::uint64_t byte, bool alone = true);

// The clerk's words for a table ("Die Tabelle der Aufträge", "Das Kassenbuch", "Das
// Änderungsprotokoll der Aufträge") — every table of the program's, whatever folder it lies in
// (data/tablewords.cpp); "Die Datei <name>" only for a file the program does not know.
std::string tableWords(const std::filesystem::path& file);
// The clerk's words for a record of `t` ("Auftrag 4711", "Der Tagesabschluss vom 12.03.2024", "Artikel
// 1001"), read while `t` stands on it; "Eintrag <rec> der Tabelle …" where `t` stands elsewhere or
// the record's key is empty; "Datensatz <rec> der Datei <name>" only for a file the program does
// not know.
std::string recordWords(const table::Table& t, std::uint32_t rec);

// Record `rec` of `t` as a wait or a question names it: its words (recordWords, read while `t`
// stands on it) and where it is held (recordHolder). Every place that waits for or asks about a
// record names it through here.
StepWaitFor recordOf(const table::Table& t, std::uint32_t rec);

// The text of a wait: "<what> wird an Arbeitsplatz <holder> gehalten", or "… an einem anderen
// Arbeitsplatz gehalten" when a workstation holds it whose name is not known (a lock held outside
// a step, at another machine). "gehalten" only where a workstation holds it: a lock refused though
// nobody holds it says what it waits for (the take-back of an interrupted step, a step waiting
// longer for it, as table::WriteStep::whyRefused says), one let go since it was refused that it
// was held a moment ago ("… wurde eben noch an einem anderen Arbeitsplatz gehalten"), a wait for
// saves under way that names none "<what> wird gerade gespeichert".
std::string heldText(const StepWaitFor& what);

// The text of a wait that gave way at once to a step waiting for it in turn
// (table::WriteStep::gaveWay): what was waited for and where it is held, why this step gave way,
// and `notSaved` ("davon wurde nichts gespeichert"); "" when the last wait did not give way.
std::string gaveWayText(const StepWaitFor& what, const std::string& notSaved);

// The error a wait inside a step gives up with: the step unwinds without its commit and is taken
// back whole. text() says what was waited for, where it is held and that nothing of the step was
// kept.
class StepGaveUp : public RuntimeError {
public:
    // `reason`: what was waited for and where it is held (heldText), "" when `text` says no more.
    explicit StepGaveUp(const std::string& text, std::string reason = {});
    const std::string& text() const { return info().description; }
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// A routine's step with its give-up caught and told: runs `body`, which begins the routine's
// step; when a wait inside it gives up, the step is taken back by the time this catches it, and
// the clerk reads `notDone` (what was not done, in the clerk's words: "Das Mahndatum zu Auftrag
// 4711 wurde nicht eingetragen") with why (tellGaveUp). False then, true when the body ran
// through. Called inside an outer step it catches nothing: the give-up unwinds to the routine
// that began the outermost step, so that step is taken back whole.
// `wayOn` says what the clerk can do now where trying again would do harm: a print whose record
// gave up names where what it did not enter can be entered, never to print again ("Das Datum
// kann in der Auftragskontrolle eingetragen werden."); without it the clerk is asked to try later.
bool stepOrTell(const std::function<void()>& body, const std::string& notDone, const std::string& wayOn = {});
// The text such a give-up tells, in whole sentences and in one piece (no row separator: the
// window's box or the text screen's alert breaks it into rows where it is shown): `notDone`,
// then why (what was waited for and where it is held, and the bound), then `wayOn`, or without
// it "Bitte später noch einmal versuchen.".
std::string gaveUpText(const StepGaveUp& e, const std::string& notDone, const std::string& wayOn = {});

// Tells the clerk a give-up's text where they look: on the window in front of them, in a box
// owned by it; in text mode in an alert box, broken into its rows. Every routine that catches its
// own give-up tells it through here, and so does the place its routine was called from for one
// it did not catch (platform/core/error.h, toldAsOutcome: installed by this layer).
void tellGaveUp(const std::string& text);
// Replaces where tellGaveUp shows its text (tests); an empty function restores the default.
using GaveUpTeller = std::function<void(const std::string& text)>;
GaveUpTeller setGaveUpTeller(GaveUpTeller teller);

// Tells the clerk something that waits for them (a box and its OK) where no step is open: at
// once outside every step; inside a step, where nothing may wait for the clerk, once the outermost
// step has ended (committed or taken back), in the order they were kept. Only what stays true
// whatever becomes of the step is told so (an error found, another step taken back).
void tellAfterStep(std::function<void()> tell);

// A mark set for the step under way on this thread: what a routine keeps in the program's memory
// between what its step writes and the recording of it (the note that the record just marked is
// being deleted, the stamp the saves of one case deletion share), standing for what the step
// wrote. `clear` takes it away when the outermost step ends without its commit (a give-up, an
// error taken back), before anything kept for after the step is told: a step taken back leaves
// no mark of itself in the workstation, so the next save is never settled by what a step taken
// back had begun. A step that commits leaves every mark as its routine left it (recorded and
// cleared by then, or standing for what was committed). Outside every step nothing is kept: such a
// mark is no step's. Every mark of a step goes through here.
void clearWhenTakenBack(std::function<void()> clear);

// The end of the outermost step of this thread (the engine's write step, or data::AloneStep),
// committed or taken back: the marks of a step taken back are cleared (clearWhenTakenBack), then
// what tellAfterStep kept is told. A step ending inside another (a write step inside an
// AloneStep) leaves both to the outermost one's end; where either of them was taken back, the
// marks are cleared then. Called by the steps themselves once they have let go of everything they
// held.
void stepEnded(bool committed);

// Tries `attempt` at once and then every half second for `seconds` (the bound now when not given),
// the notice standing meanwhile; true as soon as an attempt succeeds, false when the bound is
// reached or the step gives way to steps waiting for it in turn (table::WriteStep::Wait). Never
// asks. The bound is a time: it ends on the steady clock (the holders are looked up once a pause,
// whatever that costs, and counted in), or once the pauses made add up to it, where a test lets
// them pass at once (opener_detail::observePause); the last pause is cut to what is left.
bool waitInStep(const StepWaitFor& what, const std::function<bool()>& attempt, std::optional<double> seconds = {});
// The same; when the bound is reached, StepGaveUp.
void waitInStepOrGiveUp(const StepWaitFor& what, const std::function<bool()>& attempt,
                        std::optional<double> seconds = {});

// Where the notice of a wait goes: called with the text when the first attempt failed, with ""
// when the wait ends. The default writes it on the text screen's last row and puts the row back
// afterwards. Returns the previous one; an empty function restores the default.
using StepWaitNotice = std::function<void(const std::string& text)>;
StepWaitNotice setStepWaitNotice(StepWaitNotice notice);

// The rows a message stands whole in on the text screen, each at most `width` columns wide: a new
// row at each ';' and where the next word would pass the width (a word longer than that stands
// alone on its row).
std::vector<std::string> messageRows(const std::string& text, std::size_t width);
// The same rows joined by ';', as the text screen's alert box shows its rows.
std::string alertRows(const std::string& text, std::size_t width = 70);

// The workstation's name as the program names it (the session's computer name).
std::string workstationName();

}  // namespace qvrx::data
