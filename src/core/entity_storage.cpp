#include "core/entity_storage.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VDA_STORAGE_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VDA_STORAGE_POISONS 1
#endif
#endif
#if defined(VDA_STORAGE_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace vda {

namespace {

constexpr std::size_t chunk_bytes = std::size_t(1) << 16;

// A block that is not handed out stays unreadable under AddressSanitizer,
// so a use after delete is still caught.
void poison(void* block, std::size_t size) noexcept {
#if defined(VDA_STORAGE_POISONS)
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

void unpoison(void* block, std::size_t size) noexcept {
#if defined(VDA_STORAGE_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

// Sits at the start of its chunk, which is aligned to its size: a block
// finds its chunk by its address alone.
struct EntityStorage::Chunk {
  EntityStorage* owner;  // null once the storage has gone
  Chunk* next;           // the owner's next chunk
  char* cut;             // where the next block is cut
  char* end;
  std::size_t block_size;
  std::size_t live;  // blocks handed out and not given back
};

namespace {

constexpr std::size_t header_bytes = (sizeof(EntityStorage::Chunk) + 15) / 16 * 16;

void free_chunk(void* chunk) noexcept {
  unpoison(chunk, chunk_bytes);
  ::operator delete(chunk, std::align_val_t(chunk_bytes));
}

}  // namespace

EntityStorage::~EntityStorage() {
  for (Chunk* chunk = m_chunks; chunk;) {
    Chunk* next = chunk->next;
    if (chunk->live == 0)
      free_chunk(chunk);
    else
      chunk->owner = nullptr;  // its last block frees it
    chunk = next;
  }
}

void* EntityStorage::take(std::size_t size) noexcept {
  const std::size_t index = class_of(size);
  const std::size_t block_size = (index + 1) * granule;
  if (FreeBlock* block = m_free[index]) {
    unpoison(block, block_size);
    m_free[index] = block->next;
    Chunk* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunk_bytes - 1));
    ++chunk->live;
    return block;
  }
  Chunk* chunk = m_current[index];
  if (!chunk || static_cast<std::size_t>(chunk->end - chunk->cut) < block_size) {
    void* memory = ::operator new(chunk_bytes, std::align_val_t(chunk_bytes), std::nothrow);
    if (!memory) return nullptr;
    chunk = static_cast<Chunk*>(memory);
    chunk->owner = this;
    chunk->next = m_chunks;
    chunk->cut = static_cast<char*>(memory) + header_bytes;
    chunk->end = static_cast<char*>(memory) + chunk_bytes;
    chunk->block_size = block_size;
    chunk->live = 0;
    poison(chunk->cut, chunk_bytes - header_bytes);
    m_chunks = chunk;
    m_current[index] = chunk;
  }
  void* block = chunk->cut;
  chunk->cut += block_size;
  ++chunk->live;
  unpoison(block, block_size);
  return block;
}

void EntityStorage::give_back(void* block, std::size_t size) noexcept {
  Chunk* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunk_bytes - 1));
  --chunk->live;
  if (EntityStorage* owner = chunk->owner) {
    const std::size_t index = class_of(size);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = owner->m_free[index];
    owner->m_free[index] = freed;
    poison(block, (index + 1) * granule);
  } else if (chunk->live == 0) {
    free_chunk(chunk);
  }
}

bool EntityStorage::give_back_if_held(void* block) noexcept {
  const char* at = static_cast<const char*>(block);
  for (Chunk* chunk = m_chunks; chunk; chunk = chunk->next) {
    const char* begin = reinterpret_cast<const char*>(chunk);
    if (at >= begin && at < begin + chunk_bytes) {
      give_back(block, chunk->block_size);
      return true;
    }
  }
  return false;
}

}  // namespace vda
