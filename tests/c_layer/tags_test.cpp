// Tags, members and layout: the messages of tag definitions and member lookups, enumerator
// values, the predefined __builtin_va_list, and the layout probe, which lays out structures and
// unions through the parser and compares every size, alignment, offset and bit-field position
// with what the host C compiler gives for the same text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/c_tags.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/symutil.hpp"
#include "parser_test_support.hpp"

namespace lor {
namespace {

// Gives the symbol number found for the name in that name space, and the tests read 0 as "not
// declared". The number that sym_lookup_text also writes through its second argument is not used
// here.
int32_t lookup(const std::string& name, int32_t space) {
  int32_t number = 0;
  return sym_lookup_text(cs(name.c_str()), number, 0, space);
}

// The text is cut by the length sym_name reports, so nothing here depends on a terminating zero in
// the buffer.
std::string name_of(int32_t symbol) {
  char buffer[256];
  int32_t length = 0;
  sym_name(symbol, buffer, sizeof buffer, length);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The member of that name in the tag's list; 0 none.
int32_t member_named(int32_t tag, const std::string& name) {
  // The walk starts at the tag's dims and follows next_sym. The step limit ends it after 1000
  // members, so a list that was linked into a ring fails the test instead of hanging it.
  int32_t steps = 0;
  for (int32_t m = sym_fetch(tag)->dims; m != 0 && steps < 1000; m = sym_fetch(m)->next_sym, ++steps)
    if (name_of(m) == name) return m;
  return 0;
}

class Tags : public test::parser_fixture {};

// --- Messages. ---

struct message_case {
  const char* label;
  const char* text;
  const char* expected;  // the whole error stream
};

TEST_F(Tags, DefinitionsAndLookupsReportTheirMessages) {
  // The sizeof case checks a number through an array bound: c is at 0, d is aligned to 16 and
  // takes 16 bytes, so the size is 32 and the bound is 1. Any other size would make the bound -1
  // and bring a message.
  const message_case cases[] = {
      {"struct body twice", "struct s { int a; };\nstruct s { int b; };\n",
       "Error: line 2: file   : symbol s redefined.\n"},
      {"enum body twice", "enum e { A };\nenum e { B };\n",
       "Error: line 2: file   : structure name e already defined.\n"},
      {"inner scope may redefine", "struct s { int a; };\nvoid f1(void) { struct s { char c; } x; }\n", ""},
      {"forward then body", "struct s;\nstruct s *p;\nstruct s { int a; };\n", ""},
      {"parameter hidden", "int f2(int a) { int a; return 0; }\n",
       "Error: line 1: file   : function parameter \"a\" is hidden by local declaration.\n"},
      {"unknown member", "struct s { int a; } v;\nint f3(void) { return v.b; }\n",
       "Error: line 2: file   : structure field name b not found.\n"},
      {"sizeof a finished structure is constant",
       "struct s { char c; long double d; };\ntypedef char t[sizeof(struct s) == 32 ? 1 : -1];\n", ""},
      {"same member names in two structures", "struct p { int x, y; };\nstruct q { char y, x; };\n", ""},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Several cases define the same tag s at file scope, so without a fresh start one case would
    // report a redefinition caused by another.
    test::parser_start_clean();
    parse_units(c.text);
    // The whole text is compared, so an additional message fails the case just as a missing one
    // does.
    EXPECT_EQ(errors(), c.expected);
  }
}

// A member array of size 0 is taken as the host compiler takes it: no message, size 0 at its
// element's alignment. An array of such arrays is one too; a missing inner count stays an error.
TEST_F(Tags, ArrayOfCountZeroIsTakenAndLaidOutEmpty) {
  parse_units("struct z { int n; char tail[0]; };\nstruct w { char c; int rows[2][0]; };\n");
  EXPECT_EQ(errors(), "");
  const int32_t rows_tag = lookup("w", ns_tags);
  ASSERT_NE(rows_tag, 0);
  const int32_t rows = member_named(rows_tag, "rows");
  ASSERT_NE(rows, 0);
  // c takes byte 0 and the int elements need alignment 4, so rows starts at 4. Its 2 * 0 elements
  // add nothing, which leaves the size, kept in the tag's rank, at 4 as well.
  EXPECT_EQ(sym_fetch(rows)->offset, 4);
  EXPECT_EQ(sym_fetch(rows_tag)->rank, 4);
  test::parser_start_clean();
  parse_units("struct m { int n; char bad[2][]; };\n");
  EXPECT_NE(errors().find("illegal array dimensions."), std::string::npos) << errors();
  test::parser_start_clean();
  parse_units("struct z { int n; char tail[0]; };\n");
  const int32_t tag = lookup("z", ns_tags);
  ASSERT_NE(tag, 0);
  const int32_t tail = member_named(tag, "tail");
  ASSERT_NE(tail, 0);
  EXPECT_EQ(sym_fetch(tail)->offset, 4);
  EXPECT_EQ(sym_fetch(tail)->last_sym, 0);
  // n fills bytes 0 to 3 and tail starts at 4 without occupying anything, so the structure ends
  // where tail begins.
  EXPECT_EQ(sym_fetch(tag)->rank, 4);
}

TEST_F(Tags, EnumeratorsCountFromTheLastConstant) {
  parse_units("enum e { A, B = 5, C, D = -2, E };\n");
  EXPECT_EQ(errors(), "");
  // A constant restarts the count and the next enumerator adds one to it: A starts at 0, C follows
  // 5 with 6, and E follows -2 with -1.
  const std::pair<const char*, int32_t> expected[] = {{"A", 0}, {"B", 5}, {"C", 6}, {"D", -2}, {"E", -1}};
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    const int32_t e = lookup(name, ns_ordinary);
    ASSERT_NE(e, 0);
    const symbol_record* r = sym_fetch(e);
    EXPECT_EQ(r->symbol_class, sym_class_constant);
    EXPECT_NE(r->flags & flag_value_known, 0u);
    EXPECT_EQ(r->value, value);
    // An enumerator keeps the symbol number of its enum tag in offset, the field that holds the
    // byte offset in a structure member.
    EXPECT_EQ(r->offset, lookup("e", ns_tags));
  }
  const symbol_record* tag = sym_fetch(lookup("e", ns_tags));
  // For an enum tag, rank and dims are the first and last enumerators. For a structure tag the
  // same two fields are the byte size and the first member, so code reading them must know the
  // kind of tag.
  EXPECT_EQ(tag->rank, lookup("A", ns_ordinary));
  EXPECT_EQ(tag->dims, lookup("E", ns_ordinary));
}

// offsetof folds to a size_t constant, also through an unnamed member; a bit-field warns.
TEST_F(Tags, OffsetofAndMemberLookupReachUnnamedMembers) {
  parse_units("struct s { char c; union { int b; double d; }; short k : 3; };\n");
  EXPECT_EQ(errors(), "");
  const int32_t tag = lookup("s", ns_tags);
  ASSERT_NE(tag, 0);
  // c is at 0, the unnamed union is aligned to 8 for its double and fills 8 to 15, and k starts at
  // 16. Rounding up to the alignment of 8 gives 24.
  EXPECT_EQ(sym_fetch(tag)->rank, 24);
  expression_node* offset = cmember_offsetof(cs("d"), tag);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->type_of_operation, op_constant);
  EXPECT_EQ(offset->left_value(), 8);
  // This compares node addresses, so the expression must carry the shared standard node itself and
  // not merely an equal type.
  EXPECT_EQ(ctype_of_expression_shared(offset), ctype_standard_node(ctstd_unsigned_long));
  EXPECT_EQ(cmember_offsetof(cs("nothing"), tag), nullptr);

