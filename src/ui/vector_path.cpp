/*
 * Reads SVG path data with a hand-written scanner into QPainterPaths, turns endpoint arcs into
 * cubic Béziers, writes a drawing out as an SVG document, and builds and paints a VectorShape.
 * Reader keeps one byte offset that moves only on successful reads, so each PathDataError points
 * at the start of the failed token. parse_path_data drives Reader one command at a time, holding
 * the current point, the subpath start and whether the last command closed. VectorShape::build
 * parses every element once; paint only replays the stored paths under a view-box transform.
 */
#include "ui/vector_path.hpp"

#include <QPainter>
#include <QPen>
#include <QRectF>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>

namespace orlune::ui {

std::string PathDataError::text() const {
  return "path data at " + std::to_string(offset) + ": " + message;
}

namespace {

constexpr double PI = std::numbers::pi;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of arguments of each command this reader knows, by its upper-case letter.
int argument_count(char upper) {
  // A -1 marks anything outside the six commands; the parser then reports it as unsupported or
  // unexpected.
  switch (upper) {
    case 'M':
    case 'L':
      return 2;
    case 'H':
    case 'V':
      return 1;
    case 'A':
      return 7;
    case 'Z':
      return 0;
    default:
      return -1;
  }
}

// The other SVG path commands: known, but not read here.
bool is_unsupported_command(char upper) {
  return upper == 'C' || upper == 'S' || upper == 'Q' || upper == 'T' || upper == 'R' || upper == 'B';
}

class Reader {
 public:
  explicit Reader(std::string_view data) : s_(data) {}

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  std::size_t offset() const { return i_; }
  void advance() { ++i_; }

  void skip_spaces() {
    while (!at_end() && is_space(s_[i_])) ++i_;
  }
  // Spaces with at most one comma among them; tells whether there was a comma.
  bool skip_separator() {
    // A second comma is left unread, so ",," makes the following number read fail there.
    skip_spaces();
    if (peek() != ',') return false;
    ++i_;
    skip_spaces();
    return true;
  }
  bool at_number() const {
    const char c = peek();
    return is_digit(c) || c == '.' || c == '-' || c == '+';
  }

  // sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
  std::expected<double, PathDataError> number() {
    // Scans with j and commits to i_ only on success, so a failure leaves the offset at the
    // number's first byte.
    const std::size_t start = i_;
    std::size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
    // The fraction stops at a second point: "1.5.86" reads 1.5 here, and the next read starts at
    // ".86".
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
    }
    // A bare sign or point such as "-" or "." has no digits and is refused.
    if (digits == 0) return std::unexpected(error(start, "expected a number"));
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      // An e without digits is not consumed: "1e" reads as 1, and the e is then met as an
      // unexpected character.
      if (k < s_.size() && is_digit(s_[k])) {
        while (k < s_.size() && is_digit(s_[k])) ++k;
        j = k;
      }
    }
    // from_chars reads no leading '+' and no locale.
    const char* first = s_.data() + start + (s_[start] == '+' ? 1 : 0);
    const char* last = s_.data() + j;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A value such as 1e999 is refused as out of range instead of becoming infinite.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value))) {
      return std::unexpected(error(start, "number out of range"));
    }
    if (ec != std::errc() || end != last) return std::unexpected(error(start, "expected a number"));
    i_ = j;
    return value;
  }

  std::expected<bool, PathDataError> flag() {
    const char c = peek();
    // A flag is exactly one character, so "01" in the flag slots reads as two flags.
    if (c != '0' && c != '1') return std::unexpected(error(i_, "expected an arc flag (0 or 1)"));
    ++i_;
    return c == '1';
  }

  PathDataError error(std::size_t at, std::string message) const { return {at, std::move(message)}; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// A point on the ellipse of centre c, radii rx and ry, turned by phi, at parameter angle t, and the
// derivative there.
struct EllipsePoint {
  QPointF at;
  QPointF tangent;
};

// at is the point on the rotated ellipse at angle t, and tangent is its derivative with respect to
// t, which the arc conversion scales into Bézier handles.
EllipsePoint ellipse_point(QPointF c, double rx, double ry, double cos_phi, double sin_phi, double t) {
  const double ct = std::cos(t), st = std::sin(t);
  return {{c.x() + rx * cos_phi * ct - ry * sin_phi * st, c.y() + rx * sin_phi * ct + ry * cos_phi * st},
          {-rx * cos_phi * st - ry * sin_phi * ct, -rx * sin_phi * st + ry * cos_phi * ct}};
}

}  // namespace

