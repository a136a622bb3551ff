// The IPA records: procedure look-up, call-site counters and free lists, live references, value
// lists with conflicts, and range scaling.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ipa_test_support.hpp"

namespace lor::test {
namespace {

// Drives the record layer directly, with no C text parsed: a test builds a small call graph from
// names and recorded sites, then checks counters, lists and value ranges field by field. The
// fixture's set-up starts the record module anew for each test, so the free lists begin empty and
// their counts can be compared exactly. Two counters run through the call tests: distinct_callers
// counts callers that have a site to a routine, while live_references leaves out the callers that
// are themselves released. A routine that loses its last live reference can pass the loss on to
// its callees, and a new live caller undoes that.
class ipa_records_test : public ipa_fixture {
 protected:
  // Repeating a name returns the first record, and flags of 0 add nothing to it, so a test can
  // call this again instead of keeping the pointer.
  static ipa_procedure_record* proc(const std::string& name) {
    return ipa_procedure_for_name(cs(name.c_str()), true, 0);
  }
  static ipa_call_site_record* call(ipa_procedure_record* a, ipa_procedure_record* b, int32_t n = 0) {
    return ipa_record_call_site(a, b, 1, 0, 1, n);
  }
};

TEST_F(ipa_records_test, lookup_creates_once_and_ors_flags) {
  // With create false the look-up answers null and leaves nothing behind: the second query would
  // find a record if the first had made one.
  EXPECT_EQ(ipa_procedure_for_name(cs("solve"), false, 0), nullptr);
  EXPECT_EQ(ipa_procedure_for_name(cs("solve"), false, 0), nullptr);
  ipa_procedure_record* p = ipa_procedure_for_name(cs("solve"), true, ipa_flag_function);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags, ipa_flag_external | ipa_flag_function);
  EXPECT_EQ(p->max_aggregate_nest, 0);
  EXPECT_EQ(p->max_aggregate_trip, 1);
  // Flags are ORed into a found record even when create is false. The external bit comes with
  // creation: once cleared, a later look-up with create true finds the record and does not set it
  // again.
  EXPECT_EQ(ipa_procedure_for_name(cs("solve"), false, ipa_flag_subroutine), p);
  EXPECT_EQ(p->flags, ipa_flag_external | ipa_flag_function | ipa_flag_subroutine);
  ipa_clear_external(p);
  EXPECT_EQ(ipa_procedure_for_name(cs("solve"), true, 0)->flags, ipa_flag_function | ipa_flag_subroutine);
  EXPECT_EQ(std::string(ipa_procedure_name(p).addr, 5), "solve");
  EXPECT_EQ(ipa_procedure_name_length(p), 5);
  ipa_procedure_record* q = proc("other");
  EXPECT_EQ(ipa_first_procedure(), p);
  EXPECT_EQ(ipa_next_procedure(p), q);
  EXPECT_EQ(ipa_next_procedure(q), nullptr);
}

TEST_F(ipa_records_test, distinct_callers_count_once_per_caller) {
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  call(a, b);
  call(a, b);
  // Two sites from one caller: incoming_count and outgoing_count count sites and give 2,
  // distinct_callers and live_references count callers and give 1.
  EXPECT_EQ(b->incoming_count, 2);
  EXPECT_EQ(a->outgoing_count, 2);
  EXPECT_EQ(b->distinct_callers, 1);
  EXPECT_EQ(b->live_references, 1);
  // Removing both sites must take one, not two, off the per-caller counters, or they would end at
  // -1. The sites leave both linked lists and go to the free list.
  ipa_remove_call_sites(a, true, false);
  EXPECT_EQ(b->distinct_callers, 0);
  EXPECT_EQ(b->live_references, 0);
  EXPECT_EQ(b->incoming_count, 0);
  EXPECT_EQ(b->incoming_first, nullptr);
  EXPECT_EQ(a->outgoing_first, nullptr);
  EXPECT_EQ(a->outgoing_count, 0);
  EXPECT_EQ(ipa_free_site_count(), 2);
}

TEST_F(ipa_records_test, removal_without_counters_keeps_them) {
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  ipa_procedure_record* c = proc("c");
  call(a, b);
  call(a, c);
  call(a, b);
  // With the counters off, the sites are unlinked and the site counts drop to 0, but b and c still
  // count a as a caller. Code that removes this way has to expect distinct_callers and
  // live_references to stay above what the lists show.
  ipa_remove_call_sites(a, false, false);
  EXPECT_EQ(a->outgoing_count, 0);
  EXPECT_EQ(b->incoming_count, 0);
  EXPECT_EQ(c->incoming_count, 0);
  EXPECT_EQ(b->distinct_callers, 1);
  EXPECT_EQ(c->live_references, 1);
}

TEST_F(ipa_records_test, transitive_release_and_restore) {
  ipa_procedure_record* root = proc("root");
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  ipa_procedure_record* c = proc("c");
  call(root, a);
  call(a, b);
  call(b, c);
  // Each routine here has one live reference. Taking a's away releases a, which costs b its only
  // one, and b's release does the same to c. The sites themselves stay recorded, which is what
  // makes the way back possible.
  ipa_release_reference(a);
  EXPECT_EQ(a->live_references, 0);
  EXPECT_EQ(b->live_references, 0);
  EXPECT_EQ(c->live_references, 0);
  // A new call to a gives back the references it released down the chain.
  proc("x");
  call(proc("x"), a);
  EXPECT_EQ(a->live_references, 1);
  EXPECT_EQ(b->live_references, 1);
  EXPECT_EQ(c->live_references, 1);
}

TEST_F(ipa_records_test, released_routine_leaves_callees_alone) {
  ipa_procedure_record* root = proc("root");
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  call(root, a);
  call(a, b);
  ipa_remove_call_sites(root, true, true);  // a released, b with it
  EXPECT_EQ(b->live_references, 0);
  // a is analysed again: its calls are removed and recorded again while it stays released.
  ipa_reset_procedure_calls(a, true);
  // The pair a to b is counted in distinct_callers at once, but a is still released, so it gives b
  // no live reference. That reference arrives when root calls a and a's own count goes from 0 to
  // 1.
  call(a, b);
  EXPECT_EQ(b->live_references, 0);
  EXPECT_EQ(b->distinct_callers, 1);
  call(root, a);
  EXPECT_EQ(a->live_references, 1);
  EXPECT_EQ(b->live_references, 1);
}

// Random recording, removal and release against a recount: every routine's live references equal
// the number of its distinct callers that are not released.
TEST_F(ipa_records_test, live_references_match_a_recount) {
  constexpr int routines = 8;
  std::vector<ipa_procedure_record*> p;
  for (int i = 0; i < routines; ++i) p.push_back(proc("r" + std::to_string(i)));
  // The fixed seed makes each run draw the same sequence, so the step number in a failure message
  // is enough to reproduce it.
  std::mt19937 random(12345);
  for (int step = 0; step < 4000; ++step) {
    // 0 to 5 record a call, 6 to 8 remove x's calls and release callees that lose their last
    // reference, 9 removes without that release. Caller and callee are drawn independently, so
    // self-calls, repeated pairs and cycles occur.
    const int what = static_cast<int>(random() % 10);
    ipa_procedure_record* x = p[random() % routines];
    if (what < 6)
      call(x, p[random() % routines]);
    else
      ipa_remove_call_sites(x, true, what != 9);
    for (ipa_procedure_record* callee : p) {
      int32_t expected = 0;
      int32_t distinct = 0;
      for (ipa_procedure_record* caller : p) {
        bool calls = false;
        // Several sites to the same callee collapse into one boolean, because both counters go by
        // caller and not by site.
        for (ipa_call_site_record* s = caller->outgoing_first; s != nullptr; s = s->next_outgoing)
          calls = calls || s->callee == callee;
        distinct += calls ? 1 : 0;
        expected += calls && !caller->released ? 1 : 0;
      }
      // A released caller still counts as distinct, but adds nothing to the live references.
      // ASSERT ends the test at the first step that differs, before later steps blur the cause.
      ASSERT_EQ(callee->distinct_callers, distinct) << "step " << step;
      ASSERT_EQ(callee->live_references, expected) << "step " << step;
      ASSERT_GE(callee->live_references, 0);
    }
  }
}

TEST_F(ipa_records_test, free_sites_are_reused_by_capacity) {
  ipa_call_site_record* five = ipa_call_site_new(5);
  ipa_call_site_record* seven = ipa_call_site_new(7);
  ipa_call_site_record* two = ipa_call_site_new(2);
  // ipa_call_site_free sets the caller's pointer to null, so the address is kept here to recognise
  // the block when it comes back.
  ipa_call_site_record* keep_five = five;
  ipa_call_site_free(seven);
  ipa_call_site_free(five);
  ipa_call_site_free(two);
  EXPECT_EQ(five, nullptr);
  EXPECT_EQ(ipa_free_site_count(), 3);
  // Freed as 7, 5, 2 but searched as 2, 5, 7: capacity 2 is too small and 5 is taken. The reused
  // site reports the 3 actuals asked for and keeps its capacity of 5.
  ipa_call_site_record* three = ipa_call_site_new(3);
  EXPECT_EQ(three, keep_five);  // the first free site of capacity 3 or more, in ascending order
  EXPECT_EQ(three->actual_count, 3);
  EXPECT_EQ(three->capacity, 5);
  // The free sites left have capacities 2 and 7, both below 8, so a new block is made and the free
  // count stays at 2.
  ipa_call_site_record* eight = ipa_call_site_new(8);
  EXPECT_EQ(eight->capacity, 8);
  EXPECT_EQ(ipa_free_site_count(), 2);
}

TEST_F(ipa_records_test, freed_site_gives_back_its_values) {
  ipa_call_site_record* s = ipa_call_site_new(2);
  bool conflict = false;
  ipa_add_actual_value(s, 1, 0, 1, conflict, true, 7, 0, cs(""), 0, false);
  ipa_add_actual_value(s, 2, 0, 1, conflict, false, 0, 3, cs("abc"), 9, false);
  ASSERT_NE(ipa_site_slot(s, 2).values, nullptr);
  ipa_call_site_free(s);
  EXPECT_EQ(ipa_free_value_count(), 2);
  ipa_value_record* v = ipa_value_new(2);  // the character value's buffer of 3 serves
  EXPECT_EQ(v->capacity, 3);
  EXPECT_EQ(v->text_length, 2);
  // Two values were freed and v took one, so the count of 1 below means that a request for length
  // 0 is not served from the free list.
  EXPECT_EQ(ipa_value_new(0)->capacity, 0);
  EXPECT_EQ(ipa_free_value_count(), 1);
}

// The sign carries the unit: an offset or length that is positive counts elements of the given
// size, a negative one counts bytes. The two bytes_ fields are compared only when ok is true, so
// they are fillers in refused cases.
struct scale_case {
  int32_t offset, length, unit;
  bool ok;
  int32_t bytes_offset, bytes_length;
};

TEST_F(ipa_records_test, range_scaling) {
  const scale_case cases[] = {
      {2, 1, 4, true, 8, 4},          // elements: bytes 8 to 11
      {-6, 1, 4, false, 0, 0},        // 6 bytes is no whole element
      {-8, -4, 4, true, 8, 4},        // bytes stay bytes
      {0, 1, 4, true, 0, 4},
      {1, 0, 4, false, 0, 0},         // a length of 0
      {-4, -4, 0, false, 0, 0},       // bytes over an element size of 0 are refused
      {1, 1, 0, false, 0, 0},
      {1, 1, -3, false, 0, 0},
      {0x40000000, 1, 4, false, 0, 0},  // outside 32 bits
      {0x7FFFFFF0, 0x7FFFFFF0, 1, false, 0, 0},
  };
  for (const scale_case& c : cases) {
    // The range is scaled in place through references; working on copies keeps the original
    // numbers for the failure message. In the last case each number fits 32 bits by itself, but
    // the end of the range, 0xFFFFFFE0, does not.
    int32_t offset = c.offset;
    int32_t length = c.length;
    EXPECT_EQ(ipa_scale_range(offset, length, c.unit), c.ok) << c.offset << "," << c.length << " by " << c.unit;
    if (c.ok) {
      EXPECT_EQ(offset, c.bytes_offset);
      EXPECT_EQ(length, c.bytes_length);
    }
  }
}

// Values on one formal of element size 4, one step after another.
struct value_step {
  int32_t offset, length;
  bool is_integer;
  int32_t integer;
  const char* text;
  int32_t text_length;
  // Asks the add to record that the range was met. Meeting the same range again with this set is a
  // conflict even if the value is equal.
  bool mark;
  bool conflict;
  // Length of the whole value list after the step, not the number added by it.
  int32_t values_after;
  bool closed_after;
};

TEST_F(ipa_records_test, formal_values_and_conflicts) {
  struct scenario {
    const char* name;
    std::vector<value_step> steps;
  };
  // Ranges are compared in bytes after scaling: offsets 2 and 0 of length 1 become bytes 8 to 11
  // and 0 to 3 and live side by side, while lengths 2 and 1 at offset 0 overlap without matching
  // and conflict. A conflict closes the formal but keeps the value already listed; from then on
  // even an unrelated range reports a conflict and adds nothing.
  const scenario scenarios[] = {
      {"same integer twice adds nothing",
       {{0, 1, true, 5, "", 0, false, false, 1, false}, {0, 1, true, 5, "", 0, false, false, 1, false}}},
      {"different integer closes",
       {{0, 1, true, 5, "", 0, false, false, 1, false},
        {0, 1, true, 6, "", 0, false, true, 1, true},
        {1, 1, true, 1, "", 0, false, true, 1, true}}},
      {"marking meets the range twice",
       {{0, 1, true, 5, "", 0, true, false, 1, false}, {0, 1, true, 5, "", 0, true, true, 1, true}}},
      {"mismatched range", {{0, 2, true, 5, "", 0, false, false, 1, false}, {0, 1, true, 5, "", 0, false, true, 1, true}}},
      {"ranges in order", {{2, 1, true, 5, "", 0, false, false, 1, false}, {0, 1, true, 4, "", 0, false, false, 2, false}}},
      {"text lengths differ",
       {{0, 1, false, 0, "abcd", 4, false, false, 1, false}, {0, 1, false, 0, "abc", 3, false, true, 1, true}}},
      {"equal texts", {{0, 1, false, 0, "abc", 3, false, false, 1, false}, {0, 1, false, 0, "abc", 3, false, false, 1, false}}},
      {"integer over a character", {{0, 1, false, 0, "ab", 2, false, false, 1, false}, {0, 1, true, 1, "", 0, false, true, 1, true}}},
      {"integer with a text is ignored", {{0, 1, true, 5, "x", 1, false, false, 0, false}}},
      {"unscalable is dropped", {{-6, 1, true, 5, "", 0, false, false, 0, false}}},
  };
  for (const scenario& sc : scenarios) {
    // Starting the module again gives each scenario a new record for f; otherwise values and the
    // closed flag of the one before would carry over.
    ipa_records_module_init();
    ipa_procedure_record* p = proc("f");
    ASSERT_FALSE(ipa_store_arguments(p, 1));
    // Has to be set before the first value is added, since ranges are scaled by it and
    // ipa_scale_range refuses a size of 0.
    p->arguments[0].element_size = 4;
    for (const value_step& s : sc.steps) {
      bool conflict = false;
      ipa_add_formal_value(p, 1, s.offset, s.length, conflict, s.is_integer, s.integer, s.text_length, cs(s.text),
                           0, s.mark);
      EXPECT_EQ(conflict, s.conflict) << sc.name;
      int32_t count = 0;
      for (ipa_value_record* v = p->arguments[0].values; v != nullptr; v = v->next) ++count;
      EXPECT_EQ(count, s.values_after) << sc.name;
      EXPECT_EQ((p->arguments[0].flags & ipa_formal_closed) != 0, s.closed_after) << sc.name;
    }
  }
}

TEST_F(ipa_records_test, marked_conflict_sets_both_marks) {
  ipa_procedure_record* p = proc("f");
  ipa_store_arguments(p, 1);
  p->arguments[0].element_size = 4;
  bool conflict = false;
  ipa_add_formal_value(p, 1, 2, 1, conflict, true, 5, 0, cs(""), 0, true);
  ipa_value_record* v = p->arguments[0].values;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->offset, 8);
  EXPECT_EQ(v->length, 4);
  EXPECT_EQ(v->flags, ipa_value_integer | ipa_value_met);
  // The same range and the same integer, so the conflict comes from the mark alone. No second
  // record is made: the one already listed gains the met-twice bit beside its met bit.
  ipa_add_formal_value(p, 1, 2, 1, conflict, true, 5, 0, cs(""), 0, true);
  EXPECT_TRUE(conflict);
  EXPECT_EQ(v->flags, ipa_value_integer | ipa_value_met | ipa_value_met_twice);
}

