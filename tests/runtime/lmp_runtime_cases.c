/* The parallel runtime alone: each case runs microtasks through __lmp_fork and checks what every
   processor saw. Usage: lmp_runtime_cases CASE...; status 0 when every case holds, 1 with a
   message when one does not. LMP_EXPECT_NPR names the team size the case must see. */
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "lmp.h"

/* Drives the parallel runtime from plain C, one named case at a time. A case forks a microtask,
   the processors record what they saw in static arrays and counters, and the caller checks those
   once the fork has returned. Failed checks are counted here and the run goes on, so the exit
   status sums up every case. The records are not reset between cases, so a case should be named
   only once in a run. The order case prints its result instead of checking it. */
static int failures;

/* The message must start with a string literal, since it is joined to the prefix at compile time.
   Checks are made only by the caller outside the microtasks, so a plain increment of the counter
   is enough. */
#define CHECK(condition, ...)                         \
  do {                                                \
    if (!(condition)) {                               \
      fprintf(stderr, "check failed: " __VA_ARGS__);  \
      fputc('\n', stderr);                            \
      ++failures;                                     \
    }                                                 \
  } while (0)

/* Bounds the arrays indexed by processor. Most tasks index them by id without a test, so the team
   must not be larger than this. */
enum { max_processors = 64 };

/* --- arguments: 64 words of int, long and pointers reach the microtask, each id once --------- */
static volatile int seen_ids[max_processors];
static volatile int seen_npr[max_processors];
/* Only the addresses matter: elements 1 and 3 serve as two different pointer arguments. */
static int word_target[4];

static void arguments_task(int id, int npr, int a0, long a1, int* a2, int a3, int a4, int a5, int a6, int a7,
                           int a8, int a9, int a10, int a11, int a12, int a13, int a14, int a15, int a16,
                           int a17, int a18, int a19, int a20, int a21, int a22, int a23, int a24, int a25,
                           int a26, int a27, int a28, int a29, int a30, int a31, int a32, int a33, int a34,
                           int a35, int a36, int a37, int a38, int a39, int a40, int a41, int a42, int a43,
                           int a44, int a45, int a46, int a47, int a48, int a49, int a50, int a51, int a52,
                           int a53, int a54, int a55, int a56, int a57, int a58, int a59, int a60, long a61,
                           int* a62, int a63) {
  /* Collects a3 to a60, which were passed their own numbers, so small[k] must be k + 3: small[0]
     is 3 and small[57] is 60. */
  int small[] = {a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20,
                 a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38,
                 a39, a40, a41, a42, a43, a44, a45, a46, a47, a48, a49, a50, a51, a52, a53, a54, a55, a56,
                 a57, a58, a59, a60};
  /* -5000000000 and 1L << 40 do not fit in 32 bits, so a long cut to an int on its way is noticed. */
  int ok = a0 == -7 && a1 == -5000000000L && a2 == &word_target[1] && a61 == 1L << 40 &&
           a62 == &word_target[3] && a63 == 63;
  for (int k = 0; k < (int)(sizeof small / sizeof small[0]); ++k) ok = ok && small[k] == k + 3;
  if (id >= 0 && id < max_processors) {
    /* Adding, not storing, makes a second run of the same id visible as 2. Each processor writes
       only its own slot. */
    seen_ids[id] += ok ? 1 : 100;
    seen_npr[id] = npr;
  }
}

/* Gives 0 when the variable is not set. The cases that compare against it then expect a team of
   none, so they need it set to the real team size. */
static int expected_npr(void) {
  const char* text = getenv("LMP_EXPECT_NPR");
  return text != NULL ? atoi(text) : 0;
}

static void check_team(int npr_expected) {
  for (int id = 0; id < max_processors; ++id) {
    if (id < npr_expected) {
      CHECK(seen_ids[id] == 1, "processor %d ran %d times (100 for a wrong argument)", id, seen_ids[id]);
      CHECK(seen_npr[id] == npr_expected, "processor %d saw npr %d", id, seen_npr[id]);
    } else {
      /* Slots past the expected size must be untouched, which catches a team that is too large. */
      CHECK(seen_ids[id] == 0, "processor %d ran beyond the team", id);
    }
  }
}

