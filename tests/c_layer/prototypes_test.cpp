// Function prototypes: registering declarators and checking calls, on parameter nodes made here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "c_layer/c_prototypes.hpp"
#include "parser_test_support.hpp"

namespace lor {
namespace {

// Builds parameter lists and C type chains by hand, passes them to the prototype registration and
// call check, and judges the outcome by the captured error text and by the record looked up
// afterwards. Each helper that registers or calls returns only what that one step wrote, so an
// empty string means the step was accepted quietly. The lists must outlive the step that uses
// them, because a record goes on pointing at the nodes it was given. The later tests send C source
// through the parser instead, and read the messages the fixture collected along with the records
// and symbols left behind.
class Prototypes : public test::parser_fixture {
 protected:
  // Types are chains read from the outside in: node(ctype_pointer, node(ctype_char)) is a pointer
  // to char, and a function node's next is its result type.
  c_type_node* node(std::uint32_t kind, c_type_node* next = nullptr) {
    c_type_node* n = ctype_new_node(true);
    n->kind = kind;
    n->next = next;
    return n;
  }
  // Serves for formal parameters and for call arguments alike. A null type is meaningful: the
  // tests use it for an ellipsis, for an undeclared old-style parameter and for a null constant
  // argument. A null name gives length 0, while the token still gets the spelling "x" so that one
  // can be made.
  prototype_param_node* param(const char* name, c_type_node* type, prototype_param_node* next = nullptr) {
    auto* p = new prototype_param_node{};
    // The fixture owns the node from here on; the raw pointer handed back stays valid until the
    // test ends, and callers must not delete it.
    kept_.emplace_back(p);
    p->name = name;
    p->name_length = name != nullptr ? static_cast<int32_t>(std::string(name).size()) : 0;
    p->token = token_make(IDENTIFIER, name != nullptr ? name : "x");
    p->type = type;
    p->next = next;
    return p;
  }
  // Registers and returns what the error stream got.
  std::string declare(prototype_param_node* params, const char* name, bool definition,
                      c_type_node* result = nullptr) {
    token_record* token = token_make(IDENTIFIER, name);
    // A new function node is made for each registration, so two declarations of one name never
    // share a type chain. Without an explicit result the function returns int.
    c_type_node* function = node(ctype_function, result != nullptr ? result : node(ctype_int));
    ::testing::internal::CaptureStderr();
    // The parameter list is an argument of this helper, so it is fully built before the capture
    // starts. Only one stderr capture can be active at a time, which is why each helper closes its
    // own before returning.
    cproto_declare(params, name, static_cast<int32_t>(std::string(name).size()), token, function, definition);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string call(prototype_param_node* args, const char* name) {
    token_record* token = token_make(IDENTIFIER, name);
    ::testing::internal::CaptureStderr();
    cproto_check_call(args, name, static_cast<int32_t>(std::string(name).size()), token);
    return ::testing::internal::GetCapturedStderr();
  }
  static bool has(const std::string& errors, const std::string& text) { return errors.find(text) != std::string::npos; }

  // Frees the nodes when the fixture is destroyed, after the last expectation has read a record
  // that points at them.
  std::vector<std::unique_ptr<prototype_param_node>> kept_;
};

// The record is fetched once, before the second definition, and read again afterwards. The name
// still being "a" shows that the rejected list with "b" was not stored over the first one.
TEST_F(Prototypes, SecondDefinitionIsError89AndChangesNothing) {
  EXPECT_EQ(declare(param("a", node(ctype_int)), "f", true), "");
  const c_prototype_record* record = cproto_find("f", 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->flags, cproto_defined_with_prototype);
  EXPECT_TRUE(has(declare(param("b", node(ctype_char)), "f", true), ": function \"f\" redefined.\n"));
  EXPECT_EQ(record->parameters->name, std::string("a"));
}

TEST_F(Prototypes, ParameterListShapes) {
  struct row {
    const char* what;
    prototype_param_node* list;
    const char* message;
  };
  // The innermost param call is the last list entry, so in the second row "b" follows the ellipsis
  // and makes it a middle entry.
  const row rows[] = {
      {"ellipsis first", param("...", nullptr), "... cannot appear as first parameter."},
      {"ellipsis not last", param("a", node(ctype_int), param("...", nullptr, param("b", node(ctype_int)))),
       "... must appear only as last parameter."},
      {"void then more", param(nullptr, node(ctype_void), param("b", node(ctype_int))),
       "cannot have any other parameters when using VOID."},
  };
  for (const row& r : rows) {
    bool has_types = false;
    ::testing::internal::CaptureStderr();
    // The check has to run between the start of the capture and the next line, which both reads
    // the text and ends the capture for the next row.
    EXPECT_FALSE(cproto_check_params(r.list, false, has_types)) << r.what;
    EXPECT_TRUE(has(::testing::internal::GetCapturedStderr(), r.message)) << r.what;
  }
}

TEST_F(Prototypes, VoidDeclarationAgainstDefinitions) {
  EXPECT_EQ(declare(param(nullptr, node(ctype_void)), "g", false), "");
  EXPECT_EQ(declare(nullptr, "g", true), "") << "an empty definition list is accepted";
  EXPECT_EQ(declare(param(nullptr, node(ctype_void)), "h", false), "");
  // The mode is a global switch, so it is raised for this one definition and put back before the
  // result is examined. With it at 1, a definition taking int a conflicts with the earlier (void)
  // declaration.
  switch_block.ansi_mode = 1;
  const std::string errors = declare(param("a", node(ctype_int)), "h", true);
  switch_block.ansi_mode = 0;
  EXPECT_TRUE(has(errors, "Error: ")) << errors;
  EXPECT_TRUE(has(errors, "type of parameter \"a\" does not match type of formal.")) << errors;
}

TEST_F(Prototypes, OldStyleDefinitionKeepsThePrototypesList) {
  prototype_param_node* proto = param("c", node(ctype_char));
  EXPECT_EQ(declare(proto, "k", false), "");
  prototype_param_node* old_style = param("c", nullptr);
  old_style->type = node(ctype_char);  // the K&R declaration's type, taken from its symbol
  // An old-style definition: no prototype, so the check runs with has_types false.
  old_style->type = nullptr;
  old_style->symbol = 0;
  EXPECT_EQ(declare(old_style, "k", true), "");
  const c_prototype_record* record = cproto_find("k", 1);
  ASSERT_NE(record, nullptr);
  // Compares addresses, not contents: the record must still hold the prototype's own list, because
  // the old-style one carries no type to check later calls against.
  EXPECT_EQ(record->parameters, proto);
  // The definition adds its bit to the declaration's instead of replacing it, so the record tells
  // that both were seen.
  EXPECT_EQ(record->flags, cproto_declared_with_prototype | cproto_defined_old_style);
}

// Both places are covered at once: the first declaration has enum as parameter and as result, the
// second has int in both, the result by the helper's default.
TEST_F(Prototypes, EnumAgainstIntIsAccepted) {
  EXPECT_EQ(declare(param("e", node(ctype_enum)), "m", false, node(ctype_enum)), "");
  EXPECT_EQ(declare(param("e", node(ctype_int)), "m", false), "");
}

TEST_F(Prototypes, CallsAgainstThePrototype) {
  // One fixed parameter followed by an ellipsis: a call with no arguments falls short and warns,
  // while three arguments are quiet because the last two fall under the ellipsis.
  EXPECT_EQ(declare(param("a", node(ctype_int), param("...", nullptr)), "v", false), "");
  EXPECT_TRUE(has(call(nullptr, "v"), "Warning: ")) << "fewer than the fixed parameters";
  EXPECT_EQ(call(param("1", node(ctype_int), param("2", node(ctype_int), param("3", node(ctype_int)))), "v"), "");

  c_type_node* s = node(ctype_struct);
  s->tag_or_count = 7;
  EXPECT_EQ(declare(param("s", s), "w", false), "");
  // An argument without a type plays the null constant 0. A struct formal rejects it, while the
  // pointer formal of "x" below accepts the same argument.
  const std::string null_for_struct = call(param("0", nullptr), "w");
  EXPECT_TRUE(has(null_for_struct, "Warning: ")) << null_for_struct;
  EXPECT_TRUE(has(null_for_struct, "type of parameter \"0\" does not match type of formal."));

  EXPECT_EQ(declare(param("p", node(ctype_pointer, node(ctype_char))), "x", false), "");
  EXPECT_EQ(call(param("0", nullptr), "x"), "") << "a null constant for a pointer";
  // The message quotes the argument's own text, which is why the arguments are named after their
  // spelling.
  EXPECT_TRUE(has(call(param("0.0", node(ctype_double)), "x"), "\"0.0\""));
  EXPECT_EQ(call(param("q", nullptr), "unknown"), "") << "no record, nothing checked";
}

TEST_F(Prototypes, UnnamedDeclaratorsAndTheIterator) {
  token_record* token = token_make(IDENTIFIER, "p");
  c_type_node* function = node(ctype_function, node(ctype_int));
  // With a null name and length 0 the record can be reached only through the function node. The
  // token's spelling "p" must not become a registered name, as the lookup below confirms.
  cproto_declare(param("c", node(ctype_char)), nullptr, 0, token, function, false);
  const c_prototype_record* record = cproto_of_function_node(function);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(cproto_find("p", 1), nullptr);
  // A null cursor starts the walk; each successful step moves it on, and the step after the last
  // parameter returns false.
  const prototype_param_node* cursor = nullptr;
  const char* name = nullptr;
  int32_t length = 0;
  c_type_node* type = nullptr;
  ASSERT_TRUE(cproto_next_param(name, length, type, record, cursor));
  EXPECT_EQ(std::string(name, length), "c");
  EXPECT_FALSE(cproto_next_param(name, length, type, record, cursor));
  EXPECT_TRUE(cproto_prototype_seen(record, false));
  EXPECT_FALSE(cproto_prototype_seen(record, true));
}

// Calls in C text reach the check with their arguments in order: the right count is quiet, a
// wrong count is warning 93, and the library pass compares nothing.
TEST_F(Prototypes, CallsParsedFromTextAreChecked) {
  const std::string text =
      "extern int g3(int a, int b, int c);\n"
      "int f(void) { int x; x = g3(1, 2, 3); x = g3(1, 2); return x; }\n";
  parse_units(text);
  // The whole text is compared, so this also proves that g3(1, 2, 3), on the same line as the
  // faulty call, produced nothing.
  EXPECT_EQ(errors(), "Warning: line 2: file   : number of parameters do not match declaration of function.\n");

  // Clears what the first parse left, so that the empty result below can come only from the second
  // parse of the same text.
  test::parser_start_clean();
  cdecl_set_library_pass(true);
  parse_units(text);
  // The setting outlives the parse, so it is switched off again before anything else is parsed.
  cdecl_set_library_pass(false);
  EXPECT_EQ(errors(), "");
}

// A defined routine keeps one copy of its type for the rest of the file: after its unit its
// symbol shares the prototype record's copy, which names the record as the declaration did.
TEST_F(Prototypes, DefinedRoutineSharesItsPrototypesCopy) {
  parse_units("int f(int a) { return a; }\nint g(void) { return f(1); }\n");
  EXPECT_EQ(errors(), "");
  const c_prototype_record* record = cproto_find("f", 1);
  ASSERT_NE(record, nullptr);
  int32_t f = 0;
  ASSERT_NE(sym_lookup_text(cs("f"), f, 1, ns_ordinary), 0);
  const c_type_node* chain = ctype_of_symbol(f, true);
  // Address equality is the point here: an equal but separate chain would mean that a second copy
  // of the type had been kept.
  EXPECT_EQ(chain, record->function_type);
  EXPECT_EQ(cproto_of_function_node(chain), record);
  EXPECT_FALSE(ctype_chain_has_local_node(chain));
}

// A typedef's function type declares functions in later units, which read its parameter tokens
// again: its node keeps them for the run, directly and under a pointer. Any other function
// node's tokens end with its unit, and its copies in the run's pool hold none.
TEST_F(Prototypes, TypedefFunctionTypesKeepTheirParametersForLaterUnits) {
  parse_units(
      "typedef int F(int count, char *name);\ntypedef int (*CB)(double y);\n"
      "int g(int a) { return a; }\n"
      "F f;\nint h(CB cb, int n);\n"
      "int k(void) { int x; x = f(1, \"s\"); x = f(2); return x + h(0, 1); }\n");
  EXPECT_EQ(errors(), "Warning: line 6: file   : number of parameters do not match declaration of function.\n");
  // Writes a record's parameters as "name:kind " entries, with -1 for a missing type, so that one
  // string comparison covers their count, order, names and types.
  const auto names = [](const c_prototype_record* record) {
    std::string out;
    const char* name = nullptr;
    int32_t length = 0;
    c_type_node* type = nullptr;
    const prototype_param_node* cursor = nullptr;
    while (cproto_next_param(name, length, type, record, cursor))
      out += std::string(name != nullptr ? name : "", static_cast<std::size_t>(length)) + ":" +
             std::to_string(type != nullptr ? static_cast<int>(type->kind) : -1) + " ";
    return out;
  };
  const c_prototype_record* f = cproto_find("f", 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(names(f), "count:" + std::to_string(ctype_int) + " name:" + std::to_string(ctype_pointer) + " ");
  // cb's type names the record of its function type, with y.
  const c_prototype_record* h = cproto_find("h", 1);
  ASSERT_NE(h, nullptr);
  // The first parameter of h is a pointer whose next is the function node, and the record with y
  // hangs on that inner node, not on the pointer.
  const c_type_node* cb = h->parameters->type;
  ASSERT_TRUE(cb != nullptr && cb->kind == ctype_pointer && cb->next != nullptr);
  EXPECT_EQ(names(cproto_of_function_node(cb->next)), "y:" + std::to_string(ctype_double) + " ");
  // The kept and the dropped tokens.
  int32_t typedef_f = 0;
  ASSERT_NE(sym_lookup_text(cs("F"), typedef_f, 1, ns_ordinary), 0);
  const c_type_node* chain = ctype_of_symbol(typedef_f, true);
  ASSERT_TRUE(chain != nullptr && chain->kind == ctype_function);
  EXPECT_NE(chain->parameter_tokens, nullptr);
  const c_prototype_record* g = cproto_find("g", 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->function_type->parameter_tokens, nullptr);
  // Although g's function node no longer holds tokens, its parameters can still be listed, because
  // the record keeps its own list.
  EXPECT_EQ(names(g), "a:" + std::to_string(ctype_int) + " ");
}

}  // namespace
}  // namespace lor
