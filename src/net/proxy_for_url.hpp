// The proxy that the launcher's own requests to an address take, for a program the launcher starts
// that fetches from there itself and reads no system setting the way the launcher does.
#pragma once
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orlune::net {

// The first route of a request to the address, in libcurl's form: "http://host:port",
// "socks4a://host:port", "socks5h://host:port" (any of libcurl's proxy schemes where the
// environment names one), empty for direct. A proxy variable of the environment wins as in
// libcurl (see environment_route; its no_proxy list honoured), else the system's first route; an
// unreadable address goes direct. nullopt when the stop ended the wait for the system's answer.
std::optional<std::string> proxy_for_url(const std::string& url, std::stop_token stop = {});

// A proxy variable's value as a route, read as libcurl reads it: "host:port" is an HTTP proxy, a
// missing port libcurl's default (443 for "https://", else 1080), a name and password before "@"
// and anything after the port dropped, "socks://" is "socks4://"; empty when it names no proxy or
// one that cannot be read (another scheme, a character no host name holds).
std::string environment_route(std::string_view value);

// Whether a no_proxy list (names between ',' or blanks) names the host as libcurl reads it: "*"
// alone names every host, an entry its own name and every name below it, a leading dot ignored.
bool no_proxy_names(std::string_view list, std::string_view host);

}  // namespace orlune::net