  expression_node* expr = nullptr;
  c_type_node* chain = nullptr;
  // On success the lookup returns the member's symbol and fills both reference arguments: an
  // expression that reaches b through the unnamed union, and b's type chain.
  const int32_t b = cmember_lookup(tag, cs("b"), expr, chain, false);
  EXPECT_NE(b, 0);
  EXPECT_NE(expr, nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_int);

  ::testing::internal::CaptureStderr();
  // The bit-field brings a message, yet a node is still returned, unlike the unknown name above,
  // which gives a null pointer.
  EXPECT_NE(cmember_offsetof(cs("k"), tag), nullptr);
  EXPECT_EQ(cmember_lookup(tag, cs("zz"), expr, chain, true), 0);  // nested: no message
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("offsetof cannot be applied to a bit field."), std::string::npos) << messages;
  EXPECT_EQ(messages.find("not found"), std::string::npos) << messages;
  // expr was set by the successful lookup of b, so a null pointer here shows that a failed lookup
  // clears it.
  EXPECT_EQ(expr, nullptr);
}

TEST_F(Tags, BuiltinVaListIsAnArrayOfOneVaListTag) {
  parse_units("typedef __builtin_va_list va_list;\nva_list ap;\n");
  EXPECT_EQ(errors(), "");
  const int32_t typedef_symbol = lookup("__builtin_va_list", ns_ordinary);
  ASSERT_NE(typedef_symbol, 0);
  const c_type_node* chain = sym_fetch(typedef_symbol)->ctype;
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_array);
  // The meaning of tag_or_count depends on the kind of node: the element count for an array, the
  // tag's symbol number for a structure.
  EXPECT_EQ(chain->tag_or_count, 1);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->kind, ctype_struct);
  EXPECT_EQ(name_of(chain->next->tag_or_count), "__va_list_tag");
  EXPECT_EQ(ctype_byte_size(chain), 24);
  EXPECT_EQ(cstruct_alignment_of(chain), 8);
  EXPECT_EQ(ctype_alignment(chain), 8);
}

