// A CONNECT proxy on 127.0.0.1 that plays the proxy of a school's or an office's network: it
// records every tunnel it is asked for and joins it to that port of 127.0.0.1, whatever host the
// client named, so nothing leaves the machine. Or it refuses every tunnel with one status.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlune::test {

class FakeProxy {
 public:
  // Tunnels every CONNECT, or answers each with the refusal's status; a 407 asks for a login with
  // the challenge ("NTLM", "Basic realm=...").
  explicit FakeProxy(std::optional<int> refusal = std::nullopt,
                     std::string challenge = "Basic realm=\"proxy\"");
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  // "127.0.0.1:<port>", as a proxy setting names it.
  std::string address() const;
  int port() const;

  // The targets asked for so far ("127.0.0.1:8080"), in order of arrival.
  std::vector<std::string> tunnels() const;
  // The request heads so far, whole; anything but CONNECT is answered 405.
  std::vector<std::string> heads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlune::test
