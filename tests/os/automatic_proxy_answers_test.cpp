// The automatic answers kept behind system_proxy_for: one lookup per origin and source, the wait
// for it, its refresh, and the fresh start on changed settings.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "os/system_proxy.hpp"
#include "support/held_proxy_lookup.hpp"

namespace orlune::os {

namespace {

using test::DIRECT;
using test::HeldLookup;
using test::ReleaseOnFailure;
using test::SERVICE;
using test::SettingsStandIn;
using test::target;

ProxySettings detection(std::string fixed = "") {
  ProxySettings settings;
  settings.auto_detect = true;
  settings.proxy = std::move(fixed);
  return settings;
}

// Detection on and a script set, in force with `held` as the lookup: detection finds no script, the
// script answers as `held` does; `held` is open.
ProxySettings detection_that_finds_no_script_and_a_script(HeldLookup& held) {
  held.answer_for("", std::unexpected(LookupFailure::Unavailable));
  held.open();
  ProxySettings both = detection();
  both.script_url = "http://wpad.corp/proxy.pac";
  set_system_proxy_for_test({SettingsStandIn(both).reader(), held.lookup()});
  return both;
}

// The routes of one call, on a thread of its own, and whether it has ended yet.
class Asking {
 public:
  Asking(ProxyTarget to, std::stop_token stop = {}, ProxyDeadline deadline = std::nullopt)
      : thread_([this, to = std::move(to), stop, deadline] {
          auto routes = system_proxy_for(to, stop, deadline);
          std::lock_guard hold(lock_);
          routes_ = std::move(routes);
          changed_.notify_all();
        }) {}
  ~Asking() { thread_.join(); }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

