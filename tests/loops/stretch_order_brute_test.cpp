// Brute force over the statement order within loop bodies: random loop bodies of 2 to 8 statements
// in nests of 1 to 3 loops, some inside block IFs, over a few arrays with offset subscripts. Their
// dependences come from enumerating the iteration space (one arc per statement pair and kind, its
// directions those of every instance); their levels from the cycle structure as a vectorizer
// assigns them (a statement in a cycle at a loop runs that loop serially, the others in parallel
// from there inward). After the validation:
//   - the order of the body is a permutation of it in which every statement keeps its IF
//     construct and the statements of a construct keep their order;
//   - running the nest as the rebuild would (consecutive statements serial at a loop share one
//     serial loop, a statement parallel from a loop inward runs over all those iterations at once,
//     here in reversed order, and each statement runs under the IFs it lies in in the new order)
//     touches every array element in an order the original allows (the access-trace checker).
// LOR_STRETCH_ORDER_CASES sets the number of bodies (default 80), LOR_TEST_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "loops/order_validation_fixture.hpp"
#include "support/access_trace.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

constexpr int32_t trips = 3;  // every loop runs 0..2; arrays have trips + 2 elements per level

struct access {
  int32_t array = 0;               // 0..2 the data arrays, 3 + k the condition of IF k
  std::vector<int32_t> offsets;    // per level, added to index + 1
};

// One statement of the body in lexical order: an assignment, an IF opener or its END IF.
struct body_statement {
  int32_t kind = stmt_kind_assignment;
  int32_t if_number = -1;           // openers and closers: their IF
  std::vector<int32_t> enclosing;   // the IFs around it, outermost first
  std::vector<access> reads;
  access write;
  bool writes = false;
};

struct body {
  int32_t depth = 1;
  std::vector<body_statement> statements;
  std::string text;
};

class generator {
 public:
  explicit generator(uint64_t seed) : random_(seed) {}
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random_); }

  body make() {
    body b;
    b.depth = pick(1, 3);
    depth_ = b.depth;
    ifs_ = 0;
    std::vector<int32_t> open;
    int32_t left = pick(2, 8);
    statements_ = &b.statements;
    items(left, open, 0);
    b.text = text(b);
    return b;
  }

 private:
  access data(int32_t array) {
    access a;
    a.array = array;
    for (int32_t k = 0; k < depth_; ++k) a.offsets.push_back(pick(-1, 1));
    return a;
  }
  void items(int32_t& left, std::vector<int32_t>& open, int32_t nesting) {
    while (left > 0) {
      if (nesting < 2 && left >= 1 && pick(0, 4) == 0) {
        const int32_t k = ifs_++;
        body_statement opener;
        opener.kind = stmt_kind_block_if;
        opener.if_number = k;
        opener.enclosing = open;
        access c;
        c.array = 3 + k;
        c.offsets.assign(static_cast<std::size_t>(depth_), 0);
        opener.reads.push_back(c);
        statements_->push_back(opener);
        open.push_back(k);
        int32_t inside = std::min(left, pick(1, 3));
        left -= inside;
        items(inside, open, nesting + 1);
        open.pop_back();
        body_statement closer;
        closer.kind = stmt_kind_end_if;
        closer.if_number = k;
        closer.enclosing = open;
        statements_->push_back(closer);
        continue;
      }
      body_statement s;
      s.enclosing = open;
      s.writes = true;
      s.write = data(pick(0, 2));
      const int32_t reads = pick(0, 2);
      for (int32_t r = 0; r < reads; ++r) s.reads.push_back(data(pick(0, 2)));
      statements_->push_back(s);
      --left;
    }
  }
  std::string element(const access& a) const {
    std::string e = a.array < 3 ? std::string(1, static_cast<char>('a' + a.array)) : "q" + std::to_string(a.array - 3);
    for (int32_t k = 0; k < depth_; ++k) {
      const int32_t o = a.offsets[static_cast<std::size_t>(k)] + 1;
      e += "[i" + std::to_string(k) + (o > 0 ? " + " + std::to_string(o) : o < 0 ? " - " + std::to_string(-o) : "") + "]";
    }
    return e;
  }
  std::string text(const body& b) const {
    std::string dims;
    for (int32_t k = 0; k < depth_; ++k) dims += "[" + std::to_string(trips + 2) + "]";
    std::string t = "int a" + dims + ", b" + dims + ", c" + dims;
    for (int32_t k = 0; k < ifs_; ++k) t += ", q" + std::to_string(k) + dims;
    t += ";\nvoid f(void)\n{\n    int i0, i1, i2;\n";
    std::string indent = "    ";
    for (int32_t k = 0; k < depth_; ++k) {
      const std::string i = "i" + std::to_string(k);
      t += indent + "for (" + i + " = 0; " + i + " < " + std::to_string(trips) + "; " + i + "++)\n";
      indent += "    ";
    }
    t += indent.substr(4) + "{\n";
    for (const body_statement& s : b.statements) {
      const std::string in(indent.size() + 4 * s.enclosing.size(), ' ');
      if (s.kind == stmt_kind_block_if) {
        t += in + "if (" + element(s.reads[0]) + " > 0) {\n";
      } else if (s.kind == stmt_kind_end_if) {
        t += in + "}\n";
      } else {
        std::string value;
        for (const access& r : s.reads) value += (value.empty() ? "" : " + ") + element(r);
        t += in + element(s.write) + " = " + (value.empty() ? "1" : value) + ";\n";
      }
    }
    t += indent.substr(4) + "}\n}\n";
    return t;
  }

  std::mt19937_64 random_;
  int32_t depth_ = 1;
  int32_t ifs_ = 0;
  std::vector<body_statement>* statements_ = nullptr;
};