static void case_arguments(void) {
  /* The 64 counts the arguments that follow it. The id and npr parameters are not among them; the
     runtime puts them in front. */
  __lmp_fork((void (*)())arguments_task, 64, -7, -5000000000L, &word_target[1], 3, 4, 5, 6, 7, 8, 9, 10, 11,
             12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
             36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
             60, 1L << 40, &word_target[3], 63);
  check_team(expected_npr());
  CHECK(!__lmp_fork_active(), "fork active after the fork");
}

/* --- one winner per instance of a one-processor section; the others wait until it leaves ----- */
enum { onep_instances = 40 };
static volatile int winners[onep_instances];
static volatile int left[onep_instances];
static volatile int early[onep_instances];

static void onep_task(int id, int npr) {
  (void)id;
  (void)npr;
  for (int k = 0; k < onep_instances; ++k) {
    /* Three section numbers serve 40 instances, so instance 3 uses section 0 again and must still
       get a winner of its own. A return of 0 means that this processor won. */
    if (__lmp_enter_onepsec(k % 3) == 0) {
      __atomic_add_fetch(&winners[k], 1, __ATOMIC_SEQ_CST);
      /* Keeps the winner inside for a while, so that a processor which does not wait has time to
         be caught. */
      for (int spin = 0; spin < 20; ++spin) sched_yield();
      /* Must be set before the exit, because the exit lets the others go on and they look at this
         flag at once. */
      left[k] = 1;
      __lmp_exit_onepsec(k % 3);
    } else if (!__atomic_load_n(&left[k], __ATOMIC_SEQ_CST)) {
      __atomic_add_fetch(&early[k], 1, __ATOMIC_SEQ_CST);
    }
  }
}

static void case_onep(void) {
  __lmp_fork((void (*)())onep_task, 0);
  for (int k = 0; k < onep_instances; ++k) {
    CHECK(winners[k] == 1, "instance %d had %d winners", k, winners[k]);
    CHECK(early[k] == 0, "instance %d: %d processors went on before its winner left", k, early[k]);
  }
}

/* --- critical sections and m_lock keep read-modify-write updates whole ----------------------- */
enum { lock_rounds = 300 };
static volatile long csec_total[2];
static volatile long update_total;

static void locks_task(int id, int npr) {
  (void)npr;
  for (int round = 0; round < lock_rounds; ++round) {
    /* Neighbouring processors use different sections in the same round: in round 0, processor 0
       takes section 0 and processor 1 takes section 1. Each total is changed only under its own
       section. */
    const int k = (round + id) % 2;
    __lmp_enter_csec(k);
    long value = csec_total[k];
    /* Yielding between the read and the write invites another processor in, so an update would be
       lost if the section did not exclude it. The lock below does the same in other rounds. */
    if (round % 16 == 0) sched_yield();
    csec_total[k] = value + 1;
    __lmp_exit_csec(k);
    m_lock();
    long update = update_total;
    if (round % 16 == 8) sched_yield();
    update_total = update + 2;
    m_unlock();
  }
}

static void case_locks(void) {
  const int npr = expected_npr();
  __lmp_fork((void (*)())locks_task, 0);
  /* Each processor adds 1 per round to one of the two totals, so only their sum is known: 4
     processors give 1200, and 2400 for the lock's total, which grows by 2. */
  CHECK(csec_total[0] + csec_total[1] == (long)npr * lock_rounds, "critical sections lost updates: %ld",
        csec_total[0] + csec_total[1]);
  CHECK(update_total == 2L * npr * lock_rounds, "m_lock lost updates: %ld", update_total);
  /* Outside any fork the sections are plain locks. */
  __lmp_enter_csec(5);
  __lmp_exit_csec(5);
}

/* --- barriers: nobody passes a barrier before every processor has reached it ---------------- */
enum { barrier_phases = 25 };
static volatile int phase_of[max_processors];
static volatile int barrier_faults;

static void barrier_task(int id, int npr) {
  for (int phase = 1; phase <= barrier_phases; ++phase) {
    phase_of[id] = phase;
    __lmp_barrier(phase);
    for (int other = 0; other < npr; ++other) {
      if (phase_of[other] != phase) __atomic_add_fetch(&barrier_faults, 1, __ATOMIC_SEQ_CST);
    }
    /* Holds everyone until the reads above are done. Without it a fast processor could store the
       next phase while a slower one still compares, and a correct barrier would look broken. */
    __lmp_barrier(phase);
  }
}

