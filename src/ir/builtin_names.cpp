/*
 * Keeps one process-wide tree of builtin routine names, searched by text or by a symbol's name.
 * Both table loaders and the public define call go through one insert helper that refuses
 * duplicates, so the first definition of a name wins. Initialising empties the tree, so names must
 * be entered after it. Between units only the symbol marks are zeroed, while the nodes and their
 * names stay.
 */
#include "ir/builtin_names.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/heap.hpp"
#include "ir/symutil.hpp"

namespace lor {

const builtin_system_name builtin_system_names[builtin_system_name_count] = {
    {"_ADAWI", 0},  {"_BBCCI", 0},   {"_BBSSI", 0},     {"_FFC", 0},    {"_FFS", 0},          {"_HALT", 1},
    {"_INSQHI", 0}, {"_INSQTI", 0},  {"_INSQUE", 0},    {"_LDPCTX", 1}, {"_LOCC", 0},         {"_MFPR", 0},
    {"_MOVC3", 0},  {"_MOVC5", 0},   {"_MOVPSL", 0},    {"_MTPR", 0},   {"_PROBER", 0},       {"_PROBEW", 0},
    {"_READ_GPR", 0}, {"_REMQHI", 0}, {"_REMQTI", 0},   {"_REMQUE", 0}, {"_SCANC", 0},        {"_SIMPLE_READ", 0},
    {"_SIMPLE_WRITE", 0}, {"_SKPC", 0}, {"_SPANC", 0},  {"_SVPCTX", 1}, {"_WRITE_GPR", 0}};

const char* const builtin_host_names[builtin_host_name_count] = {
    "__builtin_va_list", "__builtin_va_start", "__builtin_va_end", "__builtin_va_arg", "__builtin_va_copy"};

namespace {

struct builtin_state {
  bool initialised = false;
  avl_node* root = nullptr;
};
builtin_state st;

// The new node, or nil when a node of that name exists.
builtin_node* define(counted_string name, c_type_node* result_ctype, std::uint8_t call_flag, std::uint32_t flags_or,
                     std::uint32_t flags2_or) {
  // A negative length counts as empty, so the copy below never gets a huge unsigned size.
  const int32_t length = std::max(name.length(), int32_t{0});
  // Tested before any allocation, so a duplicate uses up no permanent heap.
  if (avl_find_by_name(st.root, cs(name.addr, length)) != nullptr) return nullptr;
  char* text = nullptr;
  // An empty name still gets one byte. The text has no terminating NUL; its length is kept in key.
  heap_allocate_permanent(text, static_cast<std::uint32_t>(std::max(length, int32_t{1})));
  std::memcpy(text, name.addr, static_cast<std::size_t>(length));
  builtin_node* node = nullptr;
  heap_allocate_permanent(node, sizeof(builtin_node));
  // Constructs the node in raw storage, which gives user_symbol and type_name their zero defaults.
  node = new (node) builtin_node{};
  node->key = length;
  node->name = text;
  node->result_ctype = result_ctype;
  node->call_flag = call_flag;
  node->flags_or = flags_or;
  node->flags2_or = flags2_or;
  avl_insert_by_name(st.root, node);
  return node;
}

// Recurses into left subtrees and loops along right links; an empty tree does nothing. The
// downcast holds because define is what inserts nodes here.
void clear_marks(avl_node* node) {
  for (; node != nullptr; node = node->right) {
    clear_marks(node->left);
    static_cast<builtin_node*>(node)->user_symbol = 0;
  }
}

}  // namespace

void builtin_define(counted_string name, c_type_node* result_ctype, std::uint8_t call_flag, std::uint32_t flags_or,
                    std::uint32_t flags2_or) {
  define(name, result_ctype, call_flag, flags_or, flags2_or);
}

bool builtin_lookup_text(counted_string name, builtin_node*& node) {
  node = nullptr;
  if (name.length() < 1) return false;
  node = static_cast<builtin_node*>(avl_find_by_name(st.root, name));
  return node != nullptr;
}

// The name is written into a blank-filled buffer of the maximum length, and only the length
// reported back is searched; a length of 0 yields false and a null node.
bool builtin_lookup_symbol(int32_t symbol, builtin_node*& node) {
  std::string name(static_cast<std::size_t>(sym_name_buffer_length()), ' ');
  int32_t length = 0;
  sym_name(symbol, name.data(), static_cast<int32_t>(name.size()), length);
  return builtin_lookup_text(cs(name.data(), length), node);
}

void builtin_marks_reset() { clear_marks(st.root); }

void builtin_module_init() {
  st.initialised = true;
  st.root = nullptr;  // nodes live in the permanent heap; an emptied tree abandons them
}

bool builtin_initialised() { return st.initialised; }

void builtin_define_system_names(c_type_node* result_ctype) {
  for (const builtin_system_name& b : builtin_system_names)
    define(cs(b.name), result_ctype, b.call_flag, flag_builtin_routine, 0);
}

void builtin_define_host_names(c_type_node* result_ctype) {
  for (const char* name : builtin_host_names) {
    // "__builtin_va_list" gets a null C type, flags 0 and type_name 1; "__builtin_va_start" gets
    // result_ctype, flag_builtin_routine and type_name 0.
    const bool type_name = std::strcmp(name, "__builtin_va_list") == 0;
    builtin_node* node =
        define(cs(name), type_name ? nullptr : result_ctype, 0, type_name ? 0 : flag_builtin_routine, 0);
    // Null means the name was already entered; that node keeps its own type_name.
    if (node != nullptr) node->type_name = type_name ? 1 : 0;
  }
}

// Unlike builtin_module_init, this also clears the initialised flag.
void builtin_module_reset() { st = builtin_state{}; }

}  // namespace lor