  bool ended() {
    std::lock_guard hold(lock_);
    return routes_.has_value();
  }
  // The call's outcome once it came within a time far beyond any run's; nullopt when it did not.
  std::optional<std::expected<ProxyRoutes, ProxyWait>> outcome() {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return routes_.has_value(); });
    return routes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::expected<ProxyRoutes, ProxyWait>> routes_;
  std::thread thread_;
};

std::vector<ProxyTarget> origins(int count, const char* prefix) {
  std::vector<ProxyTarget> out;
  for (int i = 0; i < count; ++i)
    out.push_back(target("https", fmt::format("{}{}.example.org", prefix, i), "443"));
  return out;
}

// A sign-in, the status and update checks and an install ask 15 origins at once; on a network
// without WPAD detection fails after seconds, which they all share.
TEST(SystemProxy, AFailedDetectionIsOneLookupForEveryOriginAskingAtOnce) {
  forget_automatic_answers_for_test();
  AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
  HeldLookup held(std::unexpected(LookupFailure::Unavailable));
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), held.lookup()});
  std::vector<std::unique_ptr<Asking>> asking;
  for (const auto& to : origins(15, "host")) asking.push_back(std::make_unique<Asking>(to));
  ASSERT_TRUE(held.wait_for_calls(1));
  // Time for a fault to show: a second lookup, or an origin answered before detection's outcome.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(held.asked().size(), 1u);
  EXPECT_TRUE(std::none_of(asking.begin(), asking.end(), [](auto& one) { return one->ended(); }));
  held.open();
  for (auto& one : asking) {
    auto outcome = one->outcome();
    ASSERT_TRUE(outcome.has_value()) << "no answer after the lookup ended";
    EXPECT_EQ(*outcome, ProxyRoutes{"http://fixed.corp:3128"});
  }
  // Origins that come later do not ask either while the failure is kept.
  EXPECT_EQ(system_proxy_for(target("https", "later.example.org", "443")),
            ProxyRoutes{"http://fixed.corp:3128"});
  EXPECT_EQ(held.asked().size(), 1u);
  asking.clear();
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, WhereDetectionServesEachOriginIsAskedOnceAndOriginsAtOnce) {
  forget_automatic_answers_for_test();
  AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
  HeldLookup held(ProxyAnswer{"PROXY pac.corp:8080; DIRECT", ""});
  set_system_proxy_for_test({SettingsStandIn(detection()).reader(), held.lookup()});
  const ProxyRoutes through{"http://pac.corp:8080", ""};
  const auto first = origins(15, "host");
  {
    std::vector<std::unique_ptr<Asking>> asking;
    for (const auto& to : first) asking.push_back(std::make_unique<Asking>(to));
    ASSERT_TRUE(held.wait_for_calls(1));
    held.open();
    for (auto& one : asking) EXPECT_EQ(one->outcome(), through);
  }
  EXPECT_EQ(held.asked().size(), 15u);
  for (const auto& to : first) EXPECT_EQ(system_proxy_for(to), through);
  EXPECT_EQ(held.asked().size(), 15u) << "each answer is kept";
  // Detection serves: two new origins' lookups run at once, neither waits for the other's.
  held.close();
  {
    Asking one(target("https", "one.example.org", "443"));
    Asking other(target("https", "other.example.org", "443"));
    EXPECT_TRUE(held.wait_for_calls(17));
    held.open();
    EXPECT_EQ(one.outcome(), through);
    EXPECT_EQ(other.outcome(), through);
  }
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, AStopOrADeadlineEndsTheWaitAndTheLookupsAnswerIsKept) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), held.lookup()});
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  {
    std::stop_source stop;
    Asking asking(SERVICE, stop.get_token());
    ASSERT_TRUE(held.wait_for_calls(1));
    stop.request_stop();
    // Returns while the lookup is still held.
    EXPECT_EQ(asking.outcome(), std::unexpected(ProxyWait::Stopped));
  }
  {
    // Other requests for the origin wait for the running lookup for half their time, then go by
    // the fixed proxy.
    Asking asking(SERVICE, {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(400));
    EXPECT_EQ(asking.outcome(), fixed);
  }
  const ProxyTarget other = target("https", "other.example.org", "443");
  {
    // So does another origin waiting for detection's first outcome.
    Asking asking(other, {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(400));
    EXPECT_EQ(asking.outcome(), fixed);
  }
  {
    // A deadline already past does not wait at all.
    Asking asking(other, {}, std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(asking.outcome(), fixed);
  }
  EXPECT_EQ(held.asked(), std::vector<std::string>{"detect " + SERVICE.host});
  held.open();
  EXPECT_EQ(system_proxy_for(SERVICE), ProxyRoutes{"http://pac.corp:8080"});
  EXPECT_EQ(held.asked().size(), 1u) << "the lookup that went on answered";
  EXPECT_EQ(system_proxy_for(other), ProxyRoutes{"http://pac.corp:8080"});
  EXPECT_EQ(held.asked().size(), 2u);
  // A deadline already past still gets an answer that is kept.
  EXPECT_EQ(system_proxy_for(SERVICE, {}, std::chrono::steady_clock::now() - std::chrono::seconds(1)),
            ProxyRoutes{"http://pac.corp:8080"});
  forget_automatic_answers_for_test();
}

// A slow first detection (seconds, on a network without WPAD) never fails a request unsent: it
// keeps half of its time to run.
TEST(SystemProxy, ARequestWithADeadlineWaitsHalfItsTimeThenGoesByTheSettings) {
  forget_automatic_answers_for_test();
  // A request without a deadline waits far longer than this test runs.
  AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), held.lookup()});
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(4);
  {
    Asking first(SERVICE, {}, deadline);
    EXPECT_TRUE(held.wait_for_calls(1));
    Asking other(target("https", "other.example.org", "443"), {}, deadline);
    Asking patient(target("https", "downloads.example.org", "443"));
    EXPECT_EQ(first.outcome(), fixed);
    EXPECT_EQ(other.outcome(), fixed);
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_GE(returned - start, std::chrono::seconds(2)) << "half of the time is the lookup's";
    EXPECT_LT(returned, deadline) << "the request keeps time to run";
    EXPECT_FALSE(patient.ended()) << "without a deadline a request waits longer";
    EXPECT_EQ(held.asked().size(), 1u);
    held.open();
    EXPECT_EQ(patient.outcome(), ProxyRoutes{"http://pac.corp:8080"});
  }
  EXPECT_EQ(system_proxy_for(SERVICE, {}, deadline), ProxyRoutes{"http://pac.corp:8080"});
  forget_automatic_answers_for_test();
}

