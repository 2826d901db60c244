// Recording backend: keeps every drawing operation in a list instead of printing. Tests read the
// list; it also serves as a "null printer" where nothing is to be printed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/print/space.h"

namespace qvrx::print {

struct RecordedOp {
    enum class Kind { BeginDocument, NewPage, EndDocument, Text, Box, Bitmap, Release };
    Kind kind = Kind::Text;
    int document = 0;        // 1-based number of the document within the recording
    int page = 0;            // 1-based page within the document (0 outside a document)
    Point at;                // Text: start point on the baseline
    Rect rect;               // Box, Bitmap: the rectangle; BeginDocument: the sheet (0, 0, width, height)
    Rect area;               // BeginDocument: the printable area of the sheet
    std::string text;        // Text: the text (UTF-8); BeginDocument: the document name
    FontSpec font;           // Text: the font asked for
    std::string family;      // Text: the installed family that prints it
    std::uint32_t color = 0; // Text: colour
    BoxStyle style;          // Box
    std::filesystem::path file;  // Bitmap: the file asked for
    bool loaded = false;     // Bitmap: whether the file could be read
    int imageWidth = 0, imageHeight = 0;  // Bitmap: pixels of the file read
};

// The shared record; it outlives the backends that write into it, so it can be read after the
// printer has been released. Safe to read while another thread records.
class Recording {
public:
    void add(RecordedOp op);
    // Adds an operation filled in place by fill(op): a printed list records hundreds of thousands
    // of texts, and moving each finished operation into the list cost more than filling it.
    template <class Fill>
    void addFilled(Fill&& fill) {
        std::lock_guard lock(mutex_);
        fill(ops_.emplace_back());
    }
    std::vector<RecordedOp> ops() const;
    // The operations from the first-th on (0-based), in order: what came since an earlier look.
    std::vector<RecordedOp> opsFrom(std::size_t first) const;
    // The operations of one kind, in order.
    std::vector<RecordedOp> ops(RecordedOp::Kind kind) const;
    void clear();
    // Number for the next document started on any backend that shares this recording.
    int nextDocumentNumber();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedOp> ops_;
    int documents_ = 0;
};

class RecordingBackend : public Backend {
public:
    RecordingBackend(std::shared_ptr<Recording> recording, PageSetup setup = {},
                     Orientation orientation = Orientation::Portrait);

    PaperReport paper() const override { return setup_.report(orientation_); }
    Orientation orientation() const override { return orientation_; }
    bool beginDocument(std::string_view name) override;
    void newPage() override;
    void endDocument() override;
    void drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) override;
    void drawBox(const Rect& r, const BoxStyle& style) override;
    bool drawBitmap(const Rect& target, const std::filesystem::path& file) override;
    void release() override;

private:
    RecordedOp base(RecordedOp::Kind kind) const;

    std::shared_ptr<Recording> recording_;
    PageSetup setup_;
    Orientation orientation_;
    int document_ = 0;
    int page_ = 0;
};

}  // namespace qvrx::print
