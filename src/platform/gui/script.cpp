/*
 * Keeps a first-in, first-out queue of scripted steps that stand in for a user: actions to run and
 * answers for modal boxes. The functions that type, press, click or close only queue an action;
 * playNext takes one from the front and runs it, mostly by posting events. An answer at the front
 * stops playNext until takeAnswer fetches it, so the queued order must match the order in which
 * the boxes ask. Part names are looked up when a step runs, so a step may name a window that does
 * not exist yet.
 */
#include "platform/gui/script.h"

#include <cctype>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "platform/gui/app.h"
#include "platform/gui/controls.h"

namespace qvrx::gui::script {

namespace {

struct Answer {
    AnswerKind kind;
    std::string value;
};
using Step = std::variant<std::function<void()>, Answer>;

// Guards the queue and the handler for missing answers. It is not recursive, so it must be
// released before a step or the handler runs.
std::mutex mu;
std::deque<Step>& steps() {
    static std::deque<Step> s;
    return s;
}

void push(Step s) {
    std::lock_guard lock(mu);
    steps().push_back(std::move(s));
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Expects uname already in upper case. An array cargo counts by its first element, so {"BEZEICH",
// ...} answers to BEZEICH; a push button also answers to its caption.
bool matches(Part& p, const std::string& uname) {
    Value c = p.cargo;
    if (c.isArray() && c.arrayLen() > 0) c = c.at(1);
    if (c.isString() && upper(c.str()) == uname) return true;
    if (auto* b = dynamic_cast<PushButton*>(&p)) return upper(b->plainCaption()) == uname;
    return false;
}

// Goes depth first and returns the first match; root itself is not tested.
Part* search(Part& root, const std::string& uname) {
    for (auto& c : root.childList()) {
        if (matches(*c, uname)) return c.get();
        if (Part* r = search(*c, uname)) return r;
    }
    return nullptr;
}

Part* need(const std::string& name) {
    Part* p = find(name);
    if (!p) throw std::runtime_error("Testskript: kein Fensterteil namens \"" + name + "\"");
    return p;
}

}  // namespace

// The top modal dialog is searched first, so its part wins over one of the same name elsewhere.
Part* find(const std::string& name) {
    const std::string uname = upper(name);
    if (Dialog* top = topModal()) {
        if (Part* p = search(*top, uname)) return p;
    }
    return search(desktop(), uname);
}

void typeInto(const std::string& name, const std::string& text) {
    push(std::function<void()>([name, text] {
        Part* p = need(name);
        setFocus(p);
        term::input().postText(text, p);
    }));
}

void key(int guiKey) {
    push(std::function<void()>([guiKey] { postKey(guiKey, focusPart()); }));
}

void keyTo(const std::string& name, int guiKey) {
    push(std::function<void()>([name, guiKey] { postKey(guiKey, need(name)); }));
}

void activate(const std::string& name) {
    push(std::function<void()>([name] { postEvent(ev::Activate, {}, {}, need(name)); }));
}

void close(const std::string& name) {
    push(std::function<void()>([name] {
        // With an empty name the top modal dialog is closed or, without one, the window holding
        // the focus.
        Part* target = name.empty() ? static_cast<Part*>(topModal()) : need(name)->topLevel();
        if (!target && focusPart()) target = focusPart()->topLevel();
        if (!target) throw std::runtime_error("Testskript: kein Fenster zum Schließen");
        postEvent(ev::Close, {}, {}, target);
    }));
}

namespace {
void clickStep(const std::string& name, int index1, int code) {
    push(std::function<void()>([name, index1, code] {
        Part* p = need(name);
        // Index 0 leaves the list's mark alone; a positive one is marked before the click is
        // posted.
        if (index1 > 0) {
            if (auto* l = dynamic_cast<ListBox*>(p)) l->markItem(index1);
        }
        postEvent(code, Value::array({Value(1), Value(1)}), {}, p);
    }));
}
}  // namespace

void click(const std::string& name, int index1) { clickStep(name, index1, ev::LbClick); }
void dblClick(const std::string& name, int index1) { clickStep(name, index1, ev::LbDblClick); }

void focus(const std::string& name) {
    push(std::function<void()>([name] { setFocus(need(name)); }));
}

void run(std::function<void()> action) { push(std::move(action)); }

void answerMessageBox(int result) { push(Answer{AnswerKind::MessageBox, std::to_string(result)}); }
void answerFile(const std::string& path) { push(Answer{AnswerKind::File, path}); }
void answerFont(const std::string& compound) { push(Answer{AnswerKind::Font, compound}); }
void answerPopup(int item) { push(Answer{AnswerKind::Popup, std::to_string(item)}); }

std::size_t remaining() {
    std::lock_guard lock(mu);
    return steps().size();
}

bool hasSteps() { return remaining() > 0; }

void clear() {
    std::lock_guard lock(mu);
    steps().clear();
}

bool playNext() {
    std::function<void()> f;
    {
        std::lock_guard lock(mu);
        if (steps().empty()) return false;
        auto* fn = std::get_if<std::function<void()>>(&steps().front());
        if (!fn) return false;
        // Taken off the queue before it runs, so the action can itself queue or play steps.
        f = std::move(*fn);
        steps().pop_front();
    }
    f();
    return true;
}

namespace {
std::function<void()>& answerMissing() {
    static std::function<void()> h;
    return h;
}
}  // namespace

// Returns the previous handler so the caller can put it back.
std::function<void()> setAnswerMissingHandler(std::function<void()> handler) {
    std::lock_guard lock(mu);
    std::swap(answerMissing(), handler);
    return handler;
}

std::string takeAnswer(AnswerKind kind) {
    std::function<void()> missing;
    {
        std::lock_guard lock(mu);
        // The handler is called only for an empty queue and without the lock, so it can still
        // queue the answer checked for below.
        if (steps().empty()) missing = answerMissing();
    }
    if (missing) missing();
    std::lock_guard lock(mu);
    if (steps().empty()) throw term::ScriptExhausted();
    auto* a = std::get_if<Answer>(&steps().front());
    static const char* names[] = {"Meldungsfenster", "Dateiauswahl", "Schriftauswahl", "Kontextmenü"};
    // A wrong step stays in the queue. The names are indexed by AnswerKind and must keep its
    // order.
    if (!a || a->kind != kind)
        throw std::runtime_error(std::string("Testskript: als nächstes erwartet: Antwort auf ") + names[int(kind)]);
    std::string v = a->value;
    steps().pop_front();
    return v;
}

}  // namespace qvrx::gui::script
