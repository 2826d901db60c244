/*
 * Finds, creates, opens or deletes the word-processor document that one print kind has for the
 * current record of work area 1. TRAUERBRIEF builds the target path from the root folder, the
 * kind's folder and mourningDocumentName, then either hands over to deleteDocument or goes on
 * through template choice, copy and opening. The target can change on that way, to the extension
 * of the chosen template or to an existing ".DOC", so later steps test the path again and do not
 * rely on what was found at the start. The modifier keys are read once, before the first box or
 * dialog.
 */
#include "letters/mourningprints.h"

#include <optional>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/core/codepage.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {

namespace {

std::string kindFolder(const std::string& kind) {
    if (kind == "KK") return "Kaffeekarten";
    if (kind == "TK") return "Trauerkarten";
    if (kind == "DK") return "Dankkarten";
    if (kind == "ZA") return "Zeitungsanzeigen";
    if (kind == "ZD") return "Zeitungsdankanzeigen";
    return "Karten";
}

// The first "Trauerdruck" folder of Q:, M:, C: (a drive that is not mapped has none).
std::string root() {
    for (const char* r : {"Q:\\Trauerdruck", "M:\\Trauerdruck"})
        if (os::isDirectory(r)) return r;
    // Returned without a look at the disk, so TRAUERBRIEF tests the result and reports a missing
    // folder itself.
    return "C:\\Trauerdruck";
}

std::string lineBreak() {
    auto v = vars::find("CRLF");
    return v && v->isString() ? v->str() : std::string("\r\n");
}

// The name without its folder.
std::string fileNameOf(const std::string& path) {
    const auto p = path.find_last_of("\\/");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// The extension from the last point on ("" when there is none).
std::string extensionOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    const auto d = name.rfind('.');
    return d == std::string::npos ? std::string() : name.substr(d);
}

std::string withExtension(const std::string& path, const std::string& ext) {
    // A point counts only inside the file name. For "C:\a.b\Alt" the point is at 4 and the name
    // starts at 7, so ".DOC" is appended; without a separator npos + 1 wraps to 0 and a point
    // anywhere counts.
    const auto d = path.rfind('.');
    return (d == std::string::npos || d < path.find_last_of("\\/") + 1 ? path : path.substr(0, d)) + ext;
}

bool sameFile(const std::string& a, const std::string& b) {
    const auto ra = os::tryResolvePath(a), rb = os::tryResolvePath(b);
    return ra && rb && os::sameNameIgnoringCase(ra->string(), rb->string());
}

bool confirmed(const std::string& text, const std::string& title) {
    return gui::confirmBox(nullptr, text, title, gui::mb::OkCancel, gui::mb::Question) == gui::mb::ResOk;
}

bool erase(const std::string& path) {
    if (os::eraseFile(path)) return true;
    gui::msgBox("Die Datei " + path + " kann nicht gelöscht werden");
    return false;
}

// Ctrl+Shift: the case document is deleted after a confirmation, the ".ODT" first, else the
// ".DOC" of the same name.
void deleteDocument(const std::string& target, const std::string& doc) {
    const std::string nl = lineBreak();
    const std::string question = "Wollen Sie die Datei wirklich löschen?" + nl + "Achtung: OK löscht die Datei " + target +
                                 nl + "abbrechen mit <Esc>";
    // Kept from before the erasing: the last line must tell a document that was there and declined
    // from one that was not there. Declining the ".ODT" goes on to the ".DOC" question.
    const bool existed = os::exists(target);
    if (existed && confirmed(question, "Datei " + fileNameOf(target) + " existiert!")) {
        erase(target);
        return;
    }
    bool docErased = false;
    if (os::exists(doc) && confirmed(question, "Datei " + fileNameOf(target) + " existiert als .DOC!"))
        docErased = erase(doc);
    if (!existed && !docErased) gui::msgBox("Die Datei " + fileNameOf(target) + " existiert nicht!");
}

}  // namespace

std::string mourningDocumentName(const std::string& kind, const std::string& surname, double orderNumber) {
    // Nothing of the surname may lead out of the folder or change the drive.
    // (Byte by byte: these are all ASCII, which never occurs inside a UTF-8 sequence.)
    std::string safe = rTrim(surname);
    for (char& ch : safe) {
        // Plain char may be signed; without the cast the bytes of "ü" could be negative and count
        // as control characters.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7f || ch == '\\' || ch == '/' || ch == ':') ch = '_';
    }
    // Searches from the start after each replacement until no pair is left: "..." becomes "_.". A
    // pass shortens the text by one, so the loop ends.
    for (auto p = safe.find(".."); p != std::string::npos; p = safe.find("..")) safe.replace(p, 2, "_");
    return kind + "_" + safe + "_" + strZero(orderNumber, 6) + ".ODT";
}

