// Shared fixture of the master-data dialog tests: the dialog tests' drive C: and scripted input
// on a 1024 x 768 desktop, the master-data routines registered, the currency names of the leading
// currency, and small tables of articles, series rows and appointments in the data directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/browse.h"
#include "ui/ui_testhelper.h"

namespace qvrx::testing {

// The list (browse) of the topmost modal dialog, found among its parts; nullptr without one.
gui::Browse* listOfTopDialog();

// The shown texts of the row of the list that stands on article `number`, by column heading.
std::map<std::string, std::string> listedArticle(gui::Browse* list, const std::string& number);

class DialogsTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The currency variables as the settings loader sets them: "D" DM leads, "E" EUR.
    static void leading(const char* dmeu);

    struct Article {
        const char* nr;
        const char* bez;
        double dm;
        double eur;
        const char* bezf1 = "";
    };
    // The article table "art" with its index xart_lei, opened in work area 6.
    void makeArticles(const std::vector<Article>& rows);
    // The series table "serie" with xserie; rows of (line number, article, text).
    struct SeriesRow {
        double zeile;
        const char* art;
        const char* b1;
    };
    void makeSeries(const std::vector<SeriesRow>& rows);
    // The appointment table "term" with xterm (not opened).
    struct Appointment {
        Date datum;
        const char* tx;
        const char* berater = "";
    };
    void makeAppointments(const std::vector<Appointment>& rows);

    // The address table "vers" with its index xverskz, opened in work area 5 and standing on its
    // first address; rows of (key, name1, name2, street, town).
    struct Address {
        const char* verskz;
        const char* name1;
        const char* name2 = "";
        const char* strasse = "";
        const char* plz_ort = "";
    };
    void makeAddresses(const std::vector<Address>& rows);

    // Rows of a table file in record order: the values of the given field, deleted rows left out.
    std::vector<Value> column(const std::string& table, const std::string& field);
    // Clears the named entry field and types the text.
    static void retype(const std::string& name, const std::string& text);
    // The table of a work area (fails the test when empty).
    static table::Table& area(int n);
    // A table file made new with the structure of the named table and opened exclusively.
    static std::unique_ptr<table::Table> created(const std::filesystem::path& file, const char* name);
};

}  // namespace qvrx::testing
