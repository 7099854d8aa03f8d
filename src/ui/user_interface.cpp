/*
 * Holds one window's current view and drives it. Rebuilding reconciles the lasting tree with the
 * new root and lays it out. Events, cursor queries and drawing go to the root's overlay first and
 * then to the tree. The layout node is recomputed on rebuild, on resize and when an event
 * invalidates it; every other call reads it through layout().
 */
#include "ui/user_interface.hpp"

#include <cmath>

#include "ui/renderer.hpp"

namespace orlune::ui {

void UserInterface::rebuild(Element root, Size window) {
  root_ = std::move(root);
  window_ = window;
  if (!root_) {
    tree_ = Tree{};
    node_ = Node(window);
    return;
  }
  // After the first build the tree is diffed rather than remade, so widget state survives
  // rebuilds.
  if (built_) {
    tree_.diff(root_.widget());
  } else {
    tree_ = Tree::make(root_.widget());
    built_ = true;
  }
  node_ = root_.widget().layout(tree_, Limits({}, window));
}

void UserInterface::resize(Size window) {
  window_ = window;
  if (root_) node_ = root_.widget().layout(tree_, Limits({}, window));
}

Dispatch UserInterface::dispatch(const Event& event) {
  // The cursor is tracked before the root check, so it is already current when a view arrives.
  if (const auto* moved = std::get_if<CursorMoved>(&event)) cursor_ = Cursor::at(moved->position);
  if (std::holds_alternative<CursorLeft>(event)) cursor_ = Cursor::unavailable();

  Dispatch out;
  if (!root_) return out;
  Shell shell;
  const Rect viewport{0, 0, window_.width, window_.height};
  Cursor base_cursor = cursor_;
  // The overlay is requested and laid out against the window anew for each event.
  if (auto overlay = root_.widget().overlay(tree_, layout(), {})) {
    Node onode = overlay->layout(window_);
    Layout olayout(onode);
    out.status = overlay->update(event, olayout, cursor_, shell);
    // While the pointer is over an overlay, the tree sees no cursor, so widgets underneath show no
    // hover.
    if (cursor_.available() && overlay->mouse_interaction(olayout, cursor_) != Interaction::None) {
      base_cursor = Cursor::unavailable();
    }
  }
  // A capturing overlay keeps the event from the tree.
  if (out.status != Status::Captured) {
    out.status = root_.widget().update({tree_, layout(), base_cursor, viewport}, event, shell);
  }
  // A layout change requested during the event is applied now and also counts as a redraw.
  if (shell.layout_invalid()) resize(window_);
  out.redraw = shell.redraw_requested() || shell.layout_invalid();
  out.messages = std::move(shell.messages());
  return out;
}

Interaction UserInterface::mouse_interaction() {
  if (!root_) return Interaction::None;
  if (auto overlay = root_.widget().overlay(tree_, layout(), {})) {
    Node onode = overlay->layout(window_);
    Interaction i = overlay->mouse_interaction(Layout(onode), cursor_);
    if (i != Interaction::None) return i;
  }
  return root_.widget().mouse_interaction({tree_, layout(), cursor_, {0, 0, window_.width, window_.height}});
}

void UserInterface::draw(QPainter& painter, const InheritedStyle& style) {
  if (!root_) return;
  Renderer renderer(painter);
  const Rect viewport{0, 0, window_.width, window_.height};
  root_.widget().draw({tree_, layout(), cursor_, viewport}, renderer, style);
  if (auto overlay = root_.widget().overlay(tree_, layout(), {})) {
    Node onode = overlay->layout(window_);
    renderer.with_layer(viewport, [&] { overlay->draw(renderer, style, Layout(onode), cursor_); });
  }
}

QImage UserInterface::render(Color background, const InheritedStyle& style, double device_pixel_ratio) {
  // The pixel size is the logical size times the ratio, rounded up and at least 1: a width of
  // 100.5 at ratio 2 gives 201 pixels.
  int w = std::max(1, static_cast<int>(std::ceil(window_.width * device_pixel_ratio)));
  int h = std::max(1, static_cast<int>(std::ceil(window_.height * device_pixel_ratio)));
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(device_pixel_ratio);
  // Alpha is forced to 1, so the frame is opaque whatever background is given.
  frame.fill(to_qcolor(background.alpha(1.0f)));
  QPainter painter(&frame);
  draw(painter, style);
  painter.end();
  return frame;
}

void UserInterface::operate(Operation& operation) {
  if (root_) root_.widget().operate(tree_, layout(), operation);
}

}  // namespace orlune::ui