TEST_F(ipa_records_test, argument_counts) {
  ipa_procedure_record* p = proc("f");
  EXPECT_FALSE(ipa_store_arguments(p, 2));
  EXPECT_EQ(p->argument_count, 2);
  EXPECT_FALSE(ipa_store_arguments(p, 2));
  // True reports a count that disagrees with the stored one. The first count wins and stays 2.
  EXPECT_TRUE(ipa_store_arguments(p, 3));
  EXPECT_EQ(p->argument_count, 2);
}

TEST_F(ipa_records_test, variable_values_merge_and_cover) {
  ipa_maps_init();
  ipa_variable_record v;
  v.element_size = 4;
  bool conflict = false;
  // Elements 0 and 1 become bytes 0 to 3 and 4 to 7 with the same integer. Together they cover the
  // range 0 to 8, while a third element would need bytes 8 to 11, which no value holds.
  ipa_add_variable_value(&v, 0, 1, conflict, true, 3, 0, cs(""), 0, true);
  ipa_add_variable_value(&v, 1, 1, conflict, true, 3, 0, cs(""), 0, true);
  EXPECT_TRUE(ipa_variable_range_known(&v, 0, 2));
  EXPECT_FALSE(ipa_variable_range_known(&v, 0, 3));
  bool mismatch = false;
  EXPECT_EQ(ipa_covering_value(&v, 1, 1, mismatch)->integer, 3);
  // Equal neighbours become one value of 8 bytes. Element 1 then lies inside a wider value instead
  // of matching one, so the look-up returns null and sets mismatch: merging changes which queries
  // can be answered.
  EXPECT_TRUE(ipa_merge_adjacent_values(v.values));
  EXPECT_EQ(v.values->length, 8);
  EXPECT_EQ(v.values->next, nullptr);
  EXPECT_EQ(ipa_covering_value(&v, 1, 1, mismatch), nullptr);
  EXPECT_TRUE(mismatch);
  // This range equals the merged value's, so it is met a second time, and a value met twice no
  // longer counts as known.
  ipa_add_variable_value(&v, 0, 2, conflict, true, 3, 0, cs(""), 0, true);  // met twice
  EXPECT_FALSE(ipa_variable_range_known(&v, 0, 2));
  ipa_maps_destroy();
}