using iteration = std::vector<int32_t>;

std::vector<iteration> iterations(int32_t depth) {
  std::vector<iteration> out;
  iteration i(static_cast<std::size_t>(depth), 0);
  for (;;) {
    out.push_back(i);
    int32_t k = depth - 1;
    while (k >= 0 && ++i[static_cast<std::size_t>(k)] == trips) i[static_cast<std::size_t>(k--)] = 0;
    if (k < 0) return out;
  }
}

std::vector<int64_t> element_of(const access& a, const iteration& i) {
  std::vector<int64_t> e;
  for (std::size_t k = 0; k < a.offsets.size(); ++k) e.push_back(i[k] + 1 + a.offsets[k]);
  return e;
}

// Whether the condition of IF k holds at the iteration: a fixed pattern that sometimes fails.
bool condition(int32_t k, const iteration& i) {
  int32_t h = 7 * k + 3;
  for (int32_t x : i) h = h * 5 + x;
  return h % 3 != 0;
}

// One dependence instance between two statements: kind and the direction per level.
struct instance {
  std::uint32_t kind;
  std::vector<int32_t> dirs;  // -1 "<" (sink later), 0 "=", 1 ">"
};

class StretchOrderBrute : public order_validation_fixture {
 protected:
  // Statement positions of the body, the items of its numbered statements.
  std::vector<int32_t> items_;  // per body statement: its item, 0 when it has none
  std::map<std::pair<int32_t, int32_t>, std::vector<instance>> instances_;

  void map_items(const body& b) {
    items_.assign(b.statements.size(), 0);
    int32_t assignments = 0, openers = 0, closers = 0;
    for (std::size_t p = 0; p < b.statements.size(); ++p) {
      const body_statement& s = b.statements[p];
      const int32_t kind = s.kind;
      const int32_t n = kind == stmt_kind_assignment ? ++assignments : kind == stmt_kind_block_if ? ++openers : ++closers;
      int32_t found = 0, seen = 0;
      for (int32_t i = 1; i <= dep_item_count() && found == 0; ++i)
        if (dep_item(i)->item_statement->type_of_statement == kind && ++seen == n) found = i;
      items_[p] = found;
    }
  }

