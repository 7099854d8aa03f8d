// SVG path data read into QPainterPaths: each command absolute and relative, implicit repeats,
// compact numbers and arc flags, arcs through their centre form, and the data that is refused.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "ui/vector_path.hpp"

namespace orlune::ui {
namespace {

std::string number(double v) {
  v = std::round(v * 1000) / 1000;
  if (v == 0) v = 0;  // no "-0"
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

// The path's elements: "M x,y", "L x,y", "C x1,y1 x2,y2 x,y", at three decimals.
std::string dump(const QPainterPath& path) {
  std::string out;
  auto point = [](const QPainterPath::Element& e) { return number(e.x) + "," + number(e.y); };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    if (!out.empty()) out += " ";
    switch (e.type) {
      case QPainterPath::MoveToElement:
        out += "M" + point(e);
        break;
      case QPainterPath::LineToElement:
        out += "L" + point(e);
        break;
      case QPainterPath::CurveToElement:
        out += "C" + point(e) + " " + point(path.elementAt(i + 1)) + " " + point(path.elementAt(i + 2));
        i += 2;
        break;
      case QPainterPath::CurveToDataElement:
        out += "?";
        break;
    }
  }
  return out;
}

std::string parsed(const char* data) {
  auto path = parse_path_data(data);
  if (!path) return "error: " + path.error().text();
  return dump(*path);
}

struct Row {
  const char* data;
  const char* path;
};

TEST(PathData, ReadsTheTable) {
  const Row rows[] = {
      // Lines, absolute and relative.
      {"M1 2L3 4", "M1,2 L3,4"},
      {"m1 2l3 4", "M1,2 L4,6"},
      {"M1 2l3 4L0 0l1 1", "M1,2 L4,6 L0,0 L1,1"},
      {"M0 0H5V5h-2v-1", "M0,0 L5,0 L5,5 L3,5 L3,4"},
      {"M1 1h2H0v3V1", "M1,1 L3,1 L0,1 L0,4 L0,1"},
      // Implicit repeats: after a moveto as lines, after the others as the same command.
      {"M1 2 3 4 5 6", "M1,2 L3,4 L5,6"},
      {"m1 2 3 4 5 6", "M1,2 L4,6 L9,12"},
      {"M0 0h1 2 3", "M0,0 L1,0 L3,0 L6,0"},
      {"M0 0v1-2", "M0,0 L0,1 L0,-1"},
      {"M0 0L1 1 2 0", "M0,0 L1,1 L2,0"},
      {"M3 10.5 12 3l9 7.5", "M3,10.5 L12,3 L21,10.5"},
      // A second moveto starts a new subpath; relative to the current point.
      {"M1 1h1M5 5h1m1 1h1", "M1,1 L2,1 M5,5 L6,5 M7,6 L8,6"},
      // Closing: back to the subpath's start, which is the next relative command's origin.
      {"M0 0L1 0 1 1Z", "M0,0 L1,0 L1,1 L0,0"},
      {"M1 1h1zl0 1", "M1,1 L2,1 L1,1 M1,1 L1,2"},
      {"M1 1h1zm1 1h1", "M1,1 L2,1 L1,1 M2,2 L3,2"},
      {"M1 1h1z M5 5h1", "M1,1 L2,1 L1,1 M5,5 L6,5"},
      // Compact numbers: a second point or a sign starts the next number.
      {"M1.5.86L-1-2", "M1.5,0.86 L-1,-2"},
      {"M.5.5l.5.5", "M0.5,0.5 L1,1"},
      {"M1.,2.L3-.5", "M1,2 L3,-0.5"},
      {"M1e1 2E-1L1e+1-1e0", "M10,0.2 L10,-1"},
      {"M+1+2", "M1,2"},
      {"M-0-0", "M0,0"},
      // Separators: any whitespace, one comma between numbers or between argument groups.
      {" \t\nM 1 , 2 \r\n L 3,4,5 , 6 ", "M1,2 L3,4 L5,6"},
      {"M1,2,3,4", "M1,2 L3,4"},
      // Arcs: the sweep flag picks the side, 1 being positive angles (clockwise on screen).
      {"M0 0A1 1 0 0 1 2 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0"},
      {"M0 0A1 1 0 0 0 2 0", "M0,0 C0,0.552 0.448,1 1,1 C1.552,1 2,0.552 2,0"},
      {"M0 0a1 1 0 0 1 2 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0"},
      // A quarter turn is one curve, its handles 4/3 tan(22.5°) = 0.552 along the tangents.
      {"M1 0A1 1 0 0 1 0 1", "M1,0 C1,0.552 0.552,1 0,1"},
      {"M1 0A1 1 0 1 0 0 1", "M1,0 C1,-0.552 0.552,-1 0,-1 C-0.552,-1 -1,-0.552 -1,0 C-1,0.552 -0.552,1 0,1"},
      // Flags need no separator, nor does the number after them.
      {"M0 0A1 1 0 012 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0"},
      {"M2 0a1 1 0 0 1-2 0", "M2,0 C2,0.552 1.552,1 1,1 C0.448,1 0,0.552 0,0"},
      {"M2 0a1,1,0,0,1,-2,0", "M2,0 C2,0.552 1.552,1 1,1 C0.448,1 0,0.552 0,0"},
      {"M2 0a1 1 0 00-2 0", "M2,0 C2,-0.552 1.552,-1 1,-1 C0.448,-1 0,-0.552 0,0"},
      // Radii too small for the end points grow until they reach: here to 1.
      {"M0 0A0.5 0.5 0 0 1 2 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0"},
      {"M0 0A0.5 0.5 0 1 0 2 0", "M0,0 C0,0.552 0.448,1 1,1 C1.552,1 2,0.552 2,0"},
      // Radii without their signs; a zero radius is a line; equal end points draw nothing.
      {"M0 0A-1 -1 0 0 1 2 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0"},
      {"M0 0A0 1 0 0 1 2 0", "M0,0 L2,0"},
      {"M1 1A1 1 0 0 1 1 1L2 2", "M1,1 L2,2"},
      // Repeated arc arguments are more arcs.
      {"M0 0a1 1 0 0 1 2 0 1 1 0 0 1 2 0",
       "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0 C2,-0.552 2.448,-1 3,-1 C3.552,-1 4,-0.552 4,0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    EXPECT_EQ(parsed(row.data), row.path);
  }
}

struct ArcRow {
  const char* data;
  QRectF bounds;  // the tight bounds of the drawn curve
  int curves;
};

TEST(PathData, ArcsThroughTheirCentre) {
  const double root3 = std::sqrt(3.0);
  const ArcRow rows[] = {
      // Radius 2 over a chord of 2: the centres lie √3 below and above the chord's middle.
      {"M0 0A2 2 0 0 1 2 0", QRectF(0, root3 - 2, 2, 2 - root3), 1},
      {"M0 0A2 2 0 0 0 2 0", QRectF(0, 0, 2, 2 - root3), 1},
      // The large arcs of the same: 300 degrees round the other centre.
      {"M0 0A2 2 0 1 1 2 0", QRectF(-1, -root3 - 2, 4, root3 + 2), 4},
      {"M0 0A2 2 0 1 0 2 0", QRectF(-1, 0, 4, root3 + 2), 4},
      // An ellipse turned a quarter: its long axis upright, just reaching across the chord.
      {"M0 0A2 1 90 0 1 2 0", QRectF(0, -2, 2, 2), 2},
      // Unturned, the same radii are long enough: a sixth of the ellipse round (1, √3/2).
      {"M0 0A2 1 0 0 1 2 0", QRectF(0, root3 / 2 - 1, 2, 1 - root3 / 2), 1},
      // Turned 45 degrees, a circle's radius unchanged: the same as unturned.
      {"M0 0A1 1 45 0 1 2 0", QRectF(0, -1, 2, 1), 2},
  };
  for (const ArcRow& row : rows) {
    SCOPED_TRACE(row.data);
    auto path = parse_path_data(row.data);
    ASSERT_TRUE(path.has_value()) << path.error().text();
    const QRectF b = path->boundingRect();
    EXPECT_NEAR(b.left(), row.bounds.left(), 1e-3);
    EXPECT_NEAR(b.top(), row.bounds.top(), 1e-3);
    EXPECT_NEAR(b.right(), row.bounds.right(), 1e-3);
    EXPECT_NEAR(b.bottom(), row.bounds.bottom(), 1e-3);
    EXPECT_EQ((path->elementCount() - 1) / 3, row.curves);
    EXPECT_EQ(path->currentPosition(), QPointF(2, 0)) << "ends on its end point";
  }
  // Every point of a circular arc is one radius from the centre, midway too.
  auto half = parse_path_data("M0 0A5 5 0 0 1 10 0");
  ASSERT_TRUE(half.has_value());
  for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
    const QPointF p = half->pointAtPercent(t) - QPointF(5, 0);
    EXPECT_NEAR(std::hypot(p.x(), p.y()), 5, 0.01) << t;
  }
}

struct ErrorRow {
  const char* data;
  std::size_t offset;
  const char* message;
};

TEST(PathData, RefusesWhatItDoesNotRead) {
  const ErrorRow rows[] = {
      {"", 0, "no path data"},
      {" \n", 0, "no path data"},
      {"L1 2", 0, "must start with a moveto"},
      {",M1 2", 0, "must start with a moveto"},
      {"1 2", 0, "must start with a moveto"},
      {"M1", 2, "expected a number"},
      {"M1 2L", 5, "expected a number"},
      {"M1 2 3", 6, "expected a number"},
      {"M1,,2", 3, "expected a number"},
      {"M,1 2", 1, "expected a number"},
      {"M1 2,", 5, "expected a number"},
      {"M1 2L3 4,,5 6", 9, "expected a number"},
      {"M. 2", 1, "expected a number"},
      {"M-.e1 2", 1, "expected a number"},
      {"M1e 2", 2, "expected a number"},
      {"M1 2e", 4, "unexpected character 'e'"},
      {"M1e999 0", 1, "number out of range"},
      {"M1 2C1 2 3 4 5 6", 4, "unsupported command 'C'"},
      {"M1 2c1 2 3 4 5 6", 4, "unsupported command 'c'"},
      {"M1 2S1 2 3 4", 4, "unsupported command 'S'"},
      {"M1 2Q1 2 3 4", 4, "unsupported command 'Q'"},
      {"M1 2t3 4", 4, "unsupported command 't'"},
      {"M1 2 x", 5, "unexpected character 'x'"},
      {"M1 2L3 4 #", 9, "unexpected character '#'"},
      {"M1 2z3 4", 5, "closepath (Z) takes no numbers"},
      {"M1 2z,M3 4", 5, "unexpected character ','"},
      {"M0 0A1 1 0 2 1 2 0", 11, "expected an arc flag"},
      {"M0 0A1 1 0 0 -1 2 0", 13, "expected an arc flag"},
      {"M0 0A1 1 0 0 1 2", 16, "expected a number"},
      {"M0 0A1 1 0 0", 12, "expected an arc flag"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.data);
    auto path = parse_path_data(row.data);
    ASSERT_FALSE(path.has_value()) << "read as " << dump(*path);
    EXPECT_EQ(path.error().offset, row.offset) << path.error().text();
    EXPECT_NE(path.error().message.find(row.message), std::string::npos) << path.error().text();
  }
  EXPECT_EQ(parse_path_data("M1 2C").error().text(), "path data at 4: unsupported command 'C'");
}

TEST(VectorShape, BuildsEachElementOrSaysWhichFailed) {
  VectorSource source{QSizeF(24, 24),
                      {.fill = false, .stroke_width = 2},
                      {PathElement{"M1 1h5"}, CircleElement{12, 12, 3}, CircleElement{1, 1, 0}}};
  auto shape = VectorShape::build(source);
  ASSERT_TRUE(shape.has_value()) << shape.error();
  ASSERT_EQ(shape->paths().size(), 3u);
  EXPECT_EQ(shape->paths()[1].boundingRect(), QRectF(9, 12 - 3, 6, 6));
  EXPECT_TRUE(shape->paths()[2].isEmpty()) << "a zero radius draws nothing";

  source.elements.push_back(PathElement{"M1 1q2 2 3 3"});
  auto bad = VectorShape::build(source);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "element 3: path data at 4: unsupported command 'q'");

  EXPECT_FALSE(VectorShape::build({QSizeF(24, 24), {}, {CircleElement{1, 1, -1}}}).has_value());
  EXPECT_FALSE(VectorShape::build({QSizeF(0, 24), {}, {}}).has_value());
}

TEST(VectorShape, WritesTheSameDrawingAsAnSvgDocument) {
  const VectorSource stroked{QSizeF(24, 24),
                             {.fill = false, .stroke_width = 1.9},
                             {CircleElement{9, 8, 3.5}, PathElement{"M2.5 20a6.5 6.5 0 0 1 13 0"}}};
  EXPECT_EQ(svg_document(stroked),
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" )"
            R"(stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">)"
            R"(<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/></svg>)");
  const VectorSource filled{QSizeF(24, 24), {.fill = true}, {PathElement{"M7 4.5v15z"}}};
  EXPECT_EQ(svg_document(filled),
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="#000" stroke="none">)"
            R"(<path d="M7 4.5v15z"/></svg>)");
}

}  // namespace
}  // namespace orlune::ui