// Waits until the routes for the target are `wanted`, within a time far beyond any run's.
bool routes_become(const ProxyTarget& to, const ProxyRoutes& wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (system_proxy_for(to) != wanted) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A script's server that accepts and never answers holds the system's lookup for minutes: a
// download waits for its origin's first answer a bounded time, and requests that come later not
// past that, while the lookup goes on and its answer serves once it comes.
TEST(SystemProxy, ARequestWithoutADeadlineWaitsForTheFirstAnswerABoundedTime) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), held.lookup()});
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  const ProxyRoutes found{"http://pac.corp:8080"};
  const ProxyTarget other = target("https", "other.example.org", "443");
  const auto bound = std::chrono::milliseconds(300);
  AUTOMATIC_ANSWER_AWAITED.replace(bound);
  const auto start = std::chrono::steady_clock::now();
  {
    Asking first(SERVICE);
    ReleaseOnFailure release{held};
    EXPECT_EQ(first.outcome(), fixed) << "no answer while the lookup is held";
    EXPECT_GE(std::chrono::steady_clock::now() - start, bound) << "it waited for the answer first";
  }
  {
    // However long a request would wait, this lookup's wait is over: later requests, for the origin
    // or another one waiting for detection's first outcome, go by the settings at once.
    AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
    Asking again(SERVICE);
    Asking elsewhere(other);
    ReleaseOnFailure release{held};
    EXPECT_EQ(again.outcome(), fixed);
    EXPECT_EQ(elsewhere.outcome(), fixed);
  }
  EXPECT_EQ(held.asked(), std::vector<std::string>{"detect " + SERVICE.host});
  held.open();
  EXPECT_TRUE(routes_become(SERVICE, found)) << "the lookup went on and its answer is kept";
  EXPECT_EQ(held.asked().size(), 1u);
  // Another origin's own first lookup is waited for, now that detection serves.
  held.close();
  {
    Asking asking(other);
    EXPECT_TRUE(held.wait_for_calls(2));
    held.open();
    EXPECT_EQ(asking.outcome(), found);
  }
  EXPECT_EQ(held.asked().size(), 2u);
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, AnAnswerPastItsTimeServesWhileItIsAskedAgainBehindTheRequests) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  held.open();
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), held.lookup()});
  const ProxyRoutes old_answer{"http://pac.corp:8080"};
  const ProxyRoutes new_answer{"http://new.corp:8080"};
  EXPECT_EQ(system_proxy_for(SERVICE), old_answer);
  held.close();
  held.answer_for("", ProxyAnswer{"new.corp:8080", ""});
  AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
  {
    Asking asking(SERVICE);
    EXPECT_EQ(asking.outcome(), old_answer) << "returned while the new lookup is held";
    EXPECT_TRUE(held.wait_for_calls(2)) << "the answer is asked again";
    // Requests meanwhile go by the old answer and start no other lookup.
    Asking again(SERVICE);
    EXPECT_EQ(again.outcome(), old_answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(held.asked().size(), 2u);
    AUTOMATIC_ANSWER_KEPT.replace(std::chrono::hours(1));
    held.open();
  }
  EXPECT_TRUE(routes_become(SERVICE, new_answer));
  EXPECT_EQ(held.asked().size(), 2u);

  // A failed detection is asked again the same way, and other origins do not wait for it either.
  forget_automatic_answers_for_test();
  HeldLookup none(std::unexpected(LookupFailure::Unavailable));
  none.open();
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), none.lookup()});
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  EXPECT_EQ(system_proxy_for(SERVICE), fixed);
  none.close();
  none.answer_for("", ProxyAnswer{"pac.corp:8080", ""});
  AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
  {
    Asking asking(target("https", "second.example.org", "443"));
    EXPECT_EQ(asking.outcome(), fixed) << "returned while detection is asked again";
    EXPECT_TRUE(none.wait_for_calls(2));
    Asking third(target("https", "third.example.org", "443"));
    EXPECT_EQ(third.outcome(), fixed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(none.asked().size(), 2u);
    AUTOMATIC_ANSWER_KEPT.replace(std::chrono::hours(1));
    none.open();
  }
  // Detection serves now: an origin's first lookup asks it.
  const ProxyTarget fourth = target("https", "fourth.example.org", "443");
  EXPECT_TRUE(routes_become(fourth, old_answer));
  EXPECT_EQ(none.asked().size(), 3u);
  EXPECT_EQ(none.asked().back(), "detect " + fourth.host);
  forget_automatic_answers_for_test();
}

