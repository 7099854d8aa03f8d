// The widget interface, the events it receives and the builder helpers of every widget.
#pragma once
#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/layout.hpp"

namespace orlune::ui {

class Renderer;

// What widgets publish; the application's own message type travels inside it and is copied on
// every publish, so a widget can send its stored message any number of times.
using Message = std::any;

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct CursorMoved {
  Point position;
};
struct CursorEntered {};
struct CursorLeft {};
struct ButtonPressed {
  MouseButton button = MouseButton::Left;
};
struct ButtonReleased {
  MouseButton button = MouseButton::Left;
};
struct WheelScrolled {
  Vector delta;
};
struct KeyPressed {
  int key = 0;
  std::string text;
};
struct KeyReleased {
  int key = 0;
};
// Sent to every widget right before a frame is drawn.
struct RedrawRequested {};

using Event = std::variant<CursorMoved, CursorEntered, CursorLeft, ButtonPressed, ButtonReleased,
                           WheelScrolled, KeyPressed, KeyReleased, RedrawRequested>;

// The pointer as a widget sees it; unavailable when it is outside the window or covered.
struct Cursor {
  std::optional<Point> position;

  static Cursor at(Point p) { return {p}; }
  static Cursor unavailable() { return {}; }
  bool available() const { return position.has_value(); }
  bool is_over(const Rect& r) const { return position && r.contains(*position); }
};

enum class Status : std::uint8_t { Ignored, Captured };
inline Status merge(Status a, Status b) {
  return (a == Status::Captured || b == Status::Captured) ? Status::Captured : Status::Ignored;
}

// Cursor shapes, ordered: where several widgets answer, the greatest wins.
enum class Interaction : std::uint8_t {
  None,
  Idle,
  Pointer,
  Grab,
  Text,
  Crosshair,
  Working,
  Grabbing,
  NotAllowed
};

// Collects what widgets ask for while an event is routed.
class Shell {
 public:
  void publish(Message message) { messages_.push_back(std::move(message)); }
  void request_redraw() { redraw_ = true; }
  void invalidate_layout() { relayout_ = true; }
  bool redraw_requested() const { return redraw_; }
  bool layout_invalid() const { return relayout_; }
  std::vector<Message>& messages() { return messages_; }

 private:
  std::vector<Message> messages_;
  bool redraw_ = false;
  bool relayout_ = false;
};

// What a parent hands down to the drawing of its children.
struct InheritedStyle {
  Color text_color = WHITE;
};

// Identity of a widget's state type; trees of the same tag keep their state across rebuilds.
struct Tag {
  std::type_index type = typeid(void);
  template <class T>
  static Tag of() {
    return {typeid(T)};
  }
  static Tag stateless() { return {typeid(void)}; }
  bool operator==(const Tag&) const = default;
};

class Widget;
class Element;

// The persistent part of the interface: one node per widget, matched by position and tag.
struct Tree {
  Tag tag;
  std::any state;
  std::vector<Tree> children;

  static Tree make(const Widget& widget);
  // Keeps this tree for the widget when the tags agree (letting the widget diff its children),
  // else starts a fresh one.
  void diff(const Widget& widget);
  // Matches children by position: kept where the tag agrees, replaced where not, cut or extended to
  // the new count.
  void diff_children(const std::vector<Element>& elements);

  template <class T>
  T& state_as() {
    return std::any_cast<T&>(state);
  }
  template <class T>
  const T& state_as() const {
    return std::any_cast<const T&>(state);
  }
};

class Overlay;

// Visits the widget tree, e.g. to find or count widgets.
class Operation {
 public:
  virtual ~Operation() = default;
  virtual void widget(const Widget& widget, Tree& tree, Layout layout) = 0;
};

// Where a widget stands while it is drawn, updated or asked for its cursor: its lasting tree, its
// laid-out place, the pointer and the part of the window that shows.
struct Context {
  Tree& tree;
  Layout layout;
  Cursor cursor;
  Rect viewport;

