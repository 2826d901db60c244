// The mourning prints of a case: template choice and copy, opening, replacing and deleting the
// case document, the root folder and a surname that is no safe file name.
#include "letters/mourningprints.h"

#include <gtest/gtest.h>

#include "letters/caseprints_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

namespace mb = gui::mb;
using term::Modifier;

// The paths the default case of the base fixture must lead to: surname "Brandt" and order number
// 4711, padded to six digits.
const std::string kFolder = "C:\\Trauerdruck\\Kaffeekarten";
const std::string kTarget = kFolder + "\\KK_Brandt_004711.ODT";
const std::string kDoc = kFolder + "\\KK_Brandt_004711.DOC";

// Runs TRAUERBRIEF against scripted answers and keys; the boxes shown and the programs started are
// collected in boxes_ and started_, which grow over several presses until a test clears them.
class MourningPrintTest : public testing::CasePrintTest {
protected:
    void SetUp() override {
        CasePrintTest::SetUp();
        os::makeDirectory(kFolder);
        // Three templates with different contents, so the bytes of the case document tell which
        // one was copied; "Alt.doc" is the one that changes the target's extension.
        write(kFolder + "\\Vorlage.odt", "Vorlage");
        write(kFolder + "\\Andere.odt", "Andere");
        write(kFolder + "\\Alt.doc", "Alt");
    }
    static void write(const std::string& name, const std::string& text) {
        os::writeTextFile(name, text, cp::CodePage::Cp1252);
    }
    // A missing file gives "<fehlt>", which keeps it apart from an empty one.
    static std::string read(const std::string& name) {
        return os::readTextFile(name, cp::CodePage::Cp1252).value_or("<fehlt>");
    }
    // The keys stay held over the following presses until set again.
    static void held(int modifiers) { term::input().setScriptedModifiers(modifiers); }
    // The documents opened so far, by the office suite's role.
    std::vector<std::vector<std::string>> opened(const std::vector<std::string>& names) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& n : names) out.push_back(os::commandFor(os::ProgramRole::OfficeOpen, {.file = n}));
        return out;
    }
    // An answer left in the queue means that an expected dialog or question did not come, so each
    // press tests for it.
    void press(const std::string& kind = "KK") {
        EXPECT_TRUE(TRAUERBRIEF(kind));
        EXPECT_EQ(gui::script::remaining(), 0u) << "every queued answer taken";
    }
};

TEST_F(MourningPrintTest, FirstPressCopiesTheChosenTemplateAndTheSecondOpensTheDocument) {
    gui::script::answerFile(kFolder + "\\Vorlage.odt");
    press();
    EXPECT_EQ(read(kTarget), "Vorlage");
    EXPECT_TRUE(boxes_.empty());

    press();  // no dialog this time
    // Both presses start the office suite, so the path stands twice.
    EXPECT_EQ(started_, opened({kTarget, kTarget}));
}

TEST_F(MourningPrintTest, ADocTemplateGivesADocDocument) {
    gui::script::answerFile(kFolder + "\\Alt.doc");
    // Taken by the notice about the format, which only informs; the copy goes on whatever the
    // answer.
    gui::script::answerMessageBox(mb::ResOk);
    press();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Die ausgewählte Datei hat nicht das Format .ODT !\r\n"
                                                    "Die KK-Datei erhält das Format .DOC."}));
    EXPECT_EQ(read(kDoc), "Alt");
    EXPECT_FALSE(os::exists(kTarget));
    // Only the ".DOC" exists: opened at once; with Ctrl the dialog comes again.
    press();
    held(int(Modifier::Ctrl));
    // Choosing nothing leaves the target at the missing ".ODT", and the fallback to the ".DOC"
    // opens it a third time.
    gui::script::answerFile("");
    press();
    EXPECT_EQ(started_, opened({kDoc, kDoc, kDoc}));
}

TEST_F(MourningPrintTest, CtrlChoosesAgainAndCancelKeepsTheOldDocument) {
    write(kTarget, "Bisher");
    held(int(Modifier::Ctrl));
    gui::script::answerFile(kFolder + "\\Andere.odt");
    // Cancel refuses the overwriting but not the opening, so this press also adds one start to the
    // two expected below.
    gui::script::answerMessageBox(mb::ResCancel);
    press();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Datei KK_Brandt_004711.ODT existiert bereits!");
    EXPECT_EQ(read(kTarget), "Bisher");

    gui::script::answerFile(kFolder + "\\Andere.odt");
    gui::script::answerMessageBox(mb::ResOk);
    press();
    EXPECT_EQ(read(kTarget), "Andere");
    EXPECT_EQ(started_, opened({kTarget, kTarget}));
}

