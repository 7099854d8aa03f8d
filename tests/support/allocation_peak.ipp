// The counting operator new and the peak behind AllocationPeak: included by one source of each
// test program that measures, never compiled into the support library.
#include "support/allocation_peak.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, so that any form of delete can take it off the count.
constexpr std::size_t HEADER = alignof(std::max_align_t);

std::atomic<std::size_t> HELD{0};
std::atomic<std::size_t> PEAK{0};

void* take(std::size_t size) noexcept {
  void* block = std::malloc(size + HEADER);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  std::size_t now = HELD.fetch_add(size) + size;
  std::size_t peak = PEAK.load();
  while (now > peak && !PEAK.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + HEADER;
}

void give(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - HEADER;
  HELD.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

void* take_or_throw(std::size_t size) {
  void* block = take(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return take_or_throw(size);
}
void* operator new[](std::size_t size) {
  return take_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return take(size);
}
void operator delete(void* pointer) noexcept {
  give(pointer);
}
void operator delete[](void* pointer) noexcept {
  give(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  give(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  give(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  give(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  give(pointer);
}

namespace orlune::test {

AllocationPeak::AllocationPeak() : start_(HELD.load()) {
  PEAK.store(start_);
}

std::size_t AllocationPeak::bytes() const {
  std::size_t peak = PEAK.load();
  return peak > start_ ? peak - start_ : 0;
}

}  // namespace orlune::test
