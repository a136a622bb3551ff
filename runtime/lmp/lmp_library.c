/* liblmp, the parallel runtime of generated programs, over the host's OpenMP (libgomp).

   A fork runs a microtask once on each processor of a team of OMP_NUM_THREADS threads (default:
   the processor count); a processor's id is its thread number and npr the team size. A fork made
   while a microtask runs (a region in a routine called from a region) runs on the caller alone,
   with id 0 and npr 1. Waits sleep until the next event; a wait for a posted iteration
   (__lmp_wait_seq) first spins a few milliseconds without the team's mutex, since in a pipelined
   loop its post mostly comes a moment later.

   Test mode (LMP_TEST_ORDER=reverse or shuffle, LMP_TEST_SEED for the shuffle): the processors of
   a team run one at a time, in that order of ids, from one synchronisation point to the next; one
   that has to wait passes its turn to the next. A parallel loop that is not legal then gives the
   serial program's results only by chance, on any machine. When every processor waits and none
   can go on, or when nothing moves for LMP_TEST_TIMEOUT seconds (default 30), the run stops with
   a message on stderr and status 125, so that a hang fails in bounded time. */
#define _GNU_SOURCE
#include "lmp.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

const char lmp_library_name[] = "liblmp";

enum { lmp_max_fork_words = 64, lmp_stop_status = 125 };
enum { order_normal, order_reverse, order_shuffle };
enum { proc_running, proc_done };

/* A growable table of longs, zero where never set. */
typedef struct {
  long* cells;
  long size;
} long_table;

static long* table_cell(long_table* table, long index) {
  if (index >= table->size) {
    long size = table->size > 0 ? table->size : 16;
    while (size <= index) size *= 2;
    long* cells = realloc(table->cells, (size_t)size * sizeof(long));
    if (cells == NULL) {
      fprintf(stderr, "liblmp: out of memory\n");
      _exit(lmp_stop_status);
    }
    memset(cells + table->size, 0, (size_t)(size - table->size) * sizeof(long));
    table->cells = cells;
    table->size = size;
  }
  return &table->cells[index];
}

static long table_value(const long_table* table, long index) {
  return index >= 0 && index < table->size ? table->cells[index] : 0;
}

/* What one processor of a team keeps: how often it met each one-processor section (the number of
   the instance it is in) and each sequence's definition (the loop instance it is in). */
typedef struct {
  long_table onep_seen;
  long_table seq_instance;
  int state;
} lmp_processor;

/* Per table of sequences: for each iteration number, the instance of the loop in which it posted
   (plus one), so that a sequence needs no reset between loop instances. */
typedef struct {
  long_table* posted;
  long count;
} sequence_tables;

/* Outside test mode, sequences 0 .. seq_fast_ids-1 keep their posted instances in pages that
   never move while the team lives, so that post and wait touch them without the team's mutex: a
   wait in a pipelined loop mostly finds its iteration posted, or posted a moment later, and a
   mutex and a wake-up per iteration would cost more than the loop body. The pages are the leaves
   of a radix tree of seq_levels levels of seq_fanout entries over every positive int, each node
   made on first use: a fork whose loop posts a few iterations makes and frees a few small nodes
   (a flat directory of every page cost a fork some tens of microseconds). */
enum { seq_fast_ids = 64, seq_radix_bits = 8, seq_fanout = 1 << seq_radix_bits, seq_levels = 4 };
/* A wait looks at its cell for up to seq_spin_ms before it sleeps until the next event; every
   seq_yield_spins looks it gives up the processor once, so that on a machine with more threads
   than processors the poster it waits for gets to run. */
enum { seq_spin_ms = 10, seq_yield_spins = 1024 };

typedef struct lmp_team {
  int npr;
  int test_order;
  pthread_mutex_t mutex;
  pthread_cond_t turn_changed;
  lmp_processor* procs;
  long_table onep_started;  /* per section: the latest instance a processor entered */
  long_table onep_done;     /* per section: the latest instance its winner left */
  sequence_tables sequences;
  void** seq_roots[seq_fast_ids]; /* per fast sequence: the root of its tree, made on first use */
  int seq_sleepers;               /* processors asleep in a fast wait */
  /* Test mode. */
  int* order;      /* ids in their turn order */
  int* position;   /* id -> its place in order */
  int turn;        /* the id that may run */
  int live;        /* processors not yet done */
  int waiting;     /* processors inside a wait, their turn passed */
  long events;     /* things that can let a waiting processor go on */
  int barrier_count;
  long barrier_generation;
} lmp_team;

