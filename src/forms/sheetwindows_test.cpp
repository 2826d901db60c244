// The sheets on the Windows printer (recorded): questions, copies, left-out items, blocks and
// totals, relative positions, page codes, the font record; and the picture page.
#include <gtest/gtest.h>

#include <algorithm>

#include "billing/printfieldform.h"
#include "data/committedread_testhelper.h"
#include "data/opener.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "orders/dunningblocks.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/keyboard.h"
#include "forms/formsheets.h"
#include "forms/sheets_testhelper.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

using print::RecordedOp;
using Item = testing::SheetItem;
namespace gk = term::gkey;


class SheetWindowsTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        registerPrintFieldFormRoutines();
        vars::setPublic("cDrucker", Value("HP"));
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("zschl_voll", Value(19.0));
        vars::setPublic("xdmeu", Value("E"));
        vars::setPublic("xFaktor", Value(1.95583));
        append("best", {{"AUFTRNR", Value(4711)}, {"NAME", Value("Meier")}});
        struct Line {
            const char* kennz;
            const char* zeile;
            const char* text;
            double euro;
        };
        for (const Line& l : {Line{"1", "01", "Sarg", 1000.0}, Line{"2", "02", "Gebühr", 50.0},
                              Line{"2", "03", "Blumen", 0.0}})
            append("auftr", {{"AUFTRNR", Value(4711)}, {"KENNZ", Value(l.kennz)}, {"ZEILE", Value(l.zeile)},
                             {"BEZEICH", Value(l.text)}, {"BETRAGEU", Value(l.euro)}, {"RN", Value(" ")}});
        reindex();
        table::WorkAreas& areas = table::areas();
        areas.select(3);
        DBAUFMACHEN("auftr", std::string_view("xaufauf"), std::string_view("S"));
        areas.select(1);
        DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
        areas.table(1)->seek(Value("  4711"));
    }

    static void sheet(std::string_view name, const std::vector<Item>& items) { testing::fillSheet(name, items); }
    // Prints the sheet; each correction dialog is accepted with F10.
    Value print(std::string_view name, int dialogs, Value& copies, Value& version) {
        for (int i = 0; i < dialogs; ++i) gui::script::key(gk::fn(10));
        std::vector<Value> a = {Value(name), Value(), Value(), Value(), Value(), Value(), Value(), Value(0), Value(0)};
        Args args(a, (1u << 7) | (1u << 8));
        const Value r = BLATTDRG(a[0], nullptr, Value(), Value(), &args);
        copies = a[7];
        version = a[8];
        return r;
    }
    Value print(std::string_view name, int dialogs = 1) {
        Value c, v;
        return print(name, dialogs, c, v);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const RecordedOp& op : recorded(RecordedOp::Kind::Text)) out.push_back(op.text);
        return out;
    }
};

TEST_F(SheetWindowsTest, WithoutQuestionsOneCopyOfTheItems) {
    sheet("Bl_sfa", {{"", "", "", "Name:", 1, "1", "NAME", 1, 3, 10}, {"", "", "", "Ort", 1, "", "", 0, -1, 0}});
    Value copies, version;
    print("Bl_sfa", 1, copies, version);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Name:", "Meier", "Ort"}));
    EXPECT_EQ(copies.numOr(9), -1);
    EXPECT_EQ(version.numOr(9), 0);
    const auto ops = recorded(RecordedOp::Kind::Text);
    // Row 3 of the grid of the Windows-font record (100 offsets, 42 a row, 21 a column) on a
    // printable area of 2800 from L = 50: y = 2800 - 100 - 126, x = 100 + 50 + 210.
    EXPECT_EQ(ops[0].at.x, 360);
    EXPECT_EQ(ops[0].at.y, 2574);
    // The value continues where the text ended; row -1 and column 0 continue on the next row at
    // the column where the previous text ended.
    EXPECT_GT(ops[1].at.x, ops[0].at.x);
    EXPECT_EQ(ops[1].at.y, ops[0].at.y);
    EXPECT_GT(ops[2].at.x, ops[1].at.x);
    EXPECT_EQ(ops[2].at.y, 2574 - 42);
    EXPECT_EQ(documentOps(), (std::vector<RecordedOp::Kind>{RecordedOp::Kind::BeginDocument, RecordedOp::Kind::EndDocument,
                                                            RecordedOp::Kind::Release}));
}

