// The notice of a step a take-up took back, by whose step it was and what it was: the record of a
// print or of a letter's note says what stands and where to enter what is missing, never to print
// or write again; another workstation's step is named as that workstation's work; only this
// workstation's own step is given to its clerk to check and run again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/trackedsave.h"
#include "platform/os/identity.h"

namespace qvrx {
namespace {

TEST(TakenBackNoticeTest, SaysWhatStandsAndWhoseWorkItWas) {
    struct Case {
        const char* what;
        const char* workstation;
        std::vector<const char*> says;
        std::vector<const char*> never;
    };
    const char* const runAgain = "führen Sie ihn noch einmal aus";
    const std::vector<Case> cases = {
        {"Auftrag 4711 speichern", "PC-A", {"von Arbeitsplatz PC-A", runAgain}, {}},
        {"Auftrag 4711 speichern", "pc-a", {runAgain}, {}},
        {"Auftrag 4711 speichern", "PC-B",
         {"Er ist nicht gespeichert.", "die Arbeit von Arbeitsplatz PC-B", "dort nachzuholen, nicht hier"},
         {runAgain}},
        {"Übernahme", "", {"eines anderen Arbeitsplatzes"}, {runAgain}},
        {"Mahnung 4711 drucken", "PC-B",
         {"Die Mahnung zu Auftrag 4711 ist gedruckt, aber ihr Datum wurde nicht eingetragen.",
          "Bitte nicht noch einmal drucken", "Auftragskontrolle", "Terminkalender"},
         {runAgain, "nicht gespeichert"}},
        {"Mahnung 4711 drucken", "PC-A", {"Bitte nicht noch einmal drucken"}, {runAgain}},
        {"Mahnung drucken", "PC-B", {"Die Mahnung ist gedruckt"}, {runAgain}},
        {"Rechnung 4711 drucken", "PC-B",
         {"Die Rechnung zu Auftrag 4711 ist gedruckt", "bitte nicht noch einmal verschicken"}, {runAgain}},
        {"Aufstellung 4711 drucken", "PC-B",
         {"Die Aufstellung zu Auftrag 4711 ist gedruckt", "bitte nicht noch einmal verschicken", "Terminkalender"},
         {runAgain}},
        {"Vermerk zu Auftrag 4711 speichern", "PC-B",
         {"Der Brief ist geschrieben, aber sein Vermerk wurde nicht in den Auftrag 4711 eingetragen.",
          "Bitte den Brief nicht noch einmal schreiben", "Notizfeld"},
         {runAgain}},
        {"Vermerk zu Vorvertrag 700001 speichern", "PC-A", {"nicht in den Vorvertrag 700001 eingetragen"}, {runAgain}},
    };
    os::setComputerName("PC-A");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " / " + c.workstation);
        const std::string text = exchange::takenBackText(c.what, c.workstation, 0);
        EXPECT_TRUE(text.starts_with("Ein unterbrochener Arbeitsschritt")) << text;
        EXPECT_NE(text.find(std::string("wurde zurückgenommen: ") + c.what + ".\r\n"), std::string::npos) << text;
        for (const char* s : c.says) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        for (const char* s : c.never) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
    }
    os::setComputerName(std::nullopt);
}

}  // namespace
}  // namespace qvrx
