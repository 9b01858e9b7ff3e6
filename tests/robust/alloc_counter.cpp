#include "robust/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;
std::size_t g_allocations = 0;

// Each block carries its size in front, so that deletion can count it back
// whether or not the compiler passes the size.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_allocate(std::size_t size) {
  void* block = std::malloc(size + header);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  g_live += size;
  ++g_allocations;
  if (g_live > g_peak) g_peak = g_live;
  return static_cast<char*>(block) + header;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - header;
  g_live -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

namespace vdatest {
std::size_t live_bytes() noexcept { return g_live; }
std::size_t peak_bytes() noexcept { return g_peak; }
void reset_peak() noexcept { g_peak = g_live; }
std::size_t allocations() noexcept { return g_allocations; }
}  // namespace vdatest

void* operator new(std::size_t size) {
  if (void* p = counted_allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
