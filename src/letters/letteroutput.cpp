#include "letters/letteroutput.h"

#include <algorithm>

#include "data/officetowns.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "letters/address.h"
#include "letters/lettertext.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/part.h"
#include "platform/os/files.h"
#include "platform/os/writeinside.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"
#include "ui/progressbar.h"

namespace qvrx::letters {

namespace {

constexpr int kCaseArea = 1;
constexpr int kCtrlKey = 65553;

struct SelectBack {
    int previous = table::areas().selected();
    ~SelectBack() { table::areas().select(previous); }
};

std::string memoOf(table::Table& t) { return t.get("NOTIZ").strOr(); }

}  // namespace

WriterProgress::WriterProgress() {
    gui::PartArgs a;
    a.pos = {400, 350};
    a.size = {std::max(0, gui::desktop().currentSize().w - 800), 24};
    a.visible = false;
    bar_ = PROGRESSBAR(a);
    bar_->create();
    bar_->color = 5;
    bar_->setMinimum(Value(1));
    bar_->setMaximum(Value(20));
}

WriterProgress::~WriterProgress() { bar_->destroy(); }

void WriterProgress::step() { bar_->increment(); }

std::string textVariable(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string textOr(const Value& v, std::string_view dflt) { return v.isString() ? v.str() : std::string(dflt); }

void addLine(std::string& text, std::string_view line) {
    text += line;
    text += kCrLf;
}

std::string officeTown(bool withDefault) {
    const std::string caption = session().za05x.getOr(std::string()) + settings().za05.getOr(std::string());
    std::vector<data::OfficeTown> rows = data::readOfficeTowns(openerPath(""));
    if (!withDefault) std::erase_if(rows, [](const data::OfficeTown& r) { return r.system.empty(); });
    return data::officeTown(rows, settings().cSystem.getOr(std::string()), caption);
}

std::string readLetterText(std::string_view name, cp::CodePage encoding) {
    if (name.empty()) return {};
    const auto text = os::readTextFile(name, encoding);
    return text ? allTrim(*text) : std::string();
}

bool writeDocument(std::string_view name, std::string_view html, std::size_t minBytes) {
    std::string bytes = documentBytes(html, DocumentFormat::Html).bytes;
    if (bytes.size() < minBytes) bytes.append(minBytes - bytes.size(), ' ');
    if (os::replaceFile(name, bytes)) return true;
    tell("Die Datei " + std::string(name) + " kann nicht geschrieben werden!");
    return false;
}

bool writeTextDocument(std::string_view name, std::string_view text, std::string_view what) {
    const DocumentBytes document = documentBytes(text, DocumentFormat::Plain);
    if (!os::replaceFile(name, document.bytes)) {
        tell("Die Datei " + std::string(name) + " kann nicht geschrieben werden!");
        return false;
    }
    if (!document.replaced.empty()) tell(cp::standInNotice(what, document.replaced));
    return true;
}

void tell(const std::string& text) { gui::msgBox(text); }

bool keepBackup(const std::string& file) {
    // Only the program's own document is kept: a link or a pipe put at its name is none (the
    // new document replaces it, and nothing is read through it into a backup).
    if (!os::isPlainFile(file)) return true;
    const std::string moment = dtoc(clock::today()) + "_" + strTran(os::timeText(clock::hundredthsOfDay()), ":", ".");
    std::string backup = file + "." + moment + ".bak";
    for (int n = 2; os::exists(backup); ++n) backup = file + "." + moment + "_" + std::to_string(n) + ".bak";
    if (os::copyFile(file, backup)) return true;
    tell("Die Datei " + file + " kann nicht gesichert werden!" + std::string(kCrLf) +
         "Sie bleibt, wie sie ist.");
    return false;
}

bool openWithTextProgram(std::string_view file) {
    const std::string textProg = settings().cTextProg.getOr(std::string());
    const bool office = contains("LO", upper(textProg));
    const std::string program =
        office ? std::string("C:\\Progra~1\\LibreOffice\\program\\swriter.exe") : "C:\\xotr\\" + textProg;
    const std::string arguments = (office ? "--nologo " : "-nologo ") + std::string(file);
    if (os::startNamedProgram(program, arguments, false).started) return true;
    tell(office ? std::string(kOfficeMissing) : "Das Textprogramm " + program + " ist nicht ordentlich installiert");
    return false;
}

bool askYes(const std::string& title, const std::string& question) {
    gui::Part* owner = nullptr;
    if (auto oCB = vars::find("oCB"); oCB && oCB->isObject()) owner = gui::Part::fromObject(oCB->object().get());
    return gui::confirmBox(owner, question, title, gui::mb::YesNo, gui::mb::Question) == gui::mb::ResYes;
}

std::string editionName() {
    const std::string configured = settings().cProgName.getOr(std::string());
    return upper(configured.empty() ? os::programFileName() : configured);
}

bool ctrlHeld() { return gui::keyHeld(kCtrlKey); }

bool noteInCaseMemo(const std::string& wanted) {
    RoutineFrame frame("NOTIZVERMERK");
    // The note names an entry of the office's template lists (code page 1252); the case's memo
    // holds code page 850. What it lacks is written as its stand-in, and said, so that the note
    // keeps its meaning and is found again as the same note.
    const cp::FittedText fitted = cp::fitted(wanted, cp::CodePage::Cp850);
    const std::string& note = fitted.text;

    table::Table& t = areaTable(kCaseArea, "NOTIZVERMERK");
    if (contains(note, memoOf(t))) return false;
    SelectBack back;
    table::areas().select(kCaseArea);
    // A lock the caller holds on the case (its form is being edited) stays its own afterwards.
    const bool callerHeld = t.isLocked(t.recNo());
    SATZSPERREN();
    // The record as it is now that it is ours: another workstation may have noted the same.
    bool written = false;
    if (!contains(note, memoOf(t))) {
        const std::uint32_t rec = t.recNo();
        const Value before = SATZGET(kCaseArea, rec);
        const bool preNeed = upper(table::areas().alias(kCaseArea)).starts_with("VBEST");
        // The note and its save for the other offices are one write step (table/writestep.h): a
        // kill between them leaves neither, never a note the other offices do not get.
        // Given up (the exchange's files held elsewhere past the bound): taken back, and said.
        const std::string of = std::string(preNeed ? "Vorvertrag " : "Auftrag ") + allTrim(str(t.get("AUFTRNR").numOr(0), 7, 0));
        written = data::stepOrTell(
            [&] {
                auto step = exchange::beginDataStep("Vermerk zu " + of + " speichern");
                t.put("NOTIZ", Value(memoOf(t) + std::string(kCrLf) + note));
                t.commit();
                TRCKNG(kCaseArea, rec, before, preNeed ? "V" : "B");
                step->commit();
            },
            "Der Vermerk \"" + note + "\" wurde nicht in den " + of + " eingetragen.",
            // What the note records is done (the letter is written): the note is written in by
            // hand, never by writing the letter again.
            std::string("Der Vermerk kann im Notizfeld ") + (preNeed ? "des Vorvertrags" : "des Auftrags") +
                " nachgetragen werden.");
    }
    table::areas().select(kCaseArea);
    if (!callerHeld) SATZENTSPERREN();
    if (written && !fitted.replaced.empty()) tell(cp::standInNotice("Der Vermerk \"" + note + "\"", fitted.replaced));
    return written;
}

void noteForClient(const std::string& label) {
    if (label.empty()) return;
    noteInCaseMemo(cp::ansiToOem(label) + ": " + dtoc(clock::today()) + ", " + BRIEFADRESSE(Value(2), Value("A")));
}

Moment now() { return Moment{clock::today(), clock::hundredthsOfDay() / 100}; }

std::optional<Moment> lastWrite(std::string_view name) {
    const auto times = os::fileTimes(name);
    if (!times) return std::nullopt;
    return Moment{times->writeDate, times->writeHundredths / 100};
}

bool waitForFreshFile(const std::function<std::optional<Moment>()>& lastWritten, Moment start, int polls,
                      const std::function<void()>& onLook) {
    auto stale = [&] {
        if (onLook) onLook();
        const auto written = lastWritten();
        return !written || *written < start;
    };
    int k = 0;
    for (bool s = stale(); s && k <= polls; ++k) {
        clock::pause(100);
        s = stale();
    }
    return k <= polls;
}

bool waitForFreshFile(std::string_view name, Moment start, int polls, const std::function<void()>& onLook) {
    return waitForFreshFile([name] { return lastWrite(name); }, start, polls, onLook);
}

Conversion convertToPdf(const std::string& file, const std::string& pdf, const std::string& outdir, bool withProgress) {
    const Moment start = now();
    std::optional<WriterProgress> progress;
    if (withProgress) progress.emplace();
    Conversion c;
    c.started = os::startRole(os::ProgramRole::OfficeToPdf, {.file = file, .outdir = outdir}, false).started;
    if (c.started)
        c.fresh = waitForFreshFile(pdf, start, kFreshPdfPolls, [&progress] {
            if (progress) progress->step();
        });
    return c;
}

}  // namespace qvrx::letters
