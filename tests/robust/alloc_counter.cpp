/*
 * Replaces the global operator new and delete so that each block they hand out is counted in three
 * process-wide atomic counters: bytes live, highest live total, and number of allocations. The
 * plain operators go through one allocate and free pair and the aligned ones through another,
 * because the two place the block's start differently. Both store the requested size in front of
 * the pointer they return, and freeing reads it back. The functions in vdatest only read these
 * counters, or restart the peak.
 */
#include "robust/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic: the meshing of an export allocates on several threads.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_allocations{0};

// Each block carries its size in front, so that deletion can count it back
// whether or not the compiler passes the size.
constexpr std::size_t header = alignof(std::max_align_t);

// Only the requested size is counted, not the header: with a header of 16, a request for 24 bytes
// takes 40 from malloc, adds 24 to g_live and returns block + 16. A failed malloc leaves the
// counters untouched.
void* counted_allocate(std::size_t size) {
  void* block = std::malloc(size + header);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  // fetch_add returns the old total, so size is added again to get the total that includes this
  // block.
  const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + header;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - header;
  g_live.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

// An aligned block carries its size just in front too, the header taking a
// whole alignment.
void* counted_allocate_aligned(std::size_t size, std::align_val_t alignment) {
  // An alignment below the header is raised to it, which leaves room for the size in front of the
  // data.
  const std::size_t align = static_cast<std::size_t>(alignment) > header ? static_cast<std::size_t>(alignment) : header;
  // Rounded up to a multiple of align, as aligned_alloc expects: 100 bytes at alignment 64 give
  // 227 / 64 * 64 = 192, of which 128 follow the header.
  const std::size_t total = (size + align + align - 1) / align * align;
  char* block = static_cast<char*>(std::aligned_alloc(align, total));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block + align - sizeof(std::size_t)) = size;
  const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block + align;
}

void counted_free_aligned(void* p, std::align_val_t alignment) noexcept {
  if (!p) return;
  // Must match the computation in counted_allocate_aligned, since the block's start is found by
  // stepping back this far.
  const std::size_t align = static_cast<std::size_t>(alignment) > header ? static_cast<std::size_t>(alignment) : header;
  char* at = static_cast<char*>(p);
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(at - sizeof(std::size_t)), std::memory_order_relaxed);
  std::free(at - align);
}

}  // namespace

namespace vdatest {
std::size_t live_bytes() noexcept { return g_live; }
std::size_t peak_bytes() noexcept { return g_peak; }
void reset_peak() noexcept { g_peak.store(g_live.load()); }
std::size_t allocations() noexcept { return g_allocations; }
}  // namespace vdatest

// The throwing forms turn a null result into bad_alloc, while the nothrow forms pass it on.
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
// The size argument is ignored, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = counted_allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* p = counted_allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, alignment);
}
void operator delete(void* p, std::align_val_t alignment) noexcept { counted_free_aligned(p, alignment); }
void operator delete[](void* p, std::align_val_t alignment) noexcept { counted_free_aligned(p, alignment); }
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept { counted_free_aligned(p, alignment); }
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept { counted_free_aligned(p, alignment); }
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  counted_free_aligned(p, alignment);
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  counted_free_aligned(p, alignment);
}
