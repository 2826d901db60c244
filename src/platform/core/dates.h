// Calendar dates: construction and parts, date texts under the program's date format and century
// window, weekday and month names in German, date arithmetic, and the time of day as text.
//
// A Date is a Julian day number; 0 is the empty date. The parts of the empty date are 0, its text
// is the format with blanks in place of the digits ("  .  .    "), its DToS text eight blanks.
// Texts that are no valid date convert to the empty date, never to an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

struct Ymd {
    int year = 0;
    int month = 0;
    int day = 0;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for a month outside 1..12
bool isValidDate(int year, int month, int day);  // years 1..9999

// The date of year/month/day; the empty date when the parts give no valid date.
Date makeDate(int year, int month, int day);
Ymd toYmd(Date d);  // {0,0,0} for the empty date

// Year(), Month(), Day(): 0 for the empty date.
int year(Date d);
int month(Date d);
int day(Date d);
// DoW(): 1 = Sunday ... 7 = Saturday; 0 for the empty date.
int dow(Date d);

// CDoW(), CMonth(): German names ("Montag", "März"); "" for the empty date.
std::string cdow(Date d);
std::string cmonth(Date d);
// Names by number: weekday 1 = Sunday .. 7, month 1 .. 12; "" outside.
std::string weekdayName(int dowNumber);
std::string monthName(int month);

// Date + n days; the empty date stays empty (it has no day to count from).
Date addDays(Date d, std::int64_t days);
// a - b in days; an empty date counts as day 0, as the original's day numbers did.
std::int64_t dayDifference(Date a, Date b);

// DToC(): the date in the program's date format ("05.03.2025" or "05.03.25").
std::string dtoc(Date d);
// CToD(): reads day, month and year as the first three groups of digits, in the order of the date
// format, whatever separates them ("5. 3.2025", "5.3.25", "05-03-2025"). A year of one or two
// digits is placed by the century window. Anything that gives no valid date -> empty date.
Date ctod(std::string_view text);
// DToS(): "yyyymmdd", eight blanks for the empty date.
std::string dtos(Date d);
// SToD(): the inverse of DToS(); anything else -> empty date.
// Careful: called unqualified with a std::string argument, argument-dependent lookup prefers
// std::stod (text -> double) over this function. Call it as qvrx::stod(...), pass a
// std::string_view, or use dateFromDtos(), whose name nothing in std shares.
Date stod(std::string_view text);
inline Date dateFromDtos(std::string_view text) { return stod(text); }

// Formats a date by an explicit pattern (d, m, y runs; four y's give four digits).
std::string formatDate(Date d, std::string_view pattern);

// Time(): "hh:mm:ss" of the program clock.
std::string timeString();
// "hh:mm:ss" of hundredths since midnight.
std::string timeOfDayText(std::int64_t hundredths);
// Seconds(): seconds since midnight with hundredths.
double secondsOfDay();
// Date(): today's date from the program clock.
Date today();

}  // namespace qvrx
