/*
 * Sends program output to the screen, the printer and an alternate file. Positioned output goes
 * through devPos and devOut to whichever device is selected, while qout and qqout write to each
 * destination that is switched on. Printer bytes pass through printerBytes, which opens the sink
 * on first need, and prow_ and pcol_ track where the print head stands so that a move can be
 * turned into line ends and blanks. The alternate file has its own sink, opened when its name is
 * set.
 */
#include "platform/term/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <QApplication>
#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/transform.h"
#include "platform/core/utf8.h"
#include "platform/os/drives.h"
#include "platform/os/writeinside.h"
#include "platform/print/port.h"
#include "platform/term/cp850.h"

namespace qvrx::term {

// ---------------------------------------------------------------------------------------------
// Sinks

namespace {

// Owns the port job; the destructor closes it, so a sink that is merely dropped still ends its
// job.
class PortSink final : public ByteSink {
public:
    explicit PortSink(std::unique_ptr<print::PortJob> job) : job_(std::move(job)) {}
    ~PortSink() override { close(); }
    bool write(std::string_view b) override { return job_ && job_->write(b); }
    bool close() override { return job_ ? job_->close() : false; }

private:
    std::unique_ptr<print::PortJob> job_;
};

class FileSink final : public ByteSink {
public:
    // Made or appended to only as a regular file inside its folder (os/writeinside.h).
    FileSink(const std::filesystem::path& p, bool additive) {
        std::error_code ec;
        out_ = os::openWriteStream(p, additive ? os::Disposition::OpenOrCreate : os::Disposition::CreateAlways, ec);
    }
    ~FileSink() override { close(); }
    bool ok() const { return out_ != nullptr; }
    bool write(std::string_view b) override {
        if (!out_) return false;
        return std::fwrite(b.data(), 1, b.size(), out_) == b.size();
    }
    // Flushes before closing so that a write error held back by buffering shows in the result.
    // Clearing out_ makes a second call, such as the destructor's after an explicit close, a
    // harmless success.
    bool close() override {
        if (!out_) return true;
        const bool good = std::fflush(out_) == 0 && !std::ferror(out_);
        std::fclose(out_);
        out_ = nullptr;
        return good;
    }

private:
    std::FILE* out_ = nullptr;
};

std::string toUtf8Text(const Value& v) { return sayText(v); }

// The characters of the text as decodeUtf8 counts them (one for each byte it cannot decode),
// without making the decoded text.
int textLength(std::string_view utf8) {
    int n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) ++pos;
        else utf8::next(utf8, pos);
    }
    return n;
}

}  // namespace

// Port names are tested first, so a target that counts as a port name is never opened as a file. A
// null result means the target cannot be opened; ensureSink turns that into an error the program
// can answer.
std::unique_ptr<ByteSink> openStandardSink(const std::string& target, bool additive) {
    if (print::isPortName(target)) {
        auto job = print::PortJob::open(print::normalizePortName(target));
        if (!job) return nullptr;
        return std::make_unique<PortSink>(std::move(job));
    }
    auto path = os::tryResolvePath(target);
    if (!path) return nullptr;
    auto f = std::make_unique<FileSink>(*path, additive);
    if (!f->ok()) return nullptr;
    return f;
}

// ---------------------------------------------------------------------------------------------

Console& console() {
    static Console c;
    return c;
}

Console::Console() : sinkFactory_(openStandardSink) {}

Console::~Console() {
    closeSink();
    if (altSink_) altSink_->close();
}

// Both sinks are closed before the state is cleared, so pending output is finished under the old
// settings. The sink factory also returns to the standard one, and the colours of the shared
// screen are reset while its contents stay.
void Console::reset() {
    closeSink();
    if (altSink_) altSink_->close();
    altSink_.reset();
    settings_ = ConsoleSettings{};
    messageSaved_.reset();
    device_ = Device::Screen;
    print_ = false;
    consoleEcho_ = true;
    printTarget_.clear();
    printAdditive_ = false;
    sinkFailed_ = false;
    prow_ = pcol_ = margin_ = 0;
    printCp_ = cp::CodePage::Cp850;
    sinkFactory_ = openStandardSink;
    alternate_ = false;
    altTarget_.clear();
    gets_.clear();
    lastTyped_.clear();
    prompts_.clear();
    updated_ = false;
    readExit_ = 0;
    screen().colours() = ColourSet{};
}