TEST_F(SheetWindowsTest, QuestionsSetOnlyTheSheetsOwnVariables) {
    sheet("Bl_r", {{"", "M", "", "MwSt", 1, "", "", 0, 5, 1}, {"", "H", "", "DM", 1, "", "", 0, 6, 1},
                   {"", "", "", "Text", 1, "", "", 0, 7, 1}});
    sheet("Bl_rp", {{"", "t", "Mehrwertsteuer?", "j", 0, "", "cMwstjn", 0, 0, 0},
                    {"", "t", "Pfad", "/tmp/anderswo", 0, "", "cDatver", 0, 0, 0},
                    {"", "t", "Anzahl", "2", 0, "", "cAnz", 0, 0, 0}});
    Value copies, version;
    print("Bl_r", 2, copies, version);
    // The VAT item prints, the second-currency item stays out, two copies on two pages.
    EXPECT_EQ(texts(), (std::vector<std::string>{"MwSt", "Text", "MwSt", "Text"}));
    EXPECT_EQ(recorded(RecordedOp::Kind::NewPage).size(), 1u);
    EXPECT_EQ(vars::get("cDatver").str(), "C:\\XOTR\\");
    EXPECT_EQ(copies.numOr(9), -1);
}

TEST_F(SheetWindowsTest, ItemsReadTheProgramButNeverChangeIt) {
    vars::setPublic("lDirektDruck", Value(false));
    vars::setPublic("cBuero", Value("Zuzezizavo"));
    vars::setPublic("cCodewort", Value("GEHEIM"));
    // Every item text that would write, run a block, a macro or an object, or read a code word.
    for (const char* t : {"cDatver:='D:\\FREMD\\'", "lDirektDruck:=.T.", "cBuero+='x'", "FNT_SET(@cDatver,'D:\\',@cBuero,'x')",
                          "EVAL({||cDatver:='D:\\'})", "{||1}", "&('cDatver:=1')", "oBest:cName", "cCodewort",
                          "'&cCodewort'"})
        EXPECT_EQ(sheetEvaluate(t).strOr(), "X X X X X") << t;
    EXPECT_EQ(vars::get("cDatver").str(), "C:\\XOTR\\");
    EXPECT_FALSE(vars::get("lDirektDruck").logical());
    EXPECT_EQ(vars::get("cBuero").str(), "Zuzezizavo");
    // Nor does an item grow a text or an array past what a page holds.
    for (const char* t : {"REPLICATE('A',30000)+REPLICATE('A',30000)", "(SPACE(20000)+'x')-SPACE(20000)",
                          "LEN({SPACE(20000),SPACE(20000)})", "LEN(ARRAY(40000))", "LEN(MEMOLINE('x',900000))"})
        EXPECT_EQ(sheetEvaluate(t).strOr(), "X X X X X") << t;
    // A width, line or tab width from the text is cut to what a page holds: no allocation of
    // gigabytes for a tab.
    registerFormSheetRoutines();
    const Value line = sheetEvaluate("MYMEMOLINE(CHR(9)+CHR(9)+'x',79,1,1500000000)");
    ASSERT_TRUE(line.isString());
    EXPECT_EQ(line.str().size(), 79u);
    EXPECT_EQ(sheetEvaluate("LEN(MYMEMOLINE('x',2000000000))").numOr(0), 255);
}

