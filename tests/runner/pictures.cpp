/*
 * Replays recorded print operations, in their order, through one PDF backend at a time. A
 * document's opening creates the backend, the operations after it draw on it, and its end, the
 * next opening or the end of the recording closes it. Operations that come while no backend is
 * open are dropped.
 */
#include "runner/pictures.h"

#include <cmath>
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
        // Runs again at the next opening and after the loop, even when the document's own end has
        // already closed it, so an empty pointer has to pass quietly.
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
            // The sheet as the program's job had it: wider than high is landscape (envelopes).
            const bool landscape = std::abs(op.rect.x1 - op.rect.x0) > std::abs(op.rect.y1 - op.rect.y0);
            pdf = print::makePdfBackend(o, landscape ? print::Orientation::Landscape : print::Orientation::Portrait);
            // A document that cannot be begun stays out of the returned list, and the emptied
            // pointer makes the loop skip its operations up to the next opening.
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