static void case_barriers(void) {
  __lmp_fork((void (*)())barrier_task, 0);
  CHECK(barrier_faults == 0, "%d reads crossed a barrier", barrier_faults);
}

/* --- post and wait keep iteration order in an interleaved loop, two instances of it; a late post - */
enum { sequence_iterations = 60 };
static int order_log[2][sequence_iterations];
static int order_length[2];

static int late_posted, late_faults;

static void sequence_task(int id, int npr) {
  for (int instance = 0; instance < 2; ++instance) {
    __lmp_def_seq(0, 1, 1);
    __lmp_def_seq(1, 1, 1);
    /* Iterations are dealt out in turn: with 4 processors, id 1 runs 2, 6, 10 and so on, so the
       iteration before is nearly always another processor's. */
    for (int i = 1 + id; i <= sequence_iterations; i += npr) {
      /* Iteration 1 waits for 0, which nobody posts; the wait must let it through at once. */
      __lmp_wait_seq(instance, i - 1);
      if (i % 7 == 0) sched_yield();
      /* The shared length needs no lock, because wait and post let one processor at a time reach
         this line. */
      order_log[instance][order_length[instance]++] = i;
      __lmp_post_seq(instance, i);
    }
    /* Both sequences are defined again at the top of the next instance, so everyone must be done
       with this one first. */
    __lmp_barrier(instance);
  }
  /* A post that comes late, so that the waits outlast their looks and sleep; at the first
     iteration of a later page and at one of another page, and on a sequence id beyond those kept
     without the mutex too. */
  __lmp_def_seq(2, 1, 1);
  __lmp_def_seq(70, 1, 1);
  const int ids[3] = {2, 2, 70}, iterations[3] = {65536, 70000, 65536};
  if (id == npr - 1) {
    usleep(100 * 1000);
    /* Set before the posts, so a waiter that goes on and still reads 0 was released too early. */
    __atomic_store_n(&late_posted, 1, __ATOMIC_SEQ_CST);
    for (int k = 0; k < 3; ++k) __lmp_post_seq(ids[k], iterations[k]);
  } else {
    for (int k = 0; k < 3; ++k) {
      __lmp_wait_seq(ids[k], iterations[k]);
      if (__atomic_load_n(&late_posted, __ATOMIC_SEQ_CST) == 0) __atomic_add_fetch(&late_faults, 1, __ATOMIC_SEQ_CST);
    }
  }
}

static void case_sequences(void) {
  __lmp_fork((void (*)())sequence_task, 0);
  CHECK(late_faults == 0, "%d waits ended before their late post", late_faults);
  for (int instance = 0; instance < 2; ++instance) {
    CHECK(order_length[instance] == sequence_iterations, "instance %d ran %d iterations", instance,
          order_length[instance]);
    for (int k = 0; k < order_length[instance]; ++k) {
      CHECK(order_log[instance][k] == k + 1, "instance %d: place %d holds iteration %d", instance, k,
            order_log[instance][k]);
    }
  }
}

/* --- nested forks run on the caller alone; fork_active says whether a microtask runs ----------- */
static volatile int inner_runs[max_processors];
static volatile int inner_faults;

static void inner_task(int id, int npr, int outer_id) {
  /* A nested fork gives a team of one, so the id is 0 in each of them; the outer id comes as an
     argument to keep the counts apart. */
  if (id != 0 || npr != 1 || !__lmp_fork_active()) __atomic_add_fetch(&inner_faults, 1, __ATOMIC_SEQ_CST);
  __lmp_barrier(0);
  /* Alone in its team, the processor must win the section each time, and the barrier above must
     not wait for the outer team. */
  if (__lmp_enter_onepsec(0) == 0) __lmp_exit_onepsec(0);
  else __atomic_add_fetch(&inner_faults, 1, __ATOMIC_SEQ_CST);
  __atomic_add_fetch(&inner_runs[outer_id], 1, __ATOMIC_SEQ_CST);
}

static void outer_task(int id, int npr) {
  (void)npr;
  if (!__lmp_fork_active()) __atomic_add_fetch(&inner_faults, 1, __ATOMIC_SEQ_CST);
  __lmp_fork((void (*)())inner_task, 1, id);
  /* The second fork shows that the first one left the caller able to fork again, and the barrier
     after it that the outer team still works together. */
  __lmp_fork((void (*)())inner_task, 1, id);
  __lmp_barrier(1);
}

