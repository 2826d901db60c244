// The address dialog: its search row, the two searches and the pick list, the template and
// letter buttons, the sample record, the layout on a 1024 x 768 desktop.
#include "masterdata/addresses.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include <fstream>
#include <memory>

#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class AddressDialogTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        settings().cSystem.set("3");
        makeAddresses({
            {"KK001", "AOK", "Rheinland", "Postfach 9", "40213 Düsseldorf"},
            {"FH001", "Friedhof", "Mitte"},
            {"LV001", "Landesversicherung", "", "Ring 2", "45127 Essen"},
            {"PR001", "Pro", "Müller GmbH"},  // "Mül" across the two name lines: "ProMüller GmbH"
            {"ST001", "Steinmetz Müller"},
        });
        area(5).seek(Value("KK001"), false);
        // The template and letter routines are probes that record their calls.
        calls().clear();
        for (const char* name : {"INDITEXT", "INDITEXT_2", "HTML_BRIEF"})
            routines::add(name, [name](Args& a) -> Value {
                std::vector<Value> args;
                for (std::size_t i = 0; i < a.size(); ++i) args.push_back(a[i]);
                calls().push_back({name, args});
                return Value(false);
            });
    }
    void TearDown() override {
        table::areas().closeAll();
        settings().cSystem.release();
        DialogsTest::TearDown();
    }
    struct Call {
        std::string name;
        std::vector<Value> args;
    };
    static std::vector<Call>& calls() {
        static std::vector<Call> c;
        return c;
    }
    static std::string key5() { return rTrim(area(5).get("verskz").strOr()); }
    static gui::Dialog* pickWindow() { return gui::topModal(); }
    // Within the pick list: its title and the key its view stands on.
    static std::string pickTitle() { return vars::get("cTitle").strOr(); }
    static std::string pickKey() {
        table::Table* v = table::areas().table(15);
        return v && !v->eof() ? rTrim(v->get("verskz").strOr()) : std::string();
    }
    // The keys the pick list's view lets through, in its order.
    static std::vector<std::string> pickKeys() {
        std::vector<std::string> keys;
        table::Table* v = table::areas().table(15);
        if (!v) return keys;
        const std::uint32_t rec = v->recNo();
        for (v->goTop(); !v->eof(); v->skip(1)) keys.push_back(rTrim(v->get("verskz").strOr()));
        v->goTo(rec);
        return keys;
    }
    void touch(const char* name) {
        std::filesystem::create_directories(xotr() / "A");
        std::ofstream(xotr() / "A" / name) << "x\n";
    }
};

TEST_F(AddressDialogTest, OpeningLayoutAndTemplateButtons) {
    // No list files: no template buttons; the search field holds the trimmed key of area 5.
    script::run([&] {
        EXPECT_EQ(script::find("LO-Text"), nullptr);
        EXPECT_EQ(script::find("LO-Form"), nullptr);
        auto* field = dynamic_cast<gui::Sle*>(script::find("cVerskz"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->editBuffer(), "KK001");
        EXPECT_TRUE(field->hasInputFocus());
        EXPECT_EQ(field->currentPos(), (gui::Point{281, 281}));
        EXPECT_EQ(field->currentSize(), (gui::Size{76, 32}));
        EXPECT_EQ(pickWindow()->title, "Eingabe/Änderung von Versicherungs-Adressen");
        EXPECT_NE(script::find("Kuvert"), nullptr);
        EXPECT_NE(script::find("KuvKl"), nullptr);
        EXPECT_NE(script::find("AP-Brief"), nullptr);
        // Moving in the browse leaves the search field alone.
        script::key(gk::fn(4));
    });
    script::run([&] { EXPECT_EQ(dynamic_cast<gui::Sle*>(script::find("cVerskz"))->editBuffer(), "KK001"); });
    script::key(gk::Esc);
    table::areas().select(2);
    EXPECT_TRUE(routines::call("ADRESSEINGABE", {}).logical());
    EXPECT_EQ(table::areas().selected(), 2);
    EXPECT_EQ(key5(), "FH001");  // closed on the first address

    // With both list files (names compared without letter case) the buttons call the template
    // routines with the dialog and the folder "A\".
    touch("INDITEXT.TXT");
    touch("inditexta.txt");
    script::run([&] {
        EXPECT_NE(script::find("LO-Text"), nullptr);
        EXPECT_NE(script::find("LO-Form"), nullptr);
    });
    script::activate("LO-Form");
    script::activate("LO-Text");
    script::key(gk::Esc);
    ADRESSEINGABE(nullptr);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].name, "INDITEXT_2");
    EXPECT_EQ(calls()[1].name, "INDITEXT");
    EXPECT_TRUE(calls()[0].args[0].isObject());
    EXPECT_EQ(calls()[0].args[1].strOr(), "A\\");
}

