/*
 * Keeps what is drawn as compact entries and turns them back into whole operations on reading. The
 * backend stamps each call with its document and page numbers and passes it to the shared
 * recording: texts go through addText(), other operations through add(), and both end in push(),
 * so a single entry list holds the drawing order. Readers get from entries to operations through
 * expand(). The recording's public methods see to the locking, while push() and expand() rely on
 * the mutex being held already.
 */
#include "platform/print/recording.h"

#include <algorithm>

#include <QImageReader>
#include <QString>


namespace qvrx::print {

// The caller holds mutex_. A block is made only when the existing ones are full, so blocks left
// from before a clear() are filled again first. Entry 5000 lands in block 1, slot 904.
void Recording::push(const Entry& e) {
    if (entries_ == entryBlocks_.size() * kEntriesPerBlock)
        entryBlocks_.push_back(std::make_unique<Entry[]>(kEntriesPerBlock));
    entryBlocks_[entries_ / kEntriesPerBlock][entries_ % kEntriesPerBlock] = e;
    ++entries_;
}

void Recording::add(RecordedOp op) {
    std::lock_guard lock(mutex_);
    Entry e;
    e.kind = op.kind;
    e.document = op.document;
    e.page = op.page;
    // This is the place the operation is about to get, so it has to be read before the push_back.
    e.index = std::uint32_t(others_.size());
    others_.push_back(std::move(op));
    push(e);
}

void Recording::addText(int document, int page, Point at, const FontSpec& font, std::uint32_t color,
                        std::string_view utf8) {
    std::lock_guard lock(mutex_);
    // A list draws text after text in the same font: the last one is tried first.
    if (fonts_.empty() || !(fonts_[lastFont_].asGiven == font)) {
        std::size_t i = 0;
        while (i < fonts_.size() && !(fonts_[i].asGiven == font)) ++i;
        // The family is looked up once per distinct font; later texts in that font only store its
        // number.
        if (i == fonts_.size()) fonts_.push_back({font, resolvedFamily(font.face)});
        lastFont_ = i;
    }
    // The text goes into the block being filled when it fits, else into the next one (made as
    // large as the text when that is longer than a block).
    if (textBlocks_.empty()) {
        textBlocks_.emplace_back().reserve(kTextBlockSize);
        textBlock_ = 0;
    }
    // A text is never split: with 6 bytes left, a 10-byte text moves on and those 6 stay unused.
    // The next block is empty, so growing it moves no recorded text, and it then has room, which
    // ends the loop.
    while (textBlocks_[textBlock_].capacity() - textBlocks_[textBlock_].size() < utf8.size()) {
        if (++textBlock_ == textBlocks_.size()) textBlocks_.emplace_back();
        std::string& next = textBlocks_[textBlock_];
        next.clear();
        next.reserve(std::max(kTextBlockSize, utf8.size()));
    }
    std::string& block = textBlocks_[textBlock_];
    Entry e;
    e.kind = RecordedOp::Kind::Text;
    e.document = document;
    e.page = page;
    e.at = at;
    e.textBlock = std::uint32_t(textBlock_);
    // The start is the block's size before the append below.
    e.textStart = std::uint32_t(block.size());
    e.textSize = std::uint32_t(utf8.size());
    e.index = std::uint32_t(lastFont_);
    e.color = color;
    block.append(utf8);
    push(e);
}

// The caller holds mutex_. The result owns its strings, so it stays valid after a clear().
RecordedOp Recording::expand(const Entry& e) const {
    if (e.kind != RecordedOp::Kind::Text) return others_[e.index];
    RecordedOp op;
    op.kind = e.kind;
    op.document = e.document;
    op.page = e.page;
    op.at = e.at;
    op.text.assign(textBlocks_[e.textBlock], e.textStart, e.textSize);
    op.font = fonts_[e.index].asGiven;
    op.family = fonts_[e.index].family;
    op.color = e.color;
    return op;
}

// No lock here: opsFrom() takes mutex_, and one thread must not lock a std::mutex twice.
std::vector<RecordedOp> Recording::ops() const { return opsFrom(0); }

std::vector<RecordedOp> Recording::opsFrom(std::size_t first, std::size_t most) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedOp> out;
    if (first >= entries_) return out;
    // Limiting the length before adding keeps the sum from wrapping when most is the largest
    // size_t. With 10 entries, first 7 and most 5, the end is 10.
    const std::size_t end = first + std::min(most, entries_ - first);
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) out.push_back(expand(entry(i)));
    return out;
}

