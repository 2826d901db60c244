// src/output/: positioned output on the screen and the printers: the print job, the grid of a
// printed page, and the frames of the text-mode screens and printed lists. It stands on the platform only; every system folder above writes
// through it.
//
// Positioned output and the print job: one call sequence serves the screen, a character printer on
// the port "LPT1" and the Windows printer (the character grid drawn on a page).
//
//   DRUCKER_AN(2) or DRUCKER_ANW(2)   start the job
//   SAGE(row, col, value) ...         one cell after another
//   NEUESEITE()                       between pages
//   DRUCKER_AUS()                     end the job, output back to the screen
//
// The job state lives in program-wide variables of the variable store (declared by the settings
// loader): cLPT (route: "LPTA" Windows printer, "LPT1" port, any other "LPT.." port without form
// feeds), cLPTSCR ("S" screen/port, "P" a Windows document is open), lSeiteleer (the page is still
// empty), oPrinterPS and oFont (space and font object of the open document), aFonts (font list of
// SAGE), cBriefKopf (letterhead picture of letters, "n" = none), nPoffX/nPoffY/nPpS/nPpZ (the
// grid on the page, see grid.h). Routines read and set them by name, so a caller never needs to
// know the route. DRUCKER_AN sets the caller's `funk` to "!" when the user gives up at a port
// printer that is not ready; SAGE sets `nZei`, `nSpa` and `cText` on the Windows route. These are
// the caller's variables when it has declared them, and otherwise live only for the call.
//
// Pages on the Windows printer are opened lazily: the document starts, and a page asked for by
// NEUESEITE opens, only when something is drawn on it. A page break at the end of a list
// therefore never prints a blank sheet, and a job that drew nothing prints nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/print/space.h"

namespace qvrx {

// The presentation space of a Windows print job as a value (oPrinterPS, the result of PRINTERPS).
class PrinterSpaceObject : public Object {
public:
    explicit PrinterSpaceObject(std::unique_ptr<print::PresentationSpace> space);
    std::string className() const override { return "PresentationSpace"; }

    // The space for drawing: starts the document and opens a requested page first when the job
    // routines left them pending. When the printer refuses the document, a print error goes to the
    // error block (retry, or go on: the job's drawings are then dropped). Code that draws on oPrinterPS itself (boxes, pictures) must use
    // this, not raw().
    print::PresentationSpace& draw();
    // The space without touching the document (paper report, measuring, document control of
    // callers that manage their own documents).
    print::PresentationSpace& raw() { return *space_; }

    // Job routines: the document is started with the first drawing. A letterhead picture, when
    // given, is drawn under the first page as it opens.
    void startDocumentLazily(std::optional<std::pair<print::Rect, std::filesystem::path>> letterhead = {});
    // A new page opens before the next drawing; nothing happens while no page has been drawn on.
    void requestNewPage();
    // Ends the document (a page still pending is dropped; a document that never started prints
    // nothing).
    void endDocument();
    bool documentPending() const { return docPending_; }
    bool pagePending() const { return pagePending_; }

private:
    std::unique_ptr<print::PresentationSpace> space_;
    bool docPending_ = false;
    bool pagePending_ = false;
    std::optional<std::pair<print::Rect, std::filesystem::path>> letterhead_;
};

// The font object of a print job (oFont): bound to a space, realised with a compound font name
// for one drawing and released again.
class PrinterFontObject : public Object {
public:
    explicit PrinterFontObject(std::weak_ptr<PrinterSpaceObject> space) : space_(std::move(space)) {}
    std::string className() const override { return "Font"; }
    void realise(const print::FontSpec& chosen) { realised_ = chosen; }
    void release() { realised_.reset(); }
    const std::optional<print::FontSpec>& realised() const { return realised_; }
    // The space the font belongs to (null once the job is gone).
    std::shared_ptr<PrinterSpaceObject> space() const { return space_.lock(); }

private:
    std::weak_ptr<PrinterSpaceObject> space_;
    std::optional<print::FontSpec> realised_;
};

// The space object inside a value; null when the value holds none.
std::shared_ptr<PrinterSpaceObject> printerSpaceOf(const Value& v);
std::shared_ptr<PrinterFontObject> printerFontOf(const Value& v);

// Writes the value at row and column of the current output (screen, port printer, Windows page).
// On the Windows page the PCL orientation commands of the port printers (ESC "&l1O", ESC "&l0O")
// are not drawn: before anything is drawn they turn the job's sheet, afterwards they do nothing.
void SAGE(double nRow, double nCol, const Value& xValue);
// A text of a row written by sayRowTexts: its column and its text.
struct RowText {
    double col;
    std::string_view text;
};
// Writes texts on one row from the left, each exactly as SAGE writes that text there (the same
// page, place, font and recording). A list's row is written this way with the checks that the
// kept cell needs made once for the row: after a text drawn the kept way, the next one on the
// row is only placed and drawn, no variable having been able to change in between.
void sayRowTexts(double nRow, std::span<const RowText> texts);

// Starts a print job for lists and forms. Mode 1 is stream output (printer output on, console
// echo off); any other mode prints positioned output. False when the user gave up at a port
// printer that is not ready (the caller's `funk` is then "!").
bool DRUCKER_AN(const Value& nMode);
// Starts a print job for letters: orientation from `nOrientierung` when that variable exists,
// letterhead picture `cDatver` + `cBriefKopf` (".BMP" added without a dot) unless it is "n".
bool DRUCKER_ANW(const Value& nMode);
// Ends the print job and returns the output to the screen; harmless without a job.
bool DRUCKER_AUS();
// Page break when the current page is not empty.
bool NEUESEITE();
// The last grid row (from 0) on which SAGE's text in the list's first font still lies wholly on
// the Windows page; -1 when the cells go to the screen or a port (no page to end). Positioned
// output that needs more rows goes on after NEUESEITE.
int lastRowOfPage();
// A presentation space on the named printer (empty: the default printer); orientation 2 is
// landscape, anything else portrait. Its units are tenths of a millimetre.
Value PRINTERPS(const Value& cPrinter = {}, const Value& nOrientation = {});
// Lets the printer of a space go; the space stays usable for its paper report.
void DESTROYDEVICE(const Value& oPS);
// Whether the running job's pages become a file (the Windows printer writing PDF files) rather
// than sheets that someone puts into a printer: no pause for the next sheet then.
bool jobWritesFiles();
// Whether the port printer "LPT1" can take a job.
bool ISPRINTER();

// Tests: replaces the readiness test of ISPRINTER (empty: the port's own test).
void setPrinterReadyTest(std::function<bool()> test);

}  // namespace qvrx
