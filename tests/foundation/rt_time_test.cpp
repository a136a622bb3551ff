// Time stamps and CPU time.
#include "foundation/rt_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

// The length is explicit because these fields are blank-padded character arrays that need no
// closing NUL.
std::string text(const char* c, int n) { return std::string(c, static_cast<std::size_t>(n)); }

TEST(TimeStamps, DateAndTimeLayouts) {
  const test::child_result r = test::run_in_child([] {
    // Setting the zone in the child leaves the parent's environment as it was; tzset makes the C
    // library take up the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    fixed_string<time_stamp_date_length> date;
    fixed_string<time_stamp_time_length> time;
    rt_format_time_of(913644303, date, time);  // 14 Dec 1998 14:05:03 UTC
    std::printf("[%.*s][%.*s]", date.size, date.c, time.size, time.c);
    // The day and the hour both have a single digit here, so the expected 01 and 09 show that they
    // are filled with a zero.
    rt_format_time_of(1704067200 + 9 * 3600 + 5, date, time);  // 1 Jan 2024
    std::printf("[%.*s][%.*s]", date.size, date.c, time.size, time.c);
  });
  EXPECT_EQ(r.out, "[14 Dec 1998][14:05:03][01 Jan 2024][09:00:05]");
  fixed_string<time_stamp_date_length> date;
  fixed_string<time_stamp_time_length> time;
  // The current time has no fixed text, so just the separator places are checked.
  rt_format_time_stamp(date, time);
  EXPECT_EQ(date.c[2], ' ');
  EXPECT_EQ(date.c[6], ' ');
  EXPECT_EQ(time.c[2], ':');
  EXPECT_EQ(text(time.c, 8).find(' '), std::string::npos);
}

TEST(TimeStamps, AFailingClockStopsWithSeverityFour) {
  const test::child_result r = test::run_in_child([] {
    rt_startup(0, true);
    fixed_string<time_stamp_date_length> date;
    fixed_string<time_stamp_time_length> time;
    // -1 is what time() returns on failure, so passing it takes the error path without needing a
    // broken clock.
    rt_format_time_of(static_cast<std::time_t>(-1), date, time);
  });
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("time() returned an error value\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("time() returned an error value\n"), std::string::npos) << r.err;
}

TEST(CpuTime, HundredthsSinceStartUp) {
  const test::child_result r = test::run_in_child([] {
    rt_startup(0, true);
    // The -1 values show that the zeros printed later were really written by rt_cpu_time.
    int32_t t0 = -1, a = -1, b = -1, c = -1;
    rt_cpu_time(t0, a, b, c);
    volatile double sink = 0;
    int32_t t1 = 0;
    while (t1 < 30) {  // at least 0.3 s of CPU
      // The volatile sink keeps the compiler from dropping the additions that use up CPU time.
      for (int i = 0; i < 100000; ++i) sink = sink + i * 0.5;
      rt_cpu_time(t1, a, b, c);
    }
    std::printf("%d %d %d %d %d", t0 <= 5 ? 1 : 0, a, b, c, t1 >= 30 && t1 < 200 ? 1 : 0);
  });
  EXPECT_EQ(r.out, "1 0 0 0 1");
}

}  // namespace
}  // namespace lor
