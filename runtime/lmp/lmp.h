/* liblmp: the entries that generated programs call. A program made by the kernel declares them
   itself; hand-written callers (tests, benchmarks) include this header. */
#ifndef LMP_H
#define LMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs microtask(id, npr, a1 .. an) once on each processor, id from 0, npr the processor count.
   The n arguments (at most 64) are int, long or addresses, passed on as pointer-sized words. */
void __lmp_fork(void (*microtask)(), int n, ...);
/* Nonzero while a microtask runs on the calling processor. */
int __lmp_fork_active(void);
/* Called before the program exits. */
void __lmp_end(void);
/* Every processor of the team waits here until all have arrived. */
void __lmp_barrier(int number);
/* Critical (and ordered) section k. */
void __lmp_enter_csec(int k);
void __lmp_exit_csec(int k);
/* One-processor section k: 0 for the processor that runs this instance of it; the others wait
   until it has left, then get 1. */
int __lmp_enter_onepsec(int k);
void __lmp_exit_onepsec(int k);
/* Sequence id of a loop: each processor defines it before the loop, then waits for and posts
   iteration numbers (from 1). */
void __lmp_def_seq(int id, int lower, int step);
void __lmp_post_seq(int id, int iteration);
void __lmp_wait_seq(int id, int iteration);
/* A memory fence over the named variables. */
void __lmp_variable_sync();
/* The lock around reduction updates of shared variables. */
void m_lock(void);
void m_unlock(void);

#ifdef __cplusplus
}
#endif

#endif
