#include "output/printjob.h"

#include <cmath>
#include <utility>

#include "output/grid.h"
#include "output/jobstate.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/print/backends.h"
#include "platform/print/port.h"
#include "platform/term/console.h"

namespace qvrx {

// ---- space and font objects ---------------------------------------------------------------------

PrinterSpaceObject::PrinterSpaceObject(std::unique_ptr<print::PresentationSpace> space)
    : space_(std::move(space)) {}

print::PresentationSpace& PrinterSpaceObject::draw() {
    if (docPending_) {
        docPending_ = false;
        pagePending_ = false;
        // A printer that cannot take the document is not passed over in silence: the error block
        // decides whether to try again or to go on without printing.
        while (!space_->startDocument()) {
            ErrorInfo info;
            info.description = "Druckausgabe nicht möglich: der Drucker nimmt das Dokument nicht an";
            info.operation = "DRUCKER_AN";
            info.subsystem = "PRINT";
            info.genCode = gen::Print;
            info.canRetry = true;
            info.canDefault = true;
            if (raiseError(info) != ErrorAction::Retry) return *space_;
        }
        if (letterhead_) {
            // The result of loading the picture is not looked at: the letter prints without it.
            space_->bitmap(letterhead_->first, letterhead_->second);
            letterhead_.reset();
        }
    } else if (pagePending_) {
        pagePending_ = false;
        space_->newPage();
    }
    return *space_;
}

void PrinterSpaceObject::startDocumentLazily(std::optional<std::pair<print::Rect, std::filesystem::path>> letterhead) {
    docPending_ = true;
    pagePending_ = false;
    letterhead_ = std::move(letterhead);
}

void PrinterSpaceObject::requestNewPage() {
    // Before the first drawing there is no page to leave.
    if (docPending_) return;
    if (space_->documentOpen()) pagePending_ = true;
}

void PrinterSpaceObject::endDocument() {
    docPending_ = false;
    pagePending_ = false;
    letterhead_.reset();
    space_->endDocument();
}

std::shared_ptr<PrinterSpaceObject> printerSpaceOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return std::dynamic_pointer_cast<PrinterSpaceObject>(v.object());
}

std::shared_ptr<PrinterFontObject> printerFontOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return std::dynamic_pointer_cast<PrinterFontObject>(v.object());
}

// ---- job state in the variable store ------------------------------------------------------------

namespace jobstate {

Names& names() {
    thread_local Names n;
    return n;
}

namespace {

std::string textOf(const std::optional<Value>& v, std::string_view dflt) {
    if (!v || !v->isString()) return std::string(dflt);
    return v->str();
}

double numberOf(const std::optional<Value>& v, double dflt) {
    if (!v || !v->isNumber()) return dflt;
    return v->num();
}

// Sets the visible variable found for the name, else a new public.
void assignState(const VarRef& held, std::string_view name, Value v) {
    if (held && held->state() != VarState::Absent) held->set(v);
    else if (held) vars::set(name, std::move(v));
    else vars::setPublic(name, std::move(v));
}

}  // namespace

std::string text(std::string_view name, std::string_view dflt) { return textOf(vars::find(name), dflt); }
std::string text(vars::Lookup& name, std::string_view dflt) { return textOf(name.find(), dflt); }
double number(std::string_view name, double dflt) { return numberOf(vars::find(name), dflt); }
double number(vars::Lookup& name, double dflt) { return numberOf(name.find(), dflt); }

bool windowsRoute() { return rTrimmed(text(names().cLPT, "LPT1")) == "LPTA"; }

bool pageEmpty() {
    // A page state declared without a value (the settings loader declares it so) counts as an
    // empty page: a DRUCKER_AUS before the first job must not send a page break.
    const VarRef r = names().lSeiteleer.ref();
    if (!r || r->state() != VarState::Assigned) return true;
    const Value v = r->get();
    return !v.isLogical() || v.logical();
}

void setState(std::string_view name, Value v) { assignState(vars::ref(name), name, std::move(v)); }

// Every printed cell sets it: the name is resolved once per thread.
void setPageEmpty(bool empty) { assignState(names().lSeiteleer.ref(), "lSeiteleer", Value(empty)); }

std::string rTrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

namespace {

// True when no variable of the store has changed since `seen` was taken (then no stamp has moved
// either); otherwise `seen` takes the count of now, before the caller looks at the stamps.
bool storeUnchangedSince(std::uint64_t& seen) {
    const std::uint64_t now = vars::changeCount();
    if (now == seen) return true;
    seen = now;
    return false;
}

// The object a variable holds, kept weakly between cells: worked out again when the variable
// changed, or when the object is gone (another thread's doing) while the stamp stayed.
template <class T>
struct KeptObject {
    std::uint64_t seen = 0;
    std::uint64_t stamp = 0;
    bool held = false;  // the variable held such an object
    std::weak_ptr<T> object;

