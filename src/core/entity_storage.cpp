#include "core/entity_storage.h"

#include <cstdint>
#include <new>

#include "vda/core/vdaEntityArray.h"
#include "vda/core/vdaFile.h"
#include "vda/core/vdaObjectSystem.h"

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

// Every page of a chunk begins with the address of the chunk's record, so a
// block finds its chunk by its own address; no block crosses a page start.
constexpr std::size_t page_bytes = 4096;
constexpr std::size_t page_header = 16;
constexpr std::size_t largest_chunk = std::size_t(1) << 16;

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

struct EntityStorage::Chunk {
  EntityStorage* owner;  // null once the storage has gone
  Chunk* next;           // the owner's next chunk
  char* cut;             // where the next block is cut
  std::size_t bytes;
  std::size_t live;  // blocks handed out and not given back
};

namespace {

// The chunk's record follows the first page's header.
constexpr std::size_t first_block = page_header + (sizeof(EntityStorage::Chunk) + 15) / 16 * 16;

char* page_of(const void* at) noexcept {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(page_bytes - 1));
}

EntityStorage::Chunk* chunk_of(const void* block) noexcept {
  return *reinterpret_cast<EntityStorage::Chunk**>(page_of(block));
}

}  // namespace

void EntityStorage::release(Chunk* chunk) noexcept {
  const std::size_t bytes = chunk->bytes;
  char* memory = page_of(chunk);
  unpoison(memory, bytes);
  ::operator delete(memory, std::align_val_t(page_bytes));
}

EntityStorage::~EntityStorage() {
  for (Chunk* chunk = m_chunks; chunk;) {
    Chunk* next = chunk->next;
    if (chunk->live == 0)
      release(chunk);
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
    ++chunk_of(block)->live;
    return block;
  }
  Chunk* chunk = m_current;
  char* block = nullptr;
  if (chunk) {
    block = chunk->cut;
    std::size_t offset = static_cast<std::size_t>(block - page_of(block));  // 0 at a page's start
    if (offset != 0 && page_bytes - offset < block_size) {
      block = page_of(block) + page_bytes;
      offset = 0;
    }
    if (offset == 0) {  // a page not used yet, or the chunk's end
      if (block == page_of(chunk) + chunk->bytes) {
        block = nullptr;
      } else {
        *reinterpret_cast<Chunk**>(block) = chunk;
        block += page_header;
      }
    }
  }
  if (!block) {
    const std::size_t bytes = m_next_chunk_bytes ? m_next_chunk_bytes : page_bytes;
    char* memory = static_cast<char*>(::operator new(bytes, std::align_val_t(page_bytes), std::nothrow));
    if (!memory) return nullptr;
    m_next_chunk_bytes = bytes < largest_chunk ? 2 * bytes : bytes;
    chunk = reinterpret_cast<Chunk*>(memory + page_header);
    *reinterpret_cast<Chunk**>(memory) = chunk;
    chunk->owner = this;
    chunk->next = m_chunks;
    chunk->bytes = bytes;
    chunk->live = 0;
    m_chunks = chunk;
    m_current = chunk;
    for (std::size_t page = 0; page < bytes; page += page_bytes) {
      const std::size_t begin = page == 0 ? first_block : page_header;
      poison(memory + page + begin, page_bytes - begin);
    }
    block = memory + first_block;
  }
  chunk->cut = block + block_size;
  ++chunk->live;
  unpoison(block, block_size);
  return block;
}

void EntityStorage::give_back(void* block, std::size_t size) noexcept {
  Chunk* chunk = chunk_of(block);
  --chunk->live;
  if (EntityStorage* owner = chunk->owner) {
    const std::size_t index = class_of(size);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = owner->m_free[index];
    owner->m_free[index] = freed;
    poison(block, (index + 1) * granule);
  } else if (chunk->live == 0) {
    release(chunk);
  }
}

bool EntityStorage::give_back_if_held(void* block) noexcept {
  const char* at = static_cast<const char*>(block);
  for (Chunk* chunk = m_chunks; chunk; chunk = chunk->next) {
    const char* begin = page_of(chunk);
    if (at >= begin && at < begin + chunk->bytes) {
      --chunk->live;  // the block itself is not taken again: this is rare
      return true;
    }
  }
  return false;
}

EntityStorage* EntityStorage::of(vdaFile& file) noexcept {
  if (!file.m_entity_storage) file.m_entity_storage = new (std::nothrow) EntityStorage;
  return file.m_entity_storage;
}

void* EntityStorage::take_for(vdaFile* file, std::size_t bytes) noexcept {
  if (bytes > largest_block) return ::operator new(bytes, std::nothrow);
  EntityStorage* storage = nullptr;
  try {
    storage = of(file ? *file : vdaObjectSystem::file());  // making the first file may fail
  } catch (...) {
    return nullptr;
  }
  return storage ? storage->take(bytes) : nullptr;
}

void EntityStorage::give_back_for(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes > largest_block)
    ::operator delete(block);
  else
    give_back(block, bytes);
}

}  // namespace vda

void* vda_take_entity_block(std::size_t bytes) noexcept { return vda::EntityStorage::take_for(nullptr, bytes); }

void vda_give_back_entity_block(void* block, std::size_t bytes) noexcept {
  vda::EntityStorage::give_back_for(block, bytes);
}