std::vector<RecordedOp> Recording::ops(RecordedOp::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedOp> out;
    for (std::size_t i = 0; i < entries_; ++i) {
        if (entry(i).kind == kind) out.push_back(expand(entry(i)));
    }
    return out;
}

// Looks at the entries alone, so no text is copied for a count.
std::size_t Recording::count(RecordedOp::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (std::size_t i = 0; i < entries_; ++i) n += entry(i).kind == kind ? 1 : 0;
    return n;
}

// documents_ is left as it is, so documents begun after a clear() still get new numbers.
void Recording::clear() {
    std::lock_guard lock(mutex_);
    entries_ = 0;
    for (std::string& block : textBlocks_) block.clear();
    textBlock_ = 0;
    fonts_.clear();
    lastFont_ = 0;
    others_.clear();
}

int Recording::nextDocumentNumber() {
    std::lock_guard lock(mutex_);
    return ++documents_;
}

// A null recording is replaced by a private one, so the methods can use recording_ without a
// check.
RecordingBackend::RecordingBackend(std::shared_ptr<Recording> recording, PageSetup setup, Orientation orientation)
    : recording_(recording ? std::move(recording) : std::make_shared<Recording>()),
      setup_(setup),
      orientation_(orientation) {}

RecordedOp RecordingBackend::base(RecordedOp::Kind kind) const {
    RecordedOp op;
    op.kind = kind;
    op.document = document_;
    op.page = page_;
    return op;
}

bool RecordingBackend::beginDocument(std::string_view name) {
    // Number and page are set first because base() copies them into the operation.
    document_ = recording_->nextDocumentNumber();
    page_ = 1;
    RecordedOp op = base(RecordedOp::Kind::BeginDocument);
    op.text = std::string(name);
    const PaperReport sheet = paper();
    op.rect = {0, 0, double(sheet.width), double(sheet.height)};
    op.area = {double(sheet.left), double(sheet.bottom), double(sheet.right), double(sheet.top)};
    recording_->add(std::move(op));
    return true;
}

void RecordingBackend::newPage() {
    // Counted up before recording, so the operation carries the number of the page it opens.
    ++page_;
    recording_->add(base(RecordedOp::Kind::NewPage));
}

void RecordingBackend::endDocument() {
    recording_->add(base(RecordedOp::Kind::EndDocument));
    // Reset after recording: EndDocument still names the last page, while a later Release has page
    // 0.
    page_ = 0;
}

void RecordingBackend::drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) {
    recording_->addText(document_, page_, at, font, color, utf8);
}

void RecordingBackend::drawBox(const Rect& r, const BoxStyle& style) {
    RecordedOp op = base(RecordedOp::Kind::Box);
    op.rect = r;
    op.style = style;
    recording_->add(std::move(op));
}

bool RecordingBackend::drawBitmap(const Rect& target, const std::filesystem::path& file) {
    RecordedOp op = base(RecordedOp::Kind::Bitmap);
    op.rect = target;
    op.file = file;
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    op.loaded = reader.canRead() && size.isValid();
    if (op.loaded) {
        op.imageWidth = size.width();
        op.imageHeight = size.height();
    }
    // Kept because op is moved from next. A file that cannot be read is recorded as well, with
    // loaded false and a size of 0 by 0.
    const bool loaded = op.loaded;
    recording_->add(std::move(op));
    return loaded;
}

void RecordingBackend::release() { recording_->add(base(RecordedOp::Kind::Release)); }

}  // namespace qvrx::print