TEST_F(AddressDialogTest, KeySearchDirectHitOrPickListFromTheNextKey) {
    // A key in small letters is searched in capitals; a hit needs no pick list.
    retype("cVerskz", "lv");
    script::activate("Such");
    script::run([&] {
        EXPECT_EQ(key5(), "LV001");
        EXPECT_FALSE(table::areas().used(15));
        EXPECT_TRUE(script::find("cVerskz")->hasInputFocus());
    });
    // No key begins with KZ: the pick list from the next key on, taken with Enter.
    retype("cVerskz", "KZ");
    script::key(gk::fn(6));
    script::run([&] {
        EXPECT_EQ(pickTitle(), "Adresse suchen zu KZ");
        EXPECT_EQ(pickKey(), "LV001");
        EXPECT_EQ(pickWindow()->currentPos(), (gui::Point{10, 38}));
        EXPECT_EQ(pickWindow()->currentSize(), (gui::Size{947, 588}));
        table::areas().table(15)->skip(1);  // the user moves one row down
    });
    script::key(gk::Enter);
    script::run([&] {
        EXPECT_EQ(key5(), "PR001");
        EXPECT_FALSE(table::areas().used(15));
        // The editor shows the picked address.
        EXPECT_EQ(rTrim(dynamic_cast<gui::Sle*>(script::find("verskz"))->editBuffer()), "PR001");
    });
    script::key(gk::Esc);
    ADRESSEINGABE(nullptr);
}

TEST_F(AddressDialogTest, NamePartSearchAsTyped) {
    struct Case {
        const char* part;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"Mül", {"PR001", "ST001"}},  // name1 followed directly by name2
        {"müll", {}},                 // letter case counts
        {"", {"FH001", "KK001", "LV001", "PR001", "ST001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        retype("cVerskz", "");
        retype("oSle0", c.part);
        script::activate("Such");
        script::run([&] {
            EXPECT_EQ(pickTitle(), std::string("Adresse suchen zu ") + c.part);
            EXPECT_EQ(pickKeys(), c.keys);
        });
        script::key(gk::Esc);
        script::run([&] {
            EXPECT_EQ(key5(), "KK001");  // Esc: back on the address before the search
            EXPECT_FALSE(table::areas().used(15));
        });
        script::key(gk::Esc);
        ADRESSEINGABE(nullptr);
        area(5).seek(Value("KK001"), false);
    }
    // The name part is ignored while the key field holds text.
    retype("oSle0", "Mül");
    script::activate("Such");
    script::run([&] { EXPECT_EQ(key5(), "KK001"); });
    script::key(gk::Esc);
    ADRESSEINGABE(nullptr);
}

TEST_F(AddressDialogTest, EveryWayOfTakingARow) {
    struct Case {
        const char* how;
        std::function<void()> take;
    };
    const Case cases[] = {
        {"Enter", [] { script::key(gk::Enter); }},
        {"F10", [] { script::key(gk::fn(10)); }},
        {"double click", [] { script::run([] { gui::postEvent(gui::ev::LbDblClick, {}, {}, gui::focusPart()); }); }},
        {"close box", [] { script::close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        area(5).seek(Value("KK001"), false);
        retype("cVerskz", "M");  // no key begins with M: the list stands on PR001
        script::activate("Such");
        script::run([&] { EXPECT_EQ(pickKey(), "PR001"); });
        c.take();
        script::run([&] { EXPECT_EQ(key5(), "PR001"); });
        script::key(gk::Esc);
        ADRESSEINGABE(nullptr);
    }
}

TEST_F(AddressDialogTest, SampleRecordOnceAndRecordedForTheOtherOffices) {
    for (int i = 0; i < 2; ++i) {
        script::key(gk::Alt + gk::Virtual + 0xDB);
        script::answerMessageBox(gui::mb::ResOk);
        script::run([&] { EXPECT_EQ(key5(), "KK001"); });
        script::key(gk::Esc);
        ADRESSEINGABE(nullptr);
        area(5).seek(Value("KK001"), false);
    }
    const auto keys = column("vers", "verskz");
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const Value& v) { return v.strOr() == "00066"; }), 1);
    ASSERT_TRUE(area(5).seek(Value("00066"), false));
    EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "PLZ_ORT");
    EXPECT_EQ(rTrim(area(5).get("gruppe").strOr()), "GR");
    // One triple for the other offices: a new address, the before state empty but for its key.
    const auto sent = column("tvers", "verskz");
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& k : sent) EXPECT_EQ(rTrim(k.strOr()), "00066");
    const auto towns = column("tvers", "plz_ort");
    EXPECT_EQ(rTrim(towns[0].strOr()), "");
    EXPECT_EQ(rTrim(towns[1].strOr()), "PLZ_ORT");
}

