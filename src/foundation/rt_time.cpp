/*
 * Formats a clock value as fixed-width texts and reports CPU use as a difference from a start
 * reading; the current-time entry leaves the -1 check to the general one, which makes it before
 * writing either output.
 */
#include "foundation/rt_time.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"

namespace lor {
namespace {

[[noreturn]] void time_failed() {
  static constexpr char text[] = "time() returned an error value";
  constexpr int32_t length = sizeof text - 1;
  rt_raise_exit_severity(severity_fatal2);
  // The listing gets the message only while unit 6 is open; standard error gets it either way.
  if (unit_is_open(unit_designator::standard(6))) {
    unit_tab_to_column(6, 1);
    unit_write_string(6, text, length, 0);
    LQQPLN(6);
  }
  rt_write_stderr_line(length, text);
  rt_traceback();
  rt_terminate();
}

}  // namespace

void rt_cpu_time(int32_t& hundredths, int32_t& zero1, int32_t& zero2, int32_t& zero3) {
  // Subtracts in 64 bits, so only the final narrowing can lose range.
  hundredths = static_cast<int32_t>(std::int64_t{rt_cpu_clock()} - rt_cpu_start_time());
  zero1 = zero2 = zero3 = 0;
}

void rt_format_time_stamp(fixed_string<time_stamp_date_length>& date, fixed_string<time_stamp_time_length>& time) {
  rt_format_time_of(std::time(nullptr), date, time);
}

void rt_format_time_of(std::time_t now, fixed_string<time_stamp_date_length>& date,
                       fixed_string<time_stamp_time_length>& time) {
  std::tm local{};
  // localtime_r gives null when the year does not fit tm_year; that stops the run too.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) time_failed();
  char clock[32] = {};
  const std::size_t clock_length = std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  time.assign(cs(clock, static_cast<int32_t>(clock_length)));
  // The month is English whatever the locale: listings compare and read it.
  static constexpr char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[32] = {};
  const std::size_t day_length = std::strftime(day, sizeof day, "%d XXX %Y", &local);
  // Overwrites the XXX at offsets 3 to 5: "14 XXX 1998" becomes "14 Dec 1998".
  if (day_length >= 6 && local.tm_mon >= 0 && local.tm_mon < 12) std::memcpy(day + 3, months[local.tm_mon], 3);
  // A five-digit year makes 12 characters, so its last digit is cut.
  date.assign(cs(day, static_cast<int32_t>(std::min<std::size_t>(day_length, time_stamp_date_length))));
}

}  // namespace lor