    std::shared_ptr<T> get(vars::Lookup& name, std::shared_ptr<T> (*of)(const Value&)) {
        if (storeUnchangedSince(seen) && stamp != 0) {
            if (!held) return nullptr;
            if (auto obj = object.lock()) return obj;
        }
        const std::uint64_t now = name.stamp();
        if (now == stamp) {
            if (!held) return nullptr;
            if (auto obj = object.lock()) return obj;
        }
        // The stamp is taken before the value is read: a change in between shows at the next cell.
        std::shared_ptr<T> obj = of(name.find().value_or(Value()));
        object = obj;
        held = obj != nullptr;
        stamp = now;
        return obj;
    }
};

// The job as the last cell of this thread read it, with the stamps of the variables it was worked
// out from (0: never read; no stamp is 0).
struct CellJob {
    std::uint64_t routeSeen = 0, screenStamp = 0, routeStamp = 0;
    bool screenOrPort = true;
    KeptObject<PrinterSpaceObject> space;
    KeptObject<PrinterFontObject> font;
    std::uint64_t fontsSeen = 0, fontsStamp = 0;
    Value fonts;
    std::uint64_t gridSeen = 0, gridStamps[4] = {0, 0, 0, 0};
    CellGrid grid;
    // lSeiteleer's stamp and the store's count right after a cell set it to .F.
    std::uint64_t pageUsedSeen = 0, pageUsedStamp = 0;
};

CellJob& cellJob() {
    thread_local CellJob job;
    return job;
}

}  // namespace

bool cellsToScreenOrPort() {
    CellJob& job = cellJob();
    if (storeUnchangedSince(job.routeSeen) && job.screenStamp != 0) return job.screenOrPort;
    Names& n = names();
    const std::uint64_t screen = n.cLPTSCR.stamp(), route = n.cLPT.stamp();
    if (screen != job.screenStamp || route != job.routeStamp) {
        job.screenOrPort = rTrimmed(text(n.cLPTSCR, "S")) == "S" || !windowsRoute();
        job.screenStamp = screen;
        job.routeStamp = route;
    }
    return job.screenOrPort;
}

std::shared_ptr<PrinterSpaceObject> cellSpace() {
    return cellJob().space.get(names().oPrinterPS, &printerSpaceOf);
}

std::shared_ptr<PrinterFontObject> cellFont() {
    return cellJob().font.get(names().oFont, &printerFontOf);
}

Value cellFonts() {
    CellJob& job = cellJob();
    if (storeUnchangedSince(job.fontsSeen) && job.fontsStamp != 0) return job.fonts;
    vars::Lookup& l = names().aFonts;
    const std::uint64_t now = l.stamp();
    if (now != job.fontsStamp) {
        job.fonts = l.find().value_or(Value());
        job.fontsStamp = now;
    }
    return job.fonts;
}

CellGrid cellGrid() {
    CellJob& job = cellJob();
    if (storeUnchangedSince(job.gridSeen) && job.gridStamps[0] != 0) return job.grid;
    Names& n = names();
    vars::Lookup* lookups[4] = {&n.nPpS, &n.nPpZ, &n.nPoffX, &n.nPoffY};
    double* values[4] = {&job.grid.nPpS, &job.grid.nPpZ, &job.grid.nPoffX, &job.grid.nPoffY};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t now = lookups[i]->stamp();
        if (now == job.gridStamps[i]) continue;
        *values[i] = number(*lookups[i], 0);
        job.gridStamps[i] = now;
    }
    return job.grid;
}

