// The head office's intake of a branch's hand-over folder and the laptop-to-server transfer
// (TTPRO5CS): the office's numbered sets in their order, then its loose tables, each merged from a
// copy in the head office's own folder. What the branch's files cost is bounded for the whole
// intake (IntakeBound: bytes and time across all its sets and tables; the rest waits for the next
// intake), the branch's tables are held, counted, copied and checked before the merge takes the
// head office's stamp store and log, and everything the intake passes over is told in one box
// (OneNotice), its details in the conflict log.
#include <cstdint>
#include <exception>
#include <string>

#include "data/packing.h"
#include "exchange/lostsets.h"
#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/numberrepair.h"
#include "exchange/otherscopy.h"
#include "exchange/pickupfolders.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/told.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/undolog.h"
#include "state/settings.h"

namespace qvrx {

namespace {

using namespace exchange;
using namespace exchange::merging;

// The name of the office's folder ("DU" of "T:\\XOTR\\DU\\").
std::string handOverCode(const std::string& client) {
    std::string code = client.substr(0, client.size() - 1);
    return code.substr(code.find_last_of("\\:/") + 1);
}

}  // namespace

void TTPRO5CS(std::string_view cClient, std::string_view cServer) {
    RoutineFrame frame("TTPRO5CS");
    auto& ui = exchangeUi();
    if (upper(settings().cLon.getOr(std::string())) == "L" && !os::isDirectory("C:\\XOTR\\ob")) {
        ui.clear();
        ui.say(10, 10, " FEHLER ! Starten Sie das Programm neu im Netzwerk-Modus ");
        ui.waitKey();
        return;
    }
    std::string client = allTrim(cClient).empty() ? std::string("C:\\XOTR\\") : withBackslash(allTrim(cClient));
    std::string server = allTrim(cServer).empty() ? dataDirectory() : withBackslash(allTrim(cServer));
    MergeOptions opt;
    opt.onlyPending = true;
    opt.markSent = true;
    opt.serverTransfer = server;
    opt.askMissingCase = true;
    opt.progressRow = 6;
    // The writer is known by the folder, whatever the folder's own files say; a folder of no
    // office is not taken in at all.
    opt.sender = handOverOffice(client);
    if (opt.sender < 0) {
        ui.notice("Das Verzeichnis " + client +
                  " ist kein Übergabeverzeichnis eines Büros; seine Übertragungsdateien werden übergangen!");
        return;
    }
    ui.clear();
    MergeReport decided;
    const auto add = [&decided] {
        decided.conflicts += mergeReport().conflicts;
        decided.sections += mergeReport().sections;
        decided.refused += mergeReport().refused;
        decided.logPath = mergeReport().logPath;
    };
    // A wait on what another program holds (a table of the office's folder, the head office's own
    // log held by another workstation) ends after its bound: the steps done stand, the step under
    // way is put back, and the office's intake is left for the next run.
    const std::string code = handOverCode(client);
    const std::string leftForNext = "; die Übernahme" + (opt.sender > 0 ? " von Büro " + code : std::string()) +
                                    " endet hier und wird bei der nächsten Übernahme fortgesetzt.";
    // Everything this intake passes over, refuses or leaves for later is told in one box at its end.
    const OneNotice one(opt.sender > 0 ? code : std::string(), opt.sender, server + std::string(kConflictLogName));
    // One bound for all waits on the tables of that office's folder in this intake.
    beginOthersWaits();
    // What the table engine passes over in that office's folder is named once, at the intake's end.
    const PassedOverGathered gathered(opt.sender > 0);
    // A folder of far more entries than an office leaves there is not looked at: each would cost a
    // look at every intake. That office's intake is left for the next run; the others go on.
    if (opt.sender > 0 && holdsMoreThan(client, kMostFolderEntries)) {
        tellPassedOver("Das Verzeichnis " + client + " enthält mehr als " + std::to_string(kMostFolderEntries) +
                       " Einträge und wird nicht gelesen" + leftForNext);
        return;
    }
    // What the office's files may cost this intake, across its sets and loose tables: what is past
    // it waits for the next intake, said once.
    IntakeBound bound;
    const std::string boundReached =
        "Die Übernahme von Büro " + code + " hat ihre Grenze für eine Übernahme erreicht (" +
        std::to_string(IntakeBound::kIntakeBytes) + " Bytes oder " +
        std::to_string(IntakeBound::kIntakeHundredths / 100) +
        " Sekunden); die übrigen Übertragungssätze und Übertragungsdateien werden bei der nächsten Übernahme "
        "eingegliedert.";
    LooseCopies loose;
    struct LooseDone {
        LooseCopies& loose;
        ~LooseDone() { loose.remove(); }
    } looseDone{loose};
    try {
        if (opt.sender > 0) {
            // The office's numbered sets in their order: a set merged already goes; the next one is
            // merged, recorded and removed; a missing one, or one that is not whole or not the
            // office's, makes it and the later ones wait, and the user is told. The record goes back
            // to the office in its pickup folder.
            settleHeadOfficeNumbers(server, branchCodes());
            SetNumbers numbers = readSetNumbers(server);
            // Each set is merged from a copy in the head office's own folder (`TTFL\EINGANG\<code>\`),
            // which takes the intake's marks: the set in the office's folder is never written here, so
            // a merge broken off leaves it whole for the next intake, which takes the copy up again.
            const std::string work = server + "TTFL\\EINGANG\\" + code + "\\";
            const auto dropDone = [&] {
                for (int n : setsIn(work))
                    if (n <= numbers.mergedOf(opt.sender)) removeSet(work + setFolderName(n) + "\\");
            };
            dropDone();
            // A replacement the office sent for a set it no longer had is named once merged: known
            // by the mark of the copy merged (checked whole), never by a look at the sets waiting.
            int replacement = 0;
            const int mergedBefore = numbers.mergedOf(opt.sender);
            const SetWalkStop stop = mergeSetsInOrder(
                client, opt.sender, opt.sender, numbers, server, [&](const std::string& set, std::string& fault) {
                    // Begun only while the intake's bound leaves room for it (the first set always):
                    // the rest waits for the next intake.
                    if (!bound.mayBegin(setNamedBytes(set))) return SetTaken::Waits;
                    os::makeDirectory(server + "TTFL");
                    os::makeDirectory(server + "TTFL\\EINGANG");
                    // Copied by its sizes, its records checked and its texts named, and checked as
                    // the copy: what was checked is what is merged, and the set's content is read
                    // once, in proportion to the changes it carries.
                    std::string why;
                    const auto copy = workCopyOf(set, work, true, &why, &bound);
                    if (!copy) {
                        fault = why.empty() ? "er konnte nicht nach " + work + " kopiert werden" : why;
                        return SetTaken::NotWhole;
                    }
                    if (const SetCheck made = readSetManifest(*copy); made.replacement && replacement == 0)
                        replacement = made.number;
                    mergeInto(*copy, server, opt);
                    add();
                    return SetTaken::Merged;
                });
            dropDone();
            namePassedOver(client, stop.passedOver);
            if (const std::string told = replacementMergedText(code, replacement, mergedBefore, numbers.mergedOf(opt.sender));
                !told.empty())
                tellPassedOver(told);
            if (stop.kind == SetWalkStop::Gap)
                tellPassedOver("Der Übertragungssatz Nr. " + std::to_string(stop.number) + " von Büro " + code +
                               " fehlt noch; die späteren Sätze warten in " + client + ". Das Büro schickt ihn bei "
                               "seiner nächsten Übertragung erneut oder, wenn es ihn nicht mehr hat, an seiner Stelle "
                               "eine vollständige Abschrift.");
            else if (stop.kind == SetWalkStop::Waits)
                tellPassedOver(boundReached);
            else if (stop.kind != SetWalkStop::End)
                tellPassedOver("Der Übertragungssatz Nr. " + std::to_string(stop.number) + " von Büro " + code + " in " +
                               client +
                               (stop.kind == SetWalkStop::OtherSender ? " stammt nicht von diesem Büro"
                                                                      : " ist nicht vollständig (" + stop.fault + ")") +
                               "; er und die späteren Sätze werden nicht eingegliedert.");
            // Its own record in its data directory; the copy for the office only into the pickup
            // folder the head office made (pickupfolders.h).
            recordMergedFromBranch(server, client, numbers.mergedOf(opt.sender));
            if (stop.kind == SetWalkStop::Waits) {
                if (decided.conflicts > 0) ui.alert(conflictMessage(decided), {"OK"}, std::string(kAlertColour));
                return;
            }
        }
        // Loose tables: the laptop transfer of the own folder, and a branch of an earlier version
        // (in a folder that branch writes). Walked also when there are none: every merge ends by
        // deciding the letters and sections of the cases whose deletion an own save took back.
        // Another office's loose tables larger together than what the intake may still read are not
        // read at all now.
        if (opt.sender > 0) {
            const std::uint64_t lying = looseBytesIn(client);
            if (lying > bound.left() || !bound.mayBegin(lying)) {
                if (bound.taken() > 0)
                    tellPassedOver(boundReached);
                else
                    tellPassedOver("Die Übertragungsdateien in " + client + " sind zusammen mit " +
                                   std::to_string(lying) + " Bytes größer als die Grenze von " +
                                   std::to_string(bound.left()) + " Bytes und werden nicht gelesen" + leftForNext);
                if (decided.conflicts > 0) ui.alert(conflictMessage(decided), {"OK"}, std::string(kAlertColour));
                return;
            }
            // A step of a merge into the data directory a kill left is put back before the
            // branch's tables are copied (it may hold marks in them).
            data::takeUpBrokenMergeStep(server);
            // Held, counted, copied as counted into the head office's own folder and checked, before
            // the merge holds anything of the head office's.
            os::makeDirectory(server + "TTFL");
            os::makeDirectory(server + "TTFL\\EINGANG");
            os::makeDirectory(server + "TTFL\\EINGANG\\" + code);
            loose = holdAndCopyLoose(client, server + "TTFL\\EINGANG\\" + code + "\\LOSE\\", bound);
            opt.loose = &loose;
        }
        mergeInto(client, server, opt);
        add();
        // A table that could not be held, counted or copied ends the intake of that office here,
        // after the tables before it.
        if (loose.stop) std::rethrow_exception(loose.stop);
    } catch (const OthersTableHeld& held) {
        tellPassedOver("Die Übertragungsdatei " + held.path + " wird von einem anderen Programm gehalten" + leftForNext);
    } catch (const OthersTableBeyond& beyond) {
        tellPassedOver("Die Übertragungsdatei " + beyond.path + " wird nicht gelesen (" + beyond.fault + ")" + leftForNext);
    } catch (const table::UndoLogHeld& held) {
        tellPassedOver("Das Änderungsprotokoll " + programPathOf(held.log()) +
                       " wird von einem anderen Arbeitsplatz gehalten" + leftForNext);
    }
    // The office that took the changes in tells its users what it decided, as the start-up merge
    // does.
    if (decided.conflicts > 0) ui.alert(conflictMessage(decided), {"OK"}, std::string(kAlertColour));
}

}  // namespace qvrx