static __thread lmp_team* current_team;
static __thread int current_id;

static pthread_once_t settings_once = PTHREAD_ONCE_INIT;
static int test_order_setting = order_normal;
static unsigned long long shuffle_state = 1;
static int watchdog_seconds = 30;
static volatile long progress_ticks;
static volatile int test_teams_running;

static void stop_run(const char* text) {
  fprintf(stderr, "liblmp: %s\n", text);
  fflush(stderr);
  _exit(lmp_stop_status);
}

static void read_settings(void) {
  const char* order = getenv("LMP_TEST_ORDER");
  if (order != NULL && order[0] != '\0') {
    if (strcmp(order, "reverse") == 0) {
      test_order_setting = order_reverse;
    } else if (strcmp(order, "shuffle") == 0) {
      test_order_setting = order_shuffle;
    } else {
      fprintf(stderr, "liblmp: LMP_TEST_ORDER is \"%s\"; it must be reverse or shuffle\n", order);
      _exit(2);
    }
  }
  const char* seed = getenv("LMP_TEST_SEED");
  if (seed != NULL && seed[0] != '\0') shuffle_state = strtoull(seed, NULL, 10) * 2654435761ULL + 1;
  const char* timeout = getenv("LMP_TEST_TIMEOUT");
  if (timeout != NULL && atoi(timeout) > 0) watchdog_seconds = atoi(timeout);
}

static unsigned long long next_random(void) {
  /* xorshift64*: enough to vary the turn order from fork to fork, the same for one seed. */
  unsigned long long x = shuffle_state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  shuffle_state = x;
  return x * 2685821657736338717ULL;
}

static void note_progress(void) { __atomic_add_fetch(&progress_ticks, 1, __ATOMIC_RELAXED); }

static long monotonic_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Ends a test-mode run in which nothing has moved for the set time. */
static void* watchdog_main(void* unused) {
  (void)unused;
  long seen = -1;
  long since = monotonic_ms();
  for (;;) {
    usleep(50 * 1000);
    long ticks = __atomic_load_n(&progress_ticks, __ATOMIC_RELAXED);
    long now = monotonic_ms();
    if (ticks != seen || __atomic_load_n(&test_teams_running, __ATOMIC_RELAXED) == 0) {
      seen = ticks;
      since = now;
    } else if (now - since >= (long)watchdog_seconds * 1000) {
      char text[128];
      snprintf(text, sizeof text, "test mode: no progress for %d seconds; the run is stopped", watchdog_seconds);
      stop_run(text);
    }
  }
  return NULL;
}

static pthread_once_t watchdog_once = PTHREAD_ONCE_INIT;

static void start_watchdog(void) {
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attributes, watchdog_main, NULL) != 0) stop_run("test mode: cannot start the watchdog");
  pthread_attr_destroy(&attributes);
}

/* --- Teams ------------------------------------------------------------------------------------ */

static void team_init(lmp_team* t, int npr, int test_order) {
  memset(t, 0, sizeof *t);
  t->npr = npr;
  t->test_order = test_order;
  pthread_mutex_init(&t->mutex, NULL);
  pthread_cond_init(&t->turn_changed, NULL);
  t->procs = calloc((size_t)npr, sizeof(lmp_processor));
  t->order = calloc((size_t)npr, sizeof(int));
  t->position = calloc((size_t)npr, sizeof(int));
  if (t->procs == NULL || t->order == NULL || t->position == NULL) stop_run("out of memory");
  for (int k = 0; k < npr; ++k) t->order[k] = t->test_order == order_reverse ? npr - 1 - k : k;
  if (t->test_order == order_shuffle) {
    for (int k = npr - 1; k > 0; --k) {
      int j = (int)(next_random() % (unsigned long long)(k + 1));
      int swap = t->order[k];
      t->order[k] = t->order[j];
      t->order[j] = swap;
    }
  }
  for (int k = 0; k < npr; ++k) t->position[t->order[k]] = k;
  t->turn = t->order[0];
  t->live = npr;
}

