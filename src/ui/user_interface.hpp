// The widget tree of one window: layout, event routing and drawing of the current view.
#pragma once
#include <vector>

#include <QImage>
#include <QPainter>

#include "ui/widget.hpp"

namespace orlune::ui {

// What routing one event produced.
struct Dispatch {
  std::vector<Message> messages;
  Status status = Status::Ignored;
  bool redraw = false;
};

// The element tree of the current view with its lasting widget tree and its layout: everything a
// window does with its interface, without the window, so tests can drive it headless.
class UserInterface {
 public:
  UserInterface() = default;

  // Takes the new view: its widgets find their state by position and tag, then all is laid out.
  void rebuild(Element root, Size window);
  // Lays the current view out again, for a new window size.
  void resize(Size window);

  Size window() const { return window_; }
  Layout layout() const { return Layout(node_); }
  Tree& tree() { return tree_; }
  Element& root() { return root_; }
  Cursor cursor() const { return cursor_; }
  void set_cursor(Cursor cursor) { cursor_ = cursor; }

  // Routes one event: the overlay first, then the tree. Cursor events move the cursor.
  Dispatch dispatch(const Event& event);
  Interaction mouse_interaction();
  // Draws the tree and then the overlay layer above it, in logical units.
  void draw(QPainter& painter, const InheritedStyle& style);
  // One frame into an image of the window's size times the ratio, over the background colour.
  QImage render(Color background, const InheritedStyle& style = {}, double device_pixel_ratio = 1.0);
  // Visits every widget of the tree with its layout.
  void operate(Operation& operation);

 private:
  Element root_;
  Tree tree_;
  Node node_;
  Size window_;
  Cursor cursor_;
  bool built_ = false;
};

}  // namespace orlune::ui
