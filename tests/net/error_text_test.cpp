/*
 * Tests the helpers that turn a failed HTTP exchange into short text. compact_snippet folds white
 * space, hides long tokens and cuts to a limit counted in characters. summarize_error_body picks
 * known JSON members in a fixed order and otherwise falls back to a snippet of the whole body.
 * error_chain_text joins an error's chain, and request_error_text chooses between a fixed network
 * sentence and that chain. Each check runs a table of cases and prints the input when one fails.
 */
#include "net/error_text.hpp"

#include <gtest/gtest.h>

namespace orlune::net {
namespace {

// Builds the long inputs below; a count of zero gives an empty string.
std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

TEST(CompactSnippet, FoldsWhiteSpaceAndHidesLongTokens) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // Each of these syllables takes 3 bytes in UTF-8, so the cases show the hiding threshold counted
  // in bytes: 78 bytes stay and 81 become "…", just as 79 ASCII letters stay and 80 do not.
  const std::string hangul26 = repeat("가", 26);  // 78 bytes
  const std::string hangul27 = repeat("가", 27);  // 81 bytes
  // 100 bytes with a slash, well past the threshold, yet the cases expect it kept whole: a word
  // holding '/' is never hidden.
  const std::string slash100 = repeat("a", 50) + "/" + repeat("b", 49);
  // The limit cuts the folded text by characters, trailing space included ("ab cd" at 3 gives "ab
  // "), and a limit of 0 gives an empty string.
  std::vector<Case> cases = {
      {repeat("a", 79), 200, repeat("a", 79)},
      {repeat("a", 80), 200, "…"},
      {"token " + repeat("x", 81) + " end", 200, "token … end"},
      {repeat("a_.-9", 16), 200, "…"},
      {slash100, 200, slash100},
      {hangul26, 200, hangul26},
      {hangul27, 200, "…"},
      {"\t a\tb \n\r\n c  ", 200, "a b c"},
      {"a\u3000b\u00a0c", 200, "a b c"},  // ideographic space and no-break space are white space
      {"", 200, ""},
      {" \n\t ", 200, ""},
      {"abcdef", 3, "abc"},
      {"가나다라", 2, "가나"},  // cut by characters, not bytes
      {"ab cd", 0, ""},
      {"x " + repeat("z", 90) + " y", 3, "x …"},
      {"ab cd", 3, "ab "},
      {"ab cd", 2, "ab"},
      {repeat(" ", 100000) + "late", 200, "late"},
      {repeat("w ", 100000), 5, "w w w"},
      {repeat("z", 100000) + "/", 4, "zzzz"},  // a long word with a slash is kept, cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_snippet(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
  }
}

TEST(CompactSnippet, KeepsTheOutputValidUtf8) {
  // The lone 0xFF byte becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(compact_snippet("a\xff b", 10), "a\xEF\xBF\xBD b");
}

TEST(SummarizeErrorBody, TakesTheKnownMembersInTheirOrder) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // "error" always comes before "error_description", whatever the body's order. Null and empty
  // members are dropped, other values print as JSON, and parts join with " · ". A body with no
  // known member, or one that is not an object, is summarized as plain text.
  std::vector<Case> cases = {
      {R"({"error_description":"AADSTS70016: pending","error":"authorization_pending"})",
       "error=authorization_pending · error_description=AADSTS70016: pending"},
      {R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com/x"})",
       "XErr=2148916233 · Redirect=https://start.ui.xboxlive.com/x"},
      {R"({"error":null,"errorType":"","errorMessage":"Invalid app registration"})",
       "errorMessage=Invalid app registration"},
      {R"({"errorType":"FORBIDDEN","error":{"code":1,"why":"x"}})",
       R"(error={"code":1,"why":"x"} · errorType=FORBIDDEN)"},
      {R"({"error":true,"XErr":[1,2]})", "error=true · XErr=[1,2]"},
      {R"({"error":"  many   blanks\n here "})", "error=many blanks here"},
      {"{\"error\":\"" + repeat("word ", 40) + "\"}", "error=" + repeat("word ", 32)},
      {R"({"other":"value"})", R"({"other":"value"})"},
      {R"(["error"])", R"(["error"])"},
      {"<html>\n  <body>Bad Gateway</body>\n</html>", "<html> <body>Bad Gateway</body> </html>"},
      {"oops " + repeat("k3y", 100) + " tail", "oops … tail"},
      {repeat("ab ", 100), repeat("ab ", 67).substr(0, 200)},
      {"", "응답 본문 없음"},
      {"  \r\n\t ", "응답 본문 없음"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize_error_body(c.body), c.expected) << c.body;
  }
}

