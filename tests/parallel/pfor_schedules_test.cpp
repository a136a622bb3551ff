// The pfor schedules: the choice from the clause bits and options, and the per-processor bounds
// and last-local conditions of each schedule (pfor_schedules.hpp), run as the printed code runs
// them (C integer division) over every small loop: every iteration runs exactly once, and the
// copy-out fires on exactly the processor that ran the last iteration, idle processors included.
#include "parallel/pfor_schedules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lor::test {
namespace {

// The iterations stay in the order the processor ran them, so back() is the last one it ran; an
// idle processor leaves the vector empty.
struct processor_run {
  std::vector<long> iterations;
  bool copies_out = false;
};

// The sign of the step decides which side of the bound ends the loop, so s must not be zero.
bool beyond(long x, long u, long s) { return s > 0 ? x > u : x < u; }
long min_or_max(long u, long v, long s) { return s > 0 ? std::min(u, v) : std::max(u, v); }

// One processor of the loop DO X = L, U, S under the schedule, as the lowering prints it.
processor_run run_processor(int32_t schedule, long l, long u, long s, long c, long id, long npr) {
  processor_run r;
  if (schedule == pfor_interleaved) {
    const long t_l = l + s * id, t_s = s * npr;
    long x = t_l;
    for (; !beyond(x, u, s); x += t_s) r.iterations.push_back(x);
    // x stands one stride past the last value run, so x - t_s + s is the serial iteration after
    // that value. For DO 1, 5, 1 on 3 processors, id 1 runs 2 and 5 and leaves x at 8; 8 - 3 + 1 =
    // 6 is beyond 5, so it copies out. An idle processor still has x equal to t_l.
    r.copies_out = x != t_l && beyond((x - t_s) + s, u, s);
  } else if (schedule == pfor_block) {
    const long n = (u - l + s) / s;
    // Rounding up leaves late processors short or idle: DO 1, 5, 1 on 4 processors has n = 5 and
    // chunk = 2, so ids 0 to 2 run 1-2, 3-4 and 5, while id 3 starts at 7 and runs nothing.
    const long chunk = (n + npr - 1) / npr;
    const long t_l = l + id * (chunk * s);
    const long t_u = min_or_max(u, t_l + (chunk - 1) * s, s);
    for (long x = t_l; !beyond(x, t_u, s); x += s) r.iterations.push_back(x);
    // The test of t_l keeps idle processors out: id 3 above has t_u clipped to 5, and 5 + 1 is
    // beyond the bound although it ran nothing.
    r.copies_out = !beyond(t_l, u, s) && beyond(t_u + s, u, s);
  } else {
    const long w = c * s;
    long t_l = l + w * id;
    long x = t_l;
    for (;;) {
      const long t_u = min_or_max(u, t_l + w - s, s);
      for (x = t_l; !beyond(x, t_u, s); x += s) r.iterations.push_back(x);
      // After a full chunk x is where the next processor's chunk starts, so npr - 1 more chunks
      // lead to this processor's next one. For DO 1, 5, 1 with chunk 2 on 2 processors, id 0 runs
      // 1 and 2, has x = 3 and goes on at 5.
      const long nx = w * (npr - 1) + x;
      // Leaving before t_l changes keeps it at the start of the last chunk tried, which the x !=
      // t_l test below needs to recognise an empty chunk.
      if (beyond(nx, u, s)) break;
      t_l = nx;
    }
    r.copies_out = beyond(x, u, s) && x != t_l;
  }
  return r;
}

TEST(PforSchedules, EveryIterationOnceAndTheCopyOutOnTheLastIterationsProcessor) {
  for (int32_t schedule : {pfor_interleaved, pfor_chunked, pfor_block}) {
    for (long s : {1L, 2L, 3L, 5L, -1L, -2L, -3L}) {
      for (long l = -4; l <= 4; ++l) {
        for (long u = -9; u <= 9; ++u) {
          for (long npr : {1L, 2L, 3L, 4L, 7L}) {
            for (long c : {1L, 2L, 3L}) {
              // Only the chunked schedule reads c, so other chunk sizes would repeat the same run.
              if (schedule != pfor_chunked && c > 1) continue;
              const std::string where = "schedule " + std::to_string(schedule) + " DO " + std::to_string(l) + ", " +
                                        std::to_string(u) + ", " + std::to_string(s) + " on " +
                                        std::to_string(npr) + " chunk " + std::to_string(c);
              std::vector<long> serial;
              for (long x = l; !beyond(x, u, s); x += s) serial.push_back(x);
              std::vector<long> all;
              int copies = 0;
              bool copier_ran_last = false;
              for (long id = 0; id < npr; ++id) {
                const processor_run r = run_processor(schedule, l, u, s, c, id, npr);
                all.insert(all.end(), r.iterations.begin(), r.iterations.end());
                if (r.copies_out) {
                  ++copies;
                  copier_ran_last = !r.iterations.empty() && r.iterations.back() == serial.back();
                }
              }
              std::sort(all.begin(), all.end());
              std::vector<long> expected = serial;
              std::sort(expected.begin(), expected.end());
              // Sorting removes the processor order but keeps duplicates, so an iteration run
              // twice fails here as surely as a missing one.
              ASSERT_EQ(all, expected) << where;
              ASSERT_EQ(copies, serial.empty() ? 0 : 1) << where;
              if (!serial.empty()) {
                ASSERT_TRUE(copier_ran_last) << where;
              }
            }
          }
        }
      }
    }
  }
}

struct choice_case {
  std::uint32_t bits;
  bool forced;
  int32_t schedule;
};

TEST(PforSchedules, TheScheduleComesFromTheClausesAlone) {
  // Defaults A = interleaved and B = block, to tell them apart.
  const choice_case cases[] = {
      {0, false, pfor_interleaved},
      {pfor_bit_static, false, pfor_block},
      {pfor_bit_static | pfor_bit_chunk, false, pfor_chunked},
      {pfor_bit_chunk, false, pfor_chunked},
      {pfor_bit_dynamic, false, pfor_dynamic_interleaved},
      {pfor_bit_dynamic | pfor_bit_chunk, false, pfor_dynamic_chunked},
      {pfor_bit_dynamic | pfor_bit_static, false, pfor_dynamic_interleaved},
      {pfor_bit_ordered, false, pfor_interleaved},
      {pfor_bit_ordered | pfor_bit_dynamic, false, pfor_dynamic_interleaved},
      {pfor_bit_ordered | pfor_bit_static, false, pfor_block},
      {pfor_bit_static, true, pfor_interleaved},
      {pfor_bit_chunk, true, pfor_interleaved},
      {pfor_bit_dynamic | pfor_bit_chunk, true, pfor_dynamic_interleaved},
  };
  for (const choice_case& c : cases) {
    // Forcing drops the static and chunk bits in favour of default A, while the dynamic bit still
    // selects a dynamic schedule.
    EXPECT_EQ(pfor_choose_schedule(c.bits, pfor_interleaved, pfor_block, c.forced), c.schedule)
        << "bits " << c.bits << (c.forced ? " forced" : "");
  }
  // The choice depends on nothing a previous loop left behind.
  EXPECT_EQ(pfor_choose_schedule(pfor_bit_ordered | pfor_bit_dynamic, pfor_block, pfor_block, false),
            pfor_dynamic_interleaved);
  EXPECT_EQ(pfor_choose_schedule(pfor_bit_ordered, pfor_block, pfor_block, false), pfor_block);
}

TEST(PforSchedules, DefaultsFromTheSchedulingLetters) {
  struct defaults_case {
    const char* letters;
    bool chunk_given;
    int32_t schedule;
  };
  const defaults_case cases[] = {
      {"s", false, pfor_interleaved}, {"s", true, pfor_chunked}, {"d", false, pfor_block},
      {"e", true, pfor_block},        {"x", false, pfor_block},  {"", true, pfor_block},
  };
  for (const defaults_case& c : cases) {
    int32_t a = pfor_block, b = pfor_block;
    pfor_schedule_defaults(c.letters, c.chunk_given, a, b);
    // Both defaults must come out as the same schedule.
    EXPECT_EQ(a, c.schedule) << c.letters;
    EXPECT_EQ(b, c.schedule) << c.letters;
  }
}

}  // namespace
}  // namespace lor::test
