// The headless Qt application and a harness that lays an element tree out for events and pixels.
#pragma once
#include <QApplication>
#include <QColor>
#include <QImage>

#include "ui/assets.hpp"
#include "ui/user_interface.hpp"
#include "ui/widget.hpp"

namespace orlune::test {

// The one Qt application of the test program (offscreen), with the embedded fonts loaded.
inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    ui::load_fonts();
    return a;
  }();
  return *app;
}

// Lays an element tree out at a window size and keeps it for events and pixels.
struct Harness {
  ui::UserInterface ui;
  explicit Harness(ui::Element root, ui::Size window = {1120, 720}) {
    qt_app();
    ui.rebuild(std::move(root), window);
  }
  ui::Layout layout() const { return ui.layout(); }
  std::vector<ui::Message> send(const ui::Event& e) { return ui.dispatch(e).messages; }
  QImage frame(ui::Color background = ui::BLACK) { return ui.render(background); }
};

// Takes its own size whatever the limits say, like content too large for its box.
class Rigid : public ui::Widget {
 public:
  explicit Rigid(ui::Size s) : size_(s) {}
  ui::SizeRule size() const override {
    return {ui::Length::fixed(size_.width), ui::Length::fixed(size_.height)};
  }
  ui::Node layout(ui::Tree&, const ui::Limits&) override { return ui::Node(size_); }
  void draw(const ui::Context&, ui::Renderer&, const ui::InheritedStyle&) const override {}

 private:
  ui::Size size_;
};

inline QColor pixel(const QImage& image, float x, float y) {
  return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

}  // namespace orlune::test
