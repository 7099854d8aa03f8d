/*
 * Table tests for the sign-in error texts. clock_note turns a clock offset into a note, and
 * auth_error_message builds the message, cause and last step for each AuthError.
 * message_with_causes joins those three into one text, and missing_xbox_user_error turns an absent
 * user hash into an error. The expected strings are compared whole, so any change of wording or
 * separator in those functions must be made here too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/errors.hpp"

namespace orlune::auth {
namespace {

// The caller's own fallback message. auth_error_message returns it for kinds with no text of their
// own, unless a clock note takes its place.
constexpr const char* FALLBACK = "Microsoft 로그인에 실패했습니다. 다시 시도해 주세요.";

// The offsets behave as milliseconds rounded to the nearest minute, with half rounding away from
// zero and a floor of one minute once nonzero. So 30001 is 0.5 min and gives 1, -89999 gives 1,
// -90000 gives 2, and even 1 ms gives 1. A positive offset means slow, a negative one fast, and
// zero gives no note. int64 min must give 153722867280913 without overflow.
TEST(AuthErrorsTest, ClockNote) {
  struct Case {
    std::int64_t offset;
    std::optional<std::string> note;
  } cases[] = {
      {0, std::nullopt},
      {30001, "PC 시계가 약 1분 느립니다"},
      {-89999, "PC 시계가 약 1분 빠릅니다"},
      {-90000, "PC 시계가 약 2분 빠릅니다"},
      {125000, "PC 시계가 약 2분 느립니다"},
      {1, "PC 시계가 약 1분 느립니다"},
      {std::numeric_limits<std::int64_t>::min(), "PC 시계가 약 153722867280913분 빠릅니다"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_note(c.offset), c.note) << c.offset;
}

// Rules the table pins: Xbox codes print in decimal in the cause (0x8015DC04 is 2148916228), and
// HTTP causes are the status followed by the text. A nonzero offset appends ' ← ' and the note to
// every cause, but replaces the message only where it would otherwise be the fallback, as the 302
// and LOGIN_REQUIRED rows show.
TEST(AuthErrorsTest, MessageTable) {
  const std::string general_xbox = "Xbox Live 인증이 거부되었습니다. (XErr ";
  struct Case {
    AuthError error;
    std::int64_t offset;
    std::string message;
    std::string cause;
  } cases[] = {
      {AuthError::xbox(0x8015DC03), 0, "Xbox에서 이용이 정지된 계정입니다.", "XErr: 2148916227"},
      {AuthError::xbox(0x8015DC04), 0, general_xbox + "2148916228)", "XErr: 2148916228"},
      {AuthError::xbox(0x8015DC0F), 0, general_xbox + "2148916239)", "XErr: 2148916239"},
      {AuthError::xbox(0x8015DC02), 0, general_xbox + "2148916226)", "XErr: 2148916226"},
      {AuthError::xbox(0x8015DC05), 0,
       "보호자가 온라인 플레이를 허용하지 않은 계정입니다. account.microsoft.com/family 에서 권한을 바꿔 "
       "주세요.",
       "XErr: 2148916229"},
      {AuthError::xbox(0x8015DC09), 0,
       "Xbox 프로필이 없는 계정입니다. xbox.com 에 로그인해 프로필을 먼저 만들어 주세요.",
       "XErr: 2148916233"},
      {AuthError::xbox(0x8015DC0D), 0,
       "Xbox 성인 인증이 필요한 계정입니다. xbox.com 에 로그인해 인증을 완료해 주세요.", "XErr: 2148916237"},
      {AuthError::xbox(0x8015DC0E), 0,
       "만 18세 미만 계정입니다. 성인 계정의 가족 그룹에 추가된 뒤 다시 로그인해 주세요.",
       "XErr: 2148916238"},
      {AuthError::timed_out(), 0, "브라우저 로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.",
       "Authentication failed, timed out"},
      {AuthError::network("Couldn't connect"), 0,
       "Xbox·Minecraft 인증 서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.", "Couldn't connect"},
      {AuthError::http("error=x", 429), 125000, "로그인 요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.",
       "429 error=x ← PC 시계가 약 2분 느립니다"},
      {AuthError::http("응답 본문 없음", 503), 0,
       "Xbox·Minecraft 인증 서버가 응답하지 않습니다. 잠시 후 다시 시도해 주세요. (HTTP 503)",
       "503 응답 본문 없음"},
      {AuthError::http("s", 403), 0, "Xbox·Minecraft 인증이 거부되었습니다. (HTTP 403)", "403 s"},
      {AuthError::http("s", 302), 0, FALLBACK, "302 s"},
      {AuthError::http("s", 302), -90000, "PC 시계가 약 2분 빠릅니다. 시간을 동기화한 뒤 다시 시도해 주세요.",
       "302 s ← PC 시계가 약 2분 빠릅니다"},
      {AuthError::login_required("LOGIN_REQUIRED"), 125000,
       "PC 시계가 약 2분 느립니다. 시간을 동기화한 뒤 다시 시도해 주세요.",
       "LOGIN_REQUIRED ← PC 시계가 약 2분 느립니다"},
      {AuthError::login_required("LOGIN_REQUIRED (invalid_grant)"), 0, FALLBACK,
       "LOGIN_REQUIRED (invalid_grant)"},
      {AuthError::other("기기 코드가 없습니다"), 0, FALLBACK, "기기 코드가 없습니다"},
      {AuthError::browser("No such file"), 30001, "기본 브라우저를 열 수 없습니다.",
       "No such file ← PC 시계가 약 1분 느립니다"},
      {AuthError::user_facing("문장."), 0, "문장.", "문장."},
  };
  for (const auto& c : cases) {
    // The last step is passed through unchanged whatever the error, which the third check
    // confirms.
    SignInFailure failure = auth_error_message(c.error, FALLBACK, c.offset, "Xbox 인증 · HTTP 401");
    EXPECT_EQ(failure.message, c.message) << format_auth_error(c.error);
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_EQ(failure.last_step, "Xbox 인증 · HTTP 401");
  }
}

// Each nonempty cause or step adds a newline and a labelled line. The message is kept even when
// empty, so a step alone still starts with a newline.
TEST(AuthErrorsTest, MessageWithCauses) {
  EXPECT_EQ(message_with_causes({"문장", "", ""}), "문장");
  EXPECT_EQ(message_with_causes({"문장", "원인", "단계"}), "문장\n원인 · 원인\n마지막 단계 · 단계");
  EXPECT_EQ(message_with_causes({"", "", "단계"}), "\n마지막 단계 · 단계");
}

// A present value passes through unchanged, while nullopt becomes AuthError::other with a fixed
// text.
TEST(AuthErrorsTest, MissingXboxUser) {
  EXPECT_EQ(missing_xbox_user_error("uhs"), "uhs");
  auto missing = missing_xbox_user_error(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AuthError::other("Xbox 사용자 정보가 없습니다"));
}

}  // namespace
}  // namespace orlune::auth