// Every function text from a file may call (the template functions, the dunning blocks the
// templates call by name, the sheets' own and the standard functions), called from a template and
// from a sheet item with arguments that send it searching, leaves each open work area's record,
// order and filter, and the selected area, as it found them. The list is walked from the policies,
// so a function added to them is walked too.
TEST_F(SheetWindowsTest, FunctionsCalledFromTextLeaveTheWorkAreasAsTheyFoundThem) {
    registerLetterRoutines();
    registerDunningBlockRoutines();
    registerFormSheetRoutines();
    std::vector<std::string> shown;
    term::setBoxWatcher([&shown](const term::ShownBox& b) { shown.push_back(b.text); });
    gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
    const TemplateMessage previousMessage = setTemplateMessage([&shown](const std::string& t) { shown.push_back(t); });
    // The addresses in area 5 as well (written while the tables are closed).
    table::WorkAreas& areas = table::areas();
    areas.closeAll();
    append("vers", {{"VERSKZ", Value("FH001")}, {"NAME1", Value("Friedhof")}, {"PLZ_ORT", Value("45127 Essen")}});
    append("vers", {{"VERSKZ", Value("KK123")}, {"NAME1", Value("Kasse")}, {"PLZ_ORT", Value("40213 Düsseldorf")}});
    reindex();
    areas.select(3);
    DBAUFMACHEN("auftr", std::string_view("xaufauf"), std::string_view("S"));
    areas.select(1);
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    areas.table(1)->seek(Value("  4711"));
    areas.select(5);
    DBAUFMACHEN("vers", std::string_view("xverskz"), std::string_view("S"));
    areas.table(5)->goTo(2);
    // The order lines in record order under a filter, on their second line; the case on its index.
    table::Table& lines = *areas.table(3);
    lines.setOrder(0);
    lines.setFilter(table::Expr("AUFTRNR = 4711"));
    lines.goTo(2);
    areas.select(1);
    // Each area as "record/end/order/filter", and the selected area.
    auto state = [&areas] {
        std::vector<std::string> k;
        for (int n : {1, 3, 5}) {
            const table::Table* t = areas.table(n);
            k.push_back(std::to_string(t->recNo()) + (t->eof() ? "/eof" : "/-") + "/" + std::to_string(t->order()) +
                        "/" + (t->hasFilter() ? t->filterText() : "-"));
        }
        k.push_back("selected " + std::to_string(areas.selected()));
        return k;
    };
    const std::vector<std::string> before = state();
    ASSERT_EQ(before[1], "2/-/0/AUFTRNR = 4711");

    std::vector<std::string> names(std::begin(kTemplateRoutines), std::end(kTemplateRoutines));
    for (const std::string& n : expr::standardFunctionNames()) names.push_back(n);
    const char* const argumentLists[] = {
        "", "1,'99',1", "1,'47',1", "1,'99',3", "1,'99',5", "2,'A'", "3,'BEZEICH','Sarg'", "1,'NAME','Mei'",
        "5,'NAME1','x'", "'99'", "'Herr'", "'Kasse'", "'MAHNUNG1.txt'", "'1->NAME'", "1", "3", "'x',1", "0",
    };
    int called = 0;
    for (const std::string& name : names) {
        const bool inTemplates = templatePolicy().allows(name);
        const bool inSheets = formTablePolicy().allows(name);
        if (!inTemplates && !inSheets) continue;
        for (const char* args : argumentLists) {
            const std::string text = name + "(" + args + ")";
            if (inTemplates) {
                const ExprRef x = expr::tryCompile(text, templatePolicy());
                ASSERT_NE(x, nullptr) << text;
                (void)guardedStep([&] { (void)x->eval(); });
                ++called;
                EXPECT_EQ(state(), before) << text << " in a template";
            }
            if (inSheets) {
                (void)sheetEvaluate(text);
                EXPECT_EQ(state(), before) << text << " in a sheet item";
            }
        }
    }
    EXPECT_GT(called, 100);
    // A sheet's item that sends the case table searching: the next item still reads the case.
    areas.close(5);
    sheet("Bl_sfa", {{"", "", "", "An:", 1, "1", "BRIEFADRESSE(1,'99',1)", 1, 3, 10},
                     {"", "", "", "Name:", 1, "1", "NAME", 1, 4, 10}});
    print("Bl_sfa");
    EXPECT_EQ(texts(), (std::vector<std::string>{"An:", "99", "Name:", "Meier"}));
    EXPECT_FALSE(areas.table(1)->eof());
    EXPECT_EQ(areas.table(1)->get("AUFTRNR").numOr(0), 4711);
    setTemplateMessage(previousMessage);
    gui::script::setAnswerMissingHandler({});
    term::setBoxWatcher({});
}