// Another workstation stores the sample address while this one's Alt+ß waits at the box for the
// addresses' transfer table, held by an exchange: the sample address is sought again after that
// wait and stands once, recorded once, by the workstation that stored it.
TEST_F(AddressDialogTest, ASampleRecordStoredElsewhereWhileItWaitsStandsOnce) {
    settings().nTracking.set(1);
    const std::string tvers = "C:\\XOTR\\tvers.dbf";
    if (!os::exists(tvers)) {
        table::Table& vers = area(5);
        table::Table::create(os::resolvePath(tvers), exchange::transferStructureOf(vers.structure()));
    }
    auto exchangeRun = std::make_unique<testing::OtherProcess>(os::resolvePath(tvers), os::lockmap::kOpenByte);
    ASSERT_TRUE(exchangeRun->locked());
    int boxes = 0;
    exchange::ExchangeUi box;
    box.notice = [&](const std::string&) {
        ++boxes;
        if (!exchangeRun) return;
        // The other workstation's sample address, every index of the addresses kept.
        auto other = table::Table::open(os::resolvePath("C:\\XOTR\\vers.dbf"), table::OpenMode::Shared);
        for (const auto& ix : data::indexesOf("vers"))
            if (os::exists("C:\\XOTR\\" + ix.file + ".ntx")) other->addIndex(os::resolvePath("C:\\XOTR\\" + ix.file + ".ntx"));
        ASSERT_TRUE(other->appendBlank());
        other->put("verskz", Value("00066"));
        other->put("name1", Value("NAME1"));
        other->commit();
        other->unlockAll();
        other->close();
        exchangeRun.reset();
    };
    exchange::ExchangeUiScope scope(box);
    script::key(gk::Alt + gk::Virtual + 0xDB);
    script::answerMessageBox(gui::mb::ResOk);
    script::key(gk::Esc);
    ADRESSEINGABE(nullptr);
    EXPECT_EQ(boxes, 1);
    const auto keys = column("vers", "verskz");
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const Value& v) { return v.strOr() == "00066"; }), 1);
    EXPECT_TRUE(column("tvers", "verskz").empty());
    settings().nTracking.release();
}

TEST_F(AddressDialogTest, EditorSaveIsTrackedAndLettersGoToTheWriter) {
    exchange::ExchangeUiScope ui(exchange::ExchangeUi{.okCancel = [](const std::string&, const std::string&) {
        return false;
    }});
    // F7 in the town field stores the change through the record routine.
    retype("plz_ort", "50667 Köln");
    script::key(gk::fn(7));
    script::activate("Brief");
    script::activate("AP-Brief");
    script::key(gk::Esc);
    ADRESSEINGABE(nullptr);
    ASSERT_TRUE(area(5).seek(Value("KK001"), false));
    EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "50667 Köln");
    EXPECT_EQ(column("tvers", "verskz").size(), 3u);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].name, "HTML_BRIEF");
    EXPECT_NE(calls()[0].args[0].strOr().find("AOK"), std::string::npos);
    EXPECT_EQ(calls()[1].args[0].strOr().find("AOK"), std::string::npos);  // to the client of the case
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops: without the office's template lists and with
// them (their buttons "LO-Text" and "LO-Form" in the button row; "LO-Form" was cut once they were
// there).
TEST_F(AddressDialogTest, EveryTextReadableOnTheUsualDesktops) {
    for (bool lists : {false, true}) {
        if (lists) {
            touch("inditext.txt");
            touch("inditextA.txt");
        }
        for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
            SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h) + (lists ? " mit Vorlagenlisten" : ""));
            gui::desktop().overrideSize(d);
            script::run([lists] {
                ASSERT_FALSE(gui::desktop().childList().empty());
                EXPECT_EQ(script::find("LO-Text") != nullptr, lists);
                EXPECT_EQ(script::find("LO-Form") != nullptr, lists);
                EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
            });
            script::key(gk::Esc);
            routines::call("ADRESSEINGABE", {});
        }
    }
}