  // Every ordered pair of accesses to one element, one a write, in the original order.
  void find_dependences(const body& b) {
    instances_.clear();
    struct touch {
      int32_t statement;
      iteration at;
      bool write;
    };
    std::map<std::pair<int32_t, std::vector<int64_t>>, std::vector<touch>> by_element;
    for (const iteration& i : iterations(b.depth))
      for (std::size_t p = 0; p < b.statements.size(); ++p) {
        const body_statement& s = b.statements[p];
        for (const access& r : s.reads)
          if (r.array < 3) by_element[{r.array, element_of(r, i)}].push_back({static_cast<int32_t>(p), i, false});
        if (s.writes) by_element[{s.write.array, element_of(s.write, i)}].push_back({static_cast<int32_t>(p), i, true});
      }
    for (const auto& [element, touches] : by_element)
      for (std::size_t x = 0; x < touches.size(); ++x)
        for (std::size_t y = x + 1; y < touches.size(); ++y) {
          const touch &from = touches[x], &to = touches[y];
          if (!from.write && !to.write) continue;
          if (from.at == to.at && from.statement == to.statement) continue;
          instance in;
          in.kind = from.write && to.write ? dep_kind_output : from.write ? dep_kind_flow : dep_kind_anti;
          for (std::size_t k = 0; k < from.at.size(); ++k)
            in.dirs.push_back(from.at[k] < to.at[k] ? -1 : from.at[k] == to.at[k] ? 0 : 1);
          instances_[{from.statement, to.statement}].push_back(in);
        }
  }

  void install_arcs() {
    for (const auto& [pair, list] : instances_) {
      std::map<std::uint32_t, std::uint32_t> dirs_by_kind;
      for (const instance& in : list) {
        std::uint32_t d = 0;
        for (std::size_t k = 0; k < in.dirs.size(); ++k)
          d |= dep_level_bits(static_cast<int32_t>(k + 1),
                              in.dirs[k] < 0 ? dep_dir_less : in.dirs[k] == 0 ? dep_dir_equal : dep_dir_greater);
        dirs_by_kind[in.kind] |= d;
      }
      for (const auto& [kind, d] : dirs_by_kind)
        arc(items_[static_cast<std::size_t>(pair.first)], items_[static_cast<std::size_t>(pair.second)], kind, d);
    }
  }

  // The level (1-based) that carries an instance: its first "<", depth + 1 when none.
  static int32_t carrier(const instance& in) {
    for (std::size_t k = 0; k < in.dirs.size(); ++k)
      if (in.dirs[k] != 0) return static_cast<int32_t>(k + 1);
    return static_cast<int32_t>(in.dirs.size()) + 1;
  }

  // Levels as a vectorizer gives them: at loop d the cycles of the dependences not carried by the
  // loops outside run d serially and go one loop deeper; the rest run in parallel from d inward.
  void assign_levels(const body& b, const std::vector<int32_t>& members, int32_t d, std::vector<int32_t>& k) {
    if (d > b.depth) {
      for (int32_t m : members) k[static_cast<std::size_t>(m)] = 0;
      return;
    }
    const std::set<int32_t> in(members.begin(), members.end());
    std::map<int32_t, std::set<int32_t>> next;
    std::set<int32_t> self_cycle;
    for (const auto& [pair, list] : instances_) {
      if (!in.count(pair.first) || !in.count(pair.second)) continue;
      for (const instance& x : list) {
        if (carrier(x) < d) continue;
        if (pair.first == pair.second) {
          if (carrier(x) <= b.depth) self_cycle.insert(pair.first);
        } else {
          next[pair.first].insert(pair.second);
        }
      }
    }
    // Components by reachability both ways (the bodies are small).
    std::map<int32_t, std::set<int32_t>> reach;
    for (int32_t m : members) {
      std::vector<int32_t> todo{m};
      std::set<int32_t>& r = reach[m];
      while (!todo.empty()) {
        const int32_t x = todo.back();
        todo.pop_back();
        for (int32_t y : next[x])
          if (r.insert(y).second) todo.push_back(y);
      }
    }
    std::set<int32_t> done;
    for (int32_t m : members) {
      if (done.count(m)) continue;
      std::vector<int32_t> component;
      for (int32_t x : members)
        if (x == m || (reach[m].count(x) && reach[x].count(m))) component.push_back(x);
      for (int32_t x : component) done.insert(x);
      if (component.size() == 1 && !self_cycle.count(m)) {
        k[static_cast<std::size_t>(m)] = b.depth - d + 1;
      } else {
        assign_levels(b, component, d + 1, k);
      }
    }
  }

