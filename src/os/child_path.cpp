#include "os/child_path.hpp"

#include <fmt/format.h>

#include "os/code_page.hpp"
#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

common::Seam<CodePageFacts> CODE_PAGE_FACTS([] { return CodePageFacts{system_code_page_holds, short_path}; });

void set_code_page_facts_for_test(CodePageFacts facts) {
  CODE_PAGE_FACTS.replace(std::move(facts));
}

namespace {

constexpr std::string_view UNHELD_TEXT =
    "폴더 이름에 이 PC의 시스템 언어로 나타낼 수 없는 문자가 있어 Java가 폴더를 찾지 못합니다. 폴더 이름을 "
    "바꾸거나 다른 폴더를 선택해 주세요: {}";
constexpr std::string_view BANG_TEXT =
    "폴더 이름이 느낌표(!)로 끝나면 Java가 그 안의 파일을 읽지 못합니다. 폴더 이름을 바꾸거나 다른 폴더를 "
    "선택해 주세요: {}";

std::optional<std::string> held_text(const fs::path& path, const CodePageFacts& facts) {
  std::string text = path_to_utf8(path);
  if (!facts.holds(text)) return std::nullopt;
  return text;
}

// The short form of the path's deepest existing part, the rest after it as it is: folders made later
// get a short name of their own where their name needs one.
std::optional<fs::path> short_form_of(const fs::path& full, const CodePageFacts& facts) {
  fs::path rest;
  for (fs::path part = full; part.has_relative_path(); part = part.parent_path()) {
    if (auto short_form = facts.short_form(part)) return rest.empty() ? *short_form : *short_form / rest;
    rest = rest.empty() ? part.filename() : part.filename() / rest;
  }
  return std::nullopt;
}

// The full path when held, else its short form when that is held.
std::optional<fs::path> held_full_form(const fs::path& full, const CodePageFacts& facts) {
  if (held_text(full, facts)) return full;
  if (auto short_form = short_form_of(full, facts); short_form && held_text(*short_form, facts))
    return short_form;
  return std::nullopt;
}

// The path up to its first part whose name the code page lacks: the folder to rename.
std::string unheld_failure(const fs::path& full, const CodePageFacts& facts) {
  fs::path prefix;
  for (const fs::path& part : full) {
    prefix /= part;
    if (!facts.holds(path_to_utf8(prefix))) break;
  }
  return fmt::format(UNHELD_TEXT, path_to_utf8(prefix));
}

}  // namespace

Result<std::string> child_path_text(const fs::path& path, const fs::path& working_dir) {
  const CodePageFacts facts = CODE_PAGE_FACTS.get();
  const fs::path full = full_path(path).value_or(path);
  if (auto held = held_full_form(full, facts)) return path_to_utf8(*held);
  if (auto base = full_path(working_dir)) {
    // Empty when the two lie on different roots.
    fs::path relative = full.lexically_relative(*base);
    if (!relative.empty()) {
      if (auto text = held_text(relative, facts)) return *text;
    }
  }
  return fail(unheld_failure(full, facts));
}

Result<std::string> child_full_path_text(const fs::path& path) {
  auto held = child_program_path(path);
  if (!held) return fail(held.error());
  return path_to_utf8(*held);
}

Result<fs::path> child_program_path(const fs::path& program) {
  const CodePageFacts facts = CODE_PAGE_FACTS.get();
  const fs::path full = full_path(program).value_or(program);
  // Windows gives a program the name it was started by, so its short form stays short in there.
  if (auto held = held_full_form(full, facts)) return *held;
  return fail(unheld_failure(full, facts));
}

Result<void> check_class_path_file(const fs::path& file) {
  const fs::path full = full_path(file).value_or(file);
  fs::path prefix;
  for (const fs::path& part : full.parent_path()) {
    prefix /= part;
    if (path_to_utf8(part).ends_with('!')) return fail(fmt::format(BANG_TEXT, path_to_utf8(prefix)));
  }
  return {};
}

}  // namespace orlune::os
