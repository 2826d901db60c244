// The text console: positioned output (SAY), line output (? and ??), the output device SCREEN or
// PRINTER with its print file and row/column counters, the entry fields (GET list and READ),
// prompt menus, the alert box, the key wait with a prompt and the memo editor.
//
// Output goes to the application window's grid (appScreen()); the console's own state (device,
// printer, GET list, settings) is program-wide and used from the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/value.h"
#include "platform/term/get.h"
#include "platform/term/keyboard.h"
#include "platform/term/screen.h"

namespace qvrx::term {

enum class Device { Screen, Printer };

// Where printer bytes go: a port job or a print file.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(std::string_view bytes) = 0;
    virtual bool close() = 0;
};
// Opens the sink for a print target ("LPT1", "PRN", a file name); nullptr when it cannot be
// opened. additive appends to an existing file.
using SinkFactory = std::function<std::unique_ptr<ByteSink>(const std::string& target, bool additive)>;
// The standard sinks: printer ports through the print layer's port jobs, files through the drive
// map (os::resolvePath).
std::unique_ptr<ByteSink> openStandardSink(const std::string& target, bool additive);

// A field message as rows of `width` characters show it, ending on the message row: whole on that
// row when it fits, otherwise its first sentences that fit; a message whose first sentence does not
// fit is broken at blanks over the rows above.
std::vector<std::string> fieldMessageLines(const std::string& text, int width);

// A prompt of a prompt menu.
struct MenuPrompt {
    int row = 0;
    int col = 0;
    std::string text;
    std::string message;
};

struct ConsoleSettings {
    bool confirm = false;    // a full entry field waits for Enter instead of moving on
    bool bell = false;
    bool wrap = false;       // prompt menus wrap from the last item to the first
    bool intensity = true;   // entry fields show in the enhanced/unselected colours
    bool escape = true;      // Esc ends a READ
    int messageRow = -1;     // row of prompt messages, -1 = none
    bool messageCentre = false;
};

class Console {
public:
    Console();
    ~Console();

    Screen& screen() const { return appScreen(); }
    ConsoleSettings& settings() { return settings_; }

    // ---- colour and cursor
    // SetColor(): applies a colour string and returns the previous one.
    std::string setColour(std::string_view colourString);
    std::string colour() const { return screen().colours().text(); }
    int row() const { return screen().row(); }
    int col() const { return screen().col(); }
    void setPos(int row, int col) { screen().setCursor(row, col); }

    // ---- positioned output (on the output device)
    void devPos(int row, int col);
    // Writes a value at the current position in its console display form (or with a picture).
    void devOut(const Value& v, std::string_view colour = {});
    void devOutPict(const Value& v, std::string_view picture, std::string_view colour = {});
    // @ row, col SAY value [PICTURE pic] [COLOR colour]
    void say(int row, int col, const Value& v, std::string_view picture = {}, std::string_view colour = {});

    // ---- line output: to the screen while console echo is on, to the printer while printer
    // output is on, to the alternate file while alternate output is on.
    void qout(const std::vector<Value>& values);    // new line, then the values
    void qqout(const std::vector<Value>& values);   // the values where the last output ended
    void qout(const Value& v) { qout(std::vector<Value>{v}); }
    void qqout(const Value& v) { qqout(std::vector<Value>{v}); }

    // ---- screen operations (always on the screen)
    // CLEAR SCREEN: blanks the grid in the standard colour, cursor to 0,0, discards the GETs.
    void clearScreen();
    // Blanks a rectangle in the standard colour (does not discard GETs).
    void clearRegion(int top, int left, int bottom, int right);
    // Blanks from (row, col) to the bottom right.
    void clearFrom(int row, int col) { clearRegion(row, col, screen().maxRow(), screen().maxCol()); }
    void scroll(int top, int left, int bottom, int right, int n);
    // Box with a frame string, in the given colour (standard colour when empty).
    void box(int top, int left, int bottom, int right, std::string_view frame, std::string_view colour = {});
    Region saveScreen(int top, int left, int bottom, int right) const { return screen().save(top, left, bottom, right); }
    void restoreScreen(const Region& r) { screen().restore(r); }
    void restoreScreen(int top, int left, int bottom, int right, const Region& r) { screen().restore(top, left, bottom, right, r); }

    // ---- output device and printer
    Device device() const { return device_; }
    void setDevice(Device d) { device_ = d; }
    bool setPrint(bool on);      // printer output of line output; returns previous
    bool print() const { return print_; }
    bool setConsoleEcho(bool on);  // returns previous
    bool consoleEcho() const { return consoleEcho_; }
    // SET PRINTER TO target: closes the current target and opens the new one (empty: none;
    // printer output then goes to "LPT1" when it is opened next). Returns the previous target.
    // A target that cannot be opened raises a print error (gen::Print, can retry, can default);
    // after "default" printer output is dropped until the target is set again.
    std::string setPrinterTo(std::string target, bool additive = false);
    const std::string& printerTarget() const { return printTarget_; }
    int prow() const { return prow_; }
    int pcol() const { return pcol_; }
    void setPrc(int row, int col);
    void eject();
    int setMargin(int n);  // returns the previous margin
    int margin() const { return margin_; }
    void setPrintCodePage(cp::CodePage cp) { printCp_ = cp; }
    void setSinkFactory(SinkFactory f) { sinkFactory_ = std::move(f); }
    // Sends bytes to the printer unchanged (control strings).
    void printRaw(std::string_view bytes);
    // Alternate file for line output.
    bool setAlternate(bool on);
    std::string setAlternateTo(std::string file, bool additive = false);

