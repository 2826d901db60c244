// The presentation space of a printed document.
//
// Units and axes: every coordinate is in tenths of a millimetre on the paper, with the origin at
// the LOWER-LEFT corner of the sheet, x growing to the right and y growing UPWARDS (the top edge
// of an A4 portrait sheet is y = 2970). Text is placed by its start point on the baseline.
//
// The space draws through a backend (recording for tests, PDF file, system printer). A space
// without an open document still measures text and reports its paper; drawing calls outside an
// open document are ignored, like drawing on a printer that has no job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/fonts.h"

namespace qvrx::print {

enum class Orientation { Portrait = 1, Landscape = 2 };

// The printer's report of its paper, six values in tenths of a millimetre: paper width and
// height, then the lower-left (x, y) and the upper-right (x, y) corner of the printable area.
struct PaperReport {
    int width = 2100;
    int height = 2970;
    int left = 0;     // printable area, lower-left x
    int bottom = 0;   // printable area, lower-left y
    int right = 2100; // printable area, upper-right x
    int top = 2970;   // printable area, upper-right y

    // The six values in the order the printer reports them (1-based positions 1..6).
    int value(int position) const;
    bool operator==(const PaperReport&) const = default;
};

// The printable margins of a sheet (tenths of a millimetre) as seen in portrait orientation.
struct Margins {
    int left = 0, bottom = 0, right = 0, top = 0;
};

// The paper of a portrait sheet and its printable margins; orientation turns it.
struct PageSetup {
    int width = 2100;   // portrait width
    int height = 2970;  // portrait height
    Margins margins;

    // The report for an orientation: landscape swaps width and height, and the sheet is turned
    // a quarter to the left (the portrait left margin becomes the landscape bottom margin).
    PaperReport report(Orientation o) const;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle between two corners; corners may be given in any order.
struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

// Colours are 0xRRGGBB.
struct BoxStyle {
    bool outline = true;
    bool fill = false;
    std::uint32_t lineColor = 0x000000;
    std::uint32_t fillColor = 0x000000;
    double lineWidth = 2;  // tenths of a millimetre
    bool operator==(const BoxStyle&) const = default;
};

// End point of a drawn or measured text relative to its start point.
struct Advance {
    double dx = 0, dy = 0;
};

// What a backend does. Coordinates are already in the space's units and axes (see above).
class Backend {
public:
    virtual ~Backend() = default;
    virtual PaperReport paper() const = 0;
    virtual Orientation orientation() const = 0;
    virtual bool beginDocument(std::string_view name) = 0;
    virtual void newPage() = 0;
    virtual void endDocument() = 0;
    virtual void drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) = 0;
    virtual void drawBox(const Rect& r, const BoxStyle& style) = 0;
    // The image file is loaded by the backend; false when it cannot be read (nothing is drawn).
    virtual bool drawBitmap(const Rect& target, const std::filesystem::path& file) = 0;
    // The printer is let go; the backend may not be used for drawing any more.
    virtual void release() = 0;
    // The file a finished document was written to, when the backend writes files.
    virtual std::filesystem::path outputFile() const { return {}; }
    // Whether documents become files rather than sheets of paper.
    virtual bool writesFiles() const { return false; }
};

class PresentationSpace {
public:
    explicit PresentationSpace(std::unique_ptr<Backend> backend);
    ~PresentationSpace();
    PresentationSpace(const PresentationSpace&) = delete;
    PresentationSpace& operator=(const PresentationSpace&) = delete;

    // The paper report; after release() the last known report is kept.
    PaperReport paper() const { return paper_; }
    Orientation orientation() const { return orientation_; }

    // Document control. startDocument on an open document is ignored (callers end each job
    // first); newPage and endDocument without one are ignored. Page numbers count from 1.
    bool startDocument(std::string_view name = {});
    void newPage();
    void endDocument();
    bool documentOpen() const { return open_; }
    int page() const { return page_; }

    // The current font, by compound name ("12.Courier New Fett"); initially "12.Courier New".
    void setFont(std::string_view compoundName);
    void setFont(const FontSpec& font) { font_ = font; }
    const FontSpec& font() const { return font_; }
    void setTextColor(std::uint32_t rgb) { color_ = rgb; }

    // Draws the text with its start point on the baseline at `at`, in the current font, and
    // returns its end point relative to the start. Control characters (below blank, DEL) are
    // neither drawn nor measured: a printer control string sent to the page shows only its
    // printable part.
    Advance text(Point at, std::string_view utf8);
    // Draws the text as text() does, without measuring it.
    void drawText(Point at, std::string_view utf8);
    // Measures the text in the current font without drawing it.
    Advance measure(std::string_view utf8) const;
    FontMetrics metrics() const { return fontMetrics(font_); }

    void box(const Rect& r, const BoxStyle& style = {});
    // Draws a BMP, PNG or JPG file stretched into the rectangle; false when it cannot be read.
    bool bitmap(const Rect& target, const std::filesystem::path& file);

    // Lets the printer go (ending a still-open document first); the space itself stays usable for
    // its paper report and for measuring.
    void releaseDevice();
    bool hasDevice() const { return backend_ != nullptr; }

    // The file the document was written to, when the backend writes files.
    std::filesystem::path outputFile() const { return outputFile_; }
    // Whether the printer's documents become files (no sheet to put in between pages).
    bool writesFiles() const { return backend_ && backend_->writesFiles(); }

private:
    std::unique_ptr<Backend> backend_;
    PaperReport paper_;
    Orientation orientation_ = Orientation::Portrait;
    FontSpec font_;
    std::uint32_t color_ = 0x000000;
    bool open_ = false;
    int page_ = 0;
    std::filesystem::path outputFile_;
};

}  // namespace qvrx::print