// A member alignment below 1 counts as 1; above the host's 16 as 16.
TEST_F(Tags, MemberAlignmentOutOfRangeIsClamped) {
  // With a cap of 1, i follows c directly at offset 1 and the size is 1 + 4 = 5. A cap of 64 does
  // not raise the int's own alignment of 4, so i is at 4 and the size is 8.
  const std::pair<int32_t, int32_t> cases[] = {{0, 5}, {-3, 5}, {1, 5}, {64, 8}};
  for (const auto& [cap, size] : cases) {
    SCOPED_TRACE(cap);
    test::parser_start_clean();
    // The cap has to be set before the parse, because the structure is laid out while its
    // definition is parsed.
    member_alignment_set(cap);
    parse_units("struct m { char c; int i; };\n");
    EXPECT_EQ(errors(), "");
    const int32_t tag = lookup("m", ns_tags);
    ASSERT_NE(tag, 0);
    EXPECT_EQ(sym_fetch(tag)->rank, size);
  }
}

// --- The layout probe. ---

struct layout_case {
  // The name must be unique in the table, since the structures are all declared at file scope in
  // one probe program and in one kernel input.
  const char* name;     // the tag, "s" + number
  bool is_union;
  int32_t cap;          // the member alignment (16: none)
  const char* body;     // the member list
  std::vector<const char*> members;     // laid out at byte offsets
  // Kept apart from members because offsetof cannot be applied to a bit-field; the host finds
  // these positions by setting the field and searching for its first bit.
  std::vector<const char*> bit_fields;  // laid out at bits
};