    // ---- entry fields
    // @ row, col GET: adds a field to the GET list and shows it. A field for the name and place of
    // one whose entry the last READ took, showing that entry still (asked again because the
    // program refused it), is shown whole and the first character typed replaces it.
    GetRef addGet(int row, int col, BlockRef getSet, std::string name = {}, std::string picture = {},
                  std::string colourSpec = {}, BlockRef valid = {}, BlockRef when = {});
    std::vector<GetRef>& getList() { return gets_; }
    void clearGets() { gets_.clear(); }
    // READ: edits the fields of the GET list, which is emptied afterwards. Returns whether a
    // field's value was changed.
    bool read();
    // Reads a given list (the list is left as it is).
    bool readList(std::vector<GetRef>& list);
    bool updated() const { return updated_; }
    int readExitKey() const { return readExit_; }
    // READ, and whether the user left the fields with Esc: a question that then does nothing of
    // what it asks about (prints nothing, leaves the list) asks through this.
    bool readLeft() {
        read();
        return readExit_ == ckey::Esc;
    }
    // Shows a field (active: in the enhanced colour with the cursor in it).
    void drawGet(const Get& g, bool active);

    // ---- prompt menus
    void prompt(int row, int col, std::string text, std::string message = {});
    // MENU TO: runs the pending prompts from item start (1-based); returns the chosen item, 0 on
    // Esc (and when there are no prompts). The prompts are discarded afterwards.
    int menuTo(int start = 1);

    // ---- boxes and waits
    // Alert box: message (";" breaks lines), buttons (default "Ok"), colour string; returns the
    // chosen button (1-based), 0 on Esc.
    int alert(std::string_view message, const std::vector<std::string>& buttons = {}, std::string_view colour = {});
    // WAIT: writes the prompt at the start of the next row and waits for a key; returns it.
    int waitPrompt(std::optional<std::string> prompt = std::nullopt);
    // Memo editor in a window: returns the edited text on Ctrl-W, the text as given on Esc.
    std::string memoEdit(std::string text, int top, int left, int bottom, int right, bool editable = true);

    // TONE: a beep of the given frequency for duration ticks of 1/18.2 s; the program waits that
    // long (on the fake clock the wait only moves the clock).
    void tone(double frequency, double durationTicks);

    // Forgets everything (tests): device, printer, GETs, prompts, settings, the screen's colours.
    void reset();

private:
    Colour pick(std::string_view colour, Colour dflt) const;
    void writeScreen(int row, int col, std::string_view text, Colour c);
    void printerPos(int row, int col);
    void printerWrite(std::string_view utf8);
    void printerBytes(std::string_view bytes);
    bool ensureSink();
    void closeSink();
    void lineToScreen(std::string_view text, bool newLine);
    void lineToPrinter(std::string_view text, bool newLine);
    void lineToAlternate(std::string_view text, bool newLine);
    bool editGet(Get& g, GetExit& exit);
    // The label a mask shows for a field (the words before it, or its column's heading in a
    // table's line), and the message for an entry a reader refuses (empty when the entry reads).
    std::string fieldCaption(const Get& g, const std::vector<GetRef>& list) const;
    std::string columnHeading(const Get& g) const;
    std::string entryRefusal(const Get& g, const std::vector<GetRef>& list) const;
    // The message for a key whose bound text does not belong in the field: the key by its name
    // and the way the mask ends.
    std::string keyTypesNothing(int key) const;
    std::string readEndKeys() const;
    // A message on the message row (the last row when none is set) until the next key.
    void showFieldMessage(const std::string& text);
    void clearFieldMessage();

    ConsoleSettings settings_;
    Device device_ = Device::Screen;
    bool print_ = false;
    bool consoleEcho_ = true;
    std::string printTarget_;
    bool printAdditive_ = false;
    std::unique_ptr<ByteSink> sink_;
    bool sinkFailed_ = false;
    int prow_ = 0, pcol_ = 0, margin_ = 0;
    cp::CodePage printCp_ = cp::CodePage::Cp850;
    SinkFactory sinkFactory_;
    bool alternate_ = false;
    std::string altTarget_;
    std::unique_ptr<ByteSink> altSink_;
    std::vector<GetRef> gets_;
    // What the last READ took from the keyboard, field by field: a field asked again for the same
    // name at the same place and still showing the entry (the program refused it) is retyped.
    struct TypedEntry {
        int row = 0, col = 0;
        std::string name, shown;
    };
    std::vector<TypedEntry> lastTyped_;
    std::optional<Region> messageSaved_;
    std::vector<MenuPrompt> prompts_;
    bool updated_ = false;
    int readExit_ = 0;
};

// The program's console.
Console& console();

}  // namespace qvrx::term