void append_svg_arc(QPainterPath& path, double rx, double ry, double x_axis_rotation_degrees, bool large_arc,
                    bool sweep, QPointF to) {
  const QPointF from = path.currentPosition();
  // Both early exits happen before any division by a radius.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  // F.6.5: the end points in the ellipse's own axes, half-way between them as the origin.
  const double phi = std::fmod(x_axis_rotation_degrees, 360.0) * PI / 180.0;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = cos_phi * dx + sin_phi * dy;
  const double y1 = -sin_phi * dx + cos_phi * dy;
  // F.6.6: radii too small to reach from one end point to the other grow until they just do.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double rx2 = rx * rx, ry2 = ry * ry, x12 = x1 * x1, y12 = y1 * y1;
  const double numerator = rx2 * ry2 - rx2 * y12 - ry2 * x12;
  const double denominator = rx2 * y12 + ry2 * x12;
  // The max with 0 absorbs small negative rounding once the radii just fit; in the example above
  // the coefficient is 0, so the centre is the midpoint (5,0).
  double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
  // Of the two possible centres, equal flags pick the one on the opposite side.
  if (large_arc == sweep) coefficient = -coefficient;
  const double cx1 = coefficient * rx * y1 / ry;
  const double cy1 = -coefficient * ry * x1 / rx;
  const QPointF centre(cos_phi * cx1 - sin_phi * cy1 + (from.x() + to.x()) / 2,
                       sin_phi * cx1 + cos_phi * cy1 + (from.y() + to.y()) / 2);
  const double start = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  const double end = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
  double delta = end - start;
  // The sweep flag picks the direction: positive angles (clockwise on a y-down screen) for 1.
  if (sweep && delta < 0) delta += 2 * PI;
  if (!sweep && delta > 0) delta -= 2 * PI;

  // Cubic Béziers of at most a quarter turn each, their handles 4/3 tan(a/4) along the tangents.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (PI / 2) - 1e-9)));
  const double step = delta / segments;
  // The factor takes the sign of step, so the handles follow the direction of travel; for a
  // quarter-turn step it is about 0.552.
  const double handle = 4.0 / 3.0 * std::tan(step / 4);
  EllipsePoint a = ellipse_point(centre, rx, ry, cos_phi, sin_phi, start);
  for (int i = 1; i <= segments; ++i) {
    const EllipsePoint b = ellipse_point(centre, rx, ry, cos_phi, sin_phi, start + step * i);
    // The last segment ends exactly at to, so rounding in the ellipse evaluation leaves no gap
    // before the next command.
    const QPointF end_point = i == segments ? to : b.at;
    path.cubicTo(a.at + handle * a.tangent, b.at - handle * b.tangent, end_point);
    a = b;
  }
}

std::expected<QPainterPath, PathDataError> parse_path_data(std::string_view data) {
  Reader r(data);
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  r.skip_spaces();
  // Empty or all-space input is an error at offset 0.
  if (r.at_end()) return std::unexpected(r.error(0, "no path data"));
  if (r.peek() != 'M' && r.peek() != 'm') {
    return std::unexpected(r.error(r.offset(), "path data must start with a moveto (M or m)"));
  }

  QPointF current;      // the current point
  QPointF start;        // where the current subpath started
  bool closed = false;  // the last command was Z: a drawing command starts again at `start`
  char command = 0;
  while (true) {
    r.skip_spaces();
    if (r.at_end()) break;
    const char c = r.peek();
    bool repeat = false;
    // Only a command with arguments accepts a comma before a repeated group, and a number must
    // follow; after Z the comma falls through and is refused as an unexpected character.
    if (c == ',' && command != 0 && command != 'Z' && command != 'z') {
      // A comma between two argument groups of the same command.
      r.advance();
      r.skip_spaces();
      if (!r.at_number()) return std::unexpected(r.error(r.offset(), "expected a number"));
      repeat = true;
    } else if (r.at_number()) {
      // Numbers after Z without a new command letter are refused rather than read as repeats.
      if (command == 'Z' || command == 'z') {
        return std::unexpected(r.error(r.offset(), "closepath (Z) takes no numbers"));
      }
      repeat = true;
    }
    if (repeat) {
      // Further coordinates after a moveto are lines.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    } else {
      // Upper-cases ASCII by hand, so the result does not depend on locale.
      const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (argument_count(upper) < 0) {
        if (is_unsupported_command(upper)) {
          return std::unexpected(r.error(r.offset(), std::string("unsupported command '") + c + "'"));
        }
        return std::unexpected(r.error(r.offset(), std::string("unexpected character '") + c + "'"));
      }
      command = c;
      r.advance();
    }

    const char upper = static_cast<char>(command >= 'a' && command <= 'z' ? command - 'a' + 'A' : command);
    const bool relative = command != upper;
    const int count = argument_count(upper);
    double args[7] = {};
    for (int k = 0; k < count; ++k) {
      if (k == 0) {
        r.skip_spaces();
      } else {
        // Later arguments may be split by spaces with at most one comma, or by nothing where the
        // next token starts with a sign or point.
        r.skip_separator();
      }
      if (upper == 'A' && (k == 3 || k == 4)) {
        auto f = r.flag();
        if (!f) return std::unexpected(f.error());
        args[k] = *f ? 1 : 0;
      } else {
        auto v = r.number();
        if (!v) return std::unexpected(v.error());
        args[k] = *v;
      }
    }

    // After a Z, a drawing command first moves to the subpath start, so its segment begins a new
    // subpath there.
    if (upper != 'M' && upper != 'Z' && closed) path.moveTo(start);
    closed = false;
    // Relative commands add to the current point; since current starts at (0,0), a leading m acts
    // as M.
    const QPointF base = relative ? current : QPointF();
    switch (upper) {
      case 'M':
        current = base + QPointF(args[0], args[1]);
        start = current;
        path.moveTo(current);
        break;
      case 'L':
        current = base + QPointF(args[0], args[1]);
        path.lineTo(current);
        break;
      case 'H':
        current.setX((relative ? current.x() : 0) + args[0]);
        path.lineTo(current);
        break;
      case 'V':
        current.setY((relative ? current.y() : 0) + args[0]);
        path.lineTo(current);
        break;
      case 'A': {
        const QPointF to = base + QPointF(args[5], args[6]);
        append_svg_arc(path, args[0], args[1], args[2], args[3] != 0, args[4] != 0, to);
        // The current point becomes the requested end even when the arc collapses to a line or to
        // nothing.
        current = to;
        break;
      }
      case 'Z':
        path.closeSubpath();
        // Relative coordinates after Z count from the subpath start.
        current = start;
        closed = true;
        break;
      default:
        break;
    }
  }
  return path;
}