/* Frees a node of a sequence's tree and the nodes below it; depth 0 is a page of cells. */
static void free_sequence_node(void** node, int depth) {
  if (node == NULL) return;
  if (depth > 0)
    for (int k = 0; k < seq_fanout; ++k) free_sequence_node(node[k], depth - 1);
  free(node);
}

static void team_release(lmp_team* t) {
  for (int k = 0; k < t->npr; ++k) {
    free(t->procs[k].onep_seen.cells);
    free(t->procs[k].seq_instance.cells);
  }
  for (long k = 0; k < t->sequences.count; ++k) free(t->sequences.posted[k].cells);
  for (int k = 0; k < seq_fast_ids; ++k) free_sequence_node(t->seq_roots[k], seq_levels - 1);
  free(t->sequences.posted);
  free(t->onep_started.cells);
  free(t->onep_done.cells);
  free(t->procs);
  free(t->order);
  free(t->position);
  pthread_cond_destroy(&t->turn_changed);
  pthread_mutex_destroy(&t->mutex);
}

/* Test mode, the team's mutex held: the turn goes to the next processor in the order that is not
   done (back to the same one when it is the only one left). */
static void pass_turn(lmp_team* t) {
  for (int step = 1; step <= t->npr; ++step) {
    int id = t->order[(t->position[t->turn] + step) % t->npr];
    if (t->procs[id].state != proc_done) {
      t->turn = id;
      break;
    }
  }
  note_progress();
  pthread_cond_broadcast(&t->turn_changed);
}

static void await_turn(lmp_team* t, int id) {
  while (t->turn != id) pthread_cond_wait(&t->turn_changed, &t->mutex);
}

/* Something another processor may be waiting for happened (mutex held): the waiting ones look
   at their conditions again. */
static void note_event(lmp_team* t) {
  ++t->events;
  note_progress();
  pthread_cond_broadcast(&t->turn_changed);
}

/* Test mode, mutex held, the processor's condition false: it passes its turn and waits for it to
   come back. When every processor was waiting and a whole round brought no event, none can go on. */
static void wait_a_round(lmp_team* t, int id) {
  ++t->waiting;
  const long events_before = t->waiting == t->live ? t->events : -1;
  pass_turn(t);
  await_turn(t, id);
  --t->waiting;
  if (events_before >= 0 && t->events == events_before && t->waiting == t->live - 1) {
    stop_run("test mode: every processor waits and none can go on; the run is stopped");
  }
}

/* Waits, the team's mutex held, until the condition holds: in test mode passing the turn, else
   asleep until the next event (every change a condition reads is one). */
#define LMP_WAIT_UNTIL(t, id, condition)                         \
  do {                                                           \
    while (!(condition)) {                                       \
      if ((t)->test_order != order_normal) {                     \
        wait_a_round((t), (id));                                 \
      } else {                                                   \
        pthread_cond_wait(&(t)->turn_changed, &(t)->mutex);      \
      }                                                          \
    }                                                            \
  } while (0)

static void release_barrier_when_complete(lmp_team* t) {
  if (t->barrier_count > 0 && t->barrier_count >= t->live) {
    t->barrier_count = 0;
    ++t->barrier_generation;
    note_event(t);
  }
}

