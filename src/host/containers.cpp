/*
 * Hashes a run of bytes with 32-bit FNV-1a; strings go through the same loop by length, so
 * embedded zeros count.
 */
#include "vda/host/containers.h"

unsigned int co_hash(const void* data, std::size_t length) noexcept {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

unsigned int co_hash(const utString& text) noexcept {
  return co_hash(text.c_str(), static_cast<std::size_t>(text.length()));
}