namespace {

std::string format_number(double v) {
  char buffer[32];
  // to_chars writes the shortest round-trip form without locale; on failure, 0 is written.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string svg_document(const VectorSource& source) {
  std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )" +
                    format_number(source.view_box.width()) + " " + format_number(source.view_box.height()) +
                    "\" ";
  // Fill and stroke go on the root element, so every child inherits the single VectorPaint.
  if (source.paint.fill) {
    out += R"(fill="#000" stroke="none")";
  } else {
    out += R"(fill="none" stroke="#000" stroke-width=")" + format_number(source.paint.stroke_width) +
           R"(" stroke-linecap="round" stroke-linejoin="round")";
  }
  out += ">";
  for (const VectorElement& e : source.elements) {
    if (const auto* p = std::get_if<PathElement>(&e)) {
      out += R"(<path d=")" + std::string(p->data) + "\"/>";
    } else {
      const auto& c = std::get<CircleElement>(e);
      out += R"(<circle cx=")" + format_number(c.cx) + R"(" cy=")" + format_number(c.cy) + R"(" r=")" +
             format_number(c.r) + "\"/>";
    }
  }
  return out + "</svg>";
}

std::expected<VectorShape, std::string> VectorShape::build(const VectorSource& source) {
  if (!(source.view_box.width() > 0 && source.view_box.height() > 0))
    return std::unexpected("empty view box");
  // The stroke width is checked only for stroked drawings; a filled drawing ignores it.
  if (!source.paint.fill && !(source.paint.stroke_width > 0 && std::isfinite(source.paint.stroke_width))) {
    return std::unexpected("bad stroke width");
  }
  VectorShape shape;
  shape.view_box_ = source.view_box;
  shape.paint_ = source.paint;
  for (std::size_t i = 0; i < source.elements.size(); ++i) {
    const VectorElement& e = source.elements[i];
    if (const auto* p = std::get_if<PathElement>(&e)) {
      auto path = parse_path_data(p->data);
      // The first bad element stops the build, with its index before the parse error, e.g.
      // "element 2: path data at 5: expected a number".
      if (!path) return std::unexpected("element " + std::to_string(i) + ": " + path.error().text());
      shape.paths_.push_back(std::move(*path));
    } else {
      const auto& c = std::get<CircleElement>(e);
      if (!std::isfinite(c.cx) || !std::isfinite(c.cy) || !std::isfinite(c.r) || c.r < 0) {
        return std::unexpected("element " + std::to_string(i) + ": bad circle");
      }
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      if (c.r > 0) path.addEllipse(QPointF(c.cx, c.cy), c.r, c.r);  // a zero radius draws nothing
      // An empty path is still stored, so path i always matches element i.
      shape.paths_.push_back(std::move(path));
    }
  }
  return shape;
}

void VectorShape::paint(QPainter& painter, const QRectF& target) const {
  // Returning early also avoids dividing by a zero view-box size below.
  if (view_box_.isEmpty() || target.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(target.topLeft());
  // The scale can differ per axis, so the aspect ratio is not kept; the stroke width is in
  // view-box units and scales with it.
  painter.scale(target.width() / view_box_.width(), target.height() / view_box_.height());
  if (paint_.fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
  } else {
    painter.setPen(QPen(Qt::black, paint_.stroke_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
  }
  for (const QPainterPath& path : paths_) painter.drawPath(path);
  painter.restore();
}

}  // namespace orlune::ui
