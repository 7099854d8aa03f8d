/*
 * Replaces the program's global operator new and delete so that every allocation passes through
 * take and give, which keep a running total of the bytes requested and still held (HELD) and its
 * highest value (PEAK). start_allocation_meter sets both START and PEAK to the current total, and
 * allocation_peak reports how far PEAK has risen above START since then. The counters are atomic,
 * so allocations on any thread count.
 */
#include "allocation_meter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, so that every delete knows what it gives back.
constexpr std::size_t HEADER = 16;

std::atomic<std::size_t> HELD{0};
std::atomic<std::size_t> PEAK{0};
std::atomic<std::size_t> START{0};

void* take(std::size_t size) {
  void* block = std::malloc(size + HEADER);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  std::size_t now = HELD.fetch_add(size) + size;
  std::size_t peak = PEAK.load();
  // Raises PEAK only while `now` is larger; a failed exchange reloads `peak`, so a higher value
  // stored by another thread ends the loop.
  while (now > peak && !PEAK.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + HEADER;
}

void give(void* pointer) noexcept {
  // Deleting null gives nothing back and leaves HELD unchanged.
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - HEADER;
  // The size written in front by take is what gets subtracted, so the sized overloads ignore their
  // own size argument.
  HELD.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return take(size);
}
void* operator new[](std::size_t size) {
  return take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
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

void start_allocation_meter() {
  const std::size_t now = HELD.load();
  START.store(now);
  PEAK.store(now);
}

std::size_t allocation_peak() {
  // PEAK was set to START when metering started and only grows after that, so this difference
  // never goes below zero.
  return PEAK.load() - START.load();
}

}  // namespace orlune::test