  Rect bounds() const { return layout.bounds(); }
  bool hovered() const { return cursor.is_over(layout.bounds()); }
  template <class T>
  T& state() const {
    return tree.state_as<T>();
  }
  // The same for child i of the tree and the layout.
  Context child(std::size_t i) const { return {tree.children.at(i), layout.child(i), cursor, viewport}; }
  Context within(const Rect& visible) const { return {tree, layout, cursor, visible}; }
  Context with_cursor(Cursor c) const { return {tree, layout, c, viewport}; }
};

// The widget interface. A widget value is rebuilt by every view; its lasting state lives in the Tree.
class Widget {
 public:
  virtual ~Widget() = default;
  virtual SizeRule size() const = 0;
  // What a parent that encloses this widget should assume about its lengths.
  virtual SizeRule size_hint() const { return size(); }
  virtual Node layout(Tree& tree, const Limits& limits) = 0;
  virtual void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const = 0;
  virtual Tag tag() const { return Tag::stateless(); }
  virtual std::any state() const { return {}; }
  virtual std::vector<Tree> children() const { return {}; }
  virtual void diff(Tree& tree) const { tree.children.clear(); }
  virtual void operate(Tree& tree, Layout layout, Operation& operation) {
    operation.widget(*this, tree, layout);
  }
  virtual Status update(const Context& /*ctx*/, const Event& /*event*/, Shell& /*shell*/) {
    return Status::Ignored;
  }
  virtual Interaction mouse_interaction(const Context& /*ctx*/) const { return Interaction::None; }
  virtual std::unique_ptr<Overlay> overlay(Tree& /*tree*/, Layout /*layout*/, Vector /*translation*/) {
    return nullptr;
  }
};

// An owned widget of any kind: what views build and containers hold.
class Element {
 public:
  Element() = default;
  template <class W>
  requires std::derived_from<W, Widget> Element(W widget)
      : widget_(std::make_unique<W>(std::move(widget))) {}  // NOLINT: widgets convert
  explicit Element(std::unique_ptr<Widget> widget) : widget_(std::move(widget)) {}

  Widget& widget() { return *widget_; }
  const Widget& widget() const { return *widget_; }
  explicit operator bool() const { return widget_ != nullptr; }

 private:
  std::unique_ptr<Widget> widget_;
};

// A widget around one content that hands everything to it; wrappers override only what they add.
class Wrapper : public Widget {
 public:
  explicit Wrapper(Element content) : content_(std::move(content)) {}

  SizeRule size() const override { return content_ ? content_.widget().size() : SizeRule{}; }
  SizeRule size_hint() const override { return content_ ? content_.widget().size_hint() : SizeRule{}; }
  // The content's node as the one child, at the same size.
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override;
  void operate(Tree& tree, Layout layout, Operation& operation) override;
  Status update(const Context& ctx, const Event& event, Shell& shell) override;
  Interaction mouse_interaction(const Context& ctx) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, Layout layout, Vector translation) override;

 protected:
  Widget& content() { return content_.widget(); }
  const Widget& content() const { return content_.widget(); }
  bool has_content() const { return static_cast<bool>(content_); }

 private:
  Element content_;
};

// Setters return the widget itself, so that a view is written as one expression.
template <class Self, class Base = Widget>
class Builder : public Base {
 public:
  using Base::Base;

 protected:
  template <class T, class V>
  Self&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return self();
  }
  Self&& self() { return std::move(static_cast<Self&>(*this)); }
};

// Drawn above the whole interface (tooltips); laid out against the window.
class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual Node layout(Size window) = 0;
  virtual void draw(Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor) = 0;
  virtual Status update(const Event& /*event*/, Layout /*layout*/, Cursor /*cursor*/, Shell& /*shell*/) {
    return Status::Ignored;
  }
  virtual Interaction mouse_interaction(Layout /*layout*/, Cursor /*cursor*/) const {
    return Interaction::None;
  }
};

// Several overlays drawn in order, the later above.
class OverlayGroup : public Overlay {
 public:
  explicit OverlayGroup(std::vector<std::unique_ptr<Overlay>> items) : items_(std::move(items)) {}
  Node layout(Size window) override;
  void draw(Renderer& renderer, const InheritedStyle& style, Layout layout, Cursor cursor) override;
  Status update(const Event& event, Layout layout, Cursor cursor, Shell& shell) override;
  Interaction mouse_interaction(Layout layout, Cursor cursor) const override;

 private:
  std::vector<std::unique_ptr<Overlay>> items_;
};

// None when the list is empty, the one overlay alone, else a group.
std::unique_ptr<Overlay> group_overlays(std::vector<std::unique_ptr<Overlay>> items);

}  // namespace orlune::ui