// Each button that acts on the address shown asks about what was typed into it in the words of
// what it is about to do; none of them but the envelopes' is a print (all of them once asked
// "Vor dem Drucken speichern?"). Cancel runs nothing and keeps what was typed.
TEST_F(AddressDialogTest, EachButtonAsksBeforeItsOwnAction) {
    touch("inditext.txt");
    touch("inditextA.txt");
    auto shown = std::make_shared<std::vector<term::ShownBox>>();
    const term::BoxWatcher before = term::setBoxWatcher([shown](const term::ShownBox& b) { shown->push_back(b); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    struct Case {
        const char* button;
        const char* question;
        const char* title;
    };
    const Case cases[] = {
        {"Kuvert", "Vor dem Drucken des Umschlags speichern?", "Umschlag drucken"},
        {"KuvKl", "Vor dem Drucken des Umschlags speichern?", "Umschlag drucken"},
        {"LO-Text", "Vor dem Füllen der Vorlage speichern?", "Vorlage füllen"},
        {"LO-Form", "Vor dem Füllen der Vorlage speichern?", "Vorlage füllen"},
        {"Brief", "Vor dem Schreiben des Briefes speichern?", "Brief schreiben"},
        {"AP-Brief", "Vor dem Schreiben des Briefes speichern?", "Brief schreiben"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        shown->clear();
        calls().clear();
        retype("plz_ort", "50667 Köln");
        script::activate(c.button);
        script::answerMessageBox(gui::mb::ResCancel);
        std::string typed;
        script::run([&typed] { typed = dynamic_cast<gui::Sle*>(script::find("plz_ort"))->editBuffer(); });
        // Esc: the closing question, No.
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        ADRESSEINGABE(nullptr);
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_FALSE(shown->empty());
        const term::ShownBox& asked = shown->front();
        EXPECT_NE(asked.text.find(c.question), std::string::npos) << asked.text;
        EXPECT_EQ(asked.text.find("Vor dem Drucken speichern"), std::string::npos) << asked.text;
        EXPECT_EQ(asked.title, c.title);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(typed, "50667 Köln");
        ASSERT_TRUE(area(5).seek(Value("KK001"), false));
        EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "40213 Düsseldorf");
    }
}

// A character the tables cannot hold is refused in every field of the dialog; the search key and
// the name part are only searched for, so their refusal does not speak of storing, while the
// address's own fields keep the words of a stored field. The field keeps what was typed before
// the character, and the stored address is not touched.
TEST_F(AddressDialogTest, SearchFieldsRefuseACharacterWithoutSpeakingOfStoring) {
    auto shown = std::make_shared<std::vector<term::ShownBox>>();
    const term::BoxWatcher before = term::setBoxWatcher([shown](const term::ShownBox& b) { shown->push_back(b); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    const std::string unused = "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.";
    const std::string stored = "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.";
    struct Case {
        const char* field;
        const std::string& box;
    } cases[] = {
        {"cVerskz", unused},  // the search key beside "Kennzeichen:"
        {"oSle0", unused},    // the name part
        {"plz_ort", stored},  // a field of the address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        shown->clear();
        script::typeInto(c.field, "€");
        script::answerMessageBox(gui::mb::ResOk);
        std::string kept = "?";
        script::run([&kept, &c] { kept = dynamic_cast<gui::Sle*>(script::find(c.field))->editBuffer(); });
        script::key(gk::Esc);
        ADRESSEINGABE(nullptr);
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_FALSE(shown->empty());
        EXPECT_EQ(shown->front().text, c.box);
        EXPECT_EQ(shown->front().title, "Ungültige Eingabe");
        EXPECT_NE(kept, "?");
        EXPECT_EQ(kept.find("€"), std::string::npos) << kept;
        ASSERT_TRUE(area(5).seek(Value("KK001"), false));
        EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "40213 Düsseldorf");
    }
}

}  // namespace
}  // namespace qvrx
