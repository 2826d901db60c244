/*
 * Stands in for the outside programs a run would start. Installing it puts a marked role name in
 * place of each listed role's program and sets a launcher that notes role and arguments, reports
 * success and starts no process; launches before that are not noted. Conversions get a small
 * placeholder file. A check later searches the noted launches and, if asked, has a real office
 * suite turn the matching document into text. The list of launches is shared under a mutex.
 */
#include "runner/programs.h"

#include <QImage>
#include <QProcess>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>

#include "platform/os/programs.h"

namespace fs = std::filesystem;

namespace qvrx::scenario {

namespace {

constexpr std::string_view kRolePrefix = "qvrx-rolle:";

// What the office suite would write for a conversion: "<outdir>/<document name>.pdf" or ".png".
void writeConversionPlaceholder(os::ProgramRole role, const std::vector<std::string>& args) {
    // The document is taken to be the last argument, so an empty list gives nothing to name the
    // output after.
    if ((role != os::ProgramRole::OfficeToPdf && role != os::ProgramRole::OfficeToPng) || args.empty()) return;
    const fs::path document = args.back();
    fs::path outdir = document.parent_path();
    // Stops one short of the end because the folder is the argument after the switch. With
    // "--outdir", "/tmp/a", "/d/brief.odt" the output is /tmp/a/brief.pdf; without the switch it
    // lands beside the document.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--outdir") outdir = args[i + 1];
    std::error_code ec;
    fs::create_directories(outdir, ec);
    if (role == os::ProgramRole::OfficeToPdf) {
        std::ofstream o(outdir / (document.stem().string() + ".pdf"), std::ios::binary);
        o << placeholderPdf();
    } else {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(QString::fromStdString((outdir / (document.stem().string() + ".png")).string()), "PNG");
    }
}

std::string launchLine(const Launch& l) {
    std::string line = l.role;
    for (const auto& a : l.args) line += " \"" + a + "\"";
    return line;
}

}  // namespace

// Builds one blank page. The cross-reference table holds byte positions, so each object's offset
// is taken just before it is appended; the first is 9, the length of the header line.
std::string placeholderPdf() {
    const char* objects[] = {
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const char* o : objects) {
        offsets.push_back(pdf.size());
        pdf += o;
    }
    const std::size_t xref = pdf.size();
    // The 4 here and in the trailer's Size counts the three objects and the free entry 0; another
    // object means changing both.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char entry[24];
        // A cross-reference entry has to be exactly 20 bytes: ten digits, a blank, five digits, a
        // blank, the letter, a blank and the line end.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void ProgramRecorder::install() {
    for (auto role : {os::ProgramRole::OfficeOpen, os::ProgramRole::OfficePrint, os::ProgramRole::OfficeToPdf,
                      os::ProgramRole::OfficeToPng, os::ProgramRole::PdfViewer, os::ProgramRole::TextEditor,
                      os::ProgramRole::MailCompose, os::ProgramRole::Opener, os::ProgramRole::Browser}) {
        auto args = os::programTemplate(role);
        // An empty template still needs a first element to carry the marker; in the others only
        // the program name is replaced and the arguments stay.
        if (args.empty()) args.emplace_back();
        args[0] = std::string(kRolePrefix) + os::roleKey(role);
        os::setProgramTemplate(role, args);
    }
    os::setOfficeProgram(std::string(kRolePrefix) + os::roleKey(os::ProgramRole::OfficeOpen));
    // The launcher holds a bare pointer to this recorder, which must therefore outlive every
    // launch made through it.
    os::setLauncher([this](const std::vector<std::string>& argv, bool) {
        Launch l;
        const std::string program = argv.empty() ? std::string() : argv[0];
        // A program without the marker is noted under its own name.
        l.role = program.rfind(kRolePrefix, 0) == 0 ? program.substr(kRolePrefix.size()) : program;
        if (argv.size() > 1) l.args.assign(argv.begin() + 1, argv.end());
        if (const auto role = os::roleFromKey(l.role)) writeConversionPlaceholder(*role, l.args);
        {
            // The placeholder is written before the launch is noted, so whoever sees the launch in
            // the list no longer has to wait for its file.
            std::lock_guard lock(mu_);
            launches_.push_back(std::move(l));
        }
        os::StartResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    });
}

std::vector<Launch> ProgramRecorder::launches() const {
    std::lock_guard lock(mu_);
    return launches_;
}

// Returns nothing when the expectation holds, else the message for the failed step. An empty text
// matches any launch of the role, even one without arguments; with negate set, the document's
// content is not looked at.
std::optional<std::string> ProgramRecorder::check(const std::string& role, const std::string& text, bool negate,
                                                  const std::string& reads) const {
    std::string started;
    bool found = false;
    std::string document;
    for (const Launch& l : launches()) {
        started += (started.empty() ? "" : "; ") + launchLine(l);
        if (l.role != role) continue;
        bool matches = text.empty();
        for (const auto& a : l.args) matches = matches || a.find(text) != std::string::npos;
        // The last matching launch that has arguments decides which document is read.
        if (matches && !l.args.empty()) document = l.args.back();
        found = found || matches;
    }
    if (started.empty()) started = "keins";
    if (!negate && !found) return "kein Programm " + role + " mit \"" + text + "\" gestartet (gestartet: " + started + ")";
    if (negate && found) return "Programm " + role + " wurde gestartet: " + started;
    if (negate || reads.empty()) return std::nullopt;
    std::error_code ec;
    const auto written = fs::last_write_time(document, ec);
    const auto size = fs::file_size(document, ec);
    std::optional<std::string> read;
    // Starting the suite is slow, so text read earlier is reused while the file's time and size
    // are unchanged.
    if (const auto known = reads_.find(document); !ec && known != reads_.end() && known->second.written == written &&
                                                  known->second.size == size)
        read = known->second.text;
    std::string why;
    if (!read) read = officeSuiteText(document, why);
    if (!read) return "Dokument " + document + " nicht gelesen: " + why;
    if (!ec) reads_[document] = Read{written, size, *read};
    if (read->find(reads) == std::string::npos)
        return "Dokument " + document + " enthält \"" + reads + "\" nicht; die Office-Suite liest: " + *read;
    return std::nullopt;
}

std::optional<std::string> officeSuiteText(const fs::path& document, std::string& why) {
    std::error_code ec;
    if (!fs::is_regular_file(document, ec)) {
        why = "keine Datei";
        return std::nullopt;
    }
    // A folder of its own for the suite's profile and its text, removed afterwards.
    const fs::path work = fs::temp_directory_path() / ("qvrx-office-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(std::hash<std::string>{}(document.string())));
    // The folder's name depends only on process and document, so a second reading of the same
    // document would otherwise meet leftovers.
    fs::remove_all(work, ec);
    fs::create_directories(work / "profil", ec);
    const char* configured = std::getenv("QVRX_OFFICE");
    const QString office = QString::fromStdString(configured && *configured ? configured : "soffice");
    QStringList args{"-env:UserInstallation=" + QUrl::fromLocalFile(QString::fromStdString((work / "profil").string())).toString(),
                     "--headless"};
    const std::string extension = document.extension().string();
    if (extension == ".html" || extension == ".htm" || extension == ".HTML" || extension == ".HTM")
        args << "--infilter=HTML (StarWriter)";
    args << "--convert-to" << "txt:Text (encoded):UTF8" << "--outdir" << QString::fromStdString(work.string())
         << QString::fromStdString(document.string());
    QProcess p;
    // Both output channels are merged so that the message about a missing text file can quote
    // errors as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(office, args);
    std::optional<std::string> text;
    if (!p.waitForStarted(30000)) {
        why = "Office-Suite " + office.toStdString() + " startet nicht";
    } else if (!p.waitForFinished(180000)) {
        // Killed and waited for before the working folder is removed below.
        p.kill();
        p.waitForFinished(5000);
        why = "Office-Suite antwortet nicht";
    } else {
        // Success is judged by the text file being there, not by the suite's exit code.
        std::ifstream in(work / (document.stem().string() + ".txt"), std::ios::binary);
        if (in) {
            std::ostringstream o;
            o << in.rdbuf();
            text = o.str();
            if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);  // the byte-order mark
        } else {
            why = "kein Text geschrieben: " + p.readAll().toStdString();
        }
    }
    fs::remove_all(work, ec);
    return text;
}

void ProgramRecorder::writeList(const fs::path& file) const {
    const auto all = launches();
    // Without launches no file is created.
    if (all.empty()) return;
    std::ofstream o(file, std::ios::binary);
    for (const auto& l : all) o << launchLine(l) << '\n';
}

}  // namespace qvrx::scenario
