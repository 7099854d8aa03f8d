// Whether a host name resolves on this machine, for a program that resolves its peers' names
// itself (Java through a SOCKS4 proxy).
#pragma once
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/seam.hpp"

namespace orlune::os {

// The system's resolver: whether the name (or an address literal) gives at least one address.
// Blocks for as long as the resolver takes.
bool system_resolves(const std::string& host);

// The lookup in force: the system's unless a test replaced it, so that no test asks a DNS server.
using NameLookup = std::function<bool(const std::string& host)>;
extern common::Seam<NameLookup> NAME_LOOKUP;

// Test-only: this lookup until the test ends.
void set_name_lookup_for_test(NameLookup lookup);

// Whether the host resolves here, an IPv6 literal in brackets or without; nullopt when the stop
// came first. The system's resolver cannot be interrupted, so a stoppable lookup runs on a thread
// of its own and a stop leaves it to end unseen.
std::optional<bool> host_resolves(const std::string& host, std::stop_token stop = {});

}  // namespace orlune::os
