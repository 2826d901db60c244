// A start-up merge broken off and taken up again later: between the two, the branch's users may
// go on saving (another workstation, which runs no merge, or the same one before its next start).
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/startup.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

class ResumeOfficesTest : public OfficesTest {
protected:
    // A branch's start with the exchange whose merge is broken off after `after` triples applied,
    // the order lines' counted too; the fetched set stays in the fetch folder for the next start.
    // Returns false when the start-up exchange did not come to the merge.
    bool startBrokenOff(int office, int after) {
        actAs(office);
        if (startupExchange("O") != "L") return false;
        int merged = 0;
        exchange::afterMergedTriple = [&](const std::string&) {
            if (++merged == after) throw std::runtime_error("Mischen abgebrochen");
        };
        mergeAtStart(office);
        exchange::afterMergedTriple = nullptr;
        return true;
    }
    // The same start killed after `after` triples applied: the branch's data directory is left as
    // the files stood on disk at that moment (a record not yet written, the stamp store's rows not
    // yet written, the conflict log not yet written are lost with the program).
    bool startKilled(int office, int after) {
        actAs(office);
        if (startupExchange("O") != "L") return false;
        const std::filesystem::path dir = dataDir(office), kept = dir.parent_path() / "killed-copy";
        int merged = 0;
        exchange::afterMergedTriple = [&](const std::string&) {
            if (++merged != after) return;
            std::filesystem::remove_all(kept);
            std::filesystem::copy(dir, kept, std::filesystem::copy_options::recursive);
            throw std::runtime_error("Programm abgebrochen");
        };
        mergeAtStart(office);
        exchange::afterMergedTriple = nullptr;
        if (std::filesystem::exists(kept)) {
            std::filesystem::remove_all(dir);
            std::filesystem::rename(kept, dir);
        }
        return true;
    }
    // The branch's next start without an exchange: the set that waits in the fetch folder is
    // merged.
    void nextStart(int office) {
        actAs(office);
        mergeAtStart(office);
    }

    // The head office's intake of a branch's hand-over broken off after `after` triples applied,
    // then done again (the next intake of the same folder).
    void intakeBrokenOff(int office, int after) {
        int merged = 0;
        exchange::afterMergedTriple = [&](const std::string&) {
            if (++merged == after) throw std::runtime_error("Mischen abgebrochen");
        };
        try {
            headIntake(office);
        } catch (const std::runtime_error&) {
        }
        exchange::afterMergedTriple = nullptr;
        table::areas().closeAll();
        headIntake(office);
    }

private:
    void mergeAtStart(int) {
        exchange::StartupServices saved = exchange::startupServices();
        exchange::startupServices().checkRun = [] {};
        exchange::startupServices().reloadSettings = [] {};
        try {
            startupMerge("L");
        } catch (const std::runtime_error&) {
        }
        exchange::startupServices() = saved;
        table::areas().closeAll();
    }
};

}  // namespace qvrx::testing