bool TRAUERBRIEF(const std::string& kind, const std::string& folderArg) {
    RoutineFrame frame("TRAUERBRIEF");
    PrivateScope scope;
    scope.declare("cFileNEU");
    const bool ctrl = gui::keyHeld(term::gkey::CtrlKey), shift = gui::keyHeld(term::gkey::ShiftKey);
    const std::string top = root();
    const std::string folder = folderArg.empty() ? top + "\\" + kindFolder(kind) : folderArg;
    // Only a message: the routine goes on, and a folder argument may still lead to a document.
    if (!os::isDirectory(top)) gui::msgBox("Kann das Verzeichnis Trauerdruck nicht finden! Einstellungen überprüfen!");

    table::Table* c = table::areas().table(1);
    // Without a table in area 1 the name is empty and the number 0, which gives "KK__000000.ODT".
    const std::string surname = c ? c->get("NAME").strOr() : std::string();
    const double number = c ? c->get("AUFTRNR").numOr(0) : 0;
    std::string target = folder + "\\" + mourningDocumentName(kind, surname, number);
    vars::set("cFileNEU", Value(target));
    const std::string doc = withExtension(target, ".DOC");

    if (ctrl && shift) {
        deleteDocument(target, doc);
        return true;
    }

    const std::string nl = lineBreak();
    std::optional<std::string> chosen;
    // Comes down to: Ctrl held, or neither the ".ODT" nor the ".DOC" there. Otherwise the existing
    // document is opened without a dialog.
    if ((!os::exists(target) || ctrl) && !(os::exists(doc) && !ctrl))
        chosen = gui::fileOpenDialog(nullptr, "Suche nach Vorlage für " + target + " :", folder);
    if (chosen && !chosen->empty() && !sameFile(*chosen, target)) {
        const std::string ext = upper(extensionOf(*chosen));
        if (ext != ".ODT") {
            gui::msgBox("Die ausgewählte Datei hat nicht das Format .ODT !" + nl + "Die " + kind +
                        "-Datei erhält das Format " + ext + ".");
            target = withExtension(target, ext);
            vars::set("cFileNEU", Value(target));
        }
        // Asked again because the target may have changed: choosing the case's own ".DOC" with
        // Ctrl makes it the target, and it must not be copied onto itself.
        if (!sameFile(*chosen, target)) {
            const bool existed = os::exists(target);
            const bool copy = !existed || confirmed("Wollen Sie die Datei gleichen Namens wirklich überschreiben?" + nl +
                                                        "Achtung: OK überschreibt die bisherige Datei " + target + nl +
                                                        "abbrechen mit <Esc>",
                                                    "Datei " + fileNameOf(target) + " existiert bereits!");
            std::error_code ec;
            if (copy && !os::copyFile(*chosen, target, &ec)) {
                // A half copy is not opened: what is left of it goes, an older document stays.
                if (!existed && os::exists(target)) os::eraseFile(target);
                gui::msgBox("Die Vorlage " + *chosen + " kann nicht nach " + target + " kopiert werden");
                return true;
            }
        }
    }
    // The ".ODT" is still missing here when the dialog was skipped or cancelled; a target that
    // took another extension does not fall back to the ".DOC".
    if (upper(extensionOf(target)) == ".ODT" && !os::exists(target)) {
        if (os::exists(doc)) {
            target = doc;
        } else if (confirmed("Wollen Sie eine leere Datei gleichen Namens neu erzeugen?" + nl +
                                 "Achtung: OK erzeugt ein leeres Blatt für " + target + nl + "abbrechen mit <Esc>",
                             "Datei existiert nicht als .odt oder .doc!")) {
            os::writeTextFile(target, "", cp::CodePage::Cp1252);
        }
    }
    // Declining the empty sheet leaves no file, and then nothing is started.
    if (os::exists(target)) os::startRole(os::ProgramRole::OfficeOpen, {.file = target}, false);
    return true;
}

}  // namespace qvrx