// Detection that found no WPAD is asked again once that is past its time, for the origin whose
// request came then: its answer is that origin's, which asks no more (where detection is slow,
// another wait of seconds).
TEST(SystemProxy, ADetectionAskedAgainKeepsItsAnswerForTheOriginItRanFor) {
  struct Case {
    const char* name;
    ProxyTarget to;
  };
  const Case cases[] = {
      {"the origin that found no script", SERVICE},
      {"an origin new since", target("https", "second.example.org", "443")},
  };
  const ProxyRoutes fixed{"http://fixed.corp:3128"};
  const ProxyRoutes found{"http://pac.corp:8080"};
  for (const Case& c : cases) {
    forget_automatic_answers_for_test();
    HeldLookup none(std::unexpected(LookupFailure::Unavailable));
    none.open();
    set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), none.lookup()});
    EXPECT_EQ(system_proxy_for(SERVICE), fixed) << c.name;
    none.close();
    none.answer_for("", ProxyAnswer{"pac.corp:8080", ""});
    AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
    {
      Asking asking(c.to);
      ReleaseOnFailure release{none};
      EXPECT_EQ(asking.outcome(), fixed) << c.name << ": returned while detection is asked again";
      EXPECT_TRUE(none.wait_for_calls(2)) << c.name;
      AUTOMATIC_ANSWER_KEPT.replace(std::chrono::hours(1));
      none.open();
    }
    EXPECT_TRUE(routes_become(c.to, found)) << c.name;
    EXPECT_EQ(none.asked(), (std::vector<std::string>{"detect " + SERVICE.host, "detect " + c.to.host}))
        << c.name << ": one lookup for the origin, not two";
  }
  // Asked again before the script that served meanwhile, in the settings' order: its answer
  // replaces the script's for the origin, and the script is not asked again.
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"script.corp:8080", ""});
  const ProxySettings both = detection_that_finds_no_script_and_a_script(held);
  const ProxyRoutes scripted{"http://script.corp:8080"};
  EXPECT_EQ(system_proxy_for(SERVICE), scripted);
  held.close();
  held.answer_for("", ProxyAnswer{"pac.corp:8080", ""});
  AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
  {
    Asking asking(SERVICE);
    ReleaseOnFailure release{held};
    EXPECT_EQ(asking.outcome(), scripted) << "the script's answer serves meanwhile";
    EXPECT_TRUE(held.wait_for_calls(3));
    AUTOMATIC_ANSWER_KEPT.replace(std::chrono::hours(1));
    held.open();
  }
  EXPECT_TRUE(routes_become(SERVICE, found));
  EXPECT_EQ(held.asked(),
            (std::vector<std::string>{"detect " + SERVICE.host, both.script_url + " " + SERVICE.host,
                                      "detect " + SERVICE.host}));
  forget_automatic_answers_for_test();
}

