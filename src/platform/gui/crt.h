// The text console as a window part: a framed window that shows a character grid of its own.
// While it is the application window, the console's output goes to its grid and the keys typed
// into it reach the console's waits.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/part.h"
#include "platform/term/screen.h"

namespace qvrx::gui {

class ConsoleWindow : public Dialog {
public:
    explicit ConsoleWindow(PartArgs args, int rows = term::kRows, int cols = term::kCols, std::string title = {});
    ~ConsoleWindow() override;

    // Character cell in pixels; the window is cols x cell width wide and rows x cell height high.
    void setCellSize(double width, double height);
    double cellWidth() const { return cellW_; }
    double cellHeight() const { return cellH_; }
    // Font of the characters as a compound name ("8.Arial").
    std::string fontName = "10.Courier New";

    term::Screen& screen() { return *screen_; }

    // Makes this window the application window (console output and input go to it), remembering
    // the previous one; restoreApplicationWindow() gives the role back.
    void becomeApplicationWindow();
    void restoreApplicationWindow();

    void create() override;
    void destroy() override;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiCrt", "GuiDialog", "GuiPart"}; }

private:
    std::unique_ptr<term::Screen> screen_;
    double cellW_ = 8, cellH_ = 16;
    bool isApp_ = false;
    int prevAppId_ = 0;
    term::Screen* prevScreen_ = nullptr;
};

}  // namespace qvrx::gui
