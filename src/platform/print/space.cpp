#include "platform/print/space.h"

#include <cstdint>
#include <cstring>

namespace qvrx::print {

namespace {

// Control characters (a printer control string handed to the page, a stray form feed) have no
// glyphs: they are neither drawn nor measured.
bool isControl(unsigned char u) { return u < 0x20 || u == 0x7f; }

// Whether a text has a control character, looked at eight bytes at a time: a byte below 0x20
// borrows in the subtraction of 0x20 from each byte and keeps its top bit clear (a byte from
// 0x80 on, a part of a UTF-8 character, never counts), 0x7f becomes a zero byte when it is
// XORed with 0x7f. Either way the byte's top bit shows in the mask; a byte that an earlier one's
// borrow reaches is only looked at when that earlier one counts already.
bool hasControl(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t del = w ^ (kOnes * 0x7f);
        if (((w - kOnes * 0x20) & ~w & kTops) | ((del - kOnes) & ~del & kTops)) return true;
    }
    for (; n > 0; ++p, --n)
        if (isControl(static_cast<unsigned char>(*p))) return true;
    return false;
}

std::string_view printable(std::string_view utf8, std::string& buffer) {
    if (!hasControl(utf8)) return utf8;
    buffer.clear();
    for (char c : utf8) {
        if (!isControl(static_cast<unsigned char>(c))) buffer += c;
    }
    return buffer;
}

}  // namespace

int PaperReport::value(int position) const {
    switch (position) {
        case 1: return width;
        case 2: return height;
        case 3: return left;
        case 4: return bottom;
        case 5: return right;
        case 6: return top;
        default: return 0;
    }
}

PaperReport PageSetup::report(Orientation o) const {
    PaperReport r;
    if (o == Orientation::Landscape) {
        // Turned a quarter to the left: portrait left edge at the bottom, portrait top at the left.
        r.width = height;
        r.height = width;
        r.left = margins.top;
        r.bottom = margins.left;
        r.right = r.width - margins.bottom;
        r.top = r.height - margins.right;
    } else {
        r.width = width;
        r.height = height;
        r.left = margins.left;
        r.bottom = margins.bottom;
        r.right = width - margins.right;
        r.top = height - margins.top;
    }
    return r;
}

PresentationSpace::PresentationSpace(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
    if (backend_) {
        paper_ = backend_->paper();
        orientation_ = backend_->orientation();
    }
    font_ = parseFontName("12.Courier New");
}

PresentationSpace::~PresentationSpace() { releaseDevice(); }

bool PresentationSpace::startDocument(std::string_view name) {
    if (!backend_ || open_) return false;
    if (!backend_->beginDocument(name)) return false;
    open_ = true;
    page_ = 1;
    return true;
}

void PresentationSpace::newPage() {
    if (!backend_ || !open_) return;
    backend_->newPage();
    ++page_;
}

void PresentationSpace::endDocument() {
    if (!backend_ || !open_) return;
    backend_->endDocument();
    open_ = false;
    outputFile_ = backend_->outputFile();
}

void PresentationSpace::setFont(std::string_view compoundName) { font_ = parseFontName(compoundName); }

Advance PresentationSpace::text(Point at, std::string_view utf8) {
    std::string buffer;
    const std::string_view shown = printable(utf8, buffer);
    if (backend_ && open_ && !shown.empty()) backend_->drawText(at, font_, color_, shown);
    return {textAdvance(font_, shown), 0};
}

void PresentationSpace::drawText(Point at, std::string_view utf8) {
    if (!backend_ || !open_) return;
    std::string buffer;
    const std::string_view shown = printable(utf8, buffer);
    if (!shown.empty()) backend_->drawText(at, font_, color_, shown);
}

Advance PresentationSpace::measure(std::string_view utf8) const {
    std::string buffer;
    return {textAdvance(font_, printable(utf8, buffer)), 0};
}

void PresentationSpace::box(const Rect& r, const BoxStyle& style) {
    if (backend_ && open_) backend_->drawBox(r, style);
}

bool PresentationSpace::bitmap(const Rect& target, const std::filesystem::path& file) {
    if (!backend_ || !open_) return false;
    return backend_->drawBitmap(target, file);
}

void PresentationSpace::releaseDevice() {
    if (!backend_) return;
    endDocument();
    backend_->release();
    backend_.reset();
}

}  // namespace qvrx::print