void markPageUsed() {
    CellJob& job = cellJob();
    vars::Lookup& l = names().lSeiteleer;
    if (job.pageUsedStamp != 0 && (vars::changeCount() == job.pageUsedSeen || l.stamp() == job.pageUsedStamp)) return;
    setPageEmpty(false);
    job.pageUsedStamp = l.stamp();
    job.pageUsedSeen = vars::changeCount();
}

}  // namespace jobstate

namespace {

using jobstate::rTrimmed;

std::function<bool()>& readyTest() {
    static std::function<bool()> test;
    return test;
}

std::shared_ptr<PrinterSpaceObject> jobSpace() {
    const auto v = vars::find("oPrinterPS");
    return v ? printerSpaceOf(*v) : nullptr;
}

bool isStreamMode(const Value& nMode) { return nMode.isNumber() && nMode.num() == 1; }

// The PCL page-orientation commands that the port printers take (ESC "&l1O" landscape, ESC "&l0O"
// portrait); nullopt for any other value.
std::optional<print::Orientation> pclOrientation(const Value& v) {
    if (!v.isString()) return std::nullopt;
    const std::string_view s = v.str();
    if (s.size() != 5 || s[0] != '\x1b') return std::nullopt;
    if (s == "\x1b&l1O") return print::Orientation::Landscape;
    if (s == "\x1b&l0O") return print::Orientation::Portrait;
    return std::nullopt;
}

// Mode 1 on every route: line output to the printer, none on the screen.
void streamOn() {
    term::Console& con = term::console();
    con.setPrint(true);
    con.setConsoleEcho(false);
}

// Positioned output to the port; the print file is always "LPT1", whatever other "LPT.." route
// is chosen.
void devicePrinterOn() {
    term::Console& con = term::console();
    con.setDevice(term::Device::Printer);
    con.setPrinterTo("LPT1");
}

// Ends a Windows document that a previous job left open, so that a new job start never leaves a
// document open behind it.
void endOpenDocument() {
    if (auto old = jobSpace()) {
        old->endDocument();
        old->raw().releaseDevice();
    }
}

// Starts the Windows document of a job: space on the default printer, the font object, and the
// document (started with the first drawing).
std::shared_ptr<PrinterSpaceObject> openWindowsJob(const Value& orientation) {
    endOpenDocument();
    jobstate::setState("cLPTSCR", Value("P"));
    const Value ps = PRINTERPS(Value(), orientation);
    jobstate::setState("oPrinterPS", ps);
    auto space = printerSpaceOf(ps);
    jobstate::setState("oFont", Value(ObjectRef(std::make_shared<PrinterFontObject>(space))));
    return space;
}

// An orientation command on the Windows printer: a job that has drawn nothing yet starts again
// on a sheet of that orientation; once something is drawn the sheet stays as it is. The command
// itself is never drawn.
void orientJob(print::Orientation orientation) {
    auto space = jobSpace();
    if (!space || !space->documentPending() || space->raw().orientation() == orientation) return;
    auto turned = openWindowsJob(Value(orientation == print::Orientation::Landscape ? 2 : 1));
    if (turned) turned->startDocumentLazily();
}

}  // namespace

void setPrinterReadyTest(std::function<bool()> test) { readyTest() = std::move(test); }

bool ISPRINTER() {
    if (readyTest()) return readyTest()();
    return print::portReady("LPT1");
}

// ---- SAGE ---------------------------------------------------------------------------------------

