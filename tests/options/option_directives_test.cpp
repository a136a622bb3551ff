// Option directives: the marker options at the directive's scope and the lists, where a name
// belongs to at most one of the four kinds of a family.
#include "options/option_directives.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/message_setup.hpp"

namespace lor {
namespace {

// Runs option directives against the process-wide kernel_option_values and checks which name lists
// and marker values change. Each test seeds lists through chain, calls opt_apply_directive with a
// directive, its names and a scope, then reads the lists back as text with names and the four
// markers with markers. The cases cover file scope, global scope and the next construct, with
// names and without them, and end with codes that must leave everything as it was.
class OptionDirectives : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    // Options 41 to 44 are the markers of inline, noinline, ipa and noipa, in the order markers()
    // prints them.
    for (int n = 41; n <= 44; ++n) kernel_option_values.maximum[n] = 1;
    kernel_option_values.unit_scope_entered = true;
  }

  // The tail pointer addresses the link to fill next, so the records keep the argument order and
  // the first one needs no special case; no names give null.
  static routine_name_record* chain(std::initializer_list<const char*> names) {
    routine_name_record* head = nullptr;
    routine_name_record** tail = &head;
    for (const char* n : names) {
      *tail = opt_new_routine_name(cs(n));
      tail = &(*tail)->next;
    }
    return head;
  }
  // A blank follows each name, so an empty list reads as "" and a single f as "f ".
  static std::string names(const routine_name_record* r) {
    std::string out;
    for (; r != nullptr; r = r->next) out += std::string(r->name.c, r->name.trimmed_length()) + " ";
    return out;
  }
  // Each option gives three digits: current, file and global value. "110" means set for the file
  // and in effect now, but not set globally.
  static std::string markers() {
    std::string out;
    const kernel_option_values_type& k = kernel_option_values;
    for (int n = 41; n <= 44; ++n)
      out += std::to_string(k.current_value[n]) + std::to_string(k.file_value[n]) + std::to_string(k.global_value[n]) +
             " ";
    return out;
  }
  kernel_option_values_type& k = kernel_option_values;
};

TEST_F(OptionDirectives, AFileDirectiveMovesANameOutOfItsRivalLists) {
  opt_apply_directive(directive_noinline, chain({"f"}), scope_file);
  EXPECT_EQ(names(k.unit_lists[list_noinline]), "f ");
  EXPECT_EQ(markers(), "000 110 000 000 ");
  opt_apply_directive(directive_inline, chain({"f"}), scope_file);
  EXPECT_EQ(names(k.unit_lists[list_inline]), "f ");
  EXPECT_EQ(names(k.unit_lists[list_noinline]), "");
  EXPECT_EQ(k.global_lists[list_inline], nullptr);
}

TEST_F(OptionDirectives, EveryNamedRecordLeavesARivalListThatStaysLinked) {
  // With g at both ends and f between a and b, the removal has to handle the head, the tail, an
  // inner record and a duplicate name.
  k.unit_lists[list_ipa] = chain({"g", "a", "f", "b", "g"});
  opt_apply_directive(directive_noipa, chain({"f", "g"}), scope_file);
  EXPECT_EQ(names(k.unit_lists[list_ipa]), "a b ");
  EXPECT_EQ(names(k.unit_lists[list_noipa]), "f g ");
  // Names already in the directive's own list do not widen what is removed from the rivals.
  k.unit_lists[list_inline] = chain({"a", "h"});
  opt_apply_directive(directive_noipa, chain({"h"}), scope_file);
  EXPECT_EQ(names(k.unit_lists[list_inline]), "a ");
  EXPECT_EQ(names(k.unit_lists[list_ipa]), "a b ");
  // The new name h goes in front of the f and g already listed.
  EXPECT_EQ(names(k.unit_lists[list_noipa]), "h f g ");
}

TEST_F(OptionDirectives, AGlobalDirectiveEditsBothFamilies) {
  k.global_lists[list_noinline] = chain({"f", "x"});
  k.unit_lists[list_noinline] = chain({"x", "f"});
  opt_apply_directive(directive_inline, chain({"f", "g"}), scope_global);
  EXPECT_EQ(names(k.global_lists[list_inline]), "f g ");
  EXPECT_EQ(names(k.unit_lists[list_inline]), "g f ");  // a copy, in reverse order
  EXPECT_EQ(names(k.global_lists[list_noinline]), "x ");
  EXPECT_EQ(names(k.unit_lists[list_noinline]), "x ");
  EXPECT_EQ(markers(), "111 000 000 000 ");
}

TEST_F(OptionDirectives, AWholeKindGlobalDirectiveEmptiesEveryListAndSetsTheMarkers) {
  // Marker 41 starts out set, so the all-zero first group expected below shows that the noipa
  // directive clears a rival's marker.
  opt_set_value(41, 1, scope_global, false);
  for (int kind = 0; kind < routine_list_kinds; ++kind) {
    k.unit_lists[kind] = chain({"u"});
    k.global_lists[kind] = chain({"g"});
  }
  // A null name list makes the directive apply to the whole kind.
  opt_apply_directive(directive_noipa, nullptr, scope_global);
  for (int kind = 0; kind < routine_list_kinds; ++kind) {
    EXPECT_EQ(k.unit_lists[kind], nullptr) << kind;
    EXPECT_EQ(k.global_lists[kind], nullptr) << kind;
  }
  EXPECT_EQ(markers(), "000 000 000 111 ");
  // A whole-kind file directive frees only the unit lists.
  k.global_lists[list_ipa] = chain({"g"});
  k.unit_lists[list_ipa] = chain({"u"});
  opt_apply_directive(directive_ipa, nullptr, scope_file);
  EXPECT_EQ(k.unit_lists[list_ipa], nullptr);
  EXPECT_EQ(names(k.global_lists[list_ipa]), "g ");
  // The file directive clears the current and file values of noipa but keeps its global one, so
  // 111 becomes 001.
  EXPECT_EQ(markers(), "000 000 110 001 ");
}

TEST_F(OptionDirectives, ANextConstructDirectiveIsTakenOnceAndOtherCodesAreIgnored) {
  opt_apply_directive(directive_inline, chain({"f"}), scope_next_construct);
  EXPECT_EQ(names(k.next_construct_lists[list_inline]), "f ");
  EXPECT_EQ(k.unit_lists[list_inline], nullptr);
  EXPECT_EQ(opt_take_value(41), 1);
  EXPECT_EQ(opt_take_value(41), 0);
  // Once the marker has been taken, the next directive starts a new list: f is gone and g stands
  // alone.
  opt_apply_directive(directive_inline, chain({"g"}), scope_next_construct);
  EXPECT_EQ(names(k.next_construct_lists[list_inline]), "g ");

  const std::string before = markers();
  for (int code : {361, 359, 375, 373}) opt_apply_directive(code, chain({"f"}), scope_global);
  opt_apply_directive(directive_ipa, chain({"f"}), 3);
  EXPECT_EQ(markers(), before);
  EXPECT_EQ(k.global_lists[list_ipa], nullptr);
}

}  // namespace
}  // namespace lor
