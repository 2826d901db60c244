// Internal to the print module: the program's own PDF writer behind the PDF file backend.
//
// A printed list is hundreds of pages of short texts. The writer keeps one content buffer and one
// compression stream for the whole document, reused page after page, and writes each finished
// page straight to the file. Fonts (TrueType or OpenType outlines, the installed face that
// measures the text) are embedded as composite fonts addressed by glyph number; each character's
// glyph is looked up once per face and process, and a map back to the characters lets a reader
// take the text out again. When the document closes, each face is cut down to the glyphs the
// document used (HarfBuzz's subsetter, glyph numbers kept) and embedded as a marked subset. Boxes
// and pictures are drawn as well.
//
// All coordinates are in the presentation space's units and axes: tenths of a millimetre, origin
// at the lower-left corner of the sheet, y upwards (as in PDF itself, only in other units).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print/space.h"

class QImage;

namespace qvrx::print::detail {

struct EmbeddedFace;
class PageCompressor;

class PdfWriter {
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Creates (replaces) the file and opens the first page of the sheet's size; false when the
    // file cannot be created.
    bool open(const std::filesystem::path& file, double width, double height, std::string_view title);
    bool isOpen() const { return file_ != nullptr; }
    void newPage();
    void text(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8);
    void box(const Rect& r, const BoxStyle& style);
    // The picture stretched into the rectangle.
    void image(const Rect& target, const QImage& picture);
    // Writes the rest of the document and closes the file. False when any write failed; the
    // incomplete file is then removed.
    bool close();

private:
    struct UsedFace {
        std::shared_ptr<EmbeddedFace> face;
        std::vector<char32_t> charOfGlyph;  // 0: glyph not used in this document
        std::array<bool, 256> latinUsed{};  // the Latin-1 characters drawn (their glyphs are used)
    };

    void endPage();
    // Writes the pages the compression has finished, in order; with `wait`, waits for the next
    // one first when none is finished.
    void writeCompressedPages(bool wait);
    void beginText();
    void endText();
    int newObject();  // reserves an object number
    void startObject(int number);
    void writeStream(int number, std::string_view dictionary, std::string_view data, std::size_t length1 = 0);
    void writeFace(const UsedFace& used, int type0Number);
    void put(std::string_view bytes);
    void flush();
    std::size_t faceIndex(const FontSpec& font);

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool failed_ = false;
    std::uint64_t offset_ = 0;
    std::string out_;                       // bytes waiting for the file
    std::vector<std::uint64_t> objectOffsets_;  // by object number - 1; 0 while not written
    double widthPt_ = 0, heightPt_ = 0;
    std::string title_;
    std::vector<int> pages_;  // page object numbers
    std::vector<std::pair<int, int>> images_;  // (name number, object number)

    // The page being drawn: its content (kept between pages) and the text state within it.
    std::string content_;
    bool inText_ = false;
    std::size_t textFace_ = std::size_t(-1);
    double textSize_ = -1;
    std::uint32_t textColor_ = 0;
    double lineX_ = 0, lineY_ = 0;  // start of the current text line (points)

    // The faces used in the document, and the last font asked for with its face.
    std::vector<UsedFace> faces_;
    FontSpec lastFont_;
    std::size_t lastFace_ = std::size_t(-1);

    std::unique_ptr<PageCompressor> deflater_;
    std::string scratch_;  // the glyph bytes of the text being drawn
};

}  // namespace qvrx::print::detail
