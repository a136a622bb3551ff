// Memory-management reference data: what the memory-management algorithms decide on for one loop
// nest. One record per loop (numbered 1 outermost to n innermost, boxes between not counted) with
// counts of the kinds of array references that move, or do not move, with that loop; one record
// per array reference (and per reference of a scalar the nest treats as expanded) with the role
// each loop index plays in its subscripts; the reduction statements; cache-line groups; temporal
// reuse distances; the dependence directions; six rankings of the loops.
//
// The data lives from memdata_setup to memdata_teardown. Where the collection meets what it cannot
// describe (more than 10 loops, a non-integer index, an operator it does not follow, a > direction
// without a < outside, a concurrent loop with a direction other than =), it clears
// mem_data_collection_successful and the callers leave the nest as it was. Its internal errors
// stop the run.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t mem_max_loops = 10;

// mem_type_of_block codes.
enum : int32_t {
  mem_block_default = 0, mem_block_concur, mem_block_con_st, mem_block_con_bl, mem_block_con_un,
  mem_block_con_st_un, mem_block_serial, mem_block_ser_st, mem_block_ser_bl, mem_block_ser_un,
  mem_block_ser_st_un, mem_block_vector, mem_block_vec_st, mem_block_con_vec,
};

// The 21 words of a loop's record.
struct mem_loop_counts {
  int32_t mem_composite_direction = 7;  // 1 <, 2 =, 4 >
  std::vector<statement_record*> mem_reduction_statement_list;
  std::vector<expression_node*> mem_missing_index_ref_list;
  std::vector<expression_node*> mem_vector_ref_list;
  std::vector<expression_node*> mem_stride_1_ref_list;
  int32_t mem_type_of_block = mem_block_default;
  int32_t mem_reductions = 0;                  // mem_#_reductions
  int32_t mem_missing_index_refs = 0;          // mem_#_missing_index_refs
  int32_t mem_non_1d_missing_index_refs = 0;   // mem_#_non_1d_missing_index_refs
  int32_t mem_vectors = 0;                     // mem_#_vectors
  int32_t mem_stride_1_refs = 0;               // mem_#_stride_1_refs
  int32_t mem_appearances_in_mi_refs = 0;      // mem_#_appearances_in_mi_refs
  int32_t mem_appearances_in_non_1d_mi = 0;    // mem_#_appearances_in_non_1d_mi
  int32_t mem_loop_index_symbol = 0;
  int32_t mem_loop_increment = 0;              // 1 without a step, 0 for a step that is not constant
  block_record* mem_loop_block_number = nullptr;
  block_record* mem_copy_of_block = nullptr;
  block_record* mem_block_loop_outside = nullptr;
  int32_t mem_max_deepest = 0;
  int32_t mem_block_trip_count = -1;           // -1 when not constant
  int32_t mem_max_temporal_reuse_distance = 0;
};

struct mem_index_info {
  bool in_sub1 = false;
  bool sub1_unit_stride = false;
  bool in_other_sub = false;
  int32_t first_sub_occur = 11;
  bool current_iter = false;
};

struct mem_reference {
  int32_t symbol = 0;
  int32_t subscripts = 0;
  std::array<mem_index_info, mem_max_loops + 1> index_info{};  // entries 1..10
  bool sub1_has_const_offset = false;
  int32_t offset = 0;
  int32_t offset_loop = 0;
  expression_node* expression = nullptr;
  mem_reference* next_in_reduction = nullptr;
  mem_reference* next_same_symbol = nullptr;
  int32_t group_number = 0;  // 0 none; > 0 leads a line; -g in g's line
};

struct mem_expansion_data {
  std::array<bool, mem_max_loops + 1> local{};  // entries 1..10: the scalar is local to the loop
  bool first_entered = false;
  bool ED_atleast_one_dim_expanded = false;
};

// The module state the algorithms read.
struct memdata_state {
  bool initialised = false;
  int32_t mem_number_of_loops = 0;
  int32_t mem_number_of_statements = 0;
  bool mem_data_collection_successful = false;
  bool all_equal = true;
  bool other_statements = false;
  bool special_operator = false;
  bool intrinsic_reduction = false;
  int32_t elements_per_line = 1;
  block_record* outermost = nullptr;
  std::array<mem_loop_counts, mem_max_loops + 1> loops{};  // entries 1..10
  std::array<std::array<int32_t, mem_max_loops + 1>, 6> rankings{};  // the six permutations, 1..n
};
const memdata_state& memdata();
// Every reference record of the nest, in the order they were made (for the algorithms' dumps
// and the tests).
const std::vector<mem_reference*>& memdata_references();
// The scalar's expansion data; nil when the body did not reference it.
const mem_expansion_data* memdata_expansion_of(int32_t symbol);

void memdata_module_init();
bool memdata_initialised();
void memdata_clear_initialised();
void memdata_reset_loops();
// Builds the nest's data; whether the collection succeeded.
bool memdata_setup(block_record* outermost, block_record* innermost, bool with_directions);
// Destroys the nest's data; the set-up's result.
bool memdata_teardown();
// The loop number of the block; 0 when it is no loop of the nest.
int32_t memdata_loop_of_block(const block_record* block);
// The same; a block that is no loop of the nest stops the run.
int32_t memdata_get_loop_number(const block_record* block);
// Whether two references are equal (ignoring the subscripts at position q, and with allow the
// differences the algorithms tolerate); position receives the last position compared.
bool memdata_compare_references(const expression_node* a, const expression_node* b, int32_t& position, int32_t q,
                                bool allow);
// Whether the statement is a reduction; its reduction reference and whether it reduces a scalar.
bool memdata_test_for_reduction(const statement_record* stmt, bool& is_scalar, expression_node*& reduction_ref);
// The subscript at the position (comparison numbering: 1 the subscript applied first).
expression_node* memdata_extract_subscript(const expression_node* reference, int32_t subscripts, int32_t position);
// The number of long loops (trip count above e, or unknown) whose index the reference uses; with
// counting the appearances are counted; with single the last loop's non-1-D appearance is taken back.
int32_t memdata_long_index_loops(const expression_node* reference, int32_t e, bool counting, bool single);
// The non-1-D missing-index count of loop k (and the appearance counts it implies) for line
// elements e.
void memdata_non_1d_counts(int32_t k, int32_t e);
// The directions per loop (index 1..n) as the dependence graph gives them: the flags, the
// collection's verdict and the all-= marks on the loop blocks.
void memdata_apply_directions(const std::array<int32_t, mem_max_loops + 1>& directions);
// The rankings: loop numbers in descending order of one field.
void memdata_rank_by_reductions();
void memdata_rank_by_stride_1();
void memdata_rank_by_missing();
void memdata_rank_by_non_1d_missing();
void memdata_rank_by_appearances();
void memdata_rank_by_non_1d_appearances();
enum : int32_t { mem_rank_reductions, mem_rank_stride_1, mem_rank_missing, mem_rank_non_1d_missing,
                 mem_rank_appearances, mem_rank_non_1d_appearances };
// Whether some loop has both missing-index and vector references (clears the collection flag
// when none has); the deepest subscript count of the nest's references.
bool memdata_any_vector_loop();
int32_t memdata_count_subscripts();
// The dumps, in the layout of this kernel.
std::string memdata_dump_private();
std::string memdata_dump_reference(const mem_reference& r);
std::string memdata_dump_loop_counts();

}  // namespace lor
