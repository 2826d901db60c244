#include "runner/pictures.h"

#include <memory>
#include <string>

#include "platform/print/backends.h"

namespace qvrx::scenario {

std::vector<std::filesystem::path> writePrintedDocuments(const print::Recording& recording,
                                                         const std::filesystem::path& folder) {
    using K = print::RecordedOp::Kind;
    std::vector<std::filesystem::path> written;
    std::unique_ptr<print::Backend> pdf;
    auto finish = [&] {
        if (!pdf) return;
        pdf->endDocument();
        pdf->release();
        pdf.reset();
    };
    for (const print::RecordedOp& op : recording.ops()) {
        if (op.kind == K::BeginDocument) {
            finish();
            print::PdfOptions o;
            o.folder = folder;
            o.fileName = folder / ("druck-" + std::to_string(op.document) + ".pdf");
            pdf = print::makePdfBackend(o, print::Orientation::Portrait);
            if (!pdf->beginDocument(op.text)) {
                pdf.reset();
                continue;
            }
            written.push_back(o.fileName);
            continue;
        }
        if (!pdf) continue;
        switch (op.kind) {
            case K::NewPage: pdf->newPage(); break;
            case K::Text: pdf->drawText(op.at, op.font, op.color, op.text); break;
            case K::Box: pdf->drawBox(op.rect, op.style); break;
            case K::Bitmap: pdf->drawBitmap(op.rect, op.file); break;
            case K::EndDocument: finish(); break;
            default: break;
        }
    }
    finish();
    return written;
}

}  // namespace qvrx::scenario