static void case_nested(void) {
  const int npr = expected_npr();
  CHECK(!__lmp_fork_active(), "fork active outside any fork");
  __lmp_fork((void (*)())outer_task, 0);
  CHECK(inner_faults == 0, "%d faults in nested forks", inner_faults);
  for (int id = 0; id < npr; ++id) CHECK(inner_runs[id] == 2, "processor %d ran %d inner forks", id, inner_runs[id]);
}

/* --- the order of the processors: printed, so that the script can compare two runs ---------- */
static volatile int start_order[max_processors];
static volatile int started;

static void order_task(int id, int npr) {
  (void)npr;
  /* The atomic counter hands each processor a different slot, so the array lists the ids in the
     order in which they got here. */
  start_order[__atomic_fetch_add(&started, 1, __ATOMIC_SEQ_CST)] = id;
}

/* A loop that is not legal in parallel: a[i] = a[i-1] + 1, in blocks. */
enum { chain_length = 64 };
static int chain[chain_length + 1];

static void chain_task(int id, int npr) {
  /* Rounded up so that the blocks cover the whole chain. With 5 processors count is 13, and the
     last block runs from 53 to 64, cut off from 65. A block that would start past 64 is empty. */
  const int count = (chain_length + npr - 1) / npr;
  const int low = 1 + id * count;
  const int high = low + count - 1 < chain_length ? low + count - 1 : chain_length;
  /* The first element of a block needs the last one of the block before. Run in order, the chain
     ends at 64; if the last of 4 blocks ran first, it would start from 0 and end at 16. */
  for (int i = low; i <= high; ++i) chain[i] = chain[i - 1] + 1;
}

static void case_order(void) {
  __lmp_fork((void (*)())order_task, 0);
  for (int k = 0; k < started; ++k) printf("%d ", start_order[k]);
  printf("\n");
  __lmp_fork((void (*)())chain_task, 0);
  printf("chain end %d\n", chain[chain_length]);
}

/* --- hangs: a wait that no post satisfies; a processor spinning on another's store ----------- */
static void never_posted_task(int id, int npr) {
  (void)id;
  (void)npr;
  __lmp_def_seq(0, 1, 1);
  /* Nobody posts iteration 5, so this wait does not end by itself. */
  __lmp_wait_seq(0, 5);
}

static volatile int spin_arrivals;
static volatile int spin_flag;

static void spin_task(int id, int npr) {
  (void)id;
  (void)npr;
  /* The first processor to arrive spins without yielding until a second one stores the flag. It
     ends only if another processor gets to run meanwhile. */
  if (__atomic_fetch_add(&spin_arrivals, 1, __ATOMIC_SEQ_CST) == 0) {
    while (!__atomic_load_n(&spin_flag, __ATOMIC_SEQ_CST)) {
    }
  } else {
    __atomic_store_n(&spin_flag, 1, __ATOMIC_SEQ_CST);
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lmp_runtime_cases CASE...\n");
    return 2;
  }
  for (int k = 1; k < argc; ++k) {
    const char* name = argv[k];
    if (strcmp(name, "arguments") == 0) case_arguments();
    else if (strcmp(name, "onep") == 0) case_onep();
    else if (strcmp(name, "locks") == 0) case_locks();
    else if (strcmp(name, "barriers") == 0) case_barriers();
    else if (strcmp(name, "sequences") == 0) case_sequences();
    else if (strcmp(name, "nested") == 0) case_nested();
    else if (strcmp(name, "order") == 0) case_order();
    else if (strcmp(name, "never_posted") == 0) __lmp_fork((void (*)())never_posted_task, 0);
    else if (strcmp(name, "spin") == 0) __lmp_fork((void (*)())spin_task, 0);
    else {
      fprintf(stderr, "unknown case %s\n", name);
      /* Status 2 is kept for wrong usage, apart from 1 for failed checks. Cases named before the
         unknown one have already run. */
      return 2;
    }
  }
  /* Called once, after the last case, since the forks of all the cases share one runtime. */
  __lmp_end();
  return failures == 0 ? 0 : 1;
}