// The order matters: s8, s26 and s43 contain struct s1, and s44 contains struct s31, so those two
// must stay ahead of their users.
const std::vector<layout_case>& layout_cases() {
  // In s11, a is at bit 0 and b at 3; c does not fit in the rest of the first int and goes to 32,
  // and the zero-width field pushes d from 62 to 64. In s44 the inner s31 was laid out under a cap
  // of 1, so it keeps alignment 1 and starts at offset 1 although s44 itself has no cap.
  static const std::vector<layout_case> cases = {
      {"s1", false, 16, "char a; int b;", {"a", "b"}, {}},
      {"s2", false, 16, "char a; short b; char c; long d;", {"a", "b", "c", "d"}, {}},
      {"s3", false, 16, "long long a; char b;", {"a", "b"}, {}},
      {"s4", false, 16, "char a; long double b; char c;", {"a", "b", "c"}, {}},
      {"s5", false, 16, "float f; double d; float g;", {"f", "d", "g"}, {}},
      {"s6", false, 16, "char a; char *p; short s;", {"a", "p", "s"}, {}},
      {"s7", false, 16, "char a[3]; int b[2]; char c;", {"a", "b", "c"}, {}},
      {"s8", false, 16, "char c; struct s1 in; char d;", {"c", "in", "d"}, {}},
      {"s9", false, 16, "short a; struct { char x; double y; } in[2]; char z;", {"a", "in", "z"}, {}},
      {"s10", false, 16, "unsigned char a; unsigned short b; unsigned int c; unsigned long d;",
       {"a", "b", "c", "d"}, {}},
      {"s11", false, 16, "int a : 3; int b : 5; int c : 30; int : 0; int d : 2;", {}, {"a", "b", "c", "d"}},
      {"s12", false, 16, "char a; int b : 4; char c;", {"a", "c"}, {"b"}},
      {"s13", false, 16, "char a : 7; int b : 30;", {}, {"a", "b"}},
      {"s14", false, 16, "char a; int : 4;", {"a"}, {}},
      {"s15", false, 16, "char a; int : 0; char b;", {"a", "b"}, {}},
      {"s16", false, 16, "char a; long long b : 40; char c : 4;", {"a"}, {"b", "c"}},
      {"s17", false, 16, "short a : 9; short b : 9;", {}, {"a", "b"}},
      {"s18", false, 16, "unsigned a : 1; unsigned char b : 3; unsigned short c : 12; unsigned long d : 50;",
       {}, {"a", "b", "c", "d"}},
      {"s19", false, 16, "long a : 33; int b : 31; char c;", {"c"}, {"a", "b"}},
      {"s20", false, 16, "char a; long : 0; char b; short : 0; char c;", {"a", "b", "c"}, {}},
      {"s21", false, 16, "int a : 3; char b; int c : 20; short d : 9;", {"b"}, {"a", "c", "d"}},
      {"s22", true, 16, "char c; int i; double d;", {"c", "i", "d"}, {}},
      {"s23", true, 16, "char c[5]; short s;", {"c", "s"}, {}},
      {"s24", true, 16, "char c; int i : 20;", {"c"}, {"i"}},
      {"s25", true, 16, "long double l; char c;", {"l", "c"}, {}},
      {"s26", true, 16, "struct s1 a; char b[9];", {"a", "b"}, {}},
      {"s27", false, 16, "char a; union { short s; char c[3]; } u; char b;", {"a", "u", "b"}, {}},
      {"s28", false, 16, "int :3;", {}, {}},
      {"s29", false, 16, "enum { E1, E2 } e; char c; enum { F1 } f : 3;", {"e", "c"}, {"f"}},
      {"s30", false, 16, "double d; char c;", {"d", "c"}, {}},
      {"s31", false, 1, "char a; int b; long double c; short d;", {"a", "b", "c", "d"}, {}},
      {"s32", false, 2, "char a; int b; char c;", {"a", "b", "c"}, {}},
      {"s33", false, 4, "char a; double b; long double c; char d;", {"a", "b", "c", "d"}, {}},
      {"s34", false, 8, "char a; long double b;", {"a", "b"}, {}},
      {"s35", false, 1, "char a : 7; int b : 30; char c;", {"c"}, {"a", "b"}},
      {"s36", false, 2, "char a : 7; int b : 30;", {}, {"a", "b"}},
      {"s37", false, 8, "char a : 7; int b : 30;", {}, {"a", "b"}},
      {"s38", false, 2, "char a; long : 0; char b;", {"a", "b"}, {}},
      {"s39", false, 1, "char a; int : 0; char b;", {"a", "b"}, {}},
      {"s40", true, 1, "char c; int i : 20;", {"c"}, {"i"}},
      {"s41", false, 2, "char a; int b : 3; char c;", {"a", "c"}, {"b"}},
      {"s42", false, 4, "char a; long double d; long : 0; char z;", {"a", "d", "z"}, {}},
      {"s43", false, 1, "char a; struct s1 in; char b;", {"a", "in", "b"}, {}},
      {"s44", false, 16, "char a; struct s31 in; char b;", {"a", "in", "b"}, {}},
      {"s45", false, 16, "int n; unsigned char d[0];", {"n", "d"}, {}},
      {"s46", false, 16, "char c; double tail[0];", {"c", "tail"}, {}},
      {"s47", true, 16, "int i; char none[0];", {"i", "none"}, {}},
  };
  return cases;
}

// Both sides take their declarations from here, which guarantees that the two compilers see the
// same text.
std::string declaration(const layout_case& c) {
  return std::string(c.is_union ? "union " : "struct ") + c.name + " { " + c.body + " };\n";
}

// The probe program: one line per structure and per member, in the kernel side's format.
std::string probe_program() {
  std::ostringstream p;
  // first_bit returns the lowest set bit, counting from the low bit of byte 0. In a zeroed object
  // with one field set to all ones, that is the bit where the field starts.
  p << "#include <stdio.h>\n#include <stddef.h>\n#include <string.h>\n"
       "static int first_bit(const unsigned char* p, size_t n) {\n"
       "  for (size_t i = 0; i < n * 8; ++i) if ((p[i / 8] >> (i % 8)) & 1) return (int)i;\n"
       "  return -1;\n}\n";
  for (const layout_case& c : layout_cases()) {
    if (c.cap < 16) p << "#pragma pack(" << c.cap << ")\n";
    p << declaration(c);
    // Restores the default packing, so the cap does not reach the structures that follow.
    if (c.cap < 16) p << "#pragma pack()\n";
  }
  p << "int main(void) {\n";
  for (const layout_case& c : layout_cases()) {
    const std::string type = std::string(c.is_union ? "union " : "struct ") + c.name;
    // The line must match kernel_lines character for character, because the test compares the two
    // texts as a whole. For s1 it reads "s1 size 8 align 4".
    p << "  printf(\"" << c.name << " size %zu align %zu\\n\", sizeof(" << type << "), __alignof__(" << type
      << "));\n";
    for (const char* m : c.members)
      p << "  printf(\"" << c.name << "." << m << " %zu\\n\", offsetof(" << type << ", " << m << "));\n";
    // Assigning -1 sets all bits of the field, whether signed or unsigned. For s12, b follows the
    // char in the same int, so the line is "s12.b @8".
    for (const char* f : c.bit_fields)
      p << "  { " << type << " x; memset(&x, 0, sizeof x); x." << f << " = -1; printf(\"" << c.name << "." << f
        << " @%d\\n\", first_bit((const unsigned char*)&x, sizeof x)); }\n";
  }
  p << "  return 0;\n}\n";
  return p.str();
}

