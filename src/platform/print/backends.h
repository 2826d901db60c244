// The backends that put a presentation space on paper or into a file, and the configured choice
// of backend behind "the printer" of the program.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/recording.h"
#include "platform/print/space.h"

namespace qvrx::print {

// PDF file backend. Each document becomes one PDF file in `folder` (created when missing), named
// after the document name (or "Druck" without one), the date and time and, when needed, a number
// that makes the name unique: "Druck-20261212-171500.pdf", "Druck-20261212-171500-2.pdf".
// With `fileName` set, that exact file is written (replaced) instead.
struct PdfOptions {
    std::filesystem::path folder;
    std::filesystem::path fileName;
    PageSetup setup;  // A4 without unprintable margins unless set
};
std::unique_ptr<Backend> makePdfBackend(const PdfOptions& options, Orientation orientation);

// System printer backend (the desktop's print system). An empty name selects the default printer.
// With `printToPdf` set, the printer writes that PDF file instead of printing (used to check the
// printer path without paper). The paper report comes from the printer: its paper size and the
// margins it cannot print on.
struct SystemPrinterOptions {
    std::string printerName;
    std::filesystem::path printToPdf;
};
std::unique_ptr<Backend> makeSystemPrinterBackend(const SystemPrinterOptions& options, Orientation orientation);

// Names of the installed printers and of the default printer ("" when there is none).
std::vector<std::string> installedPrinters();
std::string defaultPrinterName();

// Where "the printer" of the program prints. Configured once at start-up (and by tests).
struct PrinterRoute {
    enum class Kind {
        SystemPrinter,  // the named printer; when it is not installed the default printer;
                        // without any printer: the PDF folder
        PdfFolder,      // always PDF files in pdfFolder
        Recording,      // into `recording` (tests, dry runs)
    };
    Kind kind = Kind::SystemPrinter;
    std::filesystem::path pdfFolder;           // for PdfFolder, and as the fall-back
    PageSetup pdfSetup;                        // paper of the PDF files
    std::shared_ptr<Recording> recording;      // for Recording
    PageSetup recordingSetup;                  // paper of the recording
};

void setPrinterRoute(PrinterRoute route);
PrinterRoute printerRoute();

// Reads a route from its text form:
//   "system"          the system printer (PDF files into "Druck" below the working directory
//                     when no printer is installed)
//   "system:<folder>" the same, with that fall-back folder
//   "pdf:<folder>"    PDF files into the folder
//   "recording"       a fresh recording (dry runs)
// A relative folder is taken relative to baseFolder. Nothing (and a German message in `problem`)
// when the text cannot be read.
std::optional<PrinterRoute> parsePrinterRoute(std::string_view text, const std::filesystem::path& baseFolder,
                                              std::string* problem = nullptr);
// Sets the route from the environment variable QVRX_PRINTER when it is set; returns a problem
// text, "" when none.
std::string loadPrinterRouteFromEnvironment();

// A presentation space on the named printer (empty: the default printer) in the orientation,
// following the configured route. Never null.
std::unique_ptr<PresentationSpace> openPrinterSpace(std::string_view printerName = {},
                                                    Orientation orientation = Orientation::Portrait);

}  // namespace qvrx::print