  // The accesses of statement p at iteration i, appended to the trace.
  static void run_statement(const body& b, int32_t p, const iteration& i, access_trace& trace) {
    const body_statement& s = b.statements[static_cast<std::size_t>(p)];
    const std::string origin = std::to_string(p) + "@" + [&] {
      std::string o;
      for (int32_t x : i) o += std::to_string(x) + ",";
      return o;
    }();
    for (const access& r : s.reads) trace.push_back({r.array, element_of(r, i), false, origin});
    if (s.writes) trace.push_back({s.write.array, element_of(s.write, i), true, origin});
  }

  static bool guards_hold(const std::vector<int32_t>& guards, const iteration& i) {
    for (int32_t k : guards)
      if (!condition(k, i)) return false;
    return true;
  }

  // The original nest.
  static access_trace original_trace(const body& b) {
    access_trace trace;
    for (const iteration& i : iterations(b.depth))
      for (std::size_t p = 0; p < b.statements.size(); ++p) {
        const body_statement& s = b.statements[p];
        if (s.kind == stmt_kind_end_if || !guards_hold(s.enclosing, i)) continue;
        run_statement(b, static_cast<int32_t>(p), i, trace);
      }
    return trace;
  }

  // The nest as rebuilt from the order and the levels.
  static access_trace rebuilt_trace(const body& b, const std::vector<int32_t>& order,
                                    const std::vector<std::vector<int32_t>>& guards, const std::vector<int32_t>& k) {
    access_trace trace;
    std::function<void(const std::vector<int32_t>&, int32_t, iteration)> run =
        [&](const std::vector<int32_t>& list, int32_t d, iteration prefix) {
          if (d > b.depth) {
            for (int32_t p : list)
              if (guards_hold(guards[static_cast<std::size_t>(p)], prefix)) run_statement(b, p, prefix, trace);
            return;
          }
          auto parallel = [&](int32_t p) { return d > b.depth - k[static_cast<std::size_t>(p)]; };
          for (std::size_t x = 0; x < list.size();) {
            std::size_t y = x;
            while (y < list.size() && parallel(list[y]) == parallel(list[x])) ++y;
            const std::vector<int32_t> run_of(list.begin() + static_cast<std::ptrdiff_t>(x),
                                              list.begin() + static_cast<std::ptrdiff_t>(y));
            if (!parallel(list[x])) {
              for (int32_t v = 0; v < trips; ++v) {
                iteration at = prefix;
                at.push_back(v);
                run(run_of, d + 1, at);
              }
            } else {
              std::vector<iteration> space = iterations(b.depth - d + 1);
              std::reverse(space.begin(), space.end());
              for (int32_t p : run_of)
                for (const iteration& rest : space) {
                  iteration at = prefix;
                  at.insert(at.end(), rest.begin(), rest.end());
                  if (guards_hold(guards[static_cast<std::size_t>(p)], at)) run_statement(b, p, at, trace);
                }
            }
            x = y;
          }
        };
    std::vector<int32_t> executing;
    for (int32_t p : order)
      if (b.statements[static_cast<std::size_t>(p)].kind != stmt_kind_end_if) executing.push_back(p);
    run(executing, 1, {});
    return trace;
  }
};

