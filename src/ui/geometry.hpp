// Points, sizes, rectangles and padding in logical units.
#pragma once
#include <algorithm>
#include <cstdint>

namespace orlune::ui {

// Logical units (before the display's scale factor), as every size of the window is given.
struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Vector {
  float x = 0;
  float y = 0;
  bool operator==(const Vector&) const = default;
};

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  bool operator==(const Rect&) const = default;
  Point position() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Half-open on the far edges, so neighbouring boxes never both hold a point.
  bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
  bool intersects(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  Rect intersection(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
  }
  Rect translated(Vector v) const { return {x + v.x, y + v.y, width, height}; }
};

// Space inside a box, per side.
struct Padding {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;

  static Padding all(float v) { return {v, v, v, v}; }
  static Padding xy(float horizontal, float vertical) { return {vertical, horizontal, vertical, horizontal}; }
  bool operator==(const Padding&) const = default;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  // Shrinks the padding to the room that the content leaves inside outer: top before bottom,
  // left before right.
  Padding fit(Size inner, Size outer) const;
};

inline Padding Padding::fit(Size inner, Size outer) const {
  float v = std::max(0.0f, outer.height - inner.height);
  float h = std::max(0.0f, outer.width - inner.width);
  Padding p;
  p.top = std::min(top, v);
  p.bottom = std::min(bottom, v - p.top);
  p.left = std::min(left, h);
  p.right = std::min(right, h - p.left);
  return p;
}

// A length rule along one axis.
struct Length {
  enum class Kind : std::uint8_t { Fill, FillPortion, Shrink, Fixed };
  Kind kind = Kind::Shrink;
  float value = 0;  // the portion or the fixed amount

  constexpr Length() = default;
  constexpr Length(float fixed) : kind(Kind::Fixed), value(fixed) {}  // NOLINT: fixed lengths read best bare
  constexpr Length(Kind k, float v) : kind(k), value(v) {}
  static constexpr Length fill() { return {Kind::Fill, 1}; }
  static constexpr Length portion(std::uint16_t n) { return {Kind::FillPortion, static_cast<float>(n)}; }
  static constexpr Length shrink() { return {Kind::Shrink, 0}; }
  static constexpr Length fixed(float v) { return {Kind::Fixed, v}; }

  bool operator==(const Length&) const = default;
  bool is_fill() const { return kind == Kind::Fill || kind == Kind::FillPortion; }
  // Share of the remaining space: 1 for fill, n for a portion, 0 otherwise.
  std::uint16_t fill_factor() const {
    if (kind == Kind::Fill) return 1;
    if (kind == Kind::FillPortion) return static_cast<std::uint16_t>(value);
    return 0;
  }
  // Fill for any filling length, shrink for the rest.
  Length fluid() const { return is_fill() ? fill() : shrink(); }
  // A shrinking length takes on the fill of a child it encloses.
  Length enclose(Length child) const { return kind == Kind::Shrink && child.is_fill() ? child : *this; }
};

struct SizeRule {
  Length width;
  Length height;
  bool operator==(const SizeRule&) const = default;
  // A child with a fixed zero side takes no place in a row or column.
  bool is_void() const {
    return (width.kind == Length::Kind::Fixed && width.value == 0) ||
           (height.kind == Length::Kind::Fixed && height.value == 0);
  }
};

enum class Alignment : std::uint8_t { Start, Center, End };

// RGBA with components from 0 to 1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  bool operator==(const Color&) const = default;
  static constexpr Color rgb8(int r, int g, int b, float a = 1.0f) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            a};
  }
  constexpr Color alpha(float new_alpha) const { return {r, g, b, new_alpha}; }
  constexpr Color scale_alpha(float k) const { return {r, g, b, a * k}; }
};

inline constexpr Color WHITE{1, 1, 1, 1};
inline constexpr Color BLACK{0, 0, 0, 1};
inline constexpr Color TRANSPARENT_BLACK{0, 0, 0, 0};

}  // namespace orlune::ui