namespace {

// The cell a thread drew last on the Windows page, kept while no variable of the store has changed
// since (vars::changeCount): the route, the job's objects, the font list, the grid and the cell
// variables a caller can see are then what they were, so the next cell in the same font list
// entry is only placed and drawn. A list prints hundreds of thousands of cells this way; anything
// else (another kind of value, an orientation command, a page or document still to open, a
// changed entry of the font list, any assignment, any scope with variables opened or closed)
// goes the full way.
struct RepeatedCell {
    bool valid = false;
    std::uint64_t seen = 0;
    // The job's space, held by oPrinterPS: while no variable has changed since, the variable
    // still holds it, so the object itself is drawn on without taking a reference per cell.
    std::weak_ptr<PrinterSpaceObject> space;
    PrinterSpaceObject* spaceObject = nullptr;
    Value fonts;
    grid::CellLayout layout;
    // Where row and column 0 lie on the page: the grid's offsets and the space's paper (which a
    // space keeps for its life), taken as drawCell adds them up.
    double originX = 0, originY = 0;
    // A page break came since, and nothing else: the next cell marks the new page used, as a cell
    // drawn the full way does.
    bool markPage = false;
};

RepeatedCell& repeatedCell() {
    thread_local RepeatedCell cell;
    return cell;
}

// How drawRepeated took a cell.
enum class Repeated {
    No,       // it cannot be drawn as the last one was: the full way
    Drawn,    // placed and drawn, the kept font set on the job's space
    Nothing,  // a value with no text form: nothing drawn
};

// Places and draws a text in the kept cell's layout on the kept space; its font is the one on the
// space already (set by the cell before) or set here.
void drawKeptText(RepeatedCell& r, double nRow, double nCol, std::string_view text, bool setFont) {
    const grid::CellLayout& l = r.layout;
    const double y = r.originY - std::trunc(nRow * l.h);
    const double x = r.originX + std::trunc(nCol * l.w);
    print::PresentationSpace& ps = r.spaceObject->draw();
    if (setFont) ps.setFont(l.chosen);
    ps.drawText({x, y}, text);
    if (r.markPage) {
        jobstate::markPageUsed();
        r.seen = vars::changeCount();
        r.markPage = false;
    }
}

// A text of five characters from ESC may be an orientation command, which is never drawn.
bool mayBeOrientation(std::string_view s) { return s.size() == 5 && s[0] == '\x1b'; }

// Draws the cell as the last one was drawn where that can be done.
Repeated drawRepeated(double nRow, double nCol, const Value& xValue) {
    RepeatedCell& r = repeatedCell();
    if (!r.valid || vars::changeCount() != r.seen || !(nRow < 80) || xValue.isMemo()) return Repeated::No;
    if (xValue.isString() && mayBeOrientation(xValue.str()) && pclOrientation(xValue)) return Repeated::No;
    const grid::CellLayout& l = r.layout;
    if (grid::listedFontName(r.fonts, 1) != l.fontName) return Repeated::No;
    if (r.space.expired() || r.spaceObject->documentPending()) return Repeated::No;
    std::string converted;
    if (xValue.isNumber()) converted = str(xValue.numInfo());
    else if (xValue.isDate()) converted = dtoc(xValue.date());
    else if (!xValue.isString()) return Repeated::Nothing;  // no text form: nothing is drawn
    drawKeptText(r, nRow, nCol, xValue.isString() ? std::string_view(xValue.str()) : std::string_view(converted), true);
    return Repeated::Drawn;
}

// The cell the full way (see SAGE); returns how the kept way took it.
Repeated sayCell(double nRow, double nCol, const Value& xValue) {
    if (const Repeated done = drawRepeated(nRow, nCol, xValue); done != Repeated::No) return done;
    RepeatedCell& repeat = repeatedCell();
    repeat.valid = false;
    PrivateScope scope;  // nZei, nSpa and cText live here unless the caller has its own
    jobstate::Names& names = jobstate::names();
    if (jobstate::cellsToScreenOrPort()) {
        // Screen, or the port while the output device is the printer; the page state stays.
        term::Console& con = term::console();
        con.devPos(int(std::trunc(nRow)), int(std::trunc(nCol)));
        con.devOut(xValue);
        return Repeated::No;
    }
    if (const auto orientation = pclOrientation(xValue)) {
        orientJob(*orientation);
        return Repeated::No;
    }
    // The caller's nZei, nSpa and cText (when it has them) see the cell and its text.
    const grid::HeldCell held{grid::heldVariable(names.nZei), grid::heldVariable(names.nSpa)};
    grid::assignHeld(held.row, "nZei", [&] { return Value(nRow); });
    grid::assignHeld(held.col, "nSpa", [&] { return Value(nCol); });
    // The cell's text: a text value as it is, a number or date in its text form, nothing (an
    // absent value) for the other kinds.
    Value converted;
    if (xValue.isMemo()) converted = Value(xValue.str());
    else if (xValue.isNumber()) converted = Value(str(xValue.numInfo()));
    else if (xValue.isDate()) converted = Value(dtoc(xValue.date()));
    const Value& cText = xValue.isString() && !xValue.isMemo() ? xValue : converted;
    const VarRef heldText = grid::heldVariable(names.cText);
    grid::assignHeld(heldText, "cText", [&] { return cText; });
    const auto space = jobstate::cellSpace();
    const auto font = jobstate::cellFont();
    const Value fonts = jobstate::cellFonts();
    grid::CellLayout layout;
    grid::drawCell(space.get(), font.get(), cText, Value(1), fonts, nRow, nCol, held,
                   /*fitToColumns=*/true, /*returnAdvance=*/false, &layout);
    jobstate::markPageUsed();
    // A text drawn with no cell variable to take anything: the next cells may be drawn the same way.
    if (layout.drawnOnly && !held.row && !held.col && !heldText && space) {
        const print::PaperReport paper = space->raw().paper();
        const double L = paper.value(3), B = paper.value(4), T = paper.value(6);
        repeat.originY = (T - B) - layout.nPoffY;
        repeat.originX = layout.nPoffX + L;
        repeat.seen = vars::changeCount();
        repeat.space = space;
        repeat.spaceObject = space.get();
        repeat.fonts = fonts;
        repeat.layout = std::move(layout);
        repeat.markPage = false;
        repeat.valid = true;
    }
    return Repeated::No;
}

}  // namespace

