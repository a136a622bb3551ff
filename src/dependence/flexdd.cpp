/*
 * Copies the dependence arcs and items into registry records, then joins the reference atoms at
 * the arcs' ends into components in one walk over the arcs. Arcs that share an atom share its
 * association, found through the hash buckets, and this is what connects them. For each arc the
 * build looks at which of its two associations already has a CC, and starts a CC, adds a member,
 * merges two CCs or checks the root. Distances count from a CC's root, so they are shifted when an
 * earlier root turns up. All records come from one static set of registries.
 */
#include "dependence/flexdd.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"

namespace lor {

using flexdd::atom_assoc;
using flexdd::flex_cc;
using flexdd::flex_dependence_arc;
using flexdd::flex_item;

namespace {

// Shared by all graphs: a flex_graph holds only pointers into these registries, so it must not be
// followed once they are deregistered.
struct flex_state {
  typed_registry<atom_assoc> assocs;
  typed_registry<flex_item> items;
  typed_registry<flex_dependence_arc> arcs;
  typed_registry<flex_cc> ccs;
};
flex_state st;

[[noreturn]] void stop(const char* text) { ir_internal_error(text); }

// Every record starts with its default field values, whatever its memory held. The builders rely
// on this: a new association must have no CC, and a new CC no neighbours in the list.
template <class T> T* take(typed_registry<T>& registry) {
  void* v = nullptr;
  if (!thing_take(registry.id(), v)) stop("safe_new_thing failed");
  T* t = static_cast<T*>(v);
  *t = T{};
  return t;
}

// The number is made unsigned before the remainder, so the index stays within 0..198 whatever its
// sign. Atom number 400 goes to bucket 2.
int32_t bucket_of(const expression_node* atom) {
  const int32_t number = expr_ptr_to_num(atom, true);
  return static_cast<int32_t>(static_cast<std::uint32_t>(number) % flex_bucket_count);
}

// A nil atom counts as no subscript, so without all_atoms an arc that lacks its from-atom is
// passed over.
bool atom_not_subscript(const expression_node* atom) {
  return atom == nullptr || atom->type_of_operation != op_subscript;
}

// An arc that gives its distance: known and not assumed.
bool usable(const flex_dependence_arc* arc) {
  return arc->distance != flex_distance_unknown && (arc->kind & dep_kind_assumed) == 0;
}

// a + b, or unknown when the sum leaves the range of distances.
int32_t add_distance(int64_t a, int64_t b) {
  // Added in 64 bits, so the sum itself cannot overflow. Known distances run from 0 to 2147483646;
  // adding 1 to the highest gives unknown, and adding nothing or more to unknown leaves it
  // unknown.
  const int64_t sum = a + b;
  return sum < 0 || sum >= flex_distance_unknown ? flex_distance_unknown : static_cast<int32_t>(sum);
}

// An atom gets one association however many arcs end at it. A new one goes to the front of its
// bucket; for an atom already entered only the item is replaced, so the item of the last call
// stands.
atom_assoc* assoc_put(flex_graph& graph, expression_node* atom, flex_item* item) {
  atom_assoc* a = flex_assoc_find(graph, atom);
  if (a == nullptr) {
    a = take(st.assocs);
    a->atom = atom;
    const int32_t b = bucket_of(atom);
    a->bucket_link = graph.buckets[b];
    graph.buckets[b] = a;
  }
  a->item = item;
  return a;
}

// Clears only what a CC build sets. The atom, its item and the bucket chain belong to the graph
// copy and are kept for the next build.
void assoc_reset(flex_graph& graph) {
  for (atom_assoc* head : graph.buckets)
    for (atom_assoc* a = head; a != nullptr; a = a->bucket_link) {
      a->next = nullptr;
      a->CC = nullptr;
      a->known = 0;
      a->distance = flex_distance_unknown;
    }
}

// Every known member's distance (and the CC's maximum and known last-write distance) grows by e.
void shift_distances(flex_cc* cc, int32_t e) {
  // Members without a distance are left alone. One whose sum leaves the range becomes unknown, and
  // the CC then no longer counts as exact.
  for (atom_assoc* m = cc->first; m != nullptr; m = m->next)
    if (m->known != 0) {
      m->distance = add_distance(m->distance, e);
      if (m->distance == flex_distance_unknown) {
        m->known = 0;
        cc->max_dist_is_const = 0;
      }
    }
  cc->max_dist = add_distance(cc->max_dist, e);
  if (cc->max_dist == flex_distance_unknown) cc->max_dist_is_const = 0;
  if (cc->last_write_dist_is_known != 0) cc->last_write_dist = add_distance(cc->last_write_dist, e);
}

void set_cc_of_list(atom_assoc* first, flex_cc* cc) {
  for (atom_assoc* m = first; m != nullptr; m = m->next) m->CC = cc;
}

// Works on an empty CC too, where m becomes both first and last. The member must not be in another
// CC's list, because its next link is overwritten.
void append(flex_cc* cc, atom_assoc* m) {
  m->next = nullptr;
  m->CC = cc;
  if (cc->last != nullptr) cc->last->next = m;
  else cc->first = m;
  cc->last = m;
  ++cc->count;
}

void make_unknown(atom_assoc* m) {
  m->known = 0;
  m->distance = flex_distance_unknown;
}

// The member's distance must be set before the call. On equal distances the higher item number
// wins: with the last write at distance 2 in item 5, a write at distance 2 in item 7 replaces it,
// and one at distance 1 does not.
void update_last_write(flex_cc* cc, atom_assoc* m) {
  if (cc->last_write_dist_is_known == 0 || m->distance > cc->last_write_dist ||
      (m->distance == cc->last_write_dist && flex_compare_items(m, cc->last_write) > 0)) {
    cc->last_write_dist_is_known = 1;
    cc->last_write_dist = m->distance;
    cc->last_write = m;
  }
}

// Starts a CC with the source as root at distance 0 and the sink at the arc's distance, and puts
// it at the head of the graph's list.
void new_cc(flex_graph& graph, const flex_dependence_arc* arc, atom_assoc* s, atom_assoc* t) {
  flex_cc* cc = take(st.ccs);
  ++graph.cc_count;
  cc->next = graph.first_cc;
  if (graph.first_cc != nullptr) graph.first_cc->previous = cc;
  graph.first_cc = cc;
  cc->first = s;
  cc->last = t;
  cc->count = s == t ? 1 : 2;
  cc->max_dist_is_const = usable(arc) ? 1 : 0;
  cc->max_dist = arc->distance;
  cc->root = s;
  cc->root_reads = flex_arc_source_is_read(arc) ? 1 : 0;
  cc->flags = arc->flags;
  // A writing sink is the last write, but its distance is known only if the arc's is. If both ends
  // read there is no last write yet.
  if (!flex_arc_sink_is_read(arc)) {
    cc->last_write_dist_is_known = cc->max_dist_is_const;
    cc->last_write_dist = arc->distance;
    cc->last_write = t;
  } else if (flex_arc_source_is_read(arc)) {
    cc->last_write_dist_is_known = 0;
    cc->last_write_dist = flex_distance_unknown;
    cc->last_write = nullptr;
  } else {
    // Only the source writes here. It is the root, so its distance 0 is certain even when the
    // arc's own distance is not usable.
    cc->last_write_dist_is_known = 1;
    cc->last_write_dist = 0;
    cc->last_write = s;
  }
  // The order matters when both ends are the same atom: s is then linked to itself for a moment,
  // and clearing t's link afterwards ends the list.
  s->next = t;
  s->CC = cc;
  s->known = 1;
  s->distance = 0;
  t->next = nullptr;
  t->CC = cc;
  t->known = cc->max_dist_is_const;
  t->distance = arc->distance;
}

// The members are not touched, so they must have been given another CC before; otherwise they
// would keep pointing at a freed record.
void remove_cc(flex_graph& graph, flex_cc*& cc) {
  if (cc->previous != nullptr) cc->previous->next = cc->next;
  else graph.first_cc = cc->next;
  if (cc->next != nullptr) cc->next->previous = cc->previous;
  --graph.cc_count;
  st.ccs.free(cc);
}

// The source is already a member, so the sink lies the arc's distance beyond it: s at 3 and an arc
// of distance 2 put t at 5. The sink joins the list first and keeps its membership even if no
// distance can be given.
void add_new_sink_atom_to_cc(const flex_dependence_arc* arc, atom_assoc* s, atom_assoc* t) {
  if (arc == nullptr || s == nullptr || t == nullptr) stop("nil pointer given to add_new_sink_atom_to_cc");
  flex_cc* cc = s->CC;
  if (cc == nullptr) stop("nil pointer of cc in add_new_sink_atom_to_cc");
  append(cc, t);
  cc->flags |= arc->flags;
  // One missing distance is enough to make the CC inexact, and nothing later in the build makes it
  // exact again.
  if (cc->max_dist_is_const == 0 || s->known == 0 || !usable(arc)) {
    cc->max_dist_is_const = 0;
    make_unknown(t);
    return;
  }
  t->distance = add_distance(arc->distance, s->distance);
  if (t->distance == flex_distance_unknown) {
    cc->max_dist_is_const = 0;
    make_unknown(t);
    return;
  }
  t->known = 1;
  cc->max_dist = std::max(cc->max_dist, t->distance);
  if (!flex_arc_sink_is_read(arc)) update_last_write(cc, t);
}

// The reverse of adding a sink: the distance of t is known, and that of s is found by going back
// along the arc. This can lead to a point before the root, which a new sink never does.
void add_new_source_atom_to_cc(const flex_dependence_arc* arc, atom_assoc* s, atom_assoc* t) {
  if (arc == nullptr || s == nullptr || t == nullptr) stop("nil pointer given to add_new_source_atom_to_cc");
  flex_cc* cc = t->CC;
  if (cc == nullptr) stop("nil pointer of cc in add_new_source_atom_to_cc");
  append(cc, s);
  cc->flags |= arc->flags;
  if (cc->max_dist_is_const == 0 || t->known == 0 || !usable(arc)) {
    cc->max_dist_is_const = 0;
    make_unknown(s);
    return;
  }
  // How far s lies before the root. With t at 5 and an arc of distance 2, e is -3 and s gets
  // distance 3. With t at 1 and an arc of distance 4, e is 3: s becomes the root at 0 and t moves
  // to 4.
  const int64_t e = int64_t{arc->distance} - t->distance;
  // When t is the root itself, s takes its place even for e = 0, because the arc runs from s to t.
  if (t != cc->root && e <= 0) {
    s->known = 1;
    s->distance = static_cast<int32_t>(-e);
  } else {
    // s comes before the root: it becomes the root, and every distance grows by e.
    s->known = 0;
    // By now s is in the member list; its known mark was cleared so that the shift passes over it,
    // and its own distance is set afterwards.
    shift_distances(cc, static_cast<int32_t>(e));
    s->known = 1;
    s->distance = 0;
    cc->root = s;
    cc->root_reads = flex_arc_source_is_read(arc) ? 1 : 0;
  }
  if (!flex_arc_source_is_read(arc)) update_last_write(cc, s);
}

// The last write of `into` after the members of `from` joined it.
void merge_last_writes(flex_cc* into, const flex_cc* from) {
  // Both distances must count from the same root, so this runs after the shift. Ties go to the
  // higher item number, as in update_last_write.
  if (from->last_write_dist_is_known == 0) return;
  if (into->last_write_dist_is_known == 0 || from->last_write_dist > into->last_write_dist ||
      (from->last_write_dist == into->last_write_dist && flex_compare_items(from->last_write, into->last_write) > 0)) {
    into->last_write_dist_is_known = 1;
    into->last_write_dist = from->last_write_dist;
    into->last_write = from->last_write;
  }
}

// B's members join A (A's list first), A's counts and flags take B's, and B goes.
void absorb(flex_graph& graph, flex_cc* a, flex_cc*& b) {
  // B's members are pointed at A while B still exists, since B's record is freed at the end. Only
  // lists, counts and flags are joined here; distances and last writes are the caller's part.
  set_cc_of_list(b->first, a);
  if (a->last != nullptr) a->last->next = b->first;
  else a->first = b->first;
  if (b->last != nullptr) a->last = b->last;
  a->count += b->count;
  a->flags |= b->flags;
  remove_cc(graph, b);
}

// Joins the two CCs that an arc connects. Each has distances from its own root, so one side is
// shifted until both count from the earlier root, and that side's CC is absorbed by the other.
void merge_cc_with_cc(flex_graph& graph, const flex_dependence_arc* arc, atom_assoc* s, atom_assoc* t) {
  if (arc == nullptr || s == nullptr || t == nullptr) stop("nil pointer given to merge_cc_with_cc");
  flex_cc* a = s->CC;
  flex_cc* b = t->CC;
  if (a == nullptr || b == nullptr) stop("nil pointer of cc(s) in merge_cc_with_cc");
  // Without a distance for both ends and the arc, the two roots cannot be related. The members
  // still become one CC, but it is not exact.
  if (a->max_dist_is_const == 0 || b->max_dist_is_const == 0 || s->known == 0 || t->known == 0 ||
      arc->distance == flex_distance_unknown) {
    a->max_dist_is_const = 0;
    absorb(graph, a, b);
    return;
  }
  // The distance B's root must have in A's frame.
  const int64_t e = int64_t{arc->distance} - t->distance + s->distance;
  flex_cc* into = a;
  flex_cc* from = b;
  // The CC with the earlier root survives, so the shift is never negative. With s at 2, t at 5 and
  // an arc of distance 1, e is -2: A's members move up by 2, s stands at 4 and t, one iteration
  // later, stays at 5.
  if (e >= 0) {
    // The difference can exceed 32 bits, so it is capped at the unknown value; a shift by that
    // much turns every known distance into unknown.
    shift_distances(b, static_cast<int32_t>(std::min<int64_t>(e, flex_distance_unknown)));
  } else {
    shift_distances(a, static_cast<int32_t>(std::min<int64_t>(-e, flex_distance_unknown)));
    into = b;
    from = a;
  }
  // Taken after the shift, when both maxima count from the same root.
  into->max_dist = std::max(into->max_dist, from->max_dist);
  into->max_dist_is_const = into->max_dist_is_const != 0 && from->max_dist_is_const != 0 ? 1 : 0;
  merge_last_writes(into, from);
  absorb(graph, into, from);
}

void check_on_cc_root_shifting(flex_cc* cc, atom_assoc* s, atom_assoc* t, const flex_dependence_arc* arc) {
  if (cc == nullptr || s == nullptr || t == nullptr || arc == nullptr)
    stop("nil pointer given to check_on_cc_root_shifting");
  cc->flags = arc->flags;
  if (cc->max_dist_is_const == 0 || s->known == 0 || t->known == 0 || arc->distance == flex_distance_unknown) {
    cc->max_dist_is_const = 0;
    return;
  }
  // The arc joins two members of one CC, so nobody is added; only an arc that enters the root can
  // put the root in question.
  if (t != cc->root) return;
  // If s and the arc both have distance 0, s comes before the root in the same iteration and can
  // replace it without a shift. Otherwise the root would need a second distance: s at 2 and an arc
  // of distance 1 would also put it at 3, so the CC stops being exact.
  if ((arc->kind & dep_kind_assumed) == 0 && s->distance == 0 && arc->distance == 0) {
    cc->root = s;
    cc->root_reads = flex_arc_source_is_read(arc) ? 1 : 0;
  } else {
    cc->max_dist_is_const = 0;
  }
}

// The first letter is for the source and the second for the sink. The tests are not exclusive: if
// several kind bits are set the last match wins, and with none set the question marks stay.
const char* kind_letters(std::uint32_t kind) {
  const char* letters = "??";
  if ((kind & dep_kind_flow) != 0) letters = "WR";
  if ((kind & dep_kind_anti) != 0) letters = "RW";
  if ((kind & dep_kind_output) != 0) letters = "WW";
  if ((kind & dep_kind_input) != 0) letters = "RR";
  return letters;
}

void put(const char* text, int32_t width = 0) {
  unit_write_string(unit_output, text, static_cast<int32_t>(std::strlen(text)), width);
}
void put_int(int32_t value, int32_t width = 0) { unit_write_integer(unit_output, value, width); }
void empty_line() {
  unit_tab_to_column(unit_output, 1);
  LQQPLN(unit_output);
}
int32_t atom_number(const expression_node* atom) { return expr_ptr_to_num(atom, true); }

}  // namespace

// Must run before a graph is built, since take asks these registries for every record.
void flex_create_tables() {
  st.assocs.register_type(cs("flexdd.atom_assoc"), flex_records_per_chunk);
  st.items.register_type(cs("flexdd.flex_item"), flex_records_per_chunk);
  st.arcs.register_type(cs("flexdd.flex_dependence_arc"), flex_records_per_chunk);
  st.ccs.register_type(cs("flexdd.flex_cc"), flex_records_per_chunk);
}

// The fresh state at the end drops the old registry values, so that the tables can be created
// again.
void flex_free_tables() {
  st.assocs.deregister();
  st.items.deregister();
  st.arcs.deregister();
  st.ccs.deregister();
  st = flex_state{};
}

// Runs the level pair test again on the arc's two references, each with the block of its item's
// statement, and reads the result for the given block's depth. A missing arc or block gives
// unknown and not exact.
int32_t flex_arc_distance(int32_t arc_number, const block_record* block, bool& not_exact) {
  not_exact = false;
  const dependence_arc* arc = dep_arc_of_number(arc_number);
  if (arc == nullptr || block == nullptr) {
    not_exact = true;
    return flex_distance_unknown;
  }
  const statement_record* source = dep_item(arc->source_item) != nullptr ? dep_item(arc->source_item)->item_statement : nullptr;
  const statement_record* sink = dep_item(arc->sink_item) != nullptr ? dep_item(arc->sink_item)->item_statement : nullptr;
  reference_atom first{arc->source_ref, source != nullptr ? source->block : nullptr, nullptr};
  reference_atom second{arc->sink_ref, sink != nullptr ? sink->block : nullptr, nullptr};
  // The test gets a local copy, so the graph's arc keeps its own direction word.
  std::uint32_t directions = arc->directions;
  level_dependence_result results[pair_result_levels];
  bool exact = false;
  dep_test_pair_levels(arc->source_ref != nullptr ? &first : nullptr, arc->sink_ref != nullptr ? &second : nullptr,
                       directions, 0, 0, results, exact);
  const int32_t level = block->block_depth;
  // Levels count from 1 and the results from 0: a block at depth 3 reads results[2]. A depth
  // outside the result table leaves the distance unknown.
  if (level >= 1 && level <= pair_result_levels && exact) {
    const level_dependence_result& r = results[level - 1];
    // INT32_MIN has no absolute value among the distances: it stays unknown. The components join
    // references one iteration's shift apart in every iteration, so only a uniform distance counts.
    constexpr std::uint32_t uniform = level_distance_known | level_distance_uniform;
    if ((r.flags & uniform) == uniform && r.distance != INT32_MIN) return r.distance < 0 ? -r.distance : r.distance;
  }
  // The two answers are separate: an exact test without a uniform distance at this level returns
  // unknown but leaves not_exact clear.
  if (!exact) not_exact = true;
  return flex_distance_unknown;
}

void flex_build_graph(flex_graph& graph) {
  graph.first_cc = nullptr;
  graph.cc_count = 0;
  std::fill(std::begin(graph.buckets), std::end(graph.buckets), nullptr);
  graph.arc_count = dep_arcs().arc_count;
  graph.arcs_cut = 0;
  graph.first_arc = nullptr;
  // Indexed by arc number, with slot 0 unused. All records are made before any is linked, because
  // an arc's links may lead to a higher number.
  std::vector<flex_dependence_arc*> arc_of(static_cast<std::size_t>(std::max(graph.arc_count, 0)) + 1, nullptr);
  flex_dependence_arc* previous = nullptr;
  for (int32_t n = 1; n <= graph.arc_count; ++n) {
    const dependence_arc* arc = dep_arc_of_number(n);
    flex_dependence_arc* f = take(st.arcs);
    arc_of[static_cast<std::size_t>(n)] = f;
    // A number without an arc still gets a record with default values, so the list keeps one entry
    // per arc number.
    if (arc != nullptr) {
      f->kind = arc->kind_state;
      f->directions = arc->directions;
      f->question = arc->question;
      f->to_atom = arc->sink_ref;
      f->from_atom = arc->source_ref;
      const dependence_item* source = dep_item(arc->source_item);
      const block_record* block =
          source != nullptr && source->item_statement != nullptr ? source->item_statement->block : nullptr;
      bool not_exact = false;
      f->distance = flex_arc_distance(n, block, not_exact);
      f->flags = not_exact ? 1 : 0;
      if ((f->kind & dep_kind_assumed) != 0) f->flags |= 1;
    }
    if (previous != nullptr) previous->next = f;
    else graph.first_arc = f;
    previous = f;
  }
  // The copy is limited to the items the table holds; items_cut tells the caller that some were
  // left out.
  const int32_t in_graph = dep_item_count();
  graph.item_count = std::min<int32_t>(in_graph, static_cast<int32_t>(dep_graph().items.size()));
  graph.items_cut = graph.item_count < in_graph ? 1 : 0;
  graph.first_item = nullptr;
  std::vector<flex_item*> item_of(static_cast<std::size_t>(std::max(graph.item_count, 0)) + 1, nullptr);
  flex_item* last_item = nullptr;
  for (int32_t i = 1; i <= graph.item_count; ++i) {
    flex_item* f = take(st.items);
    item_of[static_cast<std::size_t>(i)] = f;
    f->item_number = i;
    if (last_item != nullptr) last_item->next = f;
    else graph.first_item = f;
    last_item = f;
  }
  // Numbers outside the copied range give nil, so a link to an item that was cut off ends there
  // instead of reading past the table.
  auto item_ptr = [&](int32_t number) {
    return number >= 1 && number <= graph.item_count ? item_of[static_cast<std::size_t>(number)] : nullptr;
  };
  auto arc_ptr = [&](const dependence_arc* arc) {
    const int32_t number = dep_arc_number(arc);
    return number >= 1 && number <= graph.arc_count ? arc_of[static_cast<std::size_t>(number)] : nullptr;
  };
  for (int32_t i = 1; i <= graph.item_count; ++i) {
    const dependence_item* item = dep_item(i);
    flex_item* f = item_of[static_cast<std::size_t>(i)];
    f->from_arcs = arc_ptr(item->dependences_from);
    f->to_arcs = arc_ptr(item->dependences_to);
    f->block = item->item_block;
    f->statement = item->item_statement;
    f->io_link = item_ptr(item->next_io);
    f->call_link = item_ptr(item->next_call);
    f->component_word = item->component_number;
    f->record_word = item->record_word;
  }
  for (int32_t n = 1; n <= graph.arc_count; ++n) {
    const dependence_arc* arc = dep_arc_of_number(n);
    if (arc == nullptr) continue;
    flex_dependence_arc* f = arc_of[static_cast<std::size_t>(n)];
    f->to_item = item_ptr(arc->sink_item);
    f->next_to = arc_ptr(arc->next_in);
    f->from_item = item_ptr(arc->source_item);
    f->next_from = arc_ptr(arc->next_out);
  }
  // Comes last because assoc_put stores the flex item of each end, which the loop above has just
  // filled in.
  for (flex_dependence_arc* f = graph.first_arc; f != nullptr; f = f->next) {
    if (f->from_atom != nullptr) f->from_assoc = assoc_put(graph, f->from_atom, f->from_item);
    if (f->to_atom != nullptr) f->to_assoc = assoc_put(graph, f->to_atom, f->to_item);
  }
}

void flex_build_ccs(flex_graph& graph, bool all_atoms) {
  // A second build starts a new list; the records of the first stay until the tables go.
  graph.first_cc = nullptr;
  graph.cc_count = 0;
  // Without this, a second build would find members still pointing at CCs of the first and would
  // add to those instead of starting new ones.
  assoc_reset(graph);
  for (flex_dependence_arc* arc = graph.first_arc; arc != nullptr; arc = arc->next) {
    if (!all_atoms && atom_not_subscript(arc->from_atom)) continue;
    atom_assoc* s = arc->from_assoc;
    atom_assoc* t = arc->to_assoc;
    // An end without an atom got no association when the graph was copied, so an arc that passes
    // the filter must have both atoms.
    if (s == nullptr || t == nullptr) stop("association(s) did not exist");
    // For the arcs A to B, B to C and D to C in this order, the first starts a CC, the second adds
    // C as a sink and the third adds D as a source. An arc from an atom to itself starts a CC or,
    // if the atom has one, goes to the root check.
    if (s->CC == nullptr && t->CC == nullptr) new_cc(graph, arc, s, t);
    else if (t->CC == nullptr) add_new_sink_atom_to_cc(arc, s, t);
    else if (s->CC == nullptr) add_new_source_atom_to_cc(arc, s, t);
    else if (s->CC != t->CC) merge_cc_with_cc(graph, arc, s, t);
    else check_on_cc_root_shifting(s->CC, s, t, arc);
  }
}

// An association without an item counts as item 0 and so comes before every real item, whose
// numbers start at 1.
int32_t flex_compare_items(const atom_assoc* a, const atom_assoc* b) {
  if (a == nullptr || b == nullptr) stop("nil pointer in arguments");
  const int32_t na = a->item != nullptr ? a->item->item_number : 0;
  const int32_t nb = b->item != nullptr ? b->item->item_number : 0;
  return nb < na ? 1 : na < nb ? -1 : 0;
}

atom_assoc* flex_assoc_find(const flex_graph& graph, const expression_node* atom) {
  if (atom == nullptr) return nullptr;
  for (atom_assoc* a = graph.buckets[bucket_of(atom)]; a != nullptr; a = a->bucket_link)
    if (a->atom == atom) return a;
  return nullptr;
}

// A kind word with none of the four kind bits counts as a write at both ends.
bool flex_arc_source_is_read(const flex_dependence_arc* arc) {
  if (arc == nullptr) stop("nil arc pointer in arc_atom_rw");
  return (arc->kind & (dep_kind_anti | dep_kind_input)) != 0;
}

bool flex_arc_sink_is_read(const flex_dependence_arc* arc) {
  if (arc == nullptr) stop("nil arc pointer in arc_atom_rw");
  return (arc->kind & (dep_kind_flow | dep_kind_input)) != 0;
}

// These give 0 for nil, so the dumps can print a CC without a root or a member without a
// successor.
int32_t flex_arc_number(const flex_dependence_arc* arc) { return arc != nullptr ? st.arcs.number_of_pointer(arc) : 0; }
int32_t flex_assoc_number(const atom_assoc* assoc) { return assoc != nullptr ? st.assocs.number_of_pointer(assoc) : 0; }
int32_t flex_cc_number(const flex_cc* cc) { return cc != nullptr ? st.ccs.number_of_pointer(cc) : 0; }

// An unknown distance is printed as the number 2147483647. The arc number shown is the one in the
// flex registry.
void flex_dump_arcs(const flex_graph& graph) {
  empty_line();
  put("FLEX DEPENDENCE ARCS:");
  LQQPLN(unit_output);
  empty_line();
  unit_tab_to_column(unit_output, 1);
  for (const char* t : {"        arc", ": ", "  from_atom", "->", "    to_atom", " (", "kind", " ", "distance", ")"}) put(t);
  LQQPLN(unit_output);
  for (const flex_dependence_arc* f = graph.first_arc; f != nullptr; f = f->next) {
    unit_tab_to_column(unit_output, 5);
    put_int(flex_arc_number(f), 11);
    put(": ");
    put_int(atom_number(f->from_atom), 11);
    put("->");
    put_int(atom_number(f->to_atom), 11);
    put(" (");
    put(kind_letters(f->kind));
    put(" ");
    put_int(f->distance);
    put(" ");
    put((f->kind & dep_kind_assumed) != 0 ? "ASSUMED)" : "ACTUAL) ");
    LQQPLN(unit_output);
  }
  empty_line();
}

void flex_dump_cc(const flex_cc* cc) {
  if (cc == nullptr) return;
  empty_line();
  put("FLEX CC @ ");
  put_int(flex_cc_number(cc));
  put(": root=");
  put_int(flex_assoc_number(cc->root));
  put(", max_dist_is_const=");
  unit_write_boolean(unit_output, cc->max_dist_is_const != 0, 1);
  put(", max_dist=");
  put_int(cc->max_dist);
  put(", last_write_dist_is_known=");
  unit_write_boolean(unit_output, cc->last_write_dist_is_known != 0, 1);
  put(", last_write_dist=");
  put_int(cc->last_write_dist);
  LQQPLN(unit_output);
  for (const atom_assoc* m = cc->first; m != nullptr; m = m->next) {
    unit_tab_to_column(unit_output, 10);
    put("assoc: ");
    put_int(flex_assoc_number(m), 11);
    put(" is atom ");
    put_int(atom_number(m->atom), 11);
    put(" (next=");
    put_int(flex_assoc_number(m->next), 11);
    put("/CC=");
    put_int(flex_cc_number(m->CC), 11);
    put("/known=");
    unit_write_boolean(unit_output, m->known != 0, 1);
    put("/distance=");
    put_int(m->distance);
    put(")");
    LQQPLN(unit_output);
    // Every join must set the member's CC as well as its place in the list; this shows a member
    // for which the two disagree.
    if (m->CC != cc) {
      unit_tab_to_column(unit_output, 1);
      put("THE ABOVE ELEMENT GIVES THE WRONG CC MEMBERSHIP!");
      LQQPLN(unit_output);
    }
  }
}

// The CC made last is printed first, since new ones go to the head of the list.
void flex_dump_ccs(const flex_graph& graph) {
  empty_line();
  put("DUMP OF FLEX DD CCs:");
  LQQPLN(unit_output);
  for (const flex_cc* cc = graph.first_cc; cc != nullptr; cc = cc->next) flex_dump_cc(cc);
}

void flexdd_module_reset() { st = flex_state{}; }

}  // namespace lor
