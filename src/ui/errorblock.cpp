#include "ui/errorblock.h"

#include <mutex>

#include "data/opener.h"
#include "data/stepwait.h"
#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "platform/core/dates.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {

namespace {

std::mutex g_telMutex;
std::optional<std::string> g_serviceTel;
FehlerBox g_box;

// A text variable of the store, or the fallback when it is absent or no text.
std::string textVar(std::string_view name, std::string_view fallback) {
    auto v = vars::find(name);
    if (v && v->isString()) return v->str();
    return std::string(fallback);
}

std::string crlf() { return textVar("CRLF", "\r\n"); }

// One call level as the message lists it: "NAME(line)"; a level without line counts line 0.
std::string levelText(const std::string& entry) {
    if (!entry.empty() && entry.back() == ')' && entry.find('(') != std::string::npos) return entry;
    return entry + "(0)";
}

// Writes the log record; run under a block of its own, so a missing or unwritable log table
// breaks only this step (the program still ends, without the record).
void writeLog(const std::string& message) {
    auto& wa = table::areas();
    wa.select(0);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    if (!wa.use("AK_F_LOG", opt)) return;
    const int area = wa.selected();
    SATZAPPEND();
    table::Table* t = wa.table(area);
    const std::string nl = crlf();
    const std::string zeit = timeString();
    std::string thread = std::to_string(currentThreadNumber());
    std::string cls = currentThreadName();
    if (cls.empty()) cls = "Thread";
    t->put("DATUM", Value(today()));
    t->put("ZEIT", Value(zeit));
    t->put("LOGTEXT", Value::memo(formatDate(today(), "dd.mm.yyyy") + nl + zeit + nl + message + nl +
                                  "Datenverzeichnis: " + textVar("cDatver", "") + nl + "Thread: " + thread +
                                  "/" + cls));
    t->commit();
    wa.close(area);
}

}  // namespace

void setServiceTelefon(std::optional<std::string> number) {
    std::lock_guard lock(g_telMutex);
    g_serviceTel = std::move(number);
}

FehlerBox setFehlerBox(FehlerBox box) {
    std::lock_guard lock(g_telMutex);
    std::swap(box, g_box);
    return box;
}

std::string serviceTelefon() {
    {
        std::lock_guard lock(g_telMutex);
        if (g_serviceTel) return *g_serviceTel;
    }
    return allTrim(settings().cServiceTel.getOr(std::string()));
}

ErrorOffer errorOffer(const ErrorInfo& error) {
    if (error.canRetry) return ErrorOffer::Retry;
    if (error.canDefault) return ErrorOffer::GoOn;
    return ErrorOffer::EndOnly;
}

std::string fehlerText(const ErrorInfo& error) {
    const std::string nl = crlf();
    std::string m = "Fehlerart: " + error.description;
    m += nl + "in Operation: " + error.operation;
    m += nl + "in Thread: " + std::to_string(error.threadId);
    // The file as the program names it, never the host's directory.
    if (!error.filename.empty()) m += nl + "Datei: " + os::programPathOf(error.filename);
    m += nl + "aufgerufen von:";
    // Level 1 is the routine in which the error arose; twelve levels at most.
    int level = 0;
    for (const auto& entry : error.callChain) {
        if (++level > 12) break;
        if (entry.empty()) continue;
        m += nl + levelText(entry);
    }
    // The box offers only what can happen for this error.
    switch (errorOffer(error)) {
    case ErrorOffer::Retry: m += nl + "Wiederholen mit <JA>, Datenretten + Ende mit <NEIN>"; break;
    case ErrorOffer::GoOn: m += nl + "Weitermachen mit <JA>, Datenretten + Ende mit <NEIN>"; break;
    case ErrorOffer::EndOnly: m += nl + "Das Programm wird beendet: Datenretten + Ende mit <OK>"; break;
    }
    // The firm's service number, when the installation has one.
    if (const std::string tel = serviceTelefon(); !tel.empty()) m += nl + "(Service-Telefon: " + tel + ")";
    return m;
}

namespace {

// The error box with what it offers; every answer but a repeat or going on saves the data and
// logs the error (the tables closed, the record written). Returns the answer.
int tellAndLog(const std::string& message, ErrorOffer offer) {
    gui::MessageBoxRequest req;
    req.owner = nullptr;  // the desktop
    req.text = message;
    req.title = "Ein Fehler ist aufgetreten!";
    req.icon = gui::mb::Information;
    if (offer == ErrorOffer::EndOnly) {
        // Neither a repeat nor going on can help: the box only says that the program ends.
        req.buttons = gui::mb::Ok;
        req.defaultButton = 1;
    } else {
        req.buttons = gui::mb::YesNo;
        req.defaultButton = 2;  // Enter answers No
    }
    FehlerBox box;
    {
        std::lock_guard lock(g_telMutex);
        box = g_box;
    }
    const int answer = box ? box(req) : gui::messageBox(req);
    if (offer != ErrorOffer::EndOnly && answer == gui::mb::ResYes) return answer;

    // Every other way out: save the data, log the error, break off.
    table::areas().closeAll();
    guardedStep([&] { writeLog(message); });
    table::areas().closeAll();
    return answer;
}

}  // namespace

ErrorAction FEHLERBEHANDLUNG(const ErrorInfo& error) {
    RoutineFrame frame("FEHLERBEHANDLUNG");
    // Warnings: the operation goes on with its default result, nothing shown or logged.
    if (error.severity <= Severity::Warning) return ErrorAction::Default;
    // Once the program is ending no loop serves a box any more (the tables are being or have
    // been closed under a background thread): the step breaks off without asking.
    if (os::isProgramEnding()) return ErrorAction::Break;

    // Inside a write step no box may wait for the clerk, and what the step wrote is taken back
    // whole when the error breaks it off: neither a repeat nor going on is offered there (a
    // step's bounded waits are its repeats), the step is broken off at once, and the box and the
    // log record follow once it has been taken back, so that the record is not taken back with it.
    if (data::insideStep()) {
        ErrorInfo shown = error;
        shown.canRetry = false;
        shown.canDefault = false;
        data::tellAfterStep([message = fehlerText(shown)] { tellAndLog(message, ErrorOffer::EndOnly); });
        return ErrorAction::Break;
    }
    const ErrorOffer offer = errorOffer(error);
    const std::string message = fehlerText(error);
    const int answer = tellAndLog(message, offer);
    if (offer != ErrorOffer::EndOnly && answer == gui::mb::ResYes)
        return offer == ErrorOffer::Retry ? ErrorAction::Retry : ErrorAction::Default;
    return ErrorAction::Break;
}

void installFehlerBehandlung() {
    setErrorBlock([](const ErrorInfo& e) { return FEHLERBEHANDLUNG(e); });
}

}  // namespace qvrx