Colour Console::pick(std::string_view colour, Colour dflt) const {
    if (colour.empty()) return dflt;
    // A colour string: its first colour.
    const auto comma = colour.find(',');
    // Without a comma, find gives npos and substr takes the whole string. A colour that cannot be
    // parsed falls back to the default just as an empty one does.
    auto c = parseColour(colour.substr(0, comma));
    return c ? *c : dflt;
}

std::string Console::setColour(std::string_view colourString) {
    std::string prev = screen().colours().text();
    screen().colours().apply(colourString);
    return prev;
}

void Console::writeScreen(int row, int col, std::string_view text, Colour c) {
    Screen& s = screen();
    // The cursor moves to the column the write returns, so a following devOut continues right
    // behind this text.
    const int end = s.write(row, col, text, c);
    s.setCursor(row, end);
}

// ---- positioned output

void Console::devPos(int row, int col) {
    if (device_ == Device::Printer) printerPos(row, col);
    else screen().setCursor(row, col);
}

void Console::devOut(const Value& v, std::string_view colour) {
    // A text is written as it is; other values as their text.
    std::string shown;
    if (!v.isString()) shown = toUtf8Text(v);
    // The view points into either v or shown, which is why shown is declared outside the branch:
    // it has to live until the text is written.
    const std::string_view text = v.isString() ? std::string_view(v.str()) : std::string_view(shown);
    if (device_ == Device::Printer) {
        printerWrite(text);
        return;
    }
    writeScreen(row(), col(), text, pick(colour, screen().colours().standard));
}

void Console::devOutPict(const Value& v, std::string_view picture, std::string_view colour) {
    if (picture.empty()) {
        devOut(v, colour);
        return;
    }
    devOut(Value(transform(v, picture)), colour);
}

void Console::say(int row, int col, const Value& v, std::string_view picture, std::string_view colour) {
    // The move comes first because on the printer it sends the line ends and blanks that must
    // precede the text.
    devPos(row, col);
    devOutPict(v, picture, colour);
}

// ---- printer

bool Console::ensureSink() {
    if (sink_) return true;
    if (sinkFailed_) return false;
    const std::string target = printTarget_.empty() ? std::string("LPT1") : printTarget_;
    for (;;) {
        // Without a factory sink_ stays null and the error below is raised just as for a failed
        // open.
        if (sinkFactory_) sink_ = sinkFactory_(target, printAdditive_);
        if (sink_) return true;
        // The printer or file cannot take output: the error block decides (retry, or go on
        // without printing until the target is set again).
        ErrorInfo info;
        info.description = "Druckausgabe nicht möglich: " + target;
        info.operation = "PRINT";
        info.subsystem = "TERM";
        info.genCode = gen::Print;
        info.canRetry = true;
        info.canDefault = true;
        info.filename = target;
        if (raiseError(info) != ErrorAction::Retry) {
            sinkFailed_ = true;
            return false;
        }
    }
}

void Console::closeSink() {
    if (sink_) {
        sink_->close();
        sink_.reset();
    }
}

void Console::printerBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    // When no sink can be opened the bytes are dropped, yet callers go on updating prow_ and
    // pcol_, so positions advance as if printing worked.
    if (sink_ || ensureSink()) sink_->write(bytes);
}

// The bytes go out without code page conversion, and prow_ and pcol_ stay as they are; a caller
// whose bytes move the head has to set the position with setPrc.
void Console::printRaw(std::string_view bytes) { printerBytes(bytes); }

namespace {

// The bytes of one printer move: collected on the stack (a list moves before every cell), in a
// string only when a move is longer than the buffer.
class MoveBytes {
public:
    void append(char c, std::size_t count) {
        if (big_.empty() && n_ + count <= sizeof small_) {
            std::memset(small_ + n_, c, count);
            n_ += count;
            return;
        }
        // The first append that does not fit moves the collected bytes over: after 200 bytes, 100
        // more would make 300, so the 200 are copied and the 100 added. From then on big_ is not
        // empty and takes everything.
        if (big_.empty()) big_.assign(small_, n_);
        big_.append(count, c);
    }
    std::string_view view() const { return big_.empty() ? std::string_view(small_, n_) : std::string_view(big_); }

private:
    char small_[256];
    std::size_t n_ = 0;
    std::string big_;
};

// Whether every byte is below 0x80, eight at a time.
bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // The mask picks the top bit of each of the eight bytes, so byte order does not matter;
        // memcpy allows the text to start at an unaligned address.
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

}  // namespace

