#include "platform/print/recording.h"

#include <QImageReader>
#include <QString>


namespace qvrx::print {

void Recording::add(RecordedOp op) {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
}

std::vector<RecordedOp> Recording::ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
}

std::vector<RecordedOp> Recording::opsFrom(std::size_t first) const {
    std::lock_guard lock(mutex_);
    if (first >= ops_.size()) return {};
    return std::vector<RecordedOp>(ops_.begin() + std::ptrdiff_t(first), ops_.end());
}

std::vector<RecordedOp> Recording::ops(RecordedOp::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops_) {
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

void Recording::clear() {
    std::lock_guard lock(mutex_);
    ops_.clear();
}

int Recording::nextDocumentNumber() {
    std::lock_guard lock(mutex_);
    return ++documents_;
}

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
    ++page_;
    recording_->add(base(RecordedOp::Kind::NewPage));
}

void RecordingBackend::endDocument() {
    recording_->add(base(RecordedOp::Kind::EndDocument));
    page_ = 0;
}

void RecordingBackend::drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) {
    std::string family = resolvedFamily(font.face);
    recording_->addFilled([&](RecordedOp& op) {
        op.kind = RecordedOp::Kind::Text;
        op.document = document_;
        op.page = page_;
        op.at = at;
        op.text = utf8;
        op.font = font;
        op.family = std::move(family);
        op.color = color;
    });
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
    const bool loaded = op.loaded;
    recording_->add(std::move(op));
    return loaded;
}

void RecordingBackend::release() { recording_->add(base(RecordedOp::Kind::Release)); }

}  // namespace qvrx::print
