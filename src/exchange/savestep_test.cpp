// A tracked save nested in a write step that has already written asks nothing while another
// workstation holds its transfer table: it waits a bounded while, then the step is given up with an
// error naming the file (and the workstation saving, where one is), and everything the step wrote
// is taken back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exchange/exchange_testhelper.h"
#include "exchange/trackedsave.h"
#include "platform/core/error.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class SaveInStepTest : public testing::ExchangeTest {};

TEST_F(SaveInStepTest, ASaveNestedInAWrittenStepWaitsABoundedWhileThenTheStepIsTakenBackWhole) {
    // Another workstation, started before this one wrote anything (a process of its own from the
    // start, as a workstation is): on a word it begins a step and holds it until the next word.
    int word[2] = {-1, -1}, ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(word), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t living = ::fork();
    ASSERT_GE(living, 0);
    if (living == 0) {
        char b = 0;
        if (::read(word[0], &b, 1) != 1) ::_exit(0);
        os::setComputerName("PLATZ-41");
        {
            table::WriteStep step(os::resolvePath("C:\\XOTR\\"), "Brief 123456/01 speichern");
            [[maybe_unused]] auto w = ::write(ready[1], &b, 1);
            [[maybe_unused]] auto r = ::read(word[0], &b, 1);
        }
        ::_exit(0);
    }
    const std::uint32_t kase = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
    const std::uint32_t letter = addRecord("vv", {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}});
    // A save of the letter first, so that its transfer table stands; then another handle (as
    // another workstation would) holds it open.
    use(2, "vv");
    saveLikeForm(2, letter, {{"BB", Value("01")}}, "V");
    auto holder = table::Table::open(table::resolveTableName("C:\\XOTR\\tvv", ".dbf"), table::OpenMode::Shared);
    ASSERT_TRUE(holder);
    table::areas().closeAll();
    const fs::path note = xotr() / "TTFL" / "SPEICHERT.TXT";

    // The note underway names the workstation saving: the error names it only while that
    // workstation is saving (its step under way), never one a kill left the note of.
    struct Case {
        const char* name;
        const char* note;
        bool living;
        const char* named;
    };
    for (const Case& c : {Case{"no note", nullptr, false, nullptr},
                          Case{"the note of a workstation killed", "PLATZ-41", false, nullptr},
                          Case{"the note of a workstation saving", "PLATZ-41", true, "dort speichert gerade PLATZ-41"}}) {
        SCOPED_TRACE(c.name);
        fs::remove(note);
        if (c.note) {
            fs::create_directories(note.parent_path());
            std::ofstream(note, std::ios::binary) << c.note << "\r\n";
            ASSERT_TRUE(fs::exists(note));
        }
        // The living workstation: a step under way, its computer name in its journal.
        if (c.living) {
            char b = 1;
            ASSERT_EQ(::write(word[1], &b, 1), 1);
            ASSERT_EQ(::read(ready[0], &b, 1), 1);
        }
        notices.clear();
        std::string error;
        try {
            auto step = exchange::beginDataStep("Auftrag 123456 löschen");
            table::Table& cases = use(1, "best");
            ASSERT_TRUE(cases.lock(kase));
            cases.goTo(kase);
            cases.put("NAME", Value(std::string("Neu")));
            cases.commit();
            exchange::TrackedSave save("vv", use(2, "vv").structure());
            const bool held = save.hold(123456, [&] {
                notices.push_back("gefragt");
                return notices.size() < 3;  // a clerk who gives up after three questions
            });
            ADD_FAILURE() << "the save went on inside the step (held: " << held << ")";
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (c.living) {
            char b = 1;
            [[maybe_unused]] auto w = ::write(word[1], &b, 1);
            int status = 0;
            ::waitpid(living, &status, 0);
        }
        // No question inside the step; the error names the file held; the step's write is taken back.
        EXPECT_TRUE(notices.empty());
        EXPECT_NE(error.find("tvv"), std::string::npos) << error;
        EXPECT_NE(error.find("zurückgenommen"), std::string::npos) << error;
        if (c.named) EXPECT_NE(error.find(c.named), std::string::npos) << error;
        else EXPECT_EQ(error.find("dort speichert"), std::string::npos) << error;
        table::areas().closeAll();
        EXPECT_EQ(fieldOf("C:\\XOTR\\best", kase, "NAME").str().substr(0, 5), "Meier");
        // The case is free again for another workstation.
        auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->lock(kase));
    }
    for (int fd : {word[0], word[1], ready[0], ready[1]}) ::close(fd);
    ::waitpid(living, nullptr, 0);
}

}  // namespace
}  // namespace qvrx