// Turns a target position into the bytes that reach it from prow_ and pcol_. From row 5, column 10
// with margin 3, a move to row 7, column 4 sends two line ends, 3 margin blanks and 4 more blanks.
// A move to row 2 instead sends a form feed and then two line ends, because paper only goes
// forward.
void Console::printerPos(int row, int col) {
    MoveBytes out;
    bool lineStart = false;
    if (row < prow_) {
        // A row above the current one: the next sheet.
        out.append('\f', 1);
        prow_ = 0;
        pcol_ = 0;
        lineStart = true;
    }
    if (row > prow_) {
        for (int r = prow_; r < row; ++r) {
            out.append('\r', 1);
            out.append('\n', 1);
        }
        prow_ = row;
        pcol_ = 0;
        lineStart = true;
    }
    // On the same row a smaller column is reached by a carriage return alone, so the text that
    // follows prints over the line already there.
    if (col < pcol_) {
        out.append('\r', 1);
        pcol_ = 0;
        lineStart = true;
    }
    // The margin is not counted in pcol_, so columns remain relative to it; a negative column gets
    // no margin.
    if (lineStart && margin_ > 0 && col >= 0) out.append(' ', std::size_t(margin_));
    if (col > pcol_) {
        out.append(' ', std::size_t(col - pcol_));
        pcol_ = col;
    }
    printerBytes(out.view());
}

void Console::printerWrite(std::string_view utf8) {
    // ASCII is the same bytes in every code page, one column a byte.
    if (isAscii(utf8)) {
        printerBytes(utf8);
        pcol_ += int(utf8.size());
        return;
    }
    printerBytes(cp::fromUtf8(utf8, printCp_));
    // Columns are counted in characters, not UTF-8 bytes: "ä" takes two bytes but moves pcol_ by
    // one.
    pcol_ += textLength(utf8);
}

bool Console::setPrint(bool on) {
    const bool prev = print_;
    print_ = on;
    return prev;
}

bool Console::setConsoleEcho(bool on) {
    const bool prev = consoleEcho_;
    consoleEcho_ = on;
    return prev;
}

std::string Console::setPrinterTo(std::string target, bool additive) {
    std::string prev = printTarget_;
    // The old sink is closed before the new target is opened, so its output is complete even if
    // both name the same file.
    closeSink();
    // Trim blanks around the name.
    while (!target.empty() && target.back() == ' ') target.pop_back();
    while (!target.empty() && target.front() == ' ') target.erase(target.begin());
    printTarget_ = std::move(target);
    printAdditive_ = additive;
    sinkFailed_ = false;
    // A named target is opened at once, so a failure is raised here and not at the first print. An
    // empty name waits for the first output, where ensureSink uses LPT1.
    if (!printTarget_.empty()) ensureSink();
    return prev;
}

// Changes only the bookkeeping and sends nothing. After a long page, setPrc(0, 0) makes a move to
// row 1 send one line end where it would otherwise send a form feed first.
void Console::setPrc(int row, int col) {
    prow_ = row;
    pcol_ = col;
}

void Console::eject() {
    printerBytes("\f");
    prow_ = 0;
    pcol_ = 0;
}

int Console::setMargin(int n) {
    const int prev = margin_;
    margin_ = std::max(0, n);
    return prev;
}

bool Console::setAlternate(bool on) {
    const bool prev = alternate_;
    alternate_ = on;
    return prev;
}

// Unlike the printer target, a file that cannot be opened raises no error: altSink_ stays null and
// lineToAlternate drops the text, while altTarget_ still holds the name and is returned by the
// next call.
std::string Console::setAlternateTo(std::string file, bool additive) {
    std::string prev = altTarget_;
    if (altSink_) altSink_->close();
    altSink_.reset();
    altTarget_ = std::move(file);
    if (!altTarget_.empty()) {
        if (auto p = os::tryResolvePath(altTarget_)) {
            auto f = std::make_unique<FileSink>(*p, additive);
            if (f->ok()) altSink_ = std::move(f);
        }
    }
    return prev;
}