TEST_F(SheetWindowsTest, TheVatItemsStayOutByDefault) {
    sheet("Bl_sfa", {{"", "m", "", "MwSt", 1, "", "", 0, 5, 1}, {"", "", "", "Text", 1, "", "", 0, 7, 1}});
    print("Bl_sfa");
    EXPECT_EQ(texts(), (std::vector<std::string>{"Text"}));
}

TEST_F(SheetWindowsTest, ABlockOfInvoiceLinesFillsItsTotal) {
    sheet("Bl_sfa", {{"r", "", "", "", 0, "v", "BEZEICH", 1, -1, 5},
                     {"r", "", "", "", 0, "v", "BETRAGEU", 1, 0, 30},
                     {"R", "2", "", "", 0, "3", "ZEILE", 1, 0, 40},
                     {"", "t", "Summe", "Summe:", 1, "", "&nGS", 1, 20, 1},
                     {"", "t", "Auftrag", "&Auftrag", 1, "", "&cAuf", 1, 21, 1},
                     {"", "t", "Fremd", "", 1, "", "&lFremd", 1, 22, 1},
                     {"", "t", "Fehler", "", 1, "", "&DBAUFMACHEN('best')", 1, 23, 1}});
    const Value r = print("Bl_sfa");
    // Only the lines of section 2; the 0 amount leaves its column empty.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Gebühr", "50.00", "02", "Blumen", "03", "Summe:", "50.00", "4711",
                                                 "X X X X X"}));
    EXPECT_EQ(r.numOr(0), 50);
    const auto ops = recorded(RecordedOp::Kind::Text);
    EXPECT_EQ(ops[0].at.y, 2700 - 84);  // each line a row further down
    EXPECT_EQ(ops[3].at.y, 2700 - 126);
}

// Beside a colleague's save of the order under way (the fee raised to 5,000.00, a line of its
// section appended, nothing committed, then taken back), the sheet's block prints the committed
// lines and total; where the order cannot be read as committed within the bound, the sheet is not
// printed at all and the clerk is told why.
TEST_F(SheetWindowsTest, ABlockPrintsTheCommittedLinesOrTheSheetIsNotPrinted) {
    sheet("Bl_sfa", {{"r", "", "", "", 0, "v", "BEZEICH", 1, -1, 5},
                     {"r", "", "", "", 0, "v", "BETRAGEU", 1, 0, 30},
                     {"R", "2", "", "", 0, "3", "ZEILE", 1, 0, 40},
                     {"", "t", "Summe", "Summe:", 1, "", "&nGS", 1, 20, 1}});
    const auto folder = table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path();
    Value total;
    {
        testing::Desk desk;
        desk.run([&] {
            desk.step = std::make_unique<table::WriteStep>(folder, "Auftrag 4711 speichern");
            table::Table& l = desk.table(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"),
                                         table::resolveTableName("C:\\XOTR\\xaufauf", ".ntx"));
            ASSERT_TRUE(l.addLock(2));
            l.goTo(2);
            l.put("BETRAGEU", Value(5000.0));
            l.commit();
            ASSERT_TRUE(l.appendBlank());
            for (const auto& [f, v] : std::vector<std::pair<const char*, Value>>{
                     {"AUFTRNR", Value(4711)}, {"KENNZ", Value("2")}, {"ZEILE", Value("09")},
                     {"BEZEICH", Value("Kranz")}, {"BETRAGEU", Value(900.0)}, {"RN", Value(" ")}})
                l.put(f, v);
            l.commit();
        });
        total = print("Bl_sfa");
        desk.run([&] { desk.step.reset(); });
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"Gebühr", "50.00", "02", "Blumen", "03", "Summe:", "50.00"}));
    EXPECT_EQ(total.numOr(0), 50);

    rec_->clear();
    std::vector<std::string> told;
    const auto previous = data::setGaveUpTeller([&](const std::string& text) { told.push_back(text); });
    {
        const data::StepWaitBound bound(1);
        const testing::UnreadableJournal journal(folder);
        print("Bl_sfa");
    }
    data::setGaveUpTeller(previous);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(recorded(RecordedOp::Kind::BeginDocument).empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Das Formular zu Auftrag 4711 nicht gedruckt: der Auftrag wird gerade gespeichert. Nichts "
                       "gedruckt und nichts eingetragen - bitte später noch einmal drucken.");
}