TEST_F(MourningPrintTest, CtrlShiftDeletesAfterTheQuestion) {
    held(int(Modifier::Ctrl) | int(Modifier::Shift));
    // No document at all.
    gui::script::answerMessageBox(mb::ResOk);
    press();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Die Datei KK_Brandt_004711.ODT existiert nicht!"}));

    // A document: Cancel keeps it without a message, OK erases it.
    write(kTarget, "Bisher");
    boxes_.clear();
    gui::script::answerMessageBox(mb::ResCancel);
    press();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Datei KK_Brandt_004711.ODT existiert!");
    EXPECT_EQ(boxes_[0].text, "Wollen Sie die Datei wirklich löschen?\r\nAchtung: OK löscht die Datei " + kTarget +
                                  "\r\nabbrechen mit <Esc>");
    EXPECT_TRUE(os::exists(kTarget));
    gui::script::answerMessageBox(mb::ResOk);
    press();
    EXPECT_FALSE(os::exists(kTarget));

    // Only the ".DOC": asked with its own title.
    write(kDoc, "Doc");
    boxes_.clear();
    gui::script::answerMessageBox(mb::ResOk);
    press();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Datei KK_Brandt_004711.ODT existiert als .DOC!");
    EXPECT_FALSE(os::exists(kDoc));
    // started_ has not been cleared in this test, so this covers all its presses.
    EXPECT_TRUE(started_.empty()) << "nothing is opened";
}

TEST_F(MourningPrintTest, RootFolderAndKinds) {
    // Q: before M: before C:; a letter that is not mapped has no folder.
    os::setDrive('M', root_ / "M");
    os::makeDirectory("M:\\Trauerdruck\\Dankkarten");
    write("M:\\Trauerdruck\\Dankkarten\\DK_Brandt_004711.ODT", "M");
    press("DK");
    EXPECT_EQ(started_, opened({"M:\\Trauerdruck\\Dankkarten\\DK_Brandt_004711.ODT"}));

    // With neither Q: nor M: mapped the search falls back to C:.
    os::removeDrive('M');
    os::makeDirectory("C:\\Trauerdruck\\Karten");
    write("C:\\Trauerdruck\\Karten\\XY_Brandt_004711.ODT", "C");
    press("XY");  // any other kind: "Karten"
    // started_ still holds the press on M:, so the last entry is compared.
    EXPECT_EQ(started_.back(), opened({"C:\\Trauerdruck\\Karten\\XY_Brandt_004711.ODT"})[0]);

    // No Trauerdruck folder at all: the message, then the empty-file question (Cancel).
    os::setDrive('C', root_ / "C2");
    os::makeDirectory("C:\\XOTR");
    // The answers in the order they are taken: the missing-folder message, the template dialog,
    // the question about an empty sheet.
    gui::script::answerMessageBox(mb::ResOk);
    gui::script::answerFile("");
    gui::script::answerMessageBox(mb::ResCancel);
    boxes_.clear();
    press();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "Kann das Verzeichnis Trauerdruck nicht finden! Einstellungen überprüfen!");
    EXPECT_EQ(boxes_[1].title, "Datei existiert nicht als .odt oder .doc!");
}

TEST_F(MourningPrintTest, ASurnameThatIsNoSafeFileNameStaysInsideTheFolder) {
    EXPECT_EQ(mourningDocumentName("KK", "Mü/ller & Sohn   ", 4711), "KK_Mü_ller & Sohn_004711.ODT");
    // The separators, the colon and the control character turn into "_" first, giving
    // ".._.._C_x_"; then both ".." shrink to "_", giving "____C_x_" between "ZA_" and
    // "_000012.ODT".
    EXPECT_EQ(mourningDocumentName("ZA", "..\\..\\C:x\x01", 12), "ZA_____C_x__000012.ODT");
    setCase({{"NAME", Value("Mü/ller & Sohn")}});
    gui::script::answerFile(kFolder + "\\Vorlage.odt");
    press();
    const std::string target = kFolder + "\\KK_Mü_ller & Sohn_004711.ODT";
    EXPECT_EQ(read(target), "Vorlage");
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], opened({target})[0]);
    // The blanks and the "&" in the name must not split the argument or reach it changed.
    EXPECT_EQ(started_[0].back(), os::resolvePath(target).string()) << "the path is one argument";
}

TEST_F(MourningPrintTest, ACopyThatFailsIsReportedAndNothingOpens) {
    // This template is not created, so the copy fails and the routine returns before the opening.
    gui::script::answerFile(kFolder + "\\Verschwunden.odt");
    gui::script::answerMessageBox(mb::ResOk);
    press();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Die Vorlage " + kFolder + "\\Verschwunden.odt kann nicht nach " +
                                                    kTarget + " kopiert werden"}));
    EXPECT_FALSE(os::exists(kTarget));
    EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace qvrx
