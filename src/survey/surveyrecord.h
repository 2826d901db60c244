// The survey answers of a funeral case or pre-need contract, packed into three character fields
// of the case record itself (BEST and VBEST alike). SurveyRecord is the one reading and writing of
// that stored layout; the survey page, its printout, the count, the evaluation dialog and the
// branch filter all go through it.
//
//   SONST1  "~", the seven answer digits nG1a nG1b nG2 nG3 nG4 nG5 nG6, the talk times nAnf and
//           nEnd as Str(n,5,2), the talk date dDat as "dd.mm.yyyy" (blanks for no date): 28
//   SONST2  cSONST2a (14) followed by cSONST2b (14)
//   SONST3  free text, written by its entry field as typed
//
// A field typed over in the text-mode case screen need not follow the layout: a reader takes
// every position as it stands (a non-digit answer reads as 0, an unreadable time as 0, an
// unreadable date as the empty date).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

class SurveyRecord {
public:
    // Answer digits (0: no choice).
    int nG1a = 0;  // branch, first row of question 1
    int nG1b = 0;  // second row of question 1 (no captions)
    int nG2 = 0;   // kind of order
    int nG3 = 0;   // place of the conversation
    int nG4 = 0;   // how the conversation came about
    int nG5 = 0;   // how the client heard of the firm
    int nG6 = 0;   // where the client found the telephone number
    double nAnf = 0;  // talk time from (hours with the minutes as decimals)
    double nEnd = 0;  // talk time to
    Date dDat;        // talk date
    std::string cSONST2a;  // free text of the conversation place (14)
    std::string cSONST2b;  // free text of the reason (14)

    static constexpr int kWidth = 28;
    static constexpr int kHalf = 14;
    // Text of an empty talk date in the packed string.
    static constexpr std::string_view kEmptyDate = "  .  .    ";

    // Reads SONST1 (and SONST2 when given); positions beyond the text read as blanks.
    static SurveyRecord read(std::string_view sonst1, std::string_view sonst2 = {});
    // The answer digit at a position (2..8) of a packed string: 0 for anything but a digit.
    static int digitAt(std::string_view packed, int position);
    // Talk times and talk date of a packed string.
    static double fromTimeOf(std::string_view packed);
    static double toTimeOf(std::string_view packed);
    static Date dateOf(std::string_view packed);

    // The seven answers in their order of positions 2..8.
    std::array<int, 7> answers() const { return {nG1a, nG1b, nG2, nG3, nG4, nG5, nG6}; }
    // SONST1 as 28 characters.
    std::string packSonst1() const;
    // SONST2: cSONST2a and cSONST2b each padded or cut to 14.
    std::string packSonst2() const;

    // A talk time as stored: right-aligned in 5 characters with 2 decimals; five asterisks when
    // it does not fit (100 or more, -10 or less).
    static std::string timeText(double t);
    // Whether a talk time fits its five characters (and so reads back as typed).
    static bool timeFits(double t) { return timeText(t).find('*') == std::string::npos; }
    // The talk date as stored: "dd.mm.yyyy", or the empty-date text.
    static std::string dateText(Date d);

    // Entry fields of the survey dialogs. A talk time is stored as hours and minutes after the
    // point (9.30 for half past nine): readTimeEntry takes "9:30" (minutes 0 to 59) as 9.30 and
    // any other text by the one amount reader ("9,30" and "9.30" 9.30, "9,5" 9.5, "" 0), the
    // places after the point being whole minutes below 60; a text it cannot read ("9:75", "9,75",
    // "abc", "1,2,3") is refused (nullopt), never read as another time. Times stored before
    // (9.75) are read from the record as they stand.
    // timeFromEntry: the time read, 0 for a refused text. A date: read by the one date
    // reader ("5.3" and "5.3." are the 5th of March this year); the empty date for a blank entry
    // and for one the reader refuses. takeDateEntry stores a date read (or the empty date for a
    // blank entry) and leaves `into` as it was for a refused one (false then).
    static std::optional<double> readTimeEntry(std::string_view text);
    static double timeFromEntry(std::string_view text);
    // The message for a talk time readTimeEntry refuses, naming the field and what was typed.
    static std::string timeRefusal(std::string_view field, std::string_view text);
    static Date dateFromEntry(std::string_view text);
    static bool takeDateEntry(std::string_view text, Date& into);
    // What the entry fields show: empty for 0 and for the empty date.
    static std::string timeEntryText(double t);
    static std::string dateEntryText(Date d);
};

// The message of a talk time that does not fit the stored layout.
inline constexpr const char* kZeitZuGross =
    "Die Gesprächszeit passt nicht in das Feld: bitte eine Uhrzeit unter 100 eingeben (z.B. 9,30).";

}  // namespace qvrx