// The settings change (another network) while requests wait for detection's first outcome: the
// waiting requests go on with the new settings, and only those cost a lookup.
TEST(SystemProxy, AChangeOfSettingsWhileALookupRunsCostsOneLookupForTheNewOnes) {
  forget_automatic_answers_for_test();
  AUTOMATIC_ANSWER_AWAITED.replace(std::chrono::hours(1));
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  SettingsStandIn settings(detection());
  auto reads = std::make_shared<std::atomic<int>>(0);
  set_system_proxy_for_test({[reads, read = settings.reader()] {
                               auto settings = read();
                               ++*reads;
                               return settings;
                             },
                             held.lookup()});
  auto read_at_least = [&](int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*reads < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *reads >= count;
  };
  const ProxyTarget waiting = target("https", "waiting.example.org", "443");
  const ProxyTarget later = target("https", "later.example.org", "443");
  {
    Asking first(SERVICE);
    EXPECT_TRUE(held.wait_for_calls(1));
    // Reads the first settings, and waits for detection's first outcome with them.
    Asking behind(waiting);
    EXPECT_TRUE(read_at_least(2));
    settings.set(detection("fixed.corp:3128"));
    Asking after(later);
    EXPECT_TRUE(held.wait_for_calls(2));
    // Time for a fault to show: a detection started again for the older settings.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = held.asked();
    // The first settings' detection, then whichever of the two came first with the new ones.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.front(), "detect " + SERVICE.host);
    EXPECT_TRUE(asked.back() == "detect " + later.host || asked.back() == "detect " + waiting.host)
        << asked.back();
    held.open();
    for (Asking* one : {&first, &behind, &after}) {
      EXPECT_EQ(one->outcome(), ProxyRoutes{"http://pac.corp:8080"});
    }
  }
  EXPECT_EQ(held.asked().size(), 3u) << "the other origin's own lookup, with the new settings";
  EXPECT_EQ(system_proxy_for(later), ProxyRoutes{"http://pac.corp:8080"});
  EXPECT_EQ(system_proxy_for(waiting), ProxyRoutes{"http://pac.corp:8080"});
  EXPECT_EQ(held.asked().size(), 3u) << "the new settings' answers are kept";
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, AnswersAreKeptPerOriginUntilTheSettingsChangeOrTheirTimeEnds) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"pac.corp:8080", ""});
  held.open();
  ProxySettings script;
  script.script_url = "http://wpad.corp/proxy.pac";
  SettingsStandIn settings(script);
  set_system_proxy_for_test({settings.reader(), held.lookup()});
  ProxySettings other_script = script;
  other_script.script_url = "http://wpad.corp/other.pac";
  ProxySettings fixed_too = script;
  fixed_too.proxy = "fixed.corp:3128";
  ProxySettings fixed_only;
  fixed_only.proxy = "fixed.corp:3128";
  struct Step {
    const char* name;
    ProxySettings settings;
    ProxyTarget to;
    std::size_t asked_so_far;
  };
  const Step steps[] = {
      {"first", script, SERVICE, 1},
      {"the same origin again", script, SERVICE, 1},
      {"another host", script, target("https", "libraries.minecraft.net", "443"), 2},
      {"another port", script, target("https", "api.minecraftservices.com", "8443"), 3},
      {"another scheme", script, target("http", "api.minecraftservices.com", "443"), 4},
      {"another script", other_script, SERVICE, 5},
      {"the first settings again: a change all the same", script, SERVICE, 6},
      {"kept again", script, target("https", "libraries.minecraft.net", "443"), 7},
      {"kept", script, target("https", "libraries.minecraft.net", "443"), 7},
      {"a fixed proxy added", fixed_too, SERVICE, 8},
      {"no script: none asked", fixed_only, SERVICE, 8},
      {"the script again", fixed_too, SERVICE, 9},
  };
  for (const auto& step : steps) {
    settings.set(step.settings);
    const ProxyRoutes expected{step.settings.script_url.empty() ? "http://fixed.corp:3128"
                                                                : "http://pac.corp:8080"};
    EXPECT_EQ(system_proxy_for(step.to), expected) << step.name;
    EXPECT_EQ(held.asked().size(), step.asked_so_far) << step.name;
  }
  // Once their time is over, answers are asked again.
  AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
  EXPECT_EQ(system_proxy_for(SERVICE), ProxyRoutes{"http://pac.corp:8080"});
  EXPECT_TRUE(held.wait_for_calls(10));
  EXPECT_EQ(held.asked().size(), 10u);
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, AFailedDetectionIsKeptForItsTimeAndTheScriptAskedInstead) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"script.corp:8080", ""});
  const ProxySettings both = detection_that_finds_no_script_and_a_script(held);
  const ProxyTarget other = target("https", "libraries.minecraft.net", "443");
  EXPECT_EQ(system_proxy_for(SERVICE), ProxyRoutes{"http://script.corp:8080"});
  EXPECT_EQ(system_proxy_for(other), ProxyRoutes{"http://script.corp:8080"});
  EXPECT_EQ(held.asked(),
            (std::vector<std::string>{"detect " + SERVICE.host, both.script_url + " " + SERVICE.host,
                                      both.script_url + " " + other.host}));
  // A failure of one address is that address's alone: detection still serves the others.
  forget_automatic_answers_for_test();
  HeldLookup flaky(std::unexpected(LookupFailure::Failed));
  flaky.open();
  set_system_proxy_for_test({SettingsStandIn(detection("fixed.corp:3128")).reader(), flaky.lookup()});
  EXPECT_EQ(system_proxy_for(SERVICE), ProxyRoutes{"http://fixed.corp:3128"});
  EXPECT_EQ(system_proxy_for(other), ProxyRoutes{"http://fixed.corp:3128"});
  EXPECT_EQ(flaky.asked().size(), 2u);
  // Its time over, detection is tried again: the network may have changed.
  forget_automatic_answers_for_test();
  HeldLookup none(std::unexpected(LookupFailure::Unavailable));
  none.open();
  set_system_proxy_for_test({SettingsStandIn(detection()).reader(), none.lookup()});
  EXPECT_EQ(system_proxy_for(SERVICE), DIRECT);
  EXPECT_EQ(system_proxy_for(other), DIRECT);
  EXPECT_EQ(none.asked().size(), 1u);
  AUTOMATIC_ANSWER_KEPT.replace(std::chrono::milliseconds(0));
  EXPECT_EQ(system_proxy_for(target("https", "third.example.org", "443")), DIRECT);
  EXPECT_TRUE(none.wait_for_calls(2));
  EXPECT_EQ(none.asked().size(), 2u);
  forget_automatic_answers_for_test();
}