// The host compiler's lines, built and run once; empty when there is no cc.
const std::string& host_layout(const std::string& dir) {
  static std::string lines;
  static bool done = false;
  if (done) return lines;
  // Set before any work, so an attempt that fails is not repeated; later calls return the stored
  // text and ignore dir.
  done = true;
  if (std::system("cc --version > /dev/null 2>&1") != 0) return lines;
  const std::string source = dir + "/probe.c";
  const std::string program = dir + "/probe";
  const std::string output = dir + "/probe.out";
  // The stream is a temporary that is destroyed at the end of this statement, so the source is
  // flushed and closed before cc reads it.
  std::ofstream(source) << probe_program();
  // The gnu11 mode accepts the GNU extensions in the probe, such as arrays of size 0, and -w keeps
  // warnings about them out of the test output. The program runs only if it was built.
  const std::string command = "cc -std=gnu11 -w -o '" + program + "' '" + source + "' && '" + program + "' > '" +
                              output + "'";
  // A failed build or run leaves the text empty too, which the caller treats like a missing
  // compiler.
  if (std::system(command.c_str()) != 0) return lines;
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  lines = text.str();
  return lines;
}

// Writes the same lines in the same order as the probe program: size and alignment, then the
// members, then the bit-fields. The tag's rank holds the size and its length the alignment.
std::string kernel_lines(const layout_case& c) {
  std::ostringstream out;
  const int32_t tag = lookup(c.name, ns_tags);
  if (tag == 0) return std::string(c.name) + " not declared\n";
  const symbol_record* t = sym_fetch(tag);
  out << c.name << " size " << t->rank << " align " << t->length << "\n";
  for (const char* m : c.members) {
    const int32_t member = member_named(tag, m);
    // A member that is not found gives -1, an offset the host never prints, so it shows up as a
    // difference in the comparison.
    out << c.name << "." << m << " " << (member != 0 ? sym_fetch(member)->offset : -1) << "\n";
  }
  for (const char* f : c.bit_fields) {
    const int32_t member = member_named(tag, f);
    // The position is counted in bits from the start of the structure, as first_bit does. The -9
    // for a missing field also differs from first_bit's own -1.
    out << c.name << "." << f << " @" << (member != 0 ? cstruct_member_bit_offset(member) : -9) << "\n";
  }
  return out.str();
}

// Every structure is one unit (its declaration in front of an empty function), so that each is
// laid out under its own member alignment, set before its unit is parsed.
TEST_F(Tags, LayoutProbeMatchesTheHostCompiler) {
  const std::string& host = host_layout(dir_.path());
  if (host.empty()) GTEST_SKIP() << "no host C compiler";
  std::string text;
  int unit = 0;
  // The first unit, for example, is struct s1 followed by void probe_1(void) {}. The number keeps
  // the function names distinct within the one file.
  for (const layout_case& c : layout_cases()) text += declaration(c) + "void probe_" + std::to_string(++unit) + "(void) {}\n";
  // The input is opened and parsed by hand, unit by unit, because the member alignment has to
  // change between units.
  path_ = dir_.file("probe_kernel.c");
  test::write_file(path_, text);
  ASSERT_EQ(Lexinit(path_.c_str()), 0);
  cscan_set_more_input(1);
  ::testing::internal::CaptureStderr();
  // One cparse_unit call per table entry, in the order the text was written; a different order
  // would pair a structure with the wrong cap.
  for (const layout_case& c : layout_cases()) {
    member_alignment_set(c.cap);
    std::uint8_t syntax_errors = 0;
    std::uint8_t optimisable = 0;
    cparse_unit(syntax_errors, optimisable);
    EXPECT_EQ(syntax_errors, 0) << c.name;
  }
  const std::string messages = ::testing::internal::GetCapturedStderr();
  Lexclose(path_.c_str());
  EXPECT_EQ(messages, "");
  std::string kernel;
  // The tags are read after the last unit, so this also relies on file-scope tags outliving the
  // unit that declared them, as the nested structures do.
  for (const layout_case& c : layout_cases()) kernel += kernel_lines(c);
  EXPECT_EQ(kernel, host);
}

}  // namespace
}  // namespace lor
