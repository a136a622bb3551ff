// Poolmanager: named pools of objects carved first fit from blocks at heap level 0.
#include "foundation/pool_manager.hpp"

#include <algorithm>
#include <cstddef>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"

namespace lor {
namespace {

constexpr int32_t registry_block_size = 600;

struct pool_module_state {
  pool_record registry_record;  // "Pool Registry": its objects are the pool records
  pool_record* chain_head = nullptr;
  pool_id registry_id = nullptr;
  bool initialised = false;
};
pool_module_state st;

// The internal error: it is written at once and stops the run, so the callers never go on.
void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

void forget_skip(pool_record& p) {
  p.skip_last = nullptr;
  p.skip_largest = 0;
}

void fill_pool(pool_record& p, counted_string name, int32_t block_size) {
  p.chain_link = nullptr;
  p.id = &p;
  p.active = true;
  p.block_size = std::max(pool_min_block_size, block_size);
  p.block_bytes = p.block_size + pool_block_header_bytes;
  p.free_count = 0;
  p.free_head = p.free_tail = nullptr;
  forget_skip(p);
  p.block_count = 0;
  p.block_list = nullptr;
  p.name.assign(name);
}

std::byte* object_space(pool_block* b) { return reinterpret_cast<std::byte*>(b) + pool_block_header_bytes; }

// The first free piece of at least n bytes, with its predecessor on the list (nil for the head).
// A walk that starts past the stretch of small pieces, or where there is none, makes the pieces it
// passes part of the stretch.
pool_free_piece* first_fit(pool_record& p, std::int64_t n, pool_free_piece*& pred) {
  const bool past_small = p.skip_last != nullptr && n > p.skip_largest;
  const bool extend = past_small || p.skip_last == nullptr;
  pred = past_small ? p.skip_last : nullptr;
  std::uint32_t largest = past_small ? p.skip_largest : 0;
  pool_free_piece* f = past_small ? p.skip_last->link : p.free_head;
  for (; f != nullptr; pred = f, f = f->link) {
    if (f->size >= n) break;
    largest = std::max(largest, f->size);
  }
  if (extend && pred != nullptr) {
    p.skip_last = pred;
    p.skip_largest = largest;
  }
  return f;
}

bool new_block_for(pool_record& p, int32_t n) { return pool_new_block(&p, std::max(n, p.block_size)); }

}  // namespace

void pool_module_init() {
  fill_pool(st.registry_record, cs("Pool Registry"), registry_block_size);
  st.registry_id = &st.registry_record;
  st.chain_head = st.registry_id;
  st.initialised = true;
}

bool pool_safe_register(counted_string name, int32_t block_size, pool_id& id) {
  void* record = nullptr;
  if (!pool_take(st.registry_id, static_cast<int32_t>(sizeof(pool_record)), record)) return false;
  auto* p = new (record) pool_record();
  fill_pool(*p, name, block_size);
  p->chain_link = st.chain_head;
  st.chain_head = p;
  id = p;
  return true;
}

pool_id pool_register(counted_string name, int32_t block_size) {
  pool_id id = nullptr;
  if (!pool_safe_register(name, block_size, id)) internal_error("Unable to register thing");
  return id;
}

void pool_add_free_piece(pool_id pool, pool_block* block) {
  auto* f = reinterpret_cast<pool_free_piece*>(object_space(block));
  f->size = block->total_bytes - pool_block_header_bytes;
  f->link = nullptr;
  if (pool->free_tail == nullptr) pool->free_head = f;
  else pool->free_tail->link = f;
  pool->free_tail = f;
  ++pool->free_count;
}

bool pool_new_block(pool_id pool, int32_t bytes) {
  if (bytes < 0) return false;
  const std::uint32_t total = static_cast<std::uint32_t>(bytes) + pool_block_header_bytes;
  pool_block* b = nullptr;
  heap_allocate_permanent(b, total);
  ++pool->block_count;
  b->next = pool->block_list;
  pool->block_list = b;
  b->total_bytes = total;
  pool_add_free_piece(pool, b);
  return true;
}

bool pool_take(pool_id pool, int32_t bytes, void*& var) {
  pool_record& p = *pool;
  if (bytes < 0) return false;
  const std::int64_t n = bytes;
  if (p.free_head == nullptr && !new_block_for(p, bytes)) return false;
  pool_free_piece* pred = nullptr;
  pool_free_piece* f = first_fit(p, n, pred);
  if (f == nullptr) {
    if (!new_block_for(p, bytes)) return false;
    f = first_fit(p, n, pred);
    if (f == nullptr) {
      internal_error("Did not find it <again>.");
      return false;
    }
  }
  if (f->size > n + pool_split_slack) {
    // The object keeps at least a free piece's room, so the rest never overlaps the piece's own
    // link; read the link before the rest's header is written over the object's tail.
    const std::int64_t rounded = (n + pool_word_bytes - 1) / pool_word_bytes * pool_word_bytes;
    const std::int64_t taken = std::max<std::int64_t>(rounded, pool_min_block_size);
    pool_free_piece* const next = f->link;
    auto* rest = reinterpret_cast<pool_free_piece*>(reinterpret_cast<std::byte*>(f) + taken);
    rest->size = static_cast<std::uint32_t>(f->size - taken);
    rest->link = next;
    if (pred == nullptr) p.free_head = rest;
    else pred->link = rest;
    if (p.free_tail == f) p.free_tail = rest;
    if (p.skip_last == f) p.skip_last = rest;  // smaller than f: the bound still holds
  } else {
    if (pred == nullptr) p.free_head = f->link;
    else pred->link = f->link;
    if (p.free_tail == f) p.free_tail = pred;
    if (p.skip_last == f) p.skip_last = pred;
    --p.free_count;
  }
  if (p.free_head == nullptr) {
    p.free_tail = nullptr;
    forget_skip(p);
  }
  var = f;
  return true;
}

void* pool_new_object(pool_id pool, int32_t bytes) {
  void* object = nullptr;
  if (!pool_take(pool, bytes, object)) internal_error("Unable to allocate a new object");
  return object;
}

int32_t pool_reset(pool_id pool) {
  if (pool->block_list == nullptr) return 0;
  pool->free_count = 0;
  pool->free_head = pool->free_tail = nullptr;
  forget_skip(*pool);
  int32_t blocks = 0;
  for (pool_block* b = pool->block_list; b != nullptr; b = b->next) {
    pool_add_free_piece(pool, b);
    ++blocks;
  }
  return blocks;
}

void pool_release(pool_id pool) {
  pool_block* b = pool->block_list;
  while (b != nullptr) {
    pool_block* next = b->next;
    heap_free_permanent(b);
    b = next;
  }
  pool->block_list = nullptr;
  pool->free_head = pool->free_tail = nullptr;
  forget_skip(*pool);
  pool->active = false;
}

pool_id pool_reuse_released(counted_string name) {
  for (pool_record* p = st.chain_head; p != nullptr; p = p->chain_link)
    if (!p->active && p->block_list == nullptr && p->name.equals(name)) {
      p->active = true;
      return p;
    }
  return nullptr;
}

void pool_module_reset() { st = pool_module_state{}; }

}  // namespace lor
