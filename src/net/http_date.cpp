/*
 * Parses the three HTTP-date forms into Unix seconds. Each form has its own reader built on a
 * Reader cursor, and parse_http_date tries them in turn on the trimmed text. It then checks the
 * fields' ranges and that the named weekday matches the computed date. Each reader starts from a
 * fresh cursor, so a failed attempt leaves nothing consumed for the next one.
 */
#include "net/http_date.hpp"

#include <array>

namespace orlune::net {

namespace {

constexpr std::array<std::string_view, 7> SHORT_DAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> LONG_DAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  int weekday = -1;  // 0 = Sunday
  int day = 0;
  int month = 0;  // 1..12
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A cursor over the text; every reader consumes exactly what it accepts or fails.
struct Reader {
  std::string_view rest;

  bool literal(std::string_view expected) {
    if (!rest.starts_with(expected)) return false;
    rest.remove_prefix(expected.size());
    return true;
  }

  // Checks the length and every digit before consuming, so a failure leaves rest untouched and out
  // is written only on success.
  bool digits(int count, int& out) {
    if (rest.size() < static_cast<std::size_t>(count)) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = rest[static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    rest.remove_prefix(static_cast<std::size_t>(count));
    out = value;
    return true;
  }

  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& out) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        out = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  bool time_of_day(Fields& f) {
    return digits(2, f.hour) && literal(":") && digits(2, f.minute) && literal(":") && digits(2, f.second);
  }
};

std::optional<Fields> read_imf_fixdate(std::string_view text) {
  Reader r{text};
  Fields f;
  int month = 0;
  // A long day name such as "Sunday, ..." matches "Sun" here but then fails at ", ", and falls
  // through to read_rfc850.
  if (!(r.name(SHORT_DAYS, f.weekday) && r.literal(", ") && r.digits(2, f.day) && r.literal(" ") &&
        r.name(MONTHS, month) && r.literal(" ") && r.digits(4, f.year) && r.literal(" ") &&
        r.time_of_day(f) && r.literal(" GMT") && r.rest.empty())) {
    return std::nullopt;
  }
  f.month = month + 1;
  return f;
}

std::optional<Fields> read_rfc850(std::string_view text) {
  Reader r{text};
  Fields f;
  int month = 0;
  int year = 0;
  if (!(r.name(LONG_DAYS, f.weekday) && r.literal(", ") && r.digits(2, f.day) && r.literal("-") &&
        r.name(MONTHS, month) && r.literal("-") && r.digits(2, year) && r.literal(" ") && r.time_of_day(f) &&
        r.literal(" GMT") && r.rest.empty())) {
    return std::nullopt;
  }
  f.month = month + 1;
  // Two-digit years pivot at 70: 70 to 99 give 1970 to 1999, while 00 to 69 give 2000 to 2069.
  f.year = year < 70 ? 2000 + year : 1900 + year;
  return f;
}

std::optional<Fields> read_asctime(std::string_view text) {
  Reader r{text};
  Fields f;
  int month = 0;
  if (!(r.name(SHORT_DAYS, f.weekday) && r.literal(" ") && r.name(MONTHS, month) && r.literal(" "))) {
    return std::nullopt;
  }
  // The day is two digits or a blank and one digit.
  if (r.literal(" ")) {
    if (!r.digits(1, f.day)) return std::nullopt;
  } else if (!r.digits(2, f.day)) {
    return std::nullopt;
  }
  if (!(r.literal(" ") && r.time_of_day(f) && r.literal(" ") && r.digits(4, f.year) && r.rest.empty())) {
    return std::nullopt;
  }
  f.month = month + 1;
  return f;
}

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month is always 1 to 12 here, since it is an index into MONTHS plus one.
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  // Counts years from March so the leap day falls last; for 1970-01-01, y = 1969, era = 4, yoe =
  // 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds the era toward negative infinity so that years before 0 land in the right 400-year era.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  text = trim_blanks(text);
  std::optional<Fields> fields = read_imf_fixdate(text);
  if (!fields) fields = read_rfc850(text);
  if (!fields) fields = read_asctime(text);
  if (!fields) return std::nullopt;
  const Fields& f = *fields;
  // Second 60 is the leap second that the grammar allows.
  if (f.year < 1 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 || f.minute > 59 ||
      f.second > 60) {
    return std::nullopt;
  }
  std::int64_t days = days_from_civil(f.year, f.month, f.day);
  // Adding 7 keeps a negative remainder positive: days -1 gives (-1 + 7 + 4) % 7 = 3, index 3 of
  // SHORT_DAYS.
  int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  if (weekday != f.weekday) return std::nullopt;
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace orlune::net
