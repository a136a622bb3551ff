// Midprocessbounds, the schedule part: which schedule a pfor loop gets, and the per-processor
// bounds each schedule prints (the contract the pfor lowering builds as IR).
//
// Schedules: 0 interleaved, 1 chunked interleaved, 2 block, 3 to 5 their dynamic twins. With L, U,
// S the loop's lower bound, upper bound and step, id = _mppid_, npr = _mppnpr_, C-style integer
// division:
//   interleaved: T_L = L + S*id, step T_S = S*npr, up to U;
//   block:       N = (U - L + S) / S, C = (N + npr - 1) / npr, T_L = L + id*(C*S),
//                T_U = MIN(U, T_L + (C - 1)*S) ascending, MAX descending; step S;
//   chunked:     W = c*S; T_L = L + W*id, T_U = MIN0(U, T_L + W - S) (MAX0 descending), then
//                NX = W*(npr - 1) + X (X the index after the chunk) and again while NX <= U
//                (>= descending).
// The last-local copy-out runs on exactly the processor that ran the loop's last iteration:
//   interleaved: X != T_L && (X - T_S) + S > U (< U descending): without the first test the
//                processor npr - 1 of an empty loop would fire;
//   block:       T_L <= U && T_U + S > U (mirrored descending): this processor ran an iteration
//                and the next one of its range lies beyond U. (T_L > U alone would fire on the
//                idle processors and miss the one that ran the last iteration);
//   chunked:     X > U && X != T_L (mirrored descending).
#pragma once
#include <cstdint>

namespace lor {

enum : int32_t {
  pfor_interleaved = 0,
  pfor_chunked = 1,
  pfor_block = 2,
  pfor_dynamic_interleaved = 3,
  pfor_dynamic_chunked = 4,
  pfor_dynamic_block = 5,
};

// The clause bits of a pfor statement.
constexpr std::uint32_t pfor_bit_dynamic = 1;  // DYNAMIC (762)
constexpr std::uint32_t pfor_bit_static = 2;   // STATIC (778, 779)
constexpr std::uint32_t pfor_bit_chunk = 4;    // a chunk clause (760, 761)
constexpr std::uint32_t pfor_bit_ordered = 8;  // 776: no effect on the schedule

// The schedule of a pfor loop: no clause the default A, static the default B, static with a chunk
// chunked interleaved, a chunk alone chunked interleaved, dynamic (with static or not) dynamic
// interleaved, dynamic with a chunk dynamic chunked; bit 776 is ignored. force_interleaved (the
// body starts with a computed GOTO or posts or waits on a sync variable) gives the interleaved
// form of the schedule's family.
int32_t pfor_choose_schedule(std::uint32_t clause_bits, int32_t default_a, int32_t default_b, bool force_interleaved);

// The defaults A and B from the "SCHEDULING" letters: "s" interleaved, or chunked interleaved when
// the "CHUNK" option was given; "d" or "e" block; none of them: both stay as they are (block at
// the start of a run).
void pfor_schedule_defaults(const char* letters, bool chunk_given, int32_t& default_a, int32_t& default_b);

}  // namespace lor
