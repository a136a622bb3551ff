// CPU time since start-up, and the date and time texts of the listing's page headers.
#pragma once
#include <cstdint>
#include <ctime>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t time_stamp_date_length = 11;  // "dd Mon yyyy"
constexpr int32_t time_stamp_time_length = 8;   // "HH:MM:SS"

// Hundredths of a second of CPU time since start-up; the other three outputs are 0.
void rt_cpu_time(int32_t& hundredths, int32_t& zero1, int32_t& zero2, int32_t& zero3);

// The local date ("14 Dec 1998", the month abbreviation of the locale) and time ("09:05:03").
// A failing time() raises the exit severity to 4, says "time() returned an error value" on the
// listing and on standard error, writes the traceback and stops.
void rt_format_time_stamp(fixed_string<time_stamp_date_length>& date, fixed_string<time_stamp_time_length>& time);
// The same for a given time; (std::time_t)-1 is the failure.
void rt_format_time_of(std::time_t now, fixed_string<time_stamp_date_length>& date,
                       fixed_string<time_stamp_time_length>& time);

}  // namespace lor
