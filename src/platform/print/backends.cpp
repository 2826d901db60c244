#include "platform/print/backends.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/print/pdfwriter.h"
#include "platform/print/qtfont.h"

namespace qvrx::print {

namespace {

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString pathToQString(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QColor toQColor(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                  static_cast<int>(rgb & 0xff));
}

// Draws through a QPainter on a paged device whose painter origin is the top-left corner of the
// sheet. Converts the space's units (0.1 mm, y up from the bottom edge) to device pixels.
class PainterBackend : public Backend {
public:
    PainterBackend(PaperReport paper, Orientation orientation) : paper_(paper), orientation_(orientation) {}
    ~PainterBackend() override { finish(); }

    PaperReport paper() const override { return paper_; }
    Orientation orientation() const override { return orientation_; }

    void newPage() override {
        if (painter_.isActive()) device()->newPage();
    }

    void endDocument() override { finish(); }

    void drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) override {
        if (!painter_.isActive()) return;
        painter_.setFont(detail::toQFont(font));
        painter_.setPen(toQColor(color));
        painter_.drawText(toDevice(at), toQString(utf8));
    }

    void drawBox(const Rect& r, const BoxStyle& style) override {
        if (!painter_.isActive()) return;
        if (style.outline) {
            QPen pen(toQColor(style.lineColor));
            pen.setWidthF(std::max(0.0, style.lineWidth) * scale());
            pen.setJoinStyle(Qt::MiterJoin);
            painter_.setPen(pen);
        } else {
            painter_.setPen(Qt::NoPen);
        }
        painter_.setBrush(style.fill ? QBrush(toQColor(style.fillColor)) : QBrush(Qt::NoBrush));
        painter_.drawRect(toDevice(r));
    }

    bool drawBitmap(const Rect& target, const std::filesystem::path& file) override {
        if (!painter_.isActive()) return false;
        QImageReader reader(pathToQString(file));
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) return false;
        painter_.drawImage(toDevice(target), image);
        return true;
    }

    void release() override { finish(); }

protected:
    virtual QPagedPaintDevice* device() = 0;

    bool beginPainting() {
        QPagedPaintDevice* dev = device();
        if (!dev || !painter_.begin(dev)) return false;
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        return true;
    }

    void finish() {
        if (painter_.isActive()) painter_.end();
    }

    // Device pixels per tenth of a millimetre.
    double scale() { return device()->logicalDpiX() / detail::kUnitsPerInch; }
    double scaleY() { return device()->logicalDpiY() / detail::kUnitsPerInch; }

    QPointF toDevice(Point p) { return {p.x * scale(), (paper_.height - p.y) * scaleY()}; }
    QRectF toDevice(const Rect& r) {
        const QPointF a = toDevice(Point{r.x0, r.y0});
        const QPointF b = toDevice(Point{r.x1, r.y1});
        return QRectF(a, b).normalized();
    }

    PaperReport paper_;
    Orientation orientation_;
    QPainter painter_;
};

QPageLayout::Orientation toQt(Orientation o) {
    return o == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

std::string safeFileStem(std::string_view name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += (std::isalnum(u) || c == '-' || c == '_') ? c : '_';
    }
    return out.empty() ? std::string("Druck") : out;
}

// PDF files through the program's own writer (pdfwriter.h): a list of hundreds of pages is
// written about as fast as it is drawn.
class PdfBackend : public Backend {
public:
    PdfBackend(PdfOptions options, Orientation orientation)
        : paper_(options.setup.report(orientation)), orientation_(orientation), options_(std::move(options)) {}
    ~PdfBackend() override { finish(); }

    PaperReport paper() const override { return paper_; }
    Orientation orientation() const override { return orientation_; }
    bool writesFiles() const override { return true; }

    bool beginDocument(std::string_view name) override {
        finish();
        std::filesystem::path file = options_.fileName;
        if (file.empty()) file = uniqueFile(name);
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (!writer_.open(file, paper_.width, paper_.height, name)) return false;
        file_ = file;
        return true;
    }

    void newPage() override { writer_.newPage(); }
    void endDocument() override { finish(); }

    void drawText(Point at, const FontSpec& font, std::uint32_t color, std::string_view utf8) override {
        writer_.text(at, font, color, utf8);
    }

    void drawBox(const Rect& r, const BoxStyle& style) override { writer_.box(r, style); }

    bool drawBitmap(const Rect& target, const std::filesystem::path& file) override {
        if (!writer_.isOpen()) return false;
        QImageReader reader(pathToQString(file));
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) return false;
        writer_.image(target, image);
        return true;
    }

    void release() override { finish(); }

    std::filesystem::path outputFile() const override { return file_; }

private:
    void finish() {
        if (writer_.isOpen()) writer_.close();
    }

    std::filesystem::path uniqueFile(std::string_view name) const {
        std::filesystem::path folder = options_.folder.empty() ? std::filesystem::path("Druck") : options_.folder;
        const std::string stem =
            safeFileStem(name) + "-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
        std::filesystem::path candidate = folder / (stem + ".pdf");
        for (int n = 2; std::filesystem::exists(candidate); ++n) {
            candidate = folder / (stem + "-" + std::to_string(n) + ".pdf");
        }
        return candidate;
    }

    PaperReport paper_;
    Orientation orientation_;
    PdfOptions options_;
    detail::PdfWriter writer_;
    std::filesystem::path file_;
};