void SAGE(double nRow, double nCol, const Value& xValue) {
    RoutineFrame frame("SAGE");
    sayCell(nRow, nCol, xValue);
}

void sayRowTexts(double nRow, std::span<const RowText> texts) {
    RoutineFrame frame("SAGE");
    // Whether the text before was drawn the kept way: the kept cell, its space and font list are
    // then as that text found them, the space's font set, and nothing between it and this text
    // could have assigned a variable, so this one needs only its own checks.
    bool follows = false;
    for (const RowText& t : texts) {
        RepeatedCell& r = repeatedCell();
        if (follows && !mayBeOrientation(t.text) && r.valid && vars::changeCount() == r.seen && nRow < 80 &&
            !r.spaceObject->documentPending()) {
            drawKeptText(r, nRow, t.col, t.text, false);
            continue;
        }
        follows = sayCell(nRow, t.col, Value(std::string(t.text))) == Repeated::Drawn;
    }
}

// ---- job start and end --------------------------------------------------------------------------

bool DRUCKER_AN(const Value& nMode) {
    RoutineFrame frame("DRUCKER_AN");
    PrivateScope scope;
    if (jobstate::windowsRoute()) {
        if (isStreamMode(nMode)) {
            streamOn();
        } else {
            auto space = openWindowsJob(Value());
            if (space) space->startDocumentLazily();
        }
    } else {
        term::Console& con = term::console();
        while (!ISPRINTER()) {
            const int answer = con.alert("Drucker ist nicht bereit", {"Wiederholen", "Abbrechen"}, "W+/R,BG+/N,,,W/R");
            if (answer == 2) {
                vars::set("funk", Value("!"));
                return false;
            }
        }
        con.setPrc(0, 0);
        if (isStreamMode(nMode)) streamOn();
        else devicePrinterOn();
    }
    jobstate::setPageEmpty(true);
    return true;
}

