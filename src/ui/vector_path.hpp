// Vector drawings of our own, without an SVG library: SVG path data read into a QPainterPath, and
// shapes made of paths and circles in a view box, painted in black with QPainter (QtGui only).
#pragma once
#include <QPainterPath>
#include <QSizeF>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QPainter;
class QRectF;

namespace orlune::ui {

// Why path data was refused: the byte offset where reading stopped and what was wrong there.
struct PathDataError {
  std::size_t offset = 0;
  std::string message;
  // "path data at <offset>: <message>"
  std::string text() const;
};

// Reads SVG path data made of the commands M, L, H, V, A and Z, each absolute (upper case) or
// relative (lower case), into a path in the data's own units. Follows the SVG grammar: a command's
// arguments may repeat without the letter again (after M/m as lines), numbers need no separator where
// the next one starts with a sign or a second point ("1.5.86" is 1.5 then .86), arc flags are a single
// 0 or 1 with no separator needed after them ("0 0 1-1 1"). Arcs are turned into cubic Béziers of at
// most a quarter turn each, radii too small for their end points scaled up as SVG says. Anything
// else (curve commands, a missing or malformed number, a stray character, data not starting with a
// moveto) is refused as a whole: no path rather than a partial or wrong one.
std::expected<QPainterPath, PathDataError> parse_path_data(std::string_view data);

// Appends an SVG endpoint arc from the path's current point to `to` (SVG 1.1 appendix F.6: radii
// taken without sign and scaled up when too small, a zero radius drawing a line, equal end points
// nothing).
void append_svg_arc(QPainterPath& path, double rx, double ry, double x_axis_rotation_degrees, bool large_arc,
                    bool sweep, QPointF to);

// One element of a drawing as SVG writes it: a <path> with its data, or a <circle>.
struct PathElement {
  std::string_view data;
};
struct CircleElement {
  double cx = 0;
  double cy = 0;
  double r = 0;
};
using VectorElement = std::variant<PathElement, CircleElement>;

// How every element is painted, in black: filled (non-zero rule, no outline) or stroked with
// round caps and joins and nothing filled.
struct VectorPaint {
  bool fill = false;
  double stroke_width = 1;
};

// A drawing's source: a view box from (0, 0), its paint and its elements in drawing order.
struct VectorSource {
  QSizeF view_box;
  VectorPaint paint;
  std::vector<VectorElement> elements;
};

// The same drawing as a standalone SVG document (for comparing with an SVG renderer).
std::string svg_document(const VectorSource& source);

// A drawing read from its source: one path per element, in view-box units.
class VectorShape {
 public:
  VectorShape() = default;
  // Refuses path data that parse_path_data refuses, a negative or non-finite circle, an empty view box.
  static std::expected<VectorShape, std::string> build(const VectorSource& source);

  QSizeF view_box() const { return view_box_; }
  const std::vector<QPainterPath>& paths() const { return paths_; }
  // Paints the drawing antialiased in black, its view box stretched onto target, each element on its
  // own as an SVG renderer does.
  void paint(QPainter& painter, const QRectF& target) const;

 private:
  QSizeF view_box_;
  VectorPaint paint_;
  std::vector<QPainterPath> paths_;
};

}  // namespace orlune::ui