PaperReport reportOf(const QPrinter& printer) {
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    QMarginsF min = layout.minimumMargins();
    if (layout.orientation() == QPageLayout::Landscape) {
        // The printer reports its margins for the upright sheet; turned a quarter to the left.
        min = QMarginsF(min.top(), min.right(), min.bottom(), min.left());
    }
    auto tenths = [](double mm) { return static_cast<int>(std::lround(mm * 10.0)); };
    PaperReport r;
    r.width = tenths(full.width());
    r.height = tenths(full.height());
    r.left = tenths(min.left());
    r.bottom = tenths(min.bottom());
    r.right = r.width - tenths(min.right());
    r.top = r.height - tenths(min.top());
    return r;
}

class SystemPrinterBackend : public PainterBackend {
public:
    SystemPrinterBackend(std::unique_ptr<QPrinter> printer, Orientation orientation)
        : PainterBackend(reportOf(*printer), orientation), printer_(std::move(printer)) {}
    ~SystemPrinterBackend() override { finish(); }

    bool beginDocument(std::string_view name) override {
        if (!printer_) return false;
        printer_->setDocName(name.empty() ? QStringLiteral("qvrx") : toQString(name));
        return beginPainting();
    }

    std::filesystem::path outputFile() const override {
        if (!printer_ || printer_->outputFormat() != QPrinter::PdfFormat) return {};
        return std::filesystem::path(printer_->outputFileName().toStdString());
    }

    bool writesFiles() const override { return printer_ && printer_->outputFormat() == QPrinter::PdfFormat; }

    void release() override {
        finish();
        printer_.reset();
    }

protected:
    QPagedPaintDevice* device() override { return printer_.get(); }

private:
    std::unique_ptr<QPrinter> printer_;
};

std::mutex routeMutex;
PrinterRoute currentRoute;

}  // namespace

std::unique_ptr<Backend> makePdfBackend(const PdfOptions& options, Orientation orientation) {
    return std::make_unique<PdfBackend>(options, orientation);
}

std::unique_ptr<Backend> makeSystemPrinterBackend(const SystemPrinterOptions& options, Orientation orientation) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!options.printToPdf.empty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pathToQString(options.printToPdf));
    } else if (!options.printerName.empty()) {
        printer->setPrinterName(toQString(options.printerName));
    }
    printer->setFullPage(true);
    printer->setPageOrientation(toQt(orientation));
    return std::make_unique<SystemPrinterBackend>(std::move(printer), orientation);
}

std::vector<std::string> installedPrinters() {
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
    return out;
}

std::string defaultPrinterName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

void setPrinterRoute(PrinterRoute route) {
    std::lock_guard lock(routeMutex);
    currentRoute = std::move(route);
}

PrinterRoute printerRoute() {
    std::lock_guard lock(routeMutex);
    return currentRoute;
}

std::optional<PrinterRoute> parsePrinterRoute(std::string_view text, const std::filesystem::path& baseFolder,
                                              std::string* problem) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    const std::size_t colon = text.find(':');
    std::string kind(trim(text.substr(0, colon)));
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view arg = colon == std::string_view::npos ? std::string_view() : trim(text.substr(colon + 1));
    auto folder = [&](std::string_view given) {
        std::filesystem::path f(std::string{given.empty() ? std::string_view("Druck") : given});
        return f.is_relative() ? baseFolder / f : f;
    };
    PrinterRoute route;
    if (kind == "system") {
        route.kind = PrinterRoute::Kind::SystemPrinter;
        route.pdfFolder = folder(arg);
    } else if (kind == "pdf") {
        route.kind = PrinterRoute::Kind::PdfFolder;
        route.pdfFolder = folder(arg);
    } else if (kind == "recording" && arg.empty()) {
        route.kind = PrinterRoute::Kind::Recording;
        route.recording = std::make_shared<Recording>();
    } else {
        if (problem) *problem = "Unbekannte Druckerausgabe \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    return route;
}

std::string loadPrinterRouteFromEnvironment() {
    const char* env = std::getenv("QVRX_PRINTER");
    if (!env || !*env) return {};
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    std::string problem;
    if (auto route = parsePrinterRoute(env, cwd, &problem)) setPrinterRoute(std::move(*route));
    return problem;
}

std::unique_ptr<PresentationSpace> openPrinterSpace(std::string_view printerName, Orientation orientation) {
    const PrinterRoute route = printerRoute();
    std::unique_ptr<Backend> backend;
    switch (route.kind) {
        case PrinterRoute::Kind::Recording:
            backend = std::make_unique<RecordingBackend>(route.recording, route.recordingSetup, orientation);
            break;
        case PrinterRoute::Kind::SystemPrinter: {
            // A named printer that is not installed is replaced by the default printer, so that
            // a stale name in the settings does not lose the document.
            std::string name(printerName);
            if (!name.empty()) {
                const std::vector<std::string> installed = installedPrinters();
                if (std::find(installed.begin(), installed.end(), name) == installed.end()) name.clear();
            }
            if (name.empty()) name = defaultPrinterName();
            if (!name.empty()) {
                SystemPrinterOptions options;
                options.printerName = name;
                backend = makeSystemPrinterBackend(options, orientation);
                break;
            }
            // Without any printer the document goes into the PDF folder rather than nowhere.
            [[fallthrough]];
        }
        case PrinterRoute::Kind::PdfFolder: {
            PdfOptions options;
            options.folder = route.pdfFolder;
            options.setup = route.pdfSetup;
            backend = makePdfBackend(options, orientation);
            break;
        }
    }
    return std::make_unique<PresentationSpace>(std::move(backend));
}

}  // namespace qvrx::print