TEST_F(StretchOrderBrute, RandomBodiesKeepTheirDependencesAndConstructs) {
  const char* count_text = std::getenv("LOR_STRETCH_ORDER_CASES");
  const int32_t cases = count_text != nullptr ? std::atoi(count_text) : 80;
  generator gen(property_test_seed(20240611));
  int32_t valid = 0, reordered = 0, with_ifs = 0;
  for (int32_t n = 0; n < cases; ++n) {
    const body b = gen.make();
    const bool group = gen.pick(0, 1) == 1;
    SCOPED_TRACE("case " + std::to_string(n) + (group ? ", grouped" : "") + "\n" + b.text);
    build(b.text);
    if (HasFatalFailure()) return;
    map_items(b);
    find_dependences(b);
    install_arcs();
    // The levels of the executing statements; IF openers read only their conditions.
    std::vector<int32_t> all, k(b.statements.size(), 0);
    for (std::size_t p = 0; p < b.statements.size(); ++p)
      if (b.statements[p].kind != stmt_kind_end_if) all.push_back(static_cast<int32_t>(p));
    assign_levels(b, all, 1, k);
    for (int32_t p : all) {
      const int32_t s = items_[static_cast<std::size_t>(p)];
      ASSERT_NE(s, 0);
      const int32_t kp = k[static_cast<std::size_t>(p)];
      form(s, kp > 0 ? stmt_state_cycle_free : stmt_state_pending, kp);
    }
    if (!group) {
      full_group_statements(1, 0);  // no rings: every statement alone
      grouped_ = true;
    }
    const bool ok = validate();
    if (!ok) continue;
    ++valid;
    // The body's order: a permutation of the innermost loop's range.
    const full_loop_record& inner = tree_.entry(tree_.count);
    const std::vector<int32_t> chain = order(inner.first_stmt);
    std::vector<int32_t> sorted = chain;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> range;
    for (int32_t s = inner.first_stmt; s <= inner.last_stmt; ++s) range.push_back(s);
    ASSERT_EQ(sorted, range);
    if (!std::is_sorted(chain.begin(), chain.end())) ++reordered;
    // Back to body positions; the IFs each statement lies in, in the new order.
    std::map<int32_t, int32_t> position_of;
    for (std::size_t p = 0; p < items_.size(); ++p) position_of[items_[p]] = static_cast<int32_t>(p);
    std::vector<int32_t> new_order;
    for (int32_t s : chain) new_order.push_back(position_of.at(s));
    for (std::size_t p = 0; p < b.statements.size(); ++p)
      if (std::find(new_order.begin(), new_order.end(), static_cast<int32_t>(p)) == new_order.end())
        new_order.push_back(static_cast<int32_t>(p));  // END IFs that end the body, past its range
    std::vector<std::vector<int32_t>> guards(b.statements.size());
    std::vector<int32_t> open;
    std::map<int32_t, std::vector<int32_t>> members_in_order;  // per IF: its statements, new order
    for (int32_t p : new_order) {
      const body_statement& s = b.statements[static_cast<std::size_t>(p)];
      if (s.kind == stmt_kind_end_if) {
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(open.back(), s.if_number) << "END IF out of place";
        open.pop_back();
        continue;
      }
      guards[static_cast<std::size_t>(p)] = open;
      EXPECT_EQ(open, s.enclosing) << "statement " << p << " left its IF construct";
      if (!open.empty()) members_in_order[open.back()].push_back(p);
      if (s.kind == stmt_kind_block_if) open.push_back(s.if_number);
    }
    for (const auto& [number, members] : members_in_order) {
      with_ifs += 1;
      EXPECT_TRUE(std::is_sorted(members.begin(), members.end())) << "IF " << number << " reordered";
    }
    // The final levels, back to body positions.
    std::vector<int32_t> final_k(b.statements.size(), 0);
    for (int32_t p : all) final_k[static_cast<std::size_t>(p)] = levels(items_[static_cast<std::size_t>(p)]);
    EXPECT_EQ(access_trace_compare(original_trace(b), rebuilt_trace(b, new_order, guards, final_k)), "")
        << "order " << ::testing::PrintToString(new_order) << " levels " << ::testing::PrintToString(final_k);
  }
  // The bodies are not all rejected, and some were reordered.
  EXPECT_GT(valid, cases / 3);
  EXPECT_GT(reordered, 0);
  EXPECT_GT(with_ifs, 0);
  RecordProperty("valid", valid);
  RecordProperty("reordered", reordered);
}

}  // namespace
}  // namespace lor::test