bool DRUCKER_ANW(const Value& nMode) {
    RoutineFrame frame("DRUCKER_ANW");
    PrivateScope scope;
    Value orientation;
    if (const auto o = vars::find("nOrientierung")) orientation = *o;
    if (jobstate::windowsRoute()) {
        if (isStreamMode(nMode)) {
            streamOn();
        } else {
            auto space = openWindowsJob(orientation);
            std::optional<std::pair<print::Rect, std::filesystem::path>> letterhead;
            std::string kopf = rTrimmed(jobstate::text("cBriefKopf", "n"));
            if (space && kopf != "n") {
                if (kopf.find('.') == std::string::npos) kopf += ".BMP";
                jobstate::setState("cBriefKopf", Value(kopf));
                const print::PaperReport paper = space->raw().paper();
                const print::Rect sheet{0, 0, double(paper.value(1)), double(paper.value(2))};
                const std::string name = jobstate::text("cDatver", "") + kopf;
                // A name the drive map cannot place loads nothing; the letter prints all the same.
                const auto file = os::tryResolvePath(name);
                letterhead = std::make_pair(sheet, file ? *file : std::filesystem::path(name));
            }
            if (space) space->startDocumentLazily(std::move(letterhead));
        }
    } else {
        // Letters wait for no printer.
        term::console().setPrc(0, 0);
        if (isStreamMode(nMode)) streamOn();
        else devicePrinterOn();
    }
    jobstate::setPageEmpty(true);
    return true;
}

bool DRUCKER_AUS() {
    RoutineFrame frame("DRUCKER_AUS");
    term::Console& con = term::console();
    auto space = jobSpace();
    if (jobstate::windowsRoute() && space) {
        // Ending the document ends its last page; no page break of its own.
        space->endDocument();
        DESTROYDEVICE(vars::find("oPrinterPS").value_or(Value()));
        con.setDevice(term::Device::Screen);
        jobstate::setState("cLPTSCR", Value("S"));
        jobstate::setState("oPrinterPS", Value());
    } else {
        if (!jobstate::pageEmpty()) NEUESEITE();
        con.setPrinterTo("");
        con.setPrint(false);
        con.setConsoleEcho(true);
        con.setDevice(term::Device::Screen);
    }
    jobstate::setState("cBriefKopf", Value("n"));
    jobstate::setPageEmpty(true);
    return true;
}

int lastRowOfPage() {
    if (jobstate::cellsToScreenOrPort()) return -1;
    const auto space = jobstate::cellSpace();
    return space ? lastRowOnPage(space->raw(), Value(1), jobstate::cellFonts()) : -1;
}

bool NEUESEITE() {
    RoutineFrame frame("NEUESEITE");
    RepeatedCell& repeat = repeatedCell();
    const std::uint64_t before = vars::changeCount();
    if (!jobstate::pageEmpty()) {
        auto space = jobSpace();
        if (jobstate::windowsRoute() && space) {
            space->requestNewPage();
        } else if (rTrimmed(jobstate::text("cLPT", "LPT1")) == "LPT1") {
            // Only into a running port job: a form feed on its own would come out as a blank sheet.
            term::Console& con = term::console();
            if (con.device() == term::Device::Printer || con.print()) con.eject();
        }
    }
    jobstate::setPageEmpty(true);
    // The page state, set just now in one step, is all that changed since the last cell: the
    // next cell is drawn as that one was (on the new page) and marks the page used.
    if (repeat.valid && repeat.seen == before && vars::changeCount() == before + 1) {
        repeat.seen = before + 1;
        repeat.markPage = true;
    }
    return true;
}

bool jobWritesFiles() {
    if (!jobstate::windowsRoute()) return false;
    const auto space = jobSpace();
    return space && space->raw().writesFiles();
}

// ---- printer and presentation space -------------------------------------------------------------

Value PRINTERPS(const Value& cPrinter, const Value& nOrientation) {
    const std::string name = cPrinter.isString() ? rTrimmed(cPrinter.str()) : std::string();
    const print::Orientation o = (nOrientation.isNumber() && nOrientation.num() == 2) ? print::Orientation::Landscape
                                                                                       : print::Orientation::Portrait;
    auto space = print::openPrinterSpace(name, o);
    return Value(ObjectRef(std::make_shared<PrinterSpaceObject>(std::move(space))));
}

void DESTROYDEVICE(const Value& oPS) {
    if (auto space = printerSpaceOf(oPS)) {
        if (space->raw().hasDevice()) space->raw().releaseDevice();
    }
}

}  // namespace qvrx
