// update over a state, a message and a monotonic time, judged by the state and the task it returns.
#include "app/update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "app/notice.hpp"
#include "app_support.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "events/events.hpp"
#include "ui/ui_support.hpp"
#include "updater/update_state.hpp"

namespace orlune::app {
namespace {

using namespace std::chrono_literals;
using test::describe;
using test::Lines;
using updater::UpdateStatus;

// A fixed moment 1000 seconds past the monotonic clock's zero. send uses it by default, and SetUp
// stores it as the last refresh, so a message sent at T0 comes zero milliseconds after that
// refresh. Offsets such as T0 + 30001ms are measured from it.
const MonotonicTime T0 = MonotonicTime{} + 1000s;

// The fixture holds one App that every helper reads and changes in place. Each test runs update on
// it message by message and checks both the returned task, as text lines, and the fields left
// behind.
class Update : public ::testing::Test {
 protected:
  // The developer list, the updater state and the events module are process-wide, so they are
  // reset before each test. last_refresh starts at T0, so a focus at T0 falls inside the
  // thirty-second window.
  void SetUp() override {
    developer::reset_developer_accounts_for_test();
    updater::reset_updater_for_test();
    events::reset_events_for_test();
    app.last_refresh = T0;
  }
  // Reset again afterwards, because tests such as the boot-order one install a failed updater
  // state and a developer list that would otherwise reach later tests.
  void TearDown() override {
    developer::reset_developer_accounts_for_test();
    updater::reset_updater_for_test();
    events::reset_events_for_test();
  }

  // describe flattens the returned task into lines like "timer 2200 NoticeExpired 1" or "job
  // GameState", which is what the expectations compare against.
  Lines send(Message message, MonotonicTime now = T0) {
    return describe(update(app, std::move(message), now));
  }
  // Always a Client-phase progress event; text, percent and time default to empty, zero and T0.
  Lines progress(events::ProgressState state, std::string text = "", std::uint8_t percent = 0,
                 MonotonicTime now = T0) {
    return send(Event{events::Progress{std::move(text), events::ProgressPhase::Client, state, percent}}, now);
  }
  // Only status and message are set; every other UpdateState field keeps its default, and the
  // event is sent at T0.
  Lines update_state(UpdateStatus status, std::optional<std::string> message = std::nullopt) {
    updater::UpdateState state;
    state.status = status;
    state.message = std::move(message);
    return send(Event{events::Updater{state}});
  }
  // The default id is the same 32-character id the developer-list tests put on the list, so a bare
  // sign_in matches that list when it holds the id.
  void sign_in(std::string id = "0123456789abcdef0123456789abcdef") {
    set_login(app, auth::Profile{std::move(id), "Steve"});
  }
  // app.notice pairs the generation that showed it with its text; only the text is returned, or
  // none when no notice is up.
  std::optional<std::string> notice_text() const {
    if (!app.notice) return std::nullopt;
    return app.notice->second;
  }

