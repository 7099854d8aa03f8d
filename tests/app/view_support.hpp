// The main view laid out headless, and queries of its widget tree: texts, presses and bounds.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/main_view.hpp"
#include "ui/assets.hpp"
#include "ui/backdrop.hpp"
#include "ui/press.hpp"
#include "ui/text.hpp"
#include "ui/ui_support.hpp"

namespace orlune::test {

// Signed in as "steve", ready, server online, the backdrop and logo of a real window.
inline app::App sample_app(ui::Size window = {1120, 720}) {
  qt_app();
  app::App a;
  a.window_size = window;
  a.loaded = true;
  a.signed_in = true;
  a.account = auth::Profile{"0123456789abcdef0123456789abcdef", "steve"};
  a.game_status.ready = true;
  a.game_status.up_to_date = true;
  a.game_status.installed_version = "1.9.69-addon";
  a.server_status = {status::ServerStatusKind::Online, 12, 100};
  a.backdrop = ui::render_backdrop(window.width, window.height, false);
  a.logo = ui::ImageHandle::from_encoded(ui::embedded(ui::LOGO));
  return a;
}

// The message is there and of kind M.
template <class M>
bool sends(const std::optional<app::Message>& m) {
  return m && std::holds_alternative<M>(*m);
}

struct Found {
  const ui::Widget* widget;
  ui::Rect bounds;
};

class Collect : public ui::Operation {
 public:
  std::vector<Found> all;
  void widget(const ui::Widget& w, ui::Tree&, ui::Layout layout) override {
    all.push_back({&w, layout.bounds()});
  }
};

// The view of a state, laid out at its window size.
struct ViewHarness {
  Harness h;
  explicit ViewHarness(const app::App& a) : h(app::view(a), a.window_size) {}

  std::vector<Found> widgets() {
    Collect c;
    h.ui.operate(c);
    return c.all;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Found& f : widgets()) {
      if (const auto* t = dynamic_cast<const ui::Text*>(f.widget)) out.push_back(t->content());
    }
    return out;
  }
  bool shows(const std::string& text) {
    for (const auto& t : texts())
      if (t == text) return true;
    return false;
  }
  std::optional<ui::Rect> text_bounds(const std::string& text) {
    for (const Found& f : widgets()) {
      if (const auto* t = dynamic_cast<const ui::Text*>(f.widget); t && t->content() == text) return f.bounds;
    }
    return std::nullopt;
  }
  // The innermost press around a text of this content.
  std::optional<std::pair<const ui::Press*, ui::Rect>> press_of(const std::string& text) {
    const std::vector<Found> all = widgets();
    std::optional<std::pair<const ui::Press*, ui::Rect>> best;
    for (const Found& t : all) {
      const auto* label = dynamic_cast<const ui::Text*>(t.widget);
      if (label == nullptr || label->content() != text) continue;
      const ui::Rect& at = t.bounds;
      for (const Found& f : all) {
        const auto* p = dynamic_cast<const ui::Press*>(f.widget);
        if (p == nullptr) continue;
        const ui::Rect& b = f.bounds;
        const bool around = b.x <= at.x && b.y <= at.y && at.x + at.width <= b.x + b.width &&
                            at.y + at.height <= b.y + b.height;
        if (around && (!best || b.width * b.height < best->second.width * best->second.height)) best = {p, b};
      }
    }
    return best;
  }
  // The message of the press around the text; none when it is disabled or missing.
  std::optional<app::Message> message_of(const std::string& text) {
    auto p = press_of(text);
    if (!p || !p->first->message()) return std::nullopt;
    return std::any_cast<app::Message>(*p->first->message());
  }
};

}  // namespace orlune::test
