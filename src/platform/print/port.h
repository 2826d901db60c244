// The raw printer ports ("LPT1", "LPT2", ...): byte sinks for character printers.
//
// Everything written to a port job reaches the printer unchanged: control strings, Epson and PCL
// sequences, form feeds. Text is encoded by the caller or by writeText() (code page 850, or 1252
// where an output asks for ANSI).
//
// Where a port's bytes go is configuration, per port name:
//   spool folder  - each job becomes one file in the folder, named
//                   "<PORT>-<yyyymmdd>-<hhmmss>-<n>.prn" (n counts up from 1 until the name is new);
//   printer queue - the job is staged in a file and handed, when the job is closed, to a program
//                   that feeds a printer queue raw (by default: lp -d <queue> -o raw <file>). The
//                   program is started with an argument list, never through a shell.
//
// Configuration text, one port per line ('#' starts a comment; blanks around parts ignored):
//
//     LPT1 = spool:/var/spool/qvrx          # files in a folder
//     LPT2 = queue:Laser_Buero              # lp -d Laser_Buero -o raw <file>
//     LPT3 = queue:                         # lp -o raw <file> (the default queue)
//     LPT4 = program:/usr/bin/lp -d X -o raw {file}   # own argument list; {file} is the job
//                                                     # file, {queue} the queue name
//
// A relative spool folder is taken relative to the configuration file's folder. The environment
// variable QVRX_PORTS ("LPT1=spool:/x;LPT2=queue:Laser") adds or replaces single ports after the
// file. Port names are matched without regard to case and a trailing ':' ("lpt1:" is LPT1); "PRN"
// is LPT1. A port that is not configured spools into the folder "spool" below the working
// directory, which is created when needed.
//
// Readiness (the retry box "Drucker ist nicht bereit" asks this): a spool port is ready when its
// folder exists (or may be created) and is writable; a queue port when its feeding program is
// found and its staging folder is writable.
//
// All functions may be called from any thread; one job is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/codepage.h"

namespace qvrx::print {

struct PortRoute {
    enum class Kind { SpoolFolder, Queue };
    Kind kind = Kind::SpoolFolder;
    // SpoolFolder: the folder of the job files. Queue: the folder where jobs are staged before
    // they are handed on (the system's temporary folder when empty).
    std::filesystem::path folder;
    bool createFolder = false;          // create the folder when it is missing
    std::string queue;                  // Queue: printer queue name, "" for the default queue
    std::string program = "lp";         // Queue: the feeding program (name in PATH or a path)
    // Queue: its arguments; "{file}" and "{queue}" inside an argument are replaced.
    std::vector<std::string> arguments;
    bool keepStagedFiles = false;       // Queue: keep the staged file after a successful hand-over

    // A queue route fed by lp (-d <queue> when a queue is named, -o raw, the file).
    static PortRoute lpQueue(std::string queue);
    static PortRoute spool(std::filesystem::path folder, bool create = false);
};

// "LPT1" for "lpt1", "LPT1:", " LPT1 " and "PRN"; other names upper-cased and trimmed.
std::string normalizePortName(std::string_view name);
// True for the names that mean a printer port: LPT1..LPT9 and PRN (any case, optional ':').
bool isPortName(std::string_view name);

// Parses configuration text (see above). Lines it cannot read are skipped and described in
// `problems` (German), never fatal. Relative spool folders are taken relative to `baseFolder`.
std::vector<std::pair<std::string, PortRoute>> parsePortConfiguration(std::string_view text,
                                                                      const std::filesystem::path& baseFolder,
                                                                      std::vector<std::string>* problems = nullptr);

// Replaces the whole port configuration.
void setPortRoute(std::string_view port, PortRoute route);
void clearPortRoutes();
// Reads the configuration file (when given and present), then QVRX_PORTS. Returns the problems.
std::vector<std::string> loadPortConfiguration(const std::filesystem::path& file);
// The route of a port (the default spool route when it is not configured).
PortRoute portRoute(std::string_view port);

// Whether the port can take a job now.
bool portReady(std::string_view port);

// One print job on a port. Bytes are written as they come; close() delivers the job.
class PortJob {
public:
    // Opens a job; null when the port is not ready or the job file cannot be created.
    static std::unique_ptr<PortJob> open(std::string_view port);
    ~PortJob();
    PortJob(const PortJob&) = delete;
    PortJob& operator=(const PortJob&) = delete;

    // Writes bytes unchanged. False once a write has failed (the job is then reported failed).
    bool write(std::string_view bytes);
    // Writes UTF-8 text encoded in the code page ("?" for characters it lacks).
    bool writeText(std::string_view utf8, cp::CodePage codePage = cp::CodePage::Cp850);

    // Ends the job: the spool file is complete, or the staged job has been handed to the queue.
    // True when that succeeded. Further calls return the first result.
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    const std::string& port() const { return port_; }
    // The job file (spool file, or staged file of a queue job).
    const std::filesystem::path& file() const { return path_; }
    std::uint64_t bytesWritten() const { return written_; }

private:
    PortJob(std::string port, PortRoute route, std::FILE* file, std::filesystem::path path);
    bool handToQueue();
    // Writes the collected bytes to the file; false once a write has failed.
    bool writePending();

    static constexpr std::size_t kPendingBytes = std::size_t(1) << 16;

    std::string port_;
    PortRoute route_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::string pending_;  // bytes written but not yet in the file
    std::uint64_t written_ = 0;
    bool failed_ = false;
    std::optional<bool> result_;
};

}  // namespace qvrx::print
