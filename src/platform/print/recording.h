// Recording backend: keeps every drawing operation in a list instead of printing. Tests read the
// list; it also serves as a "null printer" where nothing is to be printed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
//
// A printed list records hundreds of thousands of texts. Each is kept in a small entry: its text
// in blocks of text shared by many and its font as a number in the recording's list of fonts; the
// readers below give back whole operations, exactly as they were drawn.
class Recording {
public:
    void add(RecordedOp op);
    // Adds a drawn text (an operation of kind Text with these fields, the others left empty).
    void addText(int document, int page, Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8);
    std::vector<RecordedOp> ops() const;
    // The operations from the first-th on (0-based), in order: what came since an earlier look;
    // at most `most` of them (a reader that takes a long recording piece by piece).
    std::vector<RecordedOp> opsFrom(std::size_t first, std::size_t most = std::size_t(-1)) const;
    // The operations of one kind, in order.
    std::vector<RecordedOp> ops(RecordedOp::Kind kind) const;
    // How many operations of one kind were recorded.
    std::size_t count(RecordedOp::Kind kind) const;
    void clear();
    // Number for the next document started on any backend that shares this recording.
    int nextDocumentNumber();

private:
    // One recorded operation. A text keeps its place in the text blocks and its font's number in
    // fonts_; any other operation is kept whole in others_ and numbered here.
    struct Entry {
        Point at;
        std::uint32_t textBlock = 0;
        std::uint32_t textStart = 0;
        std::uint32_t textSize = 0;
        std::uint32_t index = 0;  // Text: into fonts_; otherwise: into others_
        std::uint32_t color = 0;
        int document = 0;
        int page = 0;
        RecordedOp::Kind kind = RecordedOp::Kind::Text;
    };
    struct Font {
        FontSpec asGiven;  // the font as the drawing named it
        std::string family;  // the installed family that prints it
    };

    // Entries and texts are kept in blocks of a fixed size that never move once made: a growing
    // recording copies nothing. Blocks stay made after clear() for the next recording.
    static constexpr std::size_t kEntriesPerBlock = 4096;
    static constexpr std::size_t kTextBlockSize = 64 * 1024;

    const Entry& entry(std::size_t i) const { return entryBlocks_[i / kEntriesPerBlock][i % kEntriesPerBlock]; }
    void push(const Entry& e);
    RecordedOp expand(const Entry& e) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Entry[]>> entryBlocks_;
    std::size_t entries_ = 0;
    std::vector<std::string> textBlocks_;  // each filled up to its capacity, never beyond
    std::size_t textBlock_ = 0;            // the block being filled
    std::vector<Font> fonts_;
    std::size_t lastFont_ = 0;
    std::vector<RecordedOp> others_;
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
