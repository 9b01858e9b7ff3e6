// The blocks of a file's entities, cut from chunks that belong to the file.
//
// A file of many small entities would otherwise pay the allocator's header
// on each and, when the file goes, one free() per entity that touches cold
// neighbours. A chunk goes when its file has gone and its last block is
// given back, so an entity may outlive its file (a prototype) and a host may
// delete any entity at any time. A file's first chunk is one page, and each
// next one twice the last up to 64 KiB, so a file of a few entities stays
// small.
#ifndef VDA_CORE_ENTITY_STORAGE_H
#define VDA_CORE_ENTITY_STORAGE_H

#include <cstddef>

class vdaFile;

namespace vda {

class EntityStorage {
 public:
  /// Blocks above this size come from the global allocator.
  static constexpr std::size_t largest_block = 512;

  EntityStorage() = default;
  EntityStorage(const EntityStorage&) = delete;
  EntityStorage& operator=(const EntityStorage&) = delete;
  /// Frees every chunk whose blocks have all been given back; the others
  /// live on until their last block is.
  ~EntityStorage();

  /// A block of `size` bytes (at most largest_block), aligned for any
  /// entity; null when the memory cannot be had.
  void* take(std::size_t size) noexcept;
  /// Gives back a block that `take` of any storage gave for `size` bytes,
  /// whether that storage is still there or not.
  static void give_back(void* block, std::size_t size) noexcept;
  /// Gives back a block of unknown size when one of this storage's chunks
  /// holds it, without taking it again; false when none does. Slow: for a
  /// constructor that threw.
  bool give_back_if_held(void* block) noexcept;

  /// A block of `bytes` for an entity's own data (a curve's coefficients),
  /// from the chunks of the entity's file, or of the current file when it
  /// has none; a large one from the global allocator. Null when the memory
  /// cannot be had. It may outlive the file, as the entity may.
  static void* take_for(vdaFile* file, std::size_t bytes) noexcept;
  /// Gives back a block take_for gave for `bytes`.
  static void give_back_for(void* block, std::size_t bytes) noexcept;
  /// The file's storage, made at the first call; null when it cannot be.
  static EntityStorage* of(vdaFile& file) noexcept;

  struct Chunk;  // defined in the source

 private:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t classes = largest_block / granule;
  static std::size_t class_of(std::size_t size) noexcept { return (size + granule - 1) / granule - 1; }
  static void release(Chunk* chunk) noexcept;

  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* m_free[classes] = {};  // blocks given back, by size class
  Chunk* m_current = nullptr;       // the chunk blocks are cut from
  Chunk* m_chunks = nullptr;        // every chunk of this storage
  std::size_t m_next_chunk_bytes = 0;
};

}  // namespace vda

#endif