TEST_F(SheetWindowsTest, BlocksOfOtherSectionsAndPlainBlocks) {
    PrivateScope scope;
    for (const char* n : {"nZei", "nSpa", "nMSum"}) scope.declare(n, Value(0.0));
    scope.declare("lFremd", Value(false));
    scope.declare("cAuf");
    const Value oPS = PRINTERPS();
    const Value oFont(ObjectRef(std::make_shared<PrinterFontObject>(printerSpaceOf(oPS))));
    printerSpaceOf(oPS)->startDocumentLazily();
    const Value cols = Value::array({Value::array({Value("r"), Value(""), Value(""), Value(""), Value(0), Value("v"),
                                                   Value("BEZEICH"), Value(1), Value(-1), Value(1)}),
                                     Value::array({Value("R"), Value("3"), Value(""), Value(""), Value(0), Value("3"),
                                                   Value("BETRAGEU"), Value(1), Value(0), Value(20)})});
    EXPECT_EQ(REPDRUCK1G(cols, "3", "3", "O", 0, "R", oPS, oFont), 0);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(vars::get("lFremd").logical());
    EXPECT_EQ(vars::get("cAuf").str(), "  4711");
    // A plain block prints every line of the order and sums every number.
    EXPECT_EQ(REPDRUCK1G(cols, "3", "3", "O", 0, "V", oPS, oFont), 1050);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Sarg", "1000.00", "Gebühr", "50.00", "Blumen"}));
    EXPECT_EQ(table::areas().selected(), 1);
    printerSpaceOf(oPS)->endDocument();
}

// A block from an editor's work copy (an area from 10 on, read from the top) prints every line of
// the order: a blank row and a row not yet given the order between them drop none of the lines
// after them (the walk ended at the first such row).
TEST_F(SheetWindowsTest, ABlockFromAWorkCopyPassesOverItsBlankRows) {
    table::WorkAreas& areas = table::areas();
    areas.closeAll();
    append("auftr", {{"AUFTRNR", Value(0)}});
    append("auftr", {{"AUFTRNR", Value(4712)}, {"KENNZ", Value("2")}, {"BEZEICH", Value("Anderer")}, {"BETRAGEU", Value(7.0)}});
    append("auftr", {{"AUFTRNR", Value(4711)}, {"KENNZ", Value("2")}, {"ZEILE", Value("04")},
                     {"BEZEICH", Value("Urne")}, {"BETRAGEU", Value(300.0)}, {"RN", Value(" ")}});
    areas.select(13);
    DBAUFMACHEN("auftr", std::nullopt, std::string_view("S"));
    areas.select(1);
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    areas.table(1)->seek(Value("  4711"));
    PrivateScope scope;
    for (const char* n : {"nZei", "nSpa", "nMSum"}) scope.declare(n, Value(0.0));
    scope.declare("lFremd", Value(false));
    scope.declare("cAuf");
    const Value oPS = PRINTERPS();
    const Value oFont(ObjectRef(std::make_shared<PrinterFontObject>(printerSpaceOf(oPS))));
    printerSpaceOf(oPS)->startDocumentLazily();
    const Value cols = Value::array({Value::array({Value("r"), Value(""), Value(""), Value(""), Value(0), Value("v"),
                                                   Value("BEZEICH"), Value(1), Value(-1), Value(1)}),
                                     Value::array({Value("R"), Value("3"), Value(""), Value(""), Value(0), Value("13"),
                                                   Value("BETRAGEU"), Value(1), Value(0), Value(20)})});
    // The order's amounts, summed apart from the print: 1000 + 50 + 0 + 300.
    double expected = 0;
    for (const double euro : {1000.0, 50.0, 0.0, 300.0}) expected += euro;
    EXPECT_EQ(REPDRUCK1G(cols, "3", "13", "O", 0, "V", oPS, oFont), expected);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Sarg", "1000.00", "Gebühr", "50.00", "Blumen", "Urne", "300.00"}));
    printerSpaceOf(oPS)->endDocument();
}

