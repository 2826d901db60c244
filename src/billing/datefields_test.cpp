// Every date field of the windows walked with the same typed dates: the case form, the payment
// batch, the appointment search, the insurance letters' paid-on date and the print date of the
// invoice and statement editors (the survey's talk date is walked in its own tests). Each stores
// what the one date reader reads (day and month alone are this year's) and, for what it refuses,
// keeps the date it held and says the reader's words naming the field.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "billing/insuranceletters.h"
#include "billing/lineeditor.h"
#include "case/links.h"
#include "masterdata/appointments.h"
#include "masterdata/masterdata_testhelper.h"
#include "orders/batchcommon.h"
#include "orders/batchpayments.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/typeddate.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace script = gui::script;

// What a field did with one typed text: the date it holds afterwards and what it said (nothing
// where the field's words are shown by its window, which this walk does not open).
struct Outcome {
    Date held;
    std::optional<std::string> said;
};

struct DateField {
    const char* name;
    // The words the field's refusal names it by.
    const char* caption;
    // A blank entry: true where the field stores the empty date, false where it needs a date
    // (a print date) and refuses it, keeping what it held.
    bool blankStoresEmpty;
    // Types `typed` into the field that holds `held`.
    std::function<Outcome(const std::string& typed, Date held)> type;
};

class DateFieldsTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        scope_ = std::make_unique<PrivateScope>();
        watcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes_.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(watcher_);
        scope_.reset();
        EXPECT_EQ(script::remaining(), 0u);
        DialogsTest::TearDown();
    }
    // The text of the boxes shown since the last call.
    std::string saidSince() {
        std::string out;
        for (const std::string& b : boxes_) out += (out.empty() ? "" : "\n") + b;
        boxes_.clear();
        return out;
    }

    std::unique_ptr<PrivateScope> scope_;
    term::BoxWatcher watcher_;
    std::vector<std::string> boxes_;
};

TEST_F(DateFieldsTest, EveryDateFieldStoresWhatTheReaderReadsAndSaysWhatItRefuses) {
    const int y = year(clock::today());
    const Date before = makeDate(2020, 1, 1);
    // The typed texts with the date each stands for; nullopt: refused; the empty date: blank.
    struct Typed {
        const char* text;
        std::optional<Date> date;
    };
    const std::vector<Typed> inputs = {
        {"15.03", makeDate(y, 3, 15)},     {"15.3", makeDate(y, 3, 15)},       {"15.03.", makeDate(y, 3, 15)},
        {"1.5", makeDate(y, 5, 1)},        {"15.03.24", makeDate(2024, 3, 15)}, {"15.03.2024", makeDate(2024, 3, 15)},
        {"31.02.", std::nullopt},          {"32.13.2026", std::nullopt},       {"1503", std::nullopt},
        {"15-03-2024", std::nullopt},      {"heute", std::nullopt},            {"", Date{}},
    };
    // The print date field of the editors: an entry field in the variable the editors use.
    auto printDate = gui::make<gui::Sle>(gui::PartArgs{});
    printDate->create();
    scope_->declare("oSleD", batch::partValue(printDate.get()));

    const std::vector<DateField> fields = {
        {"Fall-Formular", "geb/gest", true,
         [&](const std::string& typed, Date held) {
             const caseform::Conversion c = caseform::converted(caseform::LinkKind::Date, typed, y, "geb/gest");
             return Outcome{c.store ? c.value.date() : held, c.message};
         }},
        {"Stapel-Zahlungen", "Datum", true,
         [&](const std::string& typed, Date held) {
             const std::optional<Date> d = batch_detail::paymentDate(Value(typed));
             return Outcome{d ? *d : held, batch_detail::paymentDateRefusal(typed)};
         }},
        {"Termin-Suche", "Datum", true,
         [&](const std::string& typed, Date held) {
             const std::optional<Date> d = searchDate(typed);
             if (!d) script::answerMessageBox(gui::mb::ResOk);
             saidSince();
             // The search seeks in the selected work area: one with no table, so nothing moves.
             const int was = table::areas().select(200);
             TERMSUCH(typed);
             table::areas().select(was);
             return Outcome{d ? *d : held, saidSince()};
         }},
        {"Versicherungsbriefe bezahlt am", "bezahlt am", true,
         [&](const std::string& typed, Date held) {
             const std::optional<Date> d = paidOnDate(typed);
             return Outcome{d ? *d : held, std::nullopt};
         }},
        {"Rechnung/Aufstellung Druckdatum", "Rechnungs-Datum", false,
         [&](const std::string& typed, Date held) {
             printDate->setData(typed);
             if (readTypedDate(typed).kind != TypedDate::Kind::Read) script::answerMessageBox(gui::mb::ResOk);
             saidSince();
             const Date d = readDateField("oSleD", "Rechnungs-Datum");
             return Outcome{d.empty() ? held : d, saidSince()};
         }},
    };

    for (const DateField& f : fields) {
        for (const Typed& in : inputs) {
            const std::string name = std::string(f.name) + " <- \"" + in.text + "\"";
            const bool blank = in.date && in.date->empty();
            const bool refused = !in.date || (blank && !f.blankStoresEmpty);
            const Outcome got = f.type(in.text, before);
            if (refused) {
                EXPECT_EQ(got.held, before) << name;
                if (!got.said) continue;
                if (blank)
                    EXPECT_NE(got.said->find(std::string("\"") + f.caption + "\""), std::string::npos) << name << ": " << *got.said;
                else
                    EXPECT_EQ(*got.said, dateRefusal(f.caption, in.text)) << name;
            } else {
                EXPECT_EQ(got.held, *in.date) << name << ": " << dtoc(got.held);
                if (got.said) EXPECT_EQ(*got.said, "") << name;
            }
        }
    }
}

}  // namespace
}  // namespace qvrx