/* Runs the microtask on this processor of the team, with the test-mode turns around it. */
typedef void (*microtask_0)(int, int);
#define LMP_W1 w[0]
#define LMP_T1 intptr_t
#define LMP_W2 LMP_W1, w[1]
#define LMP_T2 LMP_T1, intptr_t
#define LMP_W3 LMP_W2, w[2]
#define LMP_T3 LMP_T2, intptr_t
#define LMP_W4 LMP_W3, w[3]
#define LMP_T4 LMP_T3, intptr_t
#define LMP_W5 LMP_W4, w[4]
#define LMP_T5 LMP_T4, intptr_t
#define LMP_W6 LMP_W5, w[5]
#define LMP_T6 LMP_T5, intptr_t
#define LMP_W7 LMP_W6, w[6]
#define LMP_T7 LMP_T6, intptr_t
#define LMP_W8 LMP_W7, w[7]
#define LMP_T8 LMP_T7, intptr_t
#define LMP_W9 LMP_W8, w[8]
#define LMP_T9 LMP_T8, intptr_t
#define LMP_W10 LMP_W9, w[9]
#define LMP_T10 LMP_T9, intptr_t
#define LMP_W11 LMP_W10, w[10]
#define LMP_T11 LMP_T10, intptr_t
#define LMP_W12 LMP_W11, w[11]
#define LMP_T12 LMP_T11, intptr_t
#define LMP_W13 LMP_W12, w[12]
#define LMP_T13 LMP_T12, intptr_t
#define LMP_W14 LMP_W13, w[13]
#define LMP_T14 LMP_T13, intptr_t
#define LMP_W15 LMP_W14, w[14]
#define LMP_T15 LMP_T14, intptr_t
#define LMP_W16 LMP_W15, w[15]
#define LMP_T16 LMP_T15, intptr_t
#define LMP_W17 LMP_W16, w[16]
#define LMP_T17 LMP_T16, intptr_t
#define LMP_W18 LMP_W17, w[17]
#define LMP_T18 LMP_T17, intptr_t
#define LMP_W19 LMP_W18, w[18]
#define LMP_T19 LMP_T18, intptr_t
#define LMP_W20 LMP_W19, w[19]
#define LMP_T20 LMP_T19, intptr_t
#define LMP_W21 LMP_W20, w[20]
#define LMP_T21 LMP_T20, intptr_t
#define LMP_W22 LMP_W21, w[21]
#define LMP_T22 LMP_T21, intptr_t
#define LMP_W23 LMP_W22, w[22]
#define LMP_T23 LMP_T22, intptr_t
#define LMP_W24 LMP_W23, w[23]
#define LMP_T24 LMP_T23, intptr_t
#define LMP_W25 LMP_W24, w[24]
#define LMP_T25 LMP_T24, intptr_t
#define LMP_W26 LMP_W25, w[25]
#define LMP_T26 LMP_T25, intptr_t
#define LMP_W27 LMP_W26, w[26]
#define LMP_T27 LMP_T26, intptr_t
#define LMP_W28 LMP_W27, w[27]
#define LMP_T28 LMP_T27, intptr_t
#define LMP_W29 LMP_W28, w[28]
#define LMP_T29 LMP_T28, intptr_t
#define LMP_W30 LMP_W29, w[29]
#define LMP_T30 LMP_T29, intptr_t
#define LMP_W31 LMP_W30, w[30]
#define LMP_T31 LMP_T30, intptr_t
#define LMP_W32 LMP_W31, w[31]
#define LMP_T32 LMP_T31, intptr_t
#define LMP_W33 LMP_W32, w[32]
#define LMP_T33 LMP_T32, intptr_t
#define LMP_W34 LMP_W33, w[33]
#define LMP_T34 LMP_T33, intptr_t
#define LMP_W35 LMP_W34, w[34]
#define LMP_T35 LMP_T34, intptr_t
#define LMP_W36 LMP_W35, w[35]
#define LMP_T36 LMP_T35, intptr_t
#define LMP_W37 LMP_W36, w[36]
#define LMP_T37 LMP_T36, intptr_t
#define LMP_W38 LMP_W37, w[37]
#define LMP_T38 LMP_T37, intptr_t
#define LMP_W39 LMP_W38, w[38]
#define LMP_T39 LMP_T38, intptr_t
#define LMP_W40 LMP_W39, w[39]
#define LMP_T40 LMP_T39, intptr_t
#define LMP_W41 LMP_W40, w[40]
#define LMP_T41 LMP_T40, intptr_t
#define LMP_W42 LMP_W41, w[41]
#define LMP_T42 LMP_T41, intptr_t
#define LMP_W43 LMP_W42, w[42]
#define LMP_T43 LMP_T42, intptr_t
#define LMP_W44 LMP_W43, w[43]
#define LMP_T44 LMP_T43, intptr_t
#define LMP_W45 LMP_W44, w[44]
#define LMP_T45 LMP_T44, intptr_t
#define LMP_W46 LMP_W45, w[45]
#define LMP_T46 LMP_T45, intptr_t
#define LMP_W47 LMP_W46, w[46]
#define LMP_T47 LMP_T46, intptr_t
#define LMP_W48 LMP_W47, w[47]
#define LMP_T48 LMP_T47, intptr_t
#define LMP_W49 LMP_W48, w[48]
#define LMP_T49 LMP_T48, intptr_t
#define LMP_W50 LMP_W49, w[49]
#define LMP_T50 LMP_T49, intptr_t
#define LMP_W51 LMP_W50, w[50]
#define LMP_T51 LMP_T50, intptr_t
#define LMP_W52 LMP_W51, w[51]
#define LMP_T52 LMP_T51, intptr_t
#define LMP_W53 LMP_W52, w[52]
#define LMP_T53 LMP_T52, intptr_t
#define LMP_W54 LMP_W53, w[53]
#define LMP_T54 LMP_T53, intptr_t
#define LMP_W55 LMP_W54, w[54]
#define LMP_T55 LMP_T54, intptr_t
#define LMP_W56 LMP_W55, w[55]
#define LMP_T56 LMP_T55, intptr_t
#define LMP_W57 LMP_W56, w[56]
#define LMP_T57 LMP_T56, intptr_t
#define LMP_W58 LMP_W57, w[57]
#define LMP_T58 LMP_T57, intptr_t
#define LMP_W59 LMP_W58, w[58]
#define LMP_T59 LMP_T58, intptr_t
#define LMP_W60 LMP_W59, w[59]
#define LMP_T60 LMP_T59, intptr_t
#define LMP_W61 LMP_W60, w[60]
#define LMP_T61 LMP_T60, intptr_t
#define LMP_W62 LMP_W61, w[61]
#define LMP_T62 LMP_T61, intptr_t
#define LMP_W63 LMP_W62, w[62]
#define LMP_T63 LMP_T62, intptr_t
#define LMP_W64 LMP_W63, w[63]
#define LMP_T64 LMP_T63, intptr_t

