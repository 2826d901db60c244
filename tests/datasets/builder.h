// Prepared installations for the scenario runner: a fresh installation made by the program's
// own installer, then filled with records through the table engine (so umlauts are stored as the
// program stores them), the indexes rebuilt at the end. Data sets are named functions over the
// builder (datasets.cpp); a script asks for one with `data "NAME"`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/value.h"

namespace qvrx::scenario {

using Fields = std::vector<std::pair<std::string, Value>>;

class DataBuilder {
public:
    // Makes a fresh installation in "C:\XOTR\" of the drive map in force (replacing what is there).
    DataBuilder();

    // Appends a record to a table of a folder (a program path; default the installation folder);
    // a missing table of a known structure is created first. Returns the record number.
    std::uint32_t record(std::string_view table, const Fields& fields, std::string_view folder = kFolder);
    // Makes a folder (a program path such as "T:\XOTR\Z\OB") with the folders above it.
    void folder(std::string_view path);
    // Writes a text file (a program path such as "C:\XOTR\ERINNER.txt"; the folder is made) in
    // the code page the program reads it in, lines ended by CR LF as an office's editor ends them.
    void textFile(std::string_view path, const std::vector<std::string>& lines, bool windowsCodePage);
    // Writes fields into the local settings record ("C:\XOTR\MWSTDAT").
    void settings(const Fields& fields);
    // Writes fields into the office's texts for its prints (the one record of "C:\XOTR\qvrtexte":
    // invoice references, payment and credit texts).
    void officeTexts(const Fields& fields);

    // The usual records, with the fields a user would fill; `more` adds or overrides fields.
    // A case of the deceased; `more` names its salutation (ANREDE), as a case without one cannot be
    // addressed (the builder refuses it).
    std::uint32_t funeralCase(int orderNo, std::string name, std::string firstName, Fields more);
    std::uint32_t orderLine(int orderNo, std::string line, std::string text, double euro, Fields more = {});
    std::uint32_t address(std::string code, std::string name, Fields more = {});
    // A case's letter to an insurer of the address directory (`code`, its VERSKZ), numbered
    // `number` (BB), with the insurer's name and address copied into the letter as the insurer
    // picker copies them; the builder refuses a code the directory does not hold.
    std::uint32_t insuranceLetter(int orderNo, std::string number, std::string code, Fields more = {});
    // An article with its invoice text (BEZ) and, unless `more` gives them, its text lines for the
    // statement and the batch invoices (BEZF1, BEZF2): the text broken at a blank into lines of
    // 35 and 15 characters, as a clerk types them.
    std::uint32_t article(std::string number, std::string text, double euro, Fields more = {});
    std::uint32_t preNeedContract(int orderNo, std::string name, std::string firstName, Fields more = {});
    std::uint32_t appointment(Date day, std::string text, Fields more = {});
    std::uint32_t cashBook(Date day, std::string text, double inEuro, double outEuro, Fields more = {});

    // Saves fields of an existing case as the case form saves them: the record is locked and
    // written, and the change is tracked for the office with system number `system` (a triple
    // in "tbest" and the change log).
    void trackedCaseChange(int orderNo, const Fields& fields, const std::string& system);

    // Moves every date of every table in the installation folder by `days` (empty dates stay
    // empty), so that a set written around one day stands around another.
    void shiftDates(std::int64_t days);

    // Rebuilds every index of the catalogue in the installation folder.
    void finish();

    static constexpr std::string_view kFolder = "C:\\XOTR\\";
};

using DataSet = std::function<void(DataBuilder&)>;

// The named data sets, by name.
const std::map<std::string, DataSet>& dataSets();

// Builds the named set into the drives in force; false when no set has that name.
bool buildDataSet(const std::string& name);

}  // namespace qvrx::scenario