TEST_F(SheetWindowsTest, TurningTheSheetAsksUntilDone) {
    sheet("Bl_sfa", {{"", "", "", "Vorne", 1, "", "", 0, 1, 1}, {"s", "", "", "Hinten", 1, "", "", 0, 1, 1}});
    gui::script::key(gk::fn(10));
    gui::script::answerMessageBox(gui::mb::ResNo);
    gui::script::answerMessageBox(gui::mb::ResYes);
    BLATTDRG(Value("Bl_sfa"), nullptr, Value(), Value());
    EXPECT_EQ(gui::script::remaining(), 0u);
    const auto ops = recorded(RecordedOp::Kind::Text);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].page, 1);
    EXPECT_EQ(ops[1].page, 2);
}

TEST_F(SheetWindowsTest, EscInTheCorrectionDialogPrintsNothing) {
    sheet("Bl_sfa", {{"", "", "", "Vorne", 1, "", "", 0, 1, 1}});
    gui::script::key(gk::Esc);
    EXPECT_TRUE(BLATTDRG(Value("Bl_sfa"), nullptr, Value(), Value()).isNil());
    EXPECT_TRUE(recorded(RecordedOp::Kind::BeginDocument).empty());
    EXPECT_EQ(table::areas().selected(), 1);
    EXPECT_EQ(table::areas().table(20), nullptr);
}

TEST_F(SheetWindowsTest, APortOnlyCommandTableGetsABlankFontRecord) {
    {
        auto d = openData("drubef");
        d->goTo(2);
        d->deleteRecord();
        d->pack();
        d->close();
    }
    sheet("Bl_sfa", {{"", "", "", "Vorne", 1, "", "", 0, 1, 1}, {"", "", "", "Neun", 9, "", "", 0, 2, 1}});
    print("Bl_sfa");
    EXPECT_EQ(openData("drubef")->lastRec(), 2u);
    // No grid values: the cells have the font's own size, and they stay for the prints after.
    EXPECT_EQ(vars::get("nPpZ").num(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Vorne", "Neun"}));
}

TEST_F(SheetWindowsTest, AFontPastTheSevenPrintsInTheFirst) {
    sheet("Bl_sfa", {{"", "", "", "Eins", 1, "", "", 0, 1, 1}, {"", "", "", "Zwei", 2, "", "", 0, 2, 1},
                     {"", "", "", "Neun", 9, "", "", 0, 3, 1}});
    print("Bl_sfa");
    const auto ops = recorded(RecordedOp::Kind::Text);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(ops[1].font.bold);
    EXPECT_EQ(ops[2].font, ops[0].font);
}

TEST_F(SheetWindowsTest, APictureFillsThePaperOfItsOwnJob) {
    vars::setPublic("cLPT", Value("LPT1"));
    const Value before = vars::get("cLPTSCR");
    BITMAPDR("C:\\XOTR\\bild.bmp");
    const auto pics = recorded(RecordedOp::Kind::Bitmap);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].rect, (print::Rect{0, 0, 2100, 2970}));
    EXPECT_EQ(documentOps(), (std::vector<RecordedOp::Kind>{RecordedOp::Kind::BeginDocument, RecordedOp::Kind::Bitmap,
                                                            RecordedOp::Kind::EndDocument, RecordedOp::Kind::Release}));
    EXPECT_EQ(vars::get("cLPTSCR").str(), before.str());
    EXPECT_TRUE(vars::get("oPrinterPS").isLogical());  // still declared without a value
}

}  // namespace
}  // namespace qvrx