static void call_microtask(void (*fn)(), int id, int npr, int n, const intptr_t* w) {
#define LMP_CALL(n) \
  case n:           \
    ((void (*)(int, int, LMP_T##n))fn)(id, npr, LMP_W##n); \
    break;
  switch (n) {
    case 0:
      ((microtask_0)fn)(id, npr);
      break;
    LMP_CALL(1)
    LMP_CALL(2)
    LMP_CALL(3)
    LMP_CALL(4)
    LMP_CALL(5)
    LMP_CALL(6)
    LMP_CALL(7)
    LMP_CALL(8)
    LMP_CALL(9)
    LMP_CALL(10)
    LMP_CALL(11)
    LMP_CALL(12)
    LMP_CALL(13)
    LMP_CALL(14)
    LMP_CALL(15)
    LMP_CALL(16)
    LMP_CALL(17)
    LMP_CALL(18)
    LMP_CALL(19)
    LMP_CALL(20)
    LMP_CALL(21)
    LMP_CALL(22)
    LMP_CALL(23)
    LMP_CALL(24)
    LMP_CALL(25)
    LMP_CALL(26)
    LMP_CALL(27)
    LMP_CALL(28)
    LMP_CALL(29)
    LMP_CALL(30)
    LMP_CALL(31)
    LMP_CALL(32)
    LMP_CALL(33)
    LMP_CALL(34)
    LMP_CALL(35)
    LMP_CALL(36)
    LMP_CALL(37)
    LMP_CALL(38)
    LMP_CALL(39)
    LMP_CALL(40)
    LMP_CALL(41)
    LMP_CALL(42)
    LMP_CALL(43)
    LMP_CALL(44)
    LMP_CALL(45)
    LMP_CALL(46)
    LMP_CALL(47)
    LMP_CALL(48)
    LMP_CALL(49)
    LMP_CALL(50)
    LMP_CALL(51)
    LMP_CALL(52)
    LMP_CALL(53)
    LMP_CALL(54)
    LMP_CALL(55)
    LMP_CALL(56)
    LMP_CALL(57)
    LMP_CALL(58)
    LMP_CALL(59)
    LMP_CALL(60)
    LMP_CALL(61)
    LMP_CALL(62)
    LMP_CALL(63)
    LMP_CALL(64)
    default:
      break;
  }
#undef LMP_CALL
}

static void run_on_processor(lmp_team* t, int id, void (*fn)(), int n, const intptr_t* w) {
  lmp_team* const outer_team = current_team;
  const int outer_id = current_id;
  current_team = t;
  current_id = id;
  if (t->test_order != order_normal) {
    pthread_mutex_lock(&t->mutex);
    await_turn(t, id);
    pthread_mutex_unlock(&t->mutex);
  }
  call_microtask(fn, id, t->npr, n, w);
  if (t->test_order != order_normal) {
    pthread_mutex_lock(&t->mutex);
    t->procs[id].state = proc_done;
    --t->live;
    note_event(t);
    release_barrier_when_complete(t);
    if (t->turn == id) pass_turn(t);
    pthread_mutex_unlock(&t->mutex);
  }
  current_team = outer_team;
  current_id = outer_id;
}

/* --- The entries ------------------------------------------------------------------------------ */

void __lmp_fork(void (*microtask)(), int n, ...) {
  pthread_once(&settings_once, read_settings);
  if (n < 0 || n > lmp_max_fork_words) {
    fprintf(stderr, "liblmp: __lmp_fork with %d arguments; at most %d are passed\n", n, lmp_max_fork_words);
    _exit(lmp_stop_status);
  }
  intptr_t words[lmp_max_fork_words];
  va_list arguments;
  va_start(arguments, n);
  for (int k = 0; k < n; ++k) words[k] = va_arg(arguments, intptr_t);
  va_end(arguments);

  if (current_team != NULL || omp_in_parallel()) {
    lmp_team alone;
    team_init(&alone, 1, order_normal);
    run_on_processor(&alone, 0, microtask, n, words);
    team_release(&alone);
    return;
  }
  lmp_team team;
  const int test_order = test_order_setting;
  if (test_order != order_normal) {
    pthread_once(&watchdog_once, start_watchdog);
    __atomic_add_fetch(&test_teams_running, 1, __ATOMIC_RELAXED);
  }
  /* The team is set up before the threads start, for the team size asked; only when OpenMP gives
     fewer threads is it set up again, once, by one of them (all see the same size). */
  const int asked = omp_get_max_threads();
  team_init(&team, asked, test_order);
#pragma omp parallel num_threads(asked) shared(team)
  {
    if (omp_get_num_threads() != asked) {
#pragma omp single
      {
        team_release(&team);
        team_init(&team, omp_get_num_threads(), test_order);
      }
    }
    run_on_processor(&team, omp_get_thread_num(), microtask, n, words);
  }
  if (test_order != order_normal) __atomic_sub_fetch(&test_teams_running, 1, __ATOMIC_RELAXED);
  team_release(&team);
}

int __lmp_fork_active(void) { return current_team != NULL; }

void __lmp_end(void) { fflush(NULL); }

void __lmp_barrier(int number) {
  (void)number;
  lmp_team* t = current_team;
  if (t == NULL || t->npr <= 1) return;
  if (t->test_order == order_normal) {
#pragma omp barrier
    return;
  }
  pthread_mutex_lock(&t->mutex);
  const long generation = t->barrier_generation;
  ++t->barrier_count;
  note_event(t);
  release_barrier_when_complete(t);
  LMP_WAIT_UNTIL(t, current_id, t->barrier_generation != generation);
  pthread_mutex_unlock(&t->mutex);
}

/* Critical and ordered sections: one lock per section number, made on first use; m_lock has its
   own. In test mode a processor that finds the lock taken passes its turn. */
static pthread_mutex_t section_table_mutex = PTHREAD_MUTEX_INITIALIZER;
static omp_lock_t** section_locks;
static long section_lock_count;
static omp_lock_t update_lock;
static pthread_once_t update_lock_once = PTHREAD_ONCE_INIT;

static void init_update_lock(void) { omp_init_lock(&update_lock); }

static omp_lock_t* section_lock(int k) {
  if (k < 0) {
    fprintf(stderr, "liblmp: critical section number %d\n", k);
    _exit(lmp_stop_status);
  }
  pthread_mutex_lock(&section_table_mutex);
  if (k >= section_lock_count) {
    long count = section_lock_count > 0 ? section_lock_count : 16;
    while (count <= k) count *= 2;
    omp_lock_t** locks = realloc(section_locks, (size_t)count * sizeof *locks);
    if (locks == NULL) stop_run("out of memory");
    memset(locks + section_lock_count, 0, (size_t)(count - section_lock_count) * sizeof *locks);
    section_locks = locks;
    section_lock_count = count;
  }
  if (section_locks[k] == NULL) {
    omp_lock_t* lock = malloc(sizeof *lock);
    if (lock == NULL) stop_run("out of memory");
    omp_init_lock(lock);
    section_locks[k] = lock;
  }
  omp_lock_t* lock = section_locks[k];
  pthread_mutex_unlock(&section_table_mutex);
  return lock;
}

static void take_lock(omp_lock_t* lock) {
  lmp_team* t = current_team;
  if (t == NULL || t->test_order == order_normal) {
    omp_set_lock(lock);
    return;
  }
  pthread_mutex_lock(&t->mutex);
  while (!omp_test_lock(lock)) wait_a_round(t, current_id);
  pthread_mutex_unlock(&t->mutex);
}

static void give_lock(omp_lock_t* lock) {
  omp_unset_lock(lock);
  lmp_team* t = current_team;
  if (t != NULL && t->test_order != order_normal) {
    pthread_mutex_lock(&t->mutex);
    note_event(t);
    pthread_mutex_unlock(&t->mutex);
  }
}

void __lmp_enter_csec(int k) { take_lock(section_lock(k)); }
void __lmp_exit_csec(int k) { give_lock(section_lock(k)); }

void m_lock(void) {
  pthread_once(&update_lock_once, init_update_lock);
  take_lock(&update_lock);
}

void m_unlock(void) {
  pthread_once(&update_lock_once, init_update_lock);
  give_lock(&update_lock);
}

/* One-processor sections: a processor's n-th arrival at section k belongs to instance n; the
   first arrival of an instance gets 0 and runs it, the others wait until it has left. */
int __lmp_enter_onepsec(int k) {
  lmp_team* t = current_team;
  if (t == NULL || k < 0) return 0;
  const int id = current_id;
  pthread_mutex_lock(&t->mutex);
  const long instance = ++*table_cell(&t->procs[id].onep_seen, k);
  int result = 0;
  if (table_value(&t->onep_started, k) < instance) {
    *table_cell(&t->onep_started, k) = instance;
  } else {
    LMP_WAIT_UNTIL(t, id, table_value(&t->onep_done, k) >= instance);
    result = 1;
  }
  pthread_mutex_unlock(&t->mutex);
  return result;
}

void __lmp_exit_onepsec(int k) {
  lmp_team* t = current_team;
  if (t == NULL || k < 0) return;
  pthread_mutex_lock(&t->mutex);
  *table_cell(&t->onep_done, k) = table_value(&t->procs[current_id].onep_seen, k);
  note_event(t);
  pthread_mutex_unlock(&t->mutex);
}

/* Post and wait sequences: iteration numbers from 1; a loop instance begins at __lmp_def_seq. */
static long_table* sequence_table(lmp_team* t, int id) {
  if (id >= t->sequences.count) {
    long count = id + 1;
    long_table* tables = realloc(t->sequences.posted, (size_t)count * sizeof *tables);
    if (tables == NULL) stop_run("out of memory");
    memset(tables + t->sequences.count, 0, (size_t)(count - t->sequences.count) * sizeof *tables);
    t->sequences.posted = tables;
    t->sequences.count = count;
  }
  return &t->sequences.posted[id];
}

void __lmp_def_seq(int id, int lower, int step) {
  (void)lower;
  (void)step;
  lmp_team* t = current_team;
  if (t == NULL || id < 0) return;
  pthread_mutex_lock(&t->mutex);
  ++*table_cell(&t->procs[current_id].seq_instance, id);
  pthread_mutex_unlock(&t->mutex);
}

/* A pointer cell that is made on first use by whichever processor comes first. */
static void* shared_block(void** cell, size_t count, size_t size) {
  void* block = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
  if (block != NULL) return block;
  void* fresh = calloc(count, size);
  if (fresh == NULL) stop_run("out of memory");
  if (__atomic_compare_exchange_n(cell, &block, fresh, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return fresh;
  free(fresh);
  return block;
}

static int fast_sequence(const lmp_team* t, int id) { return t->test_order == order_normal && id < seq_fast_ids; }

static long* fast_sequence_cell(lmp_team* t, int id, int iteration) {
  const unsigned n = (unsigned)iteration;
  void** node = shared_block((void**)&t->seq_roots[id], seq_fanout, sizeof(void*));
  for (int level = seq_levels - 1; level > 1; --level)
    node = shared_block(&node[(n >> (level * seq_radix_bits)) & (seq_fanout - 1)], seq_fanout, sizeof(void*));
  long* page = shared_block(&node[(n >> seq_radix_bits) & (seq_fanout - 1)], seq_fanout, sizeof(long));
  return &page[n & (seq_fanout - 1)];
}

/* The processor's own instance count of a sequence: only it writes it (in __lmp_def_seq). */
static long own_instance(lmp_team* t, int id) { return table_value(&t->procs[current_id].seq_instance, id) + 1; }

void __lmp_post_seq(int id, int iteration) {
  lmp_team* t = current_team;
  if (t == NULL || id < 0 || iteration < 1) return;
  if (fast_sequence(t, id)) {
    /* The store and the look at the sleepers are both sequentially consistent, as are a sleeper's
       count and its look at the cell: one of the two sees the other, so no wake-up is lost. */
    __atomic_store_n(fast_sequence_cell(t, id, iteration), own_instance(t, id), __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&t->seq_sleepers, __ATOMIC_SEQ_CST) > 0) {
      pthread_mutex_lock(&t->mutex);
      note_event(t);
      pthread_mutex_unlock(&t->mutex);
    }
    return;
  }
  pthread_mutex_lock(&t->mutex);
  const long instance = table_value(&t->procs[current_id].seq_instance, id) + 1;
  *table_cell(sequence_table(t, id), iteration) = instance;
  note_event(t);
  pthread_mutex_unlock(&t->mutex);
}

void __lmp_wait_seq(int id, int iteration) {
  lmp_team* t = current_team;
  if (t == NULL || id < 0 || iteration < 1) return;
  const int me = current_id;
  if (fast_sequence(t, id)) {
    const long instance = own_instance(t, id);
    long* cell = fast_sequence_cell(t, id, iteration);
    long since = -1;
    for (int spin = 1;; ++spin) {
      if (__atomic_load_n(cell, __ATOMIC_ACQUIRE) >= instance) return;
      if (spin % seq_yield_spins != 0) {
        __builtin_ia32_pause();
        continue;
      }
      const long now = monotonic_ms();
      if (since < 0) since = now;
      else if (now - since >= seq_spin_ms) break;
      sched_yield();
    }
    pthread_mutex_lock(&t->mutex);
    __atomic_add_fetch(&t->seq_sleepers, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(cell, __ATOMIC_SEQ_CST) < instance) pthread_cond_wait(&t->turn_changed, &t->mutex);
    __atomic_sub_fetch(&t->seq_sleepers, 1, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&t->mutex);
    return;
  }
  pthread_mutex_lock(&t->mutex);
  const long instance = table_value(&t->procs[me].seq_instance, id) + 1;
  LMP_WAIT_UNTIL(t, me, table_value(sequence_table(t, id), iteration) >= instance);
  pthread_mutex_unlock(&t->mutex);
}

void __lmp_variable_sync() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
