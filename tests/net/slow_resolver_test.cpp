// A name lookup that hangs (a broken network's resolver) must not hold a stopped request.
#ifdef _WIN32
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its definitions.
#include <ws2tcpip.h>
#else
#include <dlfcn.h>
#include <netdb.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/http.hpp"

namespace {

constexpr const char* HANGING_NAME = "hanging-resolver.invalid";

std::mutex HANG_LOCK;
std::condition_variable HANG_RELEASED;
bool HANG_OPEN = false;

}  // namespace

namespace {

// Every lookup of this test program passes here; only the hanging name waits (at most two minutes,
// far beyond what a stopped or timed-out request may take).
int hanging_lookup(const char* node, const char* service, const struct addrinfo* hints,
                   struct addrinfo** result, auto real) {
  if (node != nullptr && std::strcmp(node, HANGING_NAME) == 0) {
    std::unique_lock lock(HANG_LOCK);
    HANG_RELEASED.wait_for(lock, std::chrono::minutes(2), [] { return HANG_OPEN; });
    return EAI_AGAIN;
  }
  return real(node, service, hints, result);
}

}  // namespace

#ifdef _WIN32
// The statically linked libraries call Winsock through its import pointer: one defined here takes
// the place of the import library's, and the real function is asked of ws2_32.dll.
extern "C" {
INT WSAAPI lookup_with_hang(PCSTR node, PCSTR service, const ADDRINFOA* hints, PADDRINFOA* result) {
  using Real = INT(WSAAPI*)(PCSTR, PCSTR, const ADDRINFOA*, PADDRINFOA*);
  static Real real = reinterpret_cast<Real>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"ws2_32.dll"), "getaddrinfo")));
  return hanging_lookup(node, service, hints, result, real);
}
decltype(&lookup_with_hang) __imp_getaddrinfo = lookup_with_hang;
}
#else
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return hanging_lookup(node, service, hints, result, real);
}
#endif

namespace orlune::net {
namespace {

using namespace std::chrono_literals;

void release_hang(bool open) {
  {
    std::lock_guard lock(HANG_LOCK);
    HANG_OPEN = open;
  }
  HANG_RELEASED.notify_all();
}

Request hanging_request() {
  Request request;
  request.url = std::string("https://") + HANGING_NAME + "/x";
  return request;
}

TEST(SlowResolver, AStopEndsARequestWhoseNameLookupHangs) {
  release_hang(false);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = send(hanging_request(), stop.get_token());
  auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  release_hang(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FailureKind::Cancelled);
  EXPECT_LT(took, 5s);  // clearly before the connect time-out (10 s) and the lookup's end
}

TEST(SlowResolver, ATimeOutEndsARequestWhoseNameLookupHangs) {
  release_hang(false);
  Request request = hanging_request();
  request.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto result = send(request);
  auto took = std::chrono::steady_clock::now() - start;
  release_hang(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FailureKind::Timeout);
  EXPECT_LT(took, 5s);  // clearly before the connect time-out (10 s) and the lookup's end
}

}  // namespace
}  // namespace orlune::net
