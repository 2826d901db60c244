/*
 * Asks the user for something (a button, a file, a font) or reaches the clipboard, from whatever
 * thread the caller is on. These requests are wrapped in a function that onGuiThread() runs on the
 * GUI thread while the caller blocks. There each dialog splits in two: interactive runs show a Qt
 * dialog, scripted runs take the next queued answer of the matching kind. Message boxes are also
 * reported before that split, so both kinds of run leave the same record.
 */
#include "platform/gui/msgbox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <vector>
#include <future>

#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/gui/style.h"
#include "platform/term/boxlog.h"

namespace qvrx::gui {

namespace {

// Passes the length along, so text after an embedded zero byte is kept.
QString qs(const std::string& s) { return QString::fromUtf8(s.c_str(), int(s.size())); }

// Runs f on the GUI thread and waits for its result. On the GUI thread it runs at once.
template <class R>
R onGuiThread(std::function<R()> f) {
    // Without an application object there is no GUI loop to post to, so the function runs where it
    // is. On the GUI thread itself, posting and then waiting would block the very loop that has to
    // serve the request.
    if (!qApp || isGuiThread()) return f();
    // std::function needs a copyable callable and a packaged_task can only be moved, hence the
    // shared pointer.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    term::Event e;
    e.code = term::ev::Call;
    e.call = [task] { (*task)(); };
    term::input().post(std::move(e));
    // Blocks until the GUI thread has run the task, and rethrows here what the task threw. The
    // caller must not hold a lock that the GUI thread needs in the meantime.
    return fut.get();
}

// Results of the buttons of a set, in their order.
std::vector<int> buttonResults(int buttons) {
    // The order must match buttonCaptions() and the add() calls in serveMessageBox(), since
    // defaultButton counts places in it. An unknown set is treated as a lone OK in all three.
    switch (buttons) {
        case mb::OkCancel: return {mb::ResOk, mb::ResCancel};
        case mb::YesNoCancel: return {mb::ResYes, mb::ResNo, mb::ResCancel};
        case mb::YesNo: return {mb::ResYes, mb::ResNo};
        default: return {mb::ResOk};
    }
}

// What a box answers when it is left without a button.
int closedResult(int buttons) {
    return buttons == mb::YesNo ? mb::ResNo : buttons == mb::Ok ? mb::ResOk : mb::ResCancel;
}

// The captions of the buttons of a set, in their order.
std::vector<std::string> buttonCaptions(int buttons) {
    switch (buttons) {
        case mb::OkCancel: return {"OK", "Abbrechen"};
        case mb::YesNoCancel: return {"Ja", "Nein", "Abbrechen"};
        case mb::YesNo: return {"Ja", "Nein"};
        default: return {"OK"};
    }
}

int serveMessageBox(const MessageBoxRequest& r) {
    ensureApplication();
    term::reportBox(term::ShownBox{"Meldung", r.title, r.text, buttonCaptions(r.buttons)});
    if (!term::input().interactive()) {
        const int res = std::stoi(script::takeAnswer(script::AnswerKind::MessageBox));
        // The default button is forced into the range of the set before it is used as an index:
        // for Yes/No, 0 becomes 1 (Yes) and 5 becomes 2 (No).
        if (res == script::PressEnter) return buttonResults(r.buttons).at(size_t(std::clamp(r.defaultButton, 1, int(buttonResults(r.buttons).size())) - 1));
        if (res == script::PressEscape) return closedResult(r.buttons);
        return res;
    }
    // Uses the whole window of the owner as parent, as the owner may be just a control inside it.
    // An owner without a widget gives a box without a parent.
    QMessageBox box(r.owner && r.owner->widget() ? r.owner->widget()->window() : nullptr);
    box.setText(qs(r.text));
    box.setWindowTitle(qs(r.title));
    switch (r.icon) {
        case mb::Stop: box.setIcon(QMessageBox::Critical); break;
        case mb::Question: box.setIcon(QMessageBox::Question); break;
        case mb::Warning: box.setIcon(QMessageBox::Warning); break;
        case mb::Information: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    // Pairs each Qt button with its result code, so that the click can be translated back after
    // exec().
    std::vector<std::pair<QPushButton*, int>> buttons;
    auto add = [&](const char* text, QMessageBox::ButtonRole role, int result) {
        buttons.emplace_back(box.addButton(QString::fromUtf8(text), role), result);
    };
    switch (r.buttons) {
        case mb::OkCancel: add("OK", QMessageBox::AcceptRole, mb::ResOk); add("Abbrechen", QMessageBox::RejectRole, mb::ResCancel); break;
        case mb::YesNoCancel:
            add("&Ja", QMessageBox::YesRole, mb::ResYes); add("&Nein", QMessageBox::NoRole, mb::ResNo);
            add("Abbrechen", QMessageBox::RejectRole, mb::ResCancel);
            break;
        case mb::YesNo: add("&Ja", QMessageBox::YesRole, mb::ResYes); add("&Nein", QMessageBox::NoRole, mb::ResNo); break;
        default: add("OK", QMessageBox::AcceptRole, mb::ResOk); break;
    }
    // Turns the 1-based number into an index; 0 and negative numbers mean the first button. A
    // number past the last button sets no default here.
    const size_t def = size_t(std::max(1, r.defaultButton) - 1);
    if (def < buttons.size()) box.setDefaultButton(buttons[def].first);
    // The last button is the one closedResult() stands for: Cancel where there is one, No for
    // Yes/No, OK when alone. A new button set must keep to that order.
    box.setEscapeButton(buttons.back().first);
    box.exec();
    for (auto& [b, res] : buttons)
        if (box.clickedButton() == b) return res;
    return closedResult(r.buttons);
}

// Atomic, because tone() may be called from several threads.
std::atomic<int> tones{0};

}  // namespace

int messageBox(const MessageBoxRequest& request) {
    // The request is copied into the function, but its owner is a bare pointer: that part must
    // stay alive until the box is answered.
    return onGuiThread<int>([request] { return serveMessageBox(request); });
}

int msgBox(const std::string& text, const std::string& title) {
    MessageBoxRequest r;
    r.text = text;
    r.title = title;
    return messageBox(r);
}

int confirmBox(Part* owner, const std::string& text, const std::string& title, int buttons, int icon, int defaultButton) {
    MessageBoxRequest r;
    r.owner = owner;
    r.text = text;
    r.title = title;
    r.buttons = buttons;
    r.icon = icon;
    r.defaultButton = defaultButton;
    return messageBox(r);
}

std::optional<std::string> fileOpenDialog(Part* owner, const std::string& title, const std::string& startDir,
                                          const std::string& filter) {
    return onGuiThread<std::optional<std::string>>([=]() -> std::optional<std::string> {
        ensureApplication();
        // The current folder belongs to the whole process, so relative paths elsewhere would
        // change their meaning if the dialog left it moved.
        const QString saved = QDir::currentPath();
        std::optional<std::string> result;
        if (!term::input().interactive()) {
            std::string a = script::takeAnswer(script::AnswerKind::File);
            // An empty scripted answer stands for Cancel and leaves the result at nullopt.
            if (!a.empty()) result = a;
        } else {
            QFileDialog dlg(owner && owner->widget() ? owner->widget()->window() : nullptr, qs(title), qs(startDir),
                            qs(filter));
            dlg.setOption(QFileDialog::DontUseNativeDialog, true);
            dlg.setFileMode(QFileDialog::ExistingFile);
            if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                result = dlg.selectedFiles().front().toUtf8().toStdString();
        }
        QDir::setCurrent(saved);
        return result;
    });
}

std::optional<std::string> fontDialog(Part* owner, const std::string& preset) {
    return onGuiThread<std::optional<std::string>>([=]() -> std::optional<std::string> {
        ensureApplication();
        if (!term::input().interactive()) {
            std::string a = script::takeAnswer(script::AnswerKind::Font);
            if (a.empty()) return std::nullopt;
            // The answer goes through the same parsing as a real choice.
            return compoundFromFont(fontFromCompound(a));
        }
        QFontDialog dlg(fontFromCompound(preset), owner && owner->widget() ? owner->widget()->window() : nullptr);
        dlg.setOption(QFontDialog::DontUseNativeDialog, true);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return compoundFromFont(dlg.selectedFont());
    });
}

std::optional<std::string> clipboardText() {
    return onGuiThread<std::optional<std::string>>([]() -> std::optional<std::string> {
        ensureApplication();
        const QString t = QGuiApplication::clipboard()->text();
        // An empty text counts as no text, so callers get either nullopt or at least one
        // character.
        if (t.isNull() || t.isEmpty()) return std::nullopt;
        return t.toUtf8().toStdString();
    });
}

void setClipboardText(const std::string& text) {
    // The 0 means nothing; going through onGuiThread() makes the call return only after the text
    // has been set.
    onGuiThread<int>([text] {
        ensureApplication();
        QGuiApplication::clipboard()->setText(qs(text));
        return 0;
    });
}

void tone(int, int) {
    // Counted before the check, so scripted runs register tones they do not sound. Both arguments
    // are ignored.
    ++tones;
    if (qApp && term::input().interactive()) QApplication::beep();
}

int toneCount() { return tones.load(); }

bool keyHeld(int guiVirtualKey) { return term::input().keyHeld(guiVirtualKey); }

void installNotAvailableBox() {
    // The hook runs on the thread of the routine that reports; msgBox() takes care of the change
    // to the GUI thread.
    routines::setNotAvailableHook([](const std::string& message) { msgBox(message); });
}

bool grabToPng(Part& part, const std::string& path) {
    QWidget* w = part.widget();
    if (!w) return false;
    // Renders the widget itself rather than copying the screen, so windows lying over it do not
    // show in the picture. The result is false when the part has no widget or the file cannot be
    // written.
    QPixmap pm = w->grab();
    return pm.save(qs(path), "PNG");
}

}  // namespace qvrx::gui
