// Dates and times as stored in the tables: a day count from 30 December 1899,
// the fraction being the time of day, so a stored time and its float copy
// compare exactly.
#pragma once

#include <functional>

namespace fitting::store {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

double EncodeDate(int year, int month, int day);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
CivilDate DecodeDate(double dateTime);

// The local time now, as a day count.
double LocalNow();

// Where the tables take "now" from; tests inject their own.
using Clock = std::function<double()>;

}  // namespace fitting::store
