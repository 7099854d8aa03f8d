/*
 * Stands up a fake sign-in service on a FakeServer, where each route calls a replaceable handler.
 * The default handlers hand out secrets through issue and accept a request only when the secret it
 * carries was issued earlier under the expected kind. The Xbox device and SISU routes first pass
 * through refuse_bad_signature. It records a SignatureCheck for every request and answers 401
 * unless the Signature is well formed, accepted by the installed verifier and fresh against
 * service_clock. Issued secrets and checks sit behind one mutex, so handlers on the server's
 * threads and the test's own reads can run at the same time.
 */
#include "support/fake_auth_server.hpp"

#include <botan/base64.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "config/config.hpp"

namespace orlune::test {

namespace {

using nlohmann::json;

// Wall-clock Unix milliseconds, used as the default service_clock and as part of each issued
// value.
std::int64_t real_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Value of one hex digit in either case, or -1 so that the caller can reject a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: '+' becomes a space and '%' with two hex digits becomes that byte, so
// "a%2Fb+c" gives "a/b c". A '%' without two hex digits after it, as in "%zz" or a trailing "%4",
// is kept as it stands.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of a field of an application/x-www-form-urlencoded body.
std::optional<std::string> form_field(std::string_view body, std::string_view name) {
  // Walks the '&'-separated pairs, comparing each decoded name. The first match wins, a name
  // without '=' yields an empty value, and a field that never appears yields nullopt.
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

json parse_or_null(std::string_view body) {
  // The non-throwing parse marks bad JSON as discarded. Turning that into null makes every later
  // is_object or is_string check fail, so a garbage body is refused instead of throwing inside a
  // handler.
  json value = json::parse(body, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

// A response with only a status: no headers and no body.
FakeResponse status_only(int status) {
  FakeResponse response;
  response.status = status;
  return response;
}

}  // namespace

FakeAuthServer::FakeAuthServer(FakeServer::Scheme scheme) : server_(scheme) {
  service_clock = real_unix_ms;

  // The poll needs an issued device_code and the refresh an issued msa_refresh token; an unknown
  // or absent one gets the OAuth error body.
  on_device_code = [this](const RecordedRequest&) { return device_code_answer(); };
  on_poll = [this](const RecordedRequest& request) {
    auto code = form_field(request.body, "device_code");
    if (!code || !was_issued("device_code", *code)) return poll_error("bad_verification_code");
    return msa_token_answer();
  };
  on_refresh = [this](const RecordedRequest& request) {
    auto token = form_field(request.body, "refresh_token");
    if (!token || !was_issued("msa_refresh", *token)) return poll_error("invalid_grant");
    return msa_token_answer();
  };
  on_device_auth = [this](const RecordedRequest&) { return device_token_answer(); };
  // SISU needs a known device token and an AccessToken of the form "t=" followed by an issued
  // msa_access token; anything else, an unparsable body included, gets 401.
  on_sisu = [this](const RecordedRequest& request) {
    json body = parse_or_null(request.body);
    bool known = body.is_object() && body.value("DeviceToken", json()).is_string() &&
                 body.value("AccessToken", json()).is_string() &&
                 was_issued("device_token", body["DeviceToken"].get<std::string>());
    if (known) {
      std::string access = body["AccessToken"].get<std::string>();
      known = access.starts_with("t=") && was_issued("msa_access", access.substr(2));
    }
    return known ? sisu_answer() : status_only(401);
  };
  // The identity token must be "XBL3.0 x=<user_hash>;<xbox_token>", with both parts issued by
  // sisu_answer. A body without a string identityToken gets 400, and a wrong token gets 401.
  on_minecraft_login = [this](const RecordedRequest& request) {
    json body = parse_or_null(request.body);
    if (!body.is_object() || !body.value("identityToken", json()).is_string()) return status_only(400);
    std::string identity = body["identityToken"].get<std::string>();
    constexpr std::string_view PREFIX = "XBL3.0 x=";
    std::size_t semicolon = identity.find(';');
    bool known = identity.starts_with(PREFIX) && semicolon != std::string::npos &&
                 was_issued("user_hash", identity.substr(PREFIX.size(), semicolon - PREFIX.size())) &&
                 was_issued("xbox_token", identity.substr(semicolon + 1));
    return known ? minecraft_token_answer() : status_only(401);
  };
  // Only "Bearer " plus an issued minecraft_token is answered; the seven characters skipped are
  // that prefix.
  on_profile = [this](const RecordedRequest& request) {
    auto authorization = request.header("Authorization");
    bool known = authorization && authorization->starts_with("Bearer ") &&
                 was_issued("minecraft_token", authorization->substr(7));
    return known ? profile_answer() : status_only(401);
  };
  // The Date is taken from service_clock when the answer is made, so a test can move the service's
  // clock between requests.
  on_clock = [this](const RecordedRequest&) { return clock_answer(http_date(service_clock())); };

  // Routes reach the handler through a member pointer at request time instead of copying it now,
  // so a test that assigns a new on_... handler after construction changes what the route does.
  auto plain = [this](FakeHandler FakeAuthServer::*member) {
    return [this, member](const RecordedRequest& request) { return (this->*member)(request); };
  };
  // Like plain, but the signature is checked first and a refusal is returned without reaching the
  // handler.
  auto signed_route = [this](FakeHandler FakeAuthServer::*member) {
    return [this, member](const RecordedRequest& request) {
      if (auto refusal = refuse_bad_signature(request)) return *refusal;
      return (this->*member)(request);
    };
  };
  server_.route("POST", "/oauth20_connect.srf", plain(&FakeAuthServer::on_device_code));
  // Both grants share one URL. Only grant_type "refresh_token" goes to on_refresh; any other
  // value, or none, is treated as a device-code poll.
  server_.route("POST", "/oauth20_token.srf", [this](const RecordedRequest& request) {
    auto grant = form_field(request.body, "grant_type");
    if (grant == "refresh_token") return on_refresh(request);
    return on_poll(request);
  });
  server_.route("POST", "/device/authenticate", signed_route(&FakeAuthServer::on_device_auth));
  server_.route("POST", "/authorize", signed_route(&FakeAuthServer::on_sisu));
  server_.route("POST", "/authentication/login_with_xbox", plain(&FakeAuthServer::on_minecraft_login));
  server_.route("GET", "/minecraft/profile", plain(&FakeAuthServer::on_profile));
  server_.route("GET", "/", plain(&FakeAuthServer::on_clock));
  // The endpoints are redirected last, once every route exists.
  use();
}

void FakeAuthServer::use() const {
  server_.trust();
  // Starts from the current endpoints, so the ones not set below keep their present values.
  config::Endpoints e = config::endpoints();
  e.msa_device_code_url = server_.url("/oauth20_connect.srf");
  e.msa_token_url = server_.url("/oauth20_token.srf");
  e.xbox_device_auth_url = server_.url("/device/authenticate");
  e.xbox_sisu_authorize_url = server_.url("/authorize");
  e.xbox_sisu_root_url = server_.url("/");
  e.minecraft_login_url = server_.url("/authentication/login_with_xbox");
  e.minecraft_profile_url = server_.url("/minecraft/profile");
  config::set_endpoints_for_test(std::move(e));
}

std::string FakeAuthServer::issue(std::string_view kind) {
  // The counter is bumped under the lock, so each value is unique even when handlers run at once.
  std::lock_guard guard(lock_);
  // Long, unique and recognisable, so a leak into the log cannot hide.
  std::string value =
      fmt::format("{}-{}-{:x}", kind, ++counter_, static_cast<std::uint64_t>(real_unix_ms()) * 2654435761u);
  // User codes are short instead: with counter 2, 2 * 7919 % 1000000 = 15838 gives "UC015838X".
  if (kind == "user_code") value = fmt::format("UC{:06}X", counter_ * 7919 % 1000000);
  // Every value is recorded with its kind, user codes included, so issued_secrets and the last_...
  // readers see it.
  issued_.emplace_back(std::string(kind), value);
  return value;
}

// A linear search where the kind must match too, so a secret of one kind presented as another is
// refused.
bool FakeAuthServer::was_issued(std::string_view kind, std::string_view value) const {
  std::lock_guard guard(lock_);
  for (const auto& [k, v] : issued_) {
    if (k == kind && v == value) return true;
  }
  return false;
}

// Issues a fresh device_code and user_code on each call; a nullopt verification_uri leaves that
// field out.
FakeResponse FakeAuthServer::device_code_answer(std::optional<std::string> verification_uri,
                                                std::string interval, std::string expires_in) {
  json answer;
  answer["device_code"] = issue("device_code");
  answer["user_code"] = issue("user_code");
  if (verification_uri) answer["verification_uri"] = *verification_uri;
  // Passed as JSON text so that tests can send 2.5, "5" or nothing at all (an empty text).
  if (!interval.empty()) answer["interval"] = json::parse(interval);
  // As with interval, an empty text drops the field, and text that is not JSON makes json::parse
  // throw out of the handler.
  if (!expires_in.empty()) answer["expires_in"] = json::parse(expires_in);
  return FakeResponse::json(answer.dump());
}

// An OAuth-style error body with the given status, 400 unless told otherwise.
FakeResponse FakeAuthServer::poll_error(std::string_view error, int status) {
  json answer{{"error", error}, {"error_description", fmt::format("AADSTS: {}", error)}};
  return FakeResponse::json(answer.dump(), status);
}

// Each call issues a new msa_access token and, unless with_refresh_token is false, a new
// msa_refresh token. Without it, this answer gives on_refresh nothing it would accept.
FakeResponse FakeAuthServer::msa_token_answer(std::uint64_t expires_in, bool with_refresh_token) {
  json answer{{"token_type", "bearer"},
              {"scope", "service::user.auth.xboxlive.com::MBI_SSL"},
              {"expires_in", expires_in},
              {"access_token", issue("msa_access")},
              {"user_id", "0000000000000000"}};
  if (with_refresh_token) answer["refresh_token"] = issue("msa_refresh");
  return FakeResponse::json(answer.dump());
}

// The instants are fixed text; only Token, a fresh device_token, is checked later by on_sisu.
FakeResponse FakeAuthServer::device_token_answer() {
  json answer{{"IssueInstant", "2024-01-01T00:00:00.0000000Z"},
              {"NotAfter", "2024-01-15T00:00:00.0000000Z"},
              {"Token", issue("device_token")},
              {"DisplayClaims", {{"xdi", {{"did", "F700000000000000"}, {"dcs", "0"}}}}}};
  return FakeResponse::json(answer.dump());
}

// Only AuthorizationToken matters to the other handlers: its Token is the xbox_token and its uhs
// is the user_hash that on_minecraft_login expects. The other tokens are filler.
FakeResponse FakeAuthServer::sisu_answer() {
  json answer{
      {"DeviceToken", "ignored"},
      {"TitleToken", {{"Token", "ignored"}}},
      {"UserToken", {{"Token", "ignored"}}},
      {"AuthorizationToken",
       {{"Token", issue("xbox_token")},
        {"DisplayClaims", {{"xui", json::array({{{"uhs", issue("user_hash")}, {"gtg", "Player"}}})}}}}},
      {"WebPage", "https://sisu.xboxlive.com/client/v33/default/view/index.html"},
      {"Sandbox", "RETAIL"}};
  return FakeResponse::json(answer.dump());
}

// Issues the minecraft_token that on_profile accepts.
FakeResponse FakeAuthServer::minecraft_token_answer(std::uint64_t expires_in) {
  json answer{{"username", "00000000-0000-0000-0000-000000000000"},
              {"roles", json::array()},
              {"access_token", issue("minecraft_token")},
              {"token_type", "Bearer"},
              {"expires_in", expires_in}};
  return FakeResponse::json(answer.dump());
}

// Reads profile_id and profile_name when called, so tests may change them at any time.
FakeResponse FakeAuthServer::profile_answer() const {
  json answer{{"id", profile_id}, {"name", profile_name}, {"skins", json::array()}, {"capes", json::array()}};
  return FakeResponse::json(answer.dump());
}

// An empty 200; with nullopt, no Date header is sent at all.
FakeResponse FakeAuthServer::clock_answer(std::optional<std::string> date) const {
  FakeResponse response;
  response.status = 200;
  if (date) response.headers.emplace_back("Date", *date);
  return response;
}

// Every signed request adds exactly one SignatureCheck, refused or not. The answer is 401 unless
// the check ends well formed, verified and fresh; nullopt lets the handler run.
std::optional<FakeResponse> FakeAuthServer::refuse_bad_signature(const RecordedRequest& request) {
  SignatureCheck check;
  check.path = request.path;
  json body = parse_or_null(request.body);
  json key;
  // The ProofKey is taken from the top level or, failing that, from Properties.
  if (body.is_object()) {
    if (body.contains("ProofKey")) {
      key = body["ProofKey"];
    } else if (body.value("Properties", json()).is_object()) {
      key = body["Properties"].value("ProofKey", json());
    }
  }
  auto header = request.header("Signature");
  // 104 base64 characters are 26 groups of four, which hold 78 bytes, or the 76 bytes checked
  // below when the last group ends in two padding characters. Without a string x and y in the key,
  // every flag stays false.
  if (header && header->size() == 104 && key.is_object() && key.value("x", json()).is_string() &&
      key.value("y", json()).is_string()) {
    check.proof_key = key.dump();
    try {
      Botan::secure_vector<std::uint8_t> raw = Botan::base64_decode(*header);
      // The layout read here is four bytes holding version 1, then an eight-byte big-endian stamp;
      // the remaining 64 bytes are left to the verifier.
      if (raw.size() == 76 && raw[0] == 0 && raw[1] == 0 && raw[2] == 0 && raw[3] == 1) {
        check.well_formed = true;
        std::uint64_t stamp = 0;
        for (int i = 4; i < 12; ++i) stamp = stamp << 8 | raw[i];
        // Subtracting the constant and dividing by 10000 turns the stamp into Unix milliseconds,
        // the unit service_clock uses.
        check.stamp_unix_ms = (static_cast<std::int64_t>(stamp) - 116444736000000000) / 10000;
        std::int64_t distance = check.stamp_unix_ms - service_clock();
        // The window includes both ends: with the default of 60000, a stamp exactly one minute
        // early or late is still fresh.
        check.fresh = distance <= stamp_tolerance_ms && distance >= -stamp_tolerance_ms;
        // Without an installed verifier this stays false, so the request is refused.
        check.verified = verifier && verifier(*header, key["x"].get<std::string>(),
                                              key["y"].get<std::string>(), request.path, request.body);
      }
    } catch (const std::exception&) {
      // A header that is not valid base64 makes the decoder throw, and the check then counts as
      // malformed.
      check.well_formed = false;
    }
  }
  bool good = check.well_formed && check.verified && check.fresh;
  {
    // Only the recording takes the lock; the verifier runs outside it.
    std::lock_guard guard(lock_);
    checks_.push_back(std::move(check));
  }
  if (good) return std::nullopt;
  return status_only(401);
}

// Values of every kind, in the order they were issued.
std::vector<std::string> FakeAuthServer::issued_secrets() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> values;
  for (const auto& [kind, value] : issued_) values.push_back(value);
  return values;
}

namespace {

// Searches from the end so that the newest of a kind wins; the result is empty when none was
// issued.
std::string last_of(const std::vector<std::pair<std::string, std::string>>& issued, std::string_view kind) {
  for (auto it = issued.rbegin(); it != issued.rend(); ++it) {
    if (it->first == kind) return it->second;
  }
  return {};
}

}  // namespace

std::string FakeAuthServer::last_user_code() const {
  std::lock_guard guard(lock_);
  return last_of(issued_, "user_code");
}

std::string FakeAuthServer::last_msa_access_token() const {
  std::lock_guard guard(lock_);
  return last_of(issued_, "msa_access");
}

std::string FakeAuthServer::last_msa_refresh_token() const {
  std::lock_guard guard(lock_);
  return last_of(issued_, "msa_refresh");
}

std::string FakeAuthServer::last_minecraft_token() const {
  std::lock_guard guard(lock_);
  return last_of(issued_, "minecraft_token");
}

std::vector<SignatureCheck> FakeAuthServer::signature_checks() const {
  std::lock_guard guard(lock_);
  // A copy, taken under the lock.
  return checks_;
}

std::string FakeAuthServer::http_date(std::int64_t unix_ms) {
  // The calendar of <chrono>, so no C runtime's time functions are needed.
  using namespace std::chrono;
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Milliseconds are floored to whole seconds; for 0 this gives "Thu, 01 Jan 1970 00:00:00 GMT".
  sys_seconds at = floor<seconds>(sys_time<milliseconds>(milliseconds(unix_ms)));
  sys_days day = floor<days>(at);
  year_month_day date(day);
  hh_mm_ss time(at - day);
  // c_encoding numbers Sunday as 0, matching DAYS; months run from 1 to 12, hence the minus one.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", DAYS[weekday(day).c_encoding()],
                     unsigned(date.day()), MONTHS[unsigned(date.month()) - 1], int(date.year()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace orlune::test