TEST_F(ipa_records_test, site_with_many_actuals) {
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  ipa_call_site_record* s = call(a, b, 100000);
  for (int32_t i = 1; i <= 100000; ++i) ipa_set_actual_kind(s, i, false, false, 0, 0);
  bool conflict = false;
  // The last slot, to show that a site this large is usable to its end. Adding a value leaves the
  // slot's kind as it was set, and removal returns one site and one value, whatever the number of
  // slots.
  ipa_add_actual_value(s, 100000, 0, 1, conflict, true, 1, 0, cs(""), 0, true);
  EXPECT_EQ(ipa_site_slot(s, 100000).kind, ipa_slot_ordinary);
  ipa_remove_call_sites(a, true, true);
  EXPECT_EQ(ipa_free_site_count(), 1);
  EXPECT_EQ(ipa_free_value_count(), 1);
}

// A routine with 100,000 calls to distinct routines: recorded, released and removed in time
// proportional to the calls.
TEST_F(ipa_records_test, many_distinct_callees) {
  ipa_procedure_record* a = proc("a");
  std::vector<ipa_procedure_record*> callees;
  for (int i = 0; i < 100000; ++i) callees.push_back(proc("c" + std::to_string(i)));
  for (ipa_procedure_record* c : callees) call(a, c);
  // A second site for every pair must be recognised as a known caller. Scanning a's outgoing list
  // for each would cost around 100,000 times 100,000 steps.
  for (ipa_procedure_record* c : callees) call(a, c);
  EXPECT_EQ(callees[99999]->distinct_callers, 1);
  ipa_procedure_record* root = proc("root");
  call(root, a);
  // Releases a and, through it, all 100,000 callees; recording root's call again brings their
  // references back.
  ipa_remove_call_sites(root, true, true);
  EXPECT_EQ(callees[0]->live_references, 0);
  call(root, a);
  EXPECT_EQ(callees[99999]->live_references, 1);
  ipa_remove_call_sites(a, true, false);
  EXPECT_EQ(callees[5]->distinct_callers, 0);
  EXPECT_EQ(callees[5]->live_references, 0);
  EXPECT_EQ(ipa_free_site_count(), 200000);  // root's freed site served its second call
}

TEST_F(ipa_records_test, aggregate_accessors_wrap) {
  ipa_procedure_record* a = proc("a");
  ipa_procedure_record* b = proc("b");
  ipa_call_site_record* s = ipa_record_call_site(a, b, 3, 2, 0x10000, 0);
  b->max_aggregate_nest = 5;
  b->max_aggregate_trip = 0x10000;
  EXPECT_EQ(ipa_site_caller(s), a);
  // The nest is a sum, 5 from the routine and 2 from the site. The trip is a product, 0x10000
  // times 0x10000, which is 2^32 and leaves 0 in 32 bits, so callers can see 0 for a huge trip
  // count.
  EXPECT_EQ(ipa_site_aggregate_nest(s, b), 7);
  EXPECT_EQ(ipa_site_aggregate_trip(s, b), 0);  // 2^32 wraps
  EXPECT_EQ(ipa_procedure_trip_product(b), 0x10000);
}

}  // namespace
}  // namespace lor::test
