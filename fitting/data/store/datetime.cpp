/*
 * Converts between calendar dates and the tables' day count, using whole-number arithmetic on
 * 400-year cycles. Encoding counts days from 1970 and shifts them to the tables' epoch; decoding
 * runs the same steps backwards. LocalNow sends the broken-down local time through the same
 * encoder, so both share one scale.
 */
#include "store/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace fitting::store {

namespace {

// Days of 1970-01-01 in the table's day count.
constexpr double kUnixEpoch = 25569.0;

// Years run from March here, which puts the leap day last. For 1 January 1970, y becomes 1969, era
// 4, yoe 369, doy 306 and doe 135080, giving 0.
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

double EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpoch;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // 18:00 gives 64800000 ms, a fraction of 0.75.
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return EncodeDate(year, month, day) + ms / 86400000.0;
}

CivilDate DecodeDate(double dateTime) {
  // floor drops the time of day, before 1970 too: 25568.5 gives day -1, 31 December 1969.
  long long z = static_cast<long long>(std::floor(dateTime - kUnixEpoch)) + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {y, m, d};
}

double LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace fitting::store