TEST(SummarizeErrorBody, ReadsABodyLongerThanAnyErrorAnswerAsText) {
  // Read whole as JSON, 16 MiB of body once cost over 200 MiB for a summary of 200 characters.
  const std::string member = R"({"error":"invalid_grant","padding":")";
  // Exactly 64 KiB (65536 bytes): 2 bytes are left for the closing quote and brace, and at this
  // size the body is still parsed as JSON.
  const std::string fits = member + repeat("p", (64 << 10) - member.size() - 2) + "\"}";
  ASSERT_EQ(fits.size(), std::size_t{64} << 10);
  EXPECT_EQ(summarize_error_body(fits), "error=invalid_grant");
  // Two bytes past the 64 KiB body above, so it is read as text, not JSON.
  const std::string longer = member + repeat("p", 64 << 10) + "\"}";
  EXPECT_EQ(summarize_error_body(longer), compact_snippet(longer, 200));
}

TEST(SummarizeErrorBody, ReadsADeeplyNestedBodyAsText) {
  // Printing the member of such a body recursed once per level and overflowed the stack.
  const std::string body = R"({"error":)" + repeat("[", 300000) + repeat("]", 300000) + "}";
  EXPECT_EQ(summarize_error_body(body), compact_snippet(body, 200));
  const std::string shallow = R"({"error":)" + repeat("[", 100) + repeat("]", 100) + "}";
  // That is "error=" plus 160 characters, the same length of value as the 32 repeated words in the
  // table above.
  EXPECT_EQ(summarize_error_body(shallow), "error=" + repeat("[", 100) + repeat("]", 60));
}

TEST(ErrorChainText, JoinsDistinctPartsUpToSix) {
  // Only a repeat of the part just before is dropped, parts join with " ← ", and the chain is
  // capped at six parts.
  HttpError repeated{FailureKind::Body, {"error decoding body", "error decoding body", "broken pipe"}};
  EXPECT_EQ(error_chain_text(repeated), "error decoding body ← broken pipe");

  HttpError long_chain{FailureKind::Other, {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}};
  EXPECT_EQ(error_chain_text(long_chain), "m1 ← m2 ← m3 ← m4 ← m5 ← m6");

  // Only a repeat of the part just before is dropped.
  HttpError again{FailureKind::Other, {"a", "b", "a"}};
  EXPECT_EQ(error_chain_text(again), "a ← b ← a");
}

TEST(RequestErrorText, NetworkSentenceOnlyForConnectTimeoutAndSend) {
  for (auto kind : {FailureKind::Connect, FailureKind::Timeout, FailureKind::Send}) {
    // Only these three kinds yield NETWORK_ERROR_TEXT; every other kind shows its chain.
    EXPECT_EQ(request_error_text(HttpError{kind, {"x", "y"}}), NETWORK_ERROR_TEXT);
  }
  for (auto kind : {FailureKind::Address, FailureKind::Redirect, FailureKind::Body, FailureKind::Cancelled,
                    FailureKind::Other}) {
    EXPECT_EQ(request_error_text(HttpError{kind, {"x", "y"}}), "x ← y");
  }
}

}  // namespace
}  // namespace orlune::net