  App app;
};

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The expected times fit 110 ms per character, held between 2200 and 8000: 30 characters give
// 3300, 10 give 1100 raised to 2200, and 100 give 11000 cut to 8000. Each notice takes the next
// generation, and its timer names that generation.
TEST_F(Update, NoticesTakeANewGenerationAndLastByTheirLength) {
  struct Case {
    std::string text;
    long ms;
  };
  // Mirrors app.generation, which is zero in a fresh App, so the first notice is generation 1.
  std::uint64_t generation = 0;
  for (const Case& c :
       std::vector<Case>{{repeat("a", 10), 2200}, {repeat("a", 30), 3300}, {repeat("a", 100), 8000}}) {
    ++generation;
    EXPECT_EQ(send(Notice{c.text}), Lines{fmt::format("timer {} NoticeExpired {}", c.ms, generation)});
    EXPECT_EQ(app.notice, std::make_pair(generation, c.text));
  }
}

// A notice of only white space is treated like an empty one: no timer, no new generation, and the
// earlier notice stays up.
TEST_F(Update, ABlankNoticeShowsNothingAndStartsNoTimer) {
  send(Notice{"먼저"});
  EXPECT_EQ(send(Notice{" \n\t"}), Lines{});
  EXPECT_EQ(send(Notice{""}), Lines{});
  EXPECT_EQ(app.generation, 1u);
  EXPECT_EQ(notice_text(), "먼저");
}

// Expiry messages name a generation and clear only what was started under that same generation;
// older or repeated timers do nothing.
TEST_F(Update, ATimerOfAnEarlierGenerationLeavesTheNoticeAndTheHighlight) {
  send(Notice{"첫째"});
  send(Notice{"둘째"});
  EXPECT_EQ(send(NoticeExpired{1}), Lines{});
  EXPECT_EQ(notice_text(), "둘째");
  send(NoticeExpired{2});
  EXPECT_EQ(app.notice, std::nullopt);
  send(NoticeExpired{2});  // nothing left to clear
  EXPECT_EQ(app.notice, std::nullopt);

  send(Play{false});  // signed out: highlight 3, notice 4
  send(Play{false});  // highlight 5, notice 6
  // Notices and highlights draw from one shared generation counter. After two notices (1 and 2),
  // the two refused plays take 3 to 6, and the highlight holds the later 5.
  EXPECT_EQ(app.nudge, 5u);
  // The timer of the first highlight, since replaced, leaves the current one in place.
  send(NudgeExpired{3});
  EXPECT_EQ(app.nudge, 5u);
  send(NudgeExpired{5});
  EXPECT_EQ(app.nudge, std::nullopt);
  EXPECT_EQ(app.generation, 6u);
}

// Each row builds an App from scratch and sends one Play. The rows cover the sign-in and developer
// gates, then the label chosen from what is installed: none when ready, 설치 when nothing is
// installed or the runtime is missing, and 업데이트 when the client is outdated.
TEST_F(Update, PlayIsGatedAndNamesItsAction) {
  // A flag left out of a row is false; a version, label or notice left out is none.
  struct Case {
    const char* name = "";
    bool signed_in = false;
    bool developer = false;
    bool ready = false;
    std::optional<std::string> installed = std::nullopt;
    bool up_to_date = false;
    bool path_set = false;
    bool development = false;
    Lines task = {};
    std::string status_text = {};
    std::optional<std::string> label = std::nullopt;
    bool busy = false;
    std::optional<std::string> notice = std::nullopt;
  };
  const std::string preparing = "준비 중…";
  const std::vector<Case> cases{
      {.name = "signed out",
       .ready = true,
       .installed = "1",
       .up_to_date = true,
       .path_set = true,
       .task = {"timer 3740 NoticeExpired 2", "timer 1400 NudgeExpired 1"},
       .status_text = preparing,
       .notice = "먼저 오른쪽 위에서 Microsoft 로그인을 완료해 주세요."},
      {.name = "development without access",
       .signed_in = true,
       .ready = true,
       .installed = "1",
       .up_to_date = true,
       .path_set = true,
       .development = true,
       .task = {"timer 2420 NoticeExpired 1"},
       .status_text = preparing,
       .notice = "개발 서버 실행 권한이 없는 계정입니다."},
      {.name = "development with access, nothing installed",
       .signed_in = true,
       .developer = true,
       .development = true,
       .task = {"job Play - need_folder=true developer=true"},
       .status_text = preparing,
       .busy = true},
      {.name = "ready",
       .signed_in = true,
       .ready = true,
       .installed = "1",
       .up_to_date = true,
       .path_set = true,
       .task = {"job Play - need_folder=false developer=false"},
       .status_text = preparing,
       .busy = true},
      {.name = "nothing installed",
       .signed_in = true,
       .task = {"job Play 설치 need_folder=true developer=false"},
       .status_text = "설치 중…",
       .label = "설치",
       .busy = true},
      {.name = "client outdated",
       .signed_in = true,
       .installed = "1",
       .path_set = true,
       .task = {"job Play 업데이트 need_folder=false developer=false"},
       .status_text = "업데이트 중…",
       .label = "업데이트",
       .busy = true},
      {.name = "client current, runtime missing",
       .signed_in = true,
       .installed = "1",
       .up_to_date = true,
       .path_set = true,
       .task = {"job Play 설치 need_folder=false developer=false"},
       .status_text = "설치 중…",
       .label = "설치",
       .busy = true},
  };
  for (const Case& c : cases) {
    // Reset per row so that a notice, generation or busy flag from the previous row cannot shift
    // the expected timers, which name generations 1 and 2.
    app = App{};
    if (c.signed_in) sign_in();
    app.developer = c.developer;
    app.game_status.ready = c.ready;
    app.game_status.installed_version = c.installed;
    app.game_status.up_to_date = c.up_to_date;
    app.install_path_set = c.path_set;
    // A failure note is left over before each Play. Only a Play that starts a job clears it, so
    // refused rows must still show it.
    app.status_note = "설치 실패";
    // The job line reads: the label ("-" when none), need_folder true whenever install_path_set is
    // false, and developer true only for a development launch by a listed account.
    EXPECT_EQ(send(Play{c.development}), c.task) << c.name;
    EXPECT_EQ(app.status_text, c.status_text) << c.name;
    EXPECT_EQ(app.action_label, c.label) << c.name;
    EXPECT_EQ(app.busy, c.busy) << c.name;
    EXPECT_EQ(notice_text(), c.notice) << c.name;
    EXPECT_EQ(app.status_note, c.busy ? "" : "설치 실패") << c.name;
  }
}

// PlayFinished always drops the label and the busy flag. The status note follows the label (업데이트
// gives 업데이트 실패, none gives 실행 실패). A failure's own text is trimmed and shown, a blank one falls
// back to a message for that label, and a text with "fetch failed" becomes the network message.
TEST_F(Update, PlayFinishedTakesTheLabelAndShowsWhatFailed) {
  using tasks::PlayOutcome;
  struct Case {
    const char* name;
    std::optional<std::string> label;
    PlayOutcome outcome;
    std::string note;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases{
      {"update failed", "업데이트", tasks::Failed{"디스크가 가득 찼습니다.\n"}, "업데이트 실패",
       "디스크가 가득 찼습니다."},
      {"update failed blank", "업데이트", tasks::Failed{" \n"}, "업데이트 실패",
       "게임 업데이트에 실패했습니다."},
      {"launch failed blank", std::nullopt, tasks::Failed{""}, "실행 실패", "게임 실행에 실패했습니다."},
      {"launch failed offline", std::nullopt, tasks::Failed{"x fetch failed \n"}, "실행 실패",
       "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요."},
      {"no folder", "설치", tasks::NoFolder{}, "", "게임을 설치할 폴더를 선택해 주세요."},
      {"launched", std::nullopt, tasks::Launched{}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh, signed-in, busy App with a progress line, so every row checks
    // that the finish clears the same set of fields.
    app = App{};
    sign_in();
    app.busy = true;
    app.action_label = c.label;
    app.progress_text = "게임 실행 중";
    // The PlayResult here has no chosen folder and no reloaded login, then the outcome under test.
    send(PlayFinished{tasks::PlayResult{std::nullopt, std::nullopt, c.outcome}});
    EXPECT_FALSE(app.action_label.has_value()) << c.name;
    EXPECT_EQ(app.status_note, c.note) << c.name;
    EXPECT_EQ(notice_text(), c.notice) << c.name;
    EXPECT_FALSE(app.busy) << c.name;
    EXPECT_FALSE(app.progress_text.has_value()) << c.name;
    EXPECT_TRUE(app.signed_in) << c.name;  // no reloaded login: the login stays
  }
}

TEST_F(Update, PlayFinishedTakesTheChosenFolderTheInstalledStatusAndAReloadedLogin) {
  sign_in(std::string(32, 'a'));
  app.developer = true;
  app.busy = true;
  app.action_label = "설치";
  game::GameStatus chosen_status;
  chosen_status.target_version = "1.0.0";
  game::GameStatus installed;
  installed.ready = true;
  installed.installed_version = "1.0.0";
  installed.up_to_date = true;
  // A folder chosen during the play and the install outcome each carry a GameStatus; the folder's
  // one holds only a target version.
  tasks::PlayResult result{tasks::ChosenFolder{"/games/orlune", chosen_status}, std::nullopt,
                           tasks::Installed{installed}};
  EXPECT_EQ(send(PlayFinished{result}), Lines{});
  EXPECT_TRUE(app.install_path_set);
  EXPECT_EQ(app.install_path, std::filesystem::path("/games/orlune"));
  EXPECT_EQ(app.game_status, installed);  // the status after the install wins over the folder's
  EXPECT_FALSE(app.busy);

  // A failed launch that signed the player out.
  app.busy = true;
  // The second field is an empty profile rather than std::nullopt: a reloaded login that found
  // nobody. That signs the player out and drops the developer flag, unlike the std::nullopt rows
  // above, where the login stays.
  send(PlayFinished{tasks::PlayResult{std::nullopt, std::optional<auth::Profile>{},
                                      tasks::Failed{"다시 로그인해 주세요."}}});
  EXPECT_FALSE(app.signed_in);
  EXPECT_FALSE(app.account.has_value());
  EXPECT_FALSE(app.developer);
  EXPECT_EQ(notice_text(), "다시 로그인해 주세요.");
}

// While game_running is set, the finished play does not end the session. busy and the progress
// line wait for the Idle progress that reports the game's exit.
TEST_F(Update, PlayFinishedWhileTheGameRunsLeavesBusyAndProgressToItsExit) {
  sign_in();
  app.busy = true;
  app.game_status.game_running = true;
  app.progress_text = "게임 실행 중";
  send(PlayFinished{tasks::PlayResult{std::nullopt, std::nullopt, tasks::Launched{}}});
  EXPECT_TRUE(app.busy);
  EXPECT_EQ(app.progress_text, "게임 실행 중");
  progress(events::ProgressState::Idle, "게임 종료");
  EXPECT_FALSE(app.busy);
  EXPECT_FALSE(app.progress_text.has_value());
}

// The steps run in order on one App, each building on what the one before left. An empty text
// shows 준비 중 while working or done, and Running hands busy over to game_running. Every Idle asks
// for a refresh at once, even at the moment of the last one. An Idle text becomes a notice (15
// characters, so the 2200 ms floor and generation 1); an empty Idle keeps that notice.
TEST_F(Update, ProgressSetsAndClearsBusyAndIdleRefreshesWithoutTheThirtySecondRule) {
  using S = events::ProgressState;
  struct Step {
    S state;
    std::string text;
    std::uint8_t percent;
    Lines task;
    bool busy;
    std::optional<std::string> progress;
    bool running;
    std::optional<std::string> notice;
  };
  const Lines refresh{"job UpdateCheck", "job GameState"};
  const std::vector<Step> steps{
      {S::Working, "파일 받는 중", 40, {}, true, "파일 받는 중", false, std::nullopt},
      {S::Done, "", 100, {}, true, "준비 중", false, std::nullopt},
      {S::Running, "게임 실행 중", 0, {}, false, std::nullopt, true, std::nullopt},
      {S::Idle, "게임 종료", 0, refresh, false, std::nullopt, false, std::nullopt},
      {S::Working, "", 5, {}, true, "준비 중", false, std::nullopt},
      {S::Idle,
       "게임이 종료되었습니다 (1)",
       0,
       {"timer 2200 NoticeExpired 1", "job UpdateCheck", "job GameState"},
       false,
       std::nullopt,
       false,
       "게임이 종료되었습니다 (1)"},
      {S::Idle, "", 0, refresh, false, std::nullopt, false, "게임이 종료되었습니다 (1)"},
  };
  // A failure note left over from before; after the steps it must be gone.
  app.status_note = "설치 실패";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // Every step at the same moment as the last refresh: idle refreshes all the same.
    EXPECT_EQ(progress(s.state, s.text, s.percent), s.task) << i;
    EXPECT_EQ(app.busy, s.busy) << i;
    EXPECT_EQ(app.progress_text, s.progress) << i;
    EXPECT_EQ(app.game_status.game_running, s.running) << i;
    EXPECT_EQ(notice_text(), s.notice) << i;
  }
  // The Idle steps' percent of 0 leaves the 5 from the last Working step.
  EXPECT_EQ(app.progress_percent, 5);
  EXPECT_EQ(app.status_note, "");
}

// Focus always prefetches the developer list. The refresh jobs follow only when strictly more than
// 30000 ms have passed and neither a job nor the game is running, and only then does last_refresh
// move: 30000 exactly is not enough, 30001 is.
TEST_F(Update, FocusPrefetchesAlwaysAndRefreshesOnlyAfterMoreThanThirtySeconds) {
  struct Case {
    std::chrono::milliseconds since;
    bool busy;
    bool running;
    Lines task;
    bool refreshed;
  };
  const Lines prefetch{"job PrefetchDeveloperAccounts"};
  const Lines all{"job PrefetchDeveloperAccounts", "job UpdateCheck", "job GameState"};
  for (const Case& c : std::vector<Case>{{30000ms, false, false, prefetch, false},
                                         {30001ms, false, false, all, true},
                                         {0ms, false, false, prefetch, false},
                                         {60000ms, true, false, prefetch, false},
                                         {60000ms, false, true, prefetch, false}}) {
    // Each row starts from the same last refresh, since a refreshing row moves it.
    app.last_refresh = T0;
    app.busy = c.busy;
    app.game_status.game_running = c.running;
    EXPECT_EQ(send(WindowEvent{1, ui::window::Focused{}}, T0 + c.since), c.task) << c.since.count();
    EXPECT_EQ(app.last_refresh, c.refreshed ? T0 + c.since : T0) << c.since.count();
  }
}

// The updater's failure text is remembered in last_update_error and shown only when it differs
// from the remembered one. Checking keeps the memory, so the same failure after it stays hidden;
// UpToDate clears it, so the same text shows again. A text with fetch failed is shown as the
// network message but remembered as sent. A failure without a message forgets it, and a blank one
// is remembered without a notice.
TEST_F(Update, TheSameUpdateFailureIsShownOnceUntilAnotherStateClearsIt) {
  struct Step {
    UpdateStatus status;
    std::optional<std::string> message;
    std::optional<std::string> notice;  // the new notice, if one is shown
    std::optional<std::string> remembered;
  };
  const std::vector<Step> steps{
      {UpdateStatus::Failed, "설치 파일 검증 실패", "설치 파일 검증 실패", "설치 파일 검증 실패"},
      {UpdateStatus::Failed, "설치 파일 검증 실패", std::nullopt, "설치 파일 검증 실패"},
      {UpdateStatus::Checking, std::nullopt, std::nullopt, "설치 파일 검증 실패"},
      {UpdateStatus::Failed, "설치 파일 검증 실패", std::nullopt, "설치 파일 검증 실패"},
      {UpdateStatus::UpToDate, std::nullopt, std::nullopt, std::nullopt},
      {UpdateStatus::Failed, "설치 파일 검증 실패", "설치 파일 검증 실패", "설치 파일 검증 실패"},
      {UpdateStatus::Failed, "feed: fetch failed", std::string(NETWORK_ERROR_TEXT), "feed: fetch failed"},
      {UpdateStatus::Failed, std::nullopt, std::nullopt, std::nullopt},
      {UpdateStatus::Failed, " ", std::nullopt, " "},  // blank: remembered, nothing shown
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    std::uint64_t before = app.generation;
    Lines task = update_state(s.status, s.message);
    // A new notice is the only thing here that moves the generation, and its timer is the only
    // task.
    EXPECT_EQ(app.generation != before, s.notice.has_value()) << i;
    EXPECT_EQ(task.size(), s.notice ? 1u : 0u) << i;
    if (s.notice) {
      EXPECT_EQ(notice_text(), s.notice) << i;
    }
    EXPECT_EQ(app.last_update_error, s.remembered) << i;
    EXPECT_EQ(app.updater.status, s.status) << i;
  }
}

// Until Opened supplies an id, window commands have nothing to act on and yield no task, while
// Exit needs no id. Once the id is 7, a GameWindow of true yields SetWindowed and Focus, false
// yields SetHidden, and a dropped file is still ignored.
TEST_F(Update, WindowActionsNeedTheWindowId) {
  EXPECT_EQ(send(Event{events::GameWindow{false}}), Lines{});
  EXPECT_EQ(send(DragWindow{}), Lines{});
  EXPECT_EQ(send(CloseWindow{}), Lines{});
  EXPECT_EQ(send(Exit{}), Lines{"exit"});
  send(WindowEvent{7, ui::window::Opened{{0, 0}, {1120, 720}}});
  EXPECT_EQ(app.window_id, 7u);
  EXPECT_EQ(send(Event{events::GameWindow{true}}), (Lines{"SetWindowed 7", "Focus 7"}));
  EXPECT_EQ(send(Event{events::GameWindow{false}}), Lines{"SetHidden 7"});
  EXPECT_EQ(send(DragWindow{}), Lines{"Drag 7"});
  EXPECT_EQ(send(MinimizeWindow{}), Lines{"Minimize 7"});
  EXPECT_EQ(send(CloseWindow{}), Lines{"Close 7"});
  EXPECT_EQ(send(WindowEvent{7, ui::window::FileDropped{"/tmp/x"}}), Lines{});
}

TEST_F(Update, SettingsMemorySignInAndShaderArms) {
  // The memory size is set before the save job reports. A failed save leaves it at 8 and shows the
  // failure text.
  EXPECT_EQ(send(SetMemory{8}), Lines{"job SaveSettings 8"});
  EXPECT_EQ(app.memory_gb, 8u);
  send(MemorySaved{fail("지원하는 메모리 설정은 4GB, 6GB, 8GB입니다.")});
  EXPECT_EQ(app.memory_gb, 8u);
  EXPECT_EQ(notice_text(), "지원하는 메모리 설정은 4GB, 6GB, 8GB입니다.");
  send(MemorySaved{6u});
  EXPECT_EQ(notice_text(), "게임 메모리를 6GB로 저장했습니다.");

  // A second SignIn while one is in progress only reopens the login page; once signed in, SignIn
  // starts nothing.
  EXPECT_EQ(send(SignIn{}), Lines{"job MicrosoftSignIn"});
  EXPECT_TRUE(app.signing_in);
  EXPECT_EQ(send(SignIn{}), Lines{"job ReopenLoginPage"});  // only the login page again
  // The failure's own fields do not reach the notice: it is the fixed 로그인에 실패했습니다, and the player
  // stays signed out.
  send(SignInFinished{std::unexpected(auth::SignInFailure{"", "cause", "step"}), false});
  EXPECT_FALSE(app.signing_in);
  EXPECT_FALSE(app.signed_in);
  EXPECT_EQ(notice_text(), "로그인에 실패했습니다.");
  // The second field of SignInFinished decides developer access here: false above, true now.
  send(SignInFinished{Login(auth::Profile{"0123456789abcdef0123456789abcdef", "Steve"}), true});
  EXPECT_TRUE(app.signed_in);
  EXPECT_TRUE(app.developer);
  EXPECT_EQ(send(SignIn{}), Lines{});
  EXPECT_EQ(send(SignOut{}), Lines{"job MicrosoftSignOut"});
  send(SignedOut{std::nullopt, false});
  EXPECT_FALSE(app.signed_in);
  EXPECT_FALSE(app.developer);
  EXPECT_EQ(notice_text(), "로그아웃했습니다.");

  // Unknown shaders count as on, so the toggle asks for off.
  EXPECT_EQ(send(ToggleShaders{}), Lines{"job ToggleShaders off"});
  send(ShadersChanged{ShaderSwitch{true, true}});
  EXPECT_EQ(notice_text(), "셰이더를 켰습니다. 다음 게임 실행부터 적용됩니다.");
  send(ShadersChanged{ShaderSwitch{true, false}});
  EXPECT_EQ(notice_text(), "셰이더를 껐습니다. 다음 게임 실행부터 적용됩니다.");
  EXPECT_EQ(send(ToggleShaders{}), Lines{"job ToggleShaders on"});
  // A failed change keeps the last known switch and shows a fixed message, even when the failure
  // text is empty.
  send(ShadersChanged{fail("")});
  EXPECT_EQ(notice_text(), "셰이더 설정을 바꾸지 못했습니다.");
  EXPECT_EQ(app.shaders, (ShaderSwitch{true, false}));
}

TEST_F(Update, LinksOpenThroughAJobOnTheConfiguredAddresses) {
  // Endpoints are copied from the current configuration with only the two page addresses replaced,
  // so the links follow whatever set_endpoints_for_test installed.
  config::Endpoints endpoints = config::endpoints();
  endpoints.home_page_url = "https://home.example.invalid/";
  endpoints.wiki_url = "https://wiki.example.invalid/";
  config::set_endpoints_for_test(endpoints);
  EXPECT_EQ(send(OpenLink{true}), Lines{"job OpenLink https://home.example.invalid/"});
  EXPECT_EQ(send(OpenLink{false}), Lines{"job OpenLink https://wiki.example.invalid/"});
}

TEST_F(Update, TheServerAddressGoesToTheClipboardThroughTheTask) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.community_server_address = "play.example.invalid";
  config::set_endpoints_for_test(endpoints);
  // The copy itself is a task for the runtime; update only confirms it with a notice, whose short
  // text gets the 2200 ms floor.
  EXPECT_EQ(send(CopyServerAddress{}), (Lines{"copy play.example.invalid", "timer 2200 NoticeExpired 1"}));
  EXPECT_EQ(notice_text(), "서버 주소를 복사했습니다.");
}

// The change event rechecks the signed-in id against the current list. With nobody signed in it
// grants nothing, and removing the id from the list takes access away.
TEST_F(Update, DeveloperListChangesAreAppliedToWhoeverIsSignedIn) {
  send(Event{events::DeveloperAccountsChanged{}});
  EXPECT_FALSE(app.developer);
  developer::set_developer_accounts({"0123456789abcdef0123456789abcdef"});
  sign_in();
  send(Event{events::DeveloperAccountsChanged{}});
  EXPECT_TRUE(app.developer);
  developer::set_developer_accounts({});
  send(Event{events::DeveloperAccountsChanged{}});
  EXPECT_FALSE(app.developer);
}

// Rendering a backdrop needs the Qt application, hence qt_app first. Opening the settings reads
// the shader switch every time but keeps the same backdrop. Closing renders another, and a resize
// renders again only when the size differs from the stored one.
TEST_F(Update, TheBackdropIsRenderedAgainOnlyWhenThePanelOrTheSizeChanges) {
  test::qt_app();
  EXPECT_EQ(send(ToggleSettings{true}), Lines{"job ReadShaders"});
  ASSERT_TRUE(app.backdrop);
  std::uint64_t dark = app.backdrop->id;
  EXPECT_EQ(send(ToggleSettings{true}), Lines{"job ReadShaders"});  // the switch is read again
  EXPECT_EQ(app.backdrop->id, dark);
  EXPECT_EQ(send(ToggleSettings{false}), Lines{});
  std::uint64_t light = app.backdrop->id;
  EXPECT_NE(light, dark);
  send(WindowEvent{1, ui::window::Resized{{1120, 720}}});
  EXPECT_EQ(app.backdrop->id, light);
  send(WindowEvent{1, ui::window::Resized{{1200, 720}}});
  EXPECT_NE(app.backdrop->id, light);
  EXPECT_EQ(app.backdrop->width, 300u);
  EXPECT_EQ(app.window_size, (ui::Size{1200, 720}));
}

// A cancelled picker (an empty optional) changes nothing and shows no notice. A chosen folder
// stores its path and status, confirms with a notice and rereads the shaders. A blank failure text
// falls back to a fixed message; a non-blank one is shown as it is.
TEST_F(Update, AnInstallFolderChangeShowsAndRereadsTheShaders) {
  game::GameStatus status{"2", std::nullopt, false, false, false, false};
  EXPECT_EQ(send(InstallPathChosen{std::optional<tasks::ChosenFolder>()}), Lines{});
  EXPECT_EQ(app.generation, 0u);
  EXPECT_EQ(send(InstallPathChosen{tasks::ChosenFolder{"/games/new", status}}),
            (Lines{"timer 2200 NoticeExpired 1", "job ReadShaders"}));
  EXPECT_EQ(app.install_path, std::filesystem::path("/games/new"));
  EXPECT_TRUE(app.install_path_set);
  EXPECT_EQ(app.game_status, status);
  EXPECT_EQ(notice_text(), "게임 설치 경로를 저장했습니다.");
  send(InstallPathChosen{fail("\n")});
  EXPECT_EQ(notice_text(), "설치 경로를 변경하지 못했습니다.");
  send(InstallPathChosen{fail("게임 실행 중에는 설치 경로를 변경할 수 없습니다.")});
  EXPECT_EQ(notice_text(), "게임 실행 중에는 설치 경로를 변경할 수 없습니다.");
}

// While the picker job is open, further presses yield no task. Any InstallPathChosen, whether a
// cancel, a choice or a failure, opens the button again.
TEST_F(Update, WhileThePickerIsOpenTheFolderButtonStartsNothing) {
  EXPECT_EQ(send(ChooseInstallPath{}), Lines{"job ChooseInstallFolder"});
  EXPECT_EQ(send(ChooseInstallPath{}), Lines{});
  EXPECT_EQ(send(ChooseInstallPath{}), Lines{});
  // Each way the picker ends opens the button again.
  game::GameStatus status{"2", std::nullopt, false, false, false, false};
  for (auto ended : {Result<std::optional<tasks::ChosenFolder>>(std::optional<tasks::ChosenFolder>()),
                     Result<std::optional<tasks::ChosenFolder>>(tasks::ChosenFolder{"/games/new", status}),
                     Result<std::optional<tasks::ChosenFolder>>(
                         fail("게임 실행 중에는 설치 경로를 변경할 수 없습니다."))}) {
    send(InstallPathChosen{ended});
    EXPECT_EQ(send(ChooseInstallPath{}), Lines{"job ChooseInstallFolder"});
    EXPECT_EQ(send(ChooseInstallPath{}), Lines{});
  }
}

TEST_F(Update, BootMessagesInAnyOrderGiveTheSameState) {
  updater::UpdateState failed;
  failed.status = UpdateStatus::Failed;
  failed.message = "피드를 읽지 못했습니다";
  updater::reset_updater_for_test(failed);  // the check has already reported when the snapshot arrives
  developer::set_developer_accounts({"0123456789abcdef0123456789abcdef"});
  tasks::LauncherSnapshot snapshot;
  snapshot.settings.memory_gb = 8;
  snapshot.install_dir = "/data/game";
  snapshot.account = auth::Profile{"0123456789abcdef0123456789abcdef", "Steve"};
  snapshot.game_status = game::GameStatus{"2", "1", false, false, false, false};
  snapshot.shaders = false;
  snapshot.developer = true;

  // Starting from sorted order, next_permutation walks all 24 orders of the four boot messages
  // before returning false. The first order's App becomes the reference for the other 23.
  std::array<int, 4> order{0, 1, 2, 3};
  std::optional<App> first;
  do {
    app = App{};
    app.last_refresh = T0;
    for (int which : order) {
      switch (which) {
        case 0:
          send(WindowEvent{3, ui::window::Opened{{0, 0}, {1120, 720}}});
          break;
        case 1:
          // The snapshot arrives 2 s after the fixture's refresh time. The expected last_refresh
          // of T0 + 2s shows it counts as a refresh in every order.
          send(SnapshotLoaded{snapshot}, T0 + 2s);
          break;
        case 2:
          send(ServerStatusLoaded{status::ServerStatus{status::ServerStatusKind::Online, 12, 100}});
          break;
        case 3:
          send(Event{events::Updater{failed}});
          break;
      }
    }
    if (!first) {
      first = app;
      continue;
    }
    const App& a = *first;
    EXPECT_EQ(app.window_id, a.window_id);
    EXPECT_EQ(app.loaded, a.loaded);
    EXPECT_EQ(app.memory_gb, a.memory_gb);
    EXPECT_EQ(app.shaders, a.shaders);
    EXPECT_EQ(app.install_path, a.install_path);
    EXPECT_EQ(app.install_path_set, a.install_path_set);
    EXPECT_EQ(app.account, a.account);
    EXPECT_EQ(app.signed_in, a.signed_in);
    EXPECT_EQ(app.developer, a.developer);
    EXPECT_EQ(app.game_status, a.game_status);
    EXPECT_EQ(app.last_refresh, a.last_refresh);
    EXPECT_EQ(app.updater, a.updater);
    EXPECT_EQ(app.last_update_error, a.last_update_error);
    EXPECT_EQ(app.server_status, a.server_status);
    EXPECT_EQ(app.notice, a.notice);
    EXPECT_EQ(app.generation, a.generation);
    EXPECT_EQ(app.backdrop, a.backdrop);
  } while (std::next_permutation(order.begin(), order.end()));
  // The reference itself has the snapshot's folder, shaders of false held as a known off switch,
  // and the updater failure shown as a notice, whatever the order.
  EXPECT_EQ(first->install_path, std::filesystem::path("/data/game"));
  EXPECT_EQ(first->shaders, (ShaderSwitch{true, false}));
  EXPECT_EQ(first->last_refresh, T0 + 2s);
  EXPECT_EQ(first->updater, failed);
  EXPECT_EQ(first->notice->second, "피드를 읽지 못했습니다");
}

// Without qa_folder the snapshot starts no timer. Any value, even an empty path, starts the first
// QA step 1800 ms later, with settings and shot both false.
TEST_F(Update, TheSnapshotStartsTheScreenshotModeOnlyWithAFolder) {
  tasks::LauncherSnapshot snapshot;
  EXPECT_EQ(send(SnapshotLoaded{snapshot}), Lines{});
  app.qa_folder = std::filesystem::path();
  EXPECT_EQ(send(SnapshotLoaded{snapshot}), Lines{"timer 1800 QaStep settings=false shot=false"});
}

}  // namespace
}  // namespace orlune::app