TEST(SystemProxy, TheRouteThatWorkedGoesFirstForItsOrigin) {
  forget_automatic_answers_for_test();
  HeldLookup held(ProxyAnswer{"PROXY a.corp:1; PROXY b.corp:2; DIRECT", ""});
  held.open();
  ProxySettings script;
  script.script_url = "http://wpad.corp/proxy.pac";
  set_system_proxy_for_test({SettingsStandIn(script).reader(), held.lookup()});
  const ProxyTarget other = target("https", "libraries.minecraft.net", "443");
  const ProxyRoutes listed{"http://a.corp:1", "http://b.corp:2", ""};
  EXPECT_EQ(system_proxy_for(SERVICE), listed);
  prefer_proxy_route(SERVICE, "http://b.corp:2");
  EXPECT_EQ(system_proxy_for(SERVICE), (ProxyRoutes{"http://b.corp:2", "http://a.corp:1", ""}));
  EXPECT_EQ(system_proxy_for(other), listed) << "another origin keeps the list's order";
  prefer_proxy_route(SERVICE, "");
  EXPECT_EQ(system_proxy_for(SERVICE), (ProxyRoutes{"", "http://a.corp:1", "http://b.corp:2"}));
  prefer_proxy_route(SERVICE, "http://gone.corp:3");
  EXPECT_EQ(system_proxy_for(SERVICE), listed) << "a route no longer listed is not used";
  forget_automatic_answers_for_test();
}

}  // namespace

}  // namespace orlune::os