void Console::tone(double frequency, double durationTicks) {
    (void)frequency;  // the desktop's beep has one pitch
    // The beep needs a QApplication, so the cast leaves it out under a plain QCoreApplication; the
    // pause below happens either way.
    if (input().interactive() && qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    // Converts ticks at 18.2 to the second into hundredths: 9 ticks give 900 / 18.2 = 49.45,
    // rounded to 49. A negative duration becomes 0 and does not pause.
    const auto hundredths = std::int64_t(std::llround(std::max(0.0, durationTicks) * 100.0 / 18.2));
    if (hundredths > 0) clock::pause(hundredths);
}

// ---- line output

void Console::lineToScreen(std::string_view text, bool newLine) {
    Screen& s = screen();
    const Colour c = s.colours().standard;
    int r = s.row(), col = s.col();
    auto nextLine = [&] {
        col = 0;
        // On the bottom row the screen scrolls up by one and the row number stays.
        if (r >= s.maxRow()) {
            s.scroll(0, 0, s.maxRow(), s.maxCol(), 1, c.attr);
            r = s.maxRow();
        } else {
            ++r;
        }
    };
    if (newLine) nextLine();
    // Decoded first, so that one element is one column and a wrap cannot split a character.
    std::u32string t = cp850::decodeUtf8(text);
    std::size_t i = 0;
    while (i < t.size()) {
        // The wrap waits until more text follows, so a line that exactly fills the row does not
        // start another. With a last column of 79, 25 characters from column 70 put 10 on this row
        // and 15 on the next.
        if (col > s.maxCol()) nextLine();
        const std::size_t room = std::size_t(s.maxCol() - col + 1);
        const std::size_t n = std::min(room, t.size() - i);
        s.write(r, col, std::u32string_view(t).substr(i, n), c);
        col += int(n);
        i += n;
    }
    s.setCursor(r, col);
}

void Console::lineToPrinter(std::string_view text, bool newLine) {
    std::string out;
    if (newLine) {
        out += "\r\n";
        ++prow_;
        pcol_ = 0;
    }
    // The margin is sent only at column 0 and only when text follows, so an empty line carries no
    // trailing blanks. As in printerPos, pcol_ does not include it.
    if (pcol_ == 0 && margin_ > 0 && !text.empty()) out += std::string(std::size_t(margin_), ' ');
    printerBytes(out);
    printerWrite(text);
}

void Console::lineToAlternate(std::string_view text, bool newLine) {
    if (!altSink_) return;
    std::string out;
    if (newLine) out += "\r\n";
    // The alternate file is written in code page 850 whatever printCp_ is set to for the printer.
    out += cp::fromUtf8(text, cp::CodePage::Cp850);
    altSink_->write(out);
}

// The line end goes out before the text, not after it, so the position stays behind the last value
// and a following qqout continues the same line. The three destinations are switched
// independently.
void Console::qout(const std::vector<Value>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ' ';
        text += displayText(values[i]);
    }
    if (consoleEcho_) lineToScreen(text, true);
    if (print_) lineToPrinter(text, true);
    if (alternate_) lineToAlternate(text, true);
}

void Console::qqout(const std::vector<Value>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ' ';
        text += displayText(values[i]);
    }
    if (consoleEcho_) lineToScreen(text, false);
    if (print_) lineToPrinter(text, false);
    if (alternate_) lineToAlternate(text, false);
}

// ---- screen operations

void Console::clearScreen() {
    Screen& s = screen();
    s.clearAll(s.colours().standard.attr);
    s.setCursor(0, 0);
    // Clearing the whole screen also drops the pending entries in gets_; clearRegion leaves them
    // alone.
    gets_.clear();
}

void Console::clearRegion(int top, int left, int bottom, int right) {
    Screen& s = screen();
    s.fill(top, left, bottom, right, U' ', s.colours().standard.attr);
    s.setCursor(top, left);
}

void Console::scroll(int top, int left, int bottom, int right, int n) {
    Screen& s = screen();
    s.scroll(top, left, bottom, right, n, s.colours().standard.attr);
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame, std::string_view colour) {
    Screen& s = screen();
    s.box(top, left, bottom, right, frame, pick(colour, s.colours().standard));
    // Leaves the cursor at the first cell inside the frame, so output without a position starts
    // there.
    s.setCursor(top + 1, left + 1);
}

}  // namespace qvrx::term
