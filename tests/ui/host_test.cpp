// The frameless window: messages from other threads reach update on the GUI thread, window events,
// redraws, screenshots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <atomic>
#include <thread>

#include "ui/container.hpp"
#include "ui/flex.hpp"
#include "ui/host.hpp"
#include "ui/mouse_area.hpp"
#include "ui/style.hpp"
#include "ui_support.hpp"

namespace orlune::ui {
namespace {

// Each update call appends the message and the thread it ran on. The "wide" message switches the
// red box from 100 to 200 units wide, so a test can read the new width off the layout and see that
// the view was rebuilt after update.
struct Model {
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  int views = 0;
  bool wide = false;
};

// Every closure captures m by reference, so the Model must outlive the Host built from this
// Program.
Program program_for(Model& m) {
  Program p;
  p.update = [&m](Message msg) {
    m.threads.push_back(std::this_thread::get_id());
    // std::any_cast throws std::bad_any_cast for anything but a std::string; every message these
    // tests post or map is a string.
    m.seen.push_back(std::any_cast<std::string>(msg));
    if (m.seen.back() == "wide") m.wide = true;
  };
  p.view = [&m]() -> Element {
    ++m.views;
    return row(
        mouse_area(container(space(m.wide ? 200 : 100, 50)).style(solid_fill_style(Color::rgb8(255, 0, 0))))
            .on_press(std::string("press")));
  };
  // Opened becomes "opened", and Resized becomes "resized" plus the width truncated to int (500.0
  // gives "resized 500"). Every other event yields no message.
  p.window_event = [](WindowId, const WindowEvent& e) -> std::optional<Message> {
    if (std::holds_alternative<window::Opened>(e)) return std::string("opened");
    if (auto* r = std::get_if<window::Resized>(&e))
      return "resized " + std::to_string(static_cast<int>(r->size.width));
    return std::nullopt;
  };
  p.title = [] { return std::string("ORLUNE Launcher"); };
  return p;
}

// Moves carry no button, a press holds the left button, and a release reports the left button with
// nothing held. The local point is mapped to a global one through the widget, and sendEvent
// delivers the event before returning.
void mouse(QWidget& w, QEvent::Type type, QPoint p) {
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent e(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

// Runs the Qt event loop in slices of up to 10 ms until done returns true or 60 seconds pass.
// Callers check afterwards, so a timeout shows up as a failed expectation rather than a hang.
void pump_until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

WindowSettings settings() {
  WindowSettings s;
  s.title = "ORLUNE Launcher";
  s.size = {400, 300};
  s.min_size = Size{300, 200};
  s.icon = ImageHandle::from_encoded(embedded(WINDOW_ICON));
  return s;
}

TEST(Host, MessagesFromWorkersReachUpdateOnTheGuiThread) {
  test::qt_app();
  Model m;
  Host host(settings(), program_for(m));
  EXPECT_EQ(host.windowTitle(), QStringLiteral("ORLUNE Launcher"));
  EXPECT_EQ(host.minimumSize(), QSize(300, 200));
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(host.windowIcon().isNull());
  Poster post = host.poster();
  std::thread worker([post] {
    for (int i = 0; i < 5; ++i) post(std::string("task ") + std::to_string(i));
    post(std::string("wide"));
  });
  // The join ensures all six posts are queued before any are handled; they must then arrive in
  // posting order.
  worker.join();
  pump_until([&] { return m.seen.size() >= 6; });
  ASSERT_EQ(m.seen.size(), 6u);
  EXPECT_EQ(m.seen.front(), "task 0");
  EXPECT_EQ(m.seen.back(), "wide");
  // Each recorded id must equal this test's thread, the one running the Qt event loop.
  for (auto id : m.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // The view was rebuilt after the batch.
  EXPECT_EQ(host.user_interface().layout().child(0).bounds().width, 200);
}

TEST(Host, ACentredWindowOpensInsideTheAvailableAreaOfItsScreen) {
  test::qt_app();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  const float width = static_cast<float>(area.width()), height = static_cast<float>(area.height());
  struct Case {
    const char* name;
    Size size;
    Size minimum;
    QRect expected;
  };
  // "fits" is centred, a quarter of the area in from each side. "shrinks" clamps to the area
  // because the minimum fits. In the last case the minimum exceeds the area by 40 x 20: it stays
  // centred horizontally (x - 20) but its top is kept at the area's top.
  const Case cases[] = {
      {"fits",
       {width / 2, height / 2},
       {10, 10},
       QRect(area.x() + area.width() / 4, area.y() + area.height() / 4, area.width() / 2, area.height() / 2)},
      {"shrinks to the area", {width + 100, height + 100}, {width - 50, height - 50}, area},
      {"at its minimum, top edge at the top",
       {width + 100, height + 100},
       {width + 40, height + 20},
       QRect(area.x() - 20, area.y(), area.width() + 40, area.height() + 20)},
  };
  for (const Case& c : cases) {
    Model m;
    WindowSettings s = settings();
    s.size = c.size;
    s.min_size = c.minimum;
    Host host(s, program_for(m));
    // The geometry is checked right after construction, before any show.
    EXPECT_EQ(host.geometry(), c.expected) << c.name;
  }
}

TEST(Host, WindowEventsClicksAndScreenshots) {
  test::qt_app();
  Model m;
  Host host(settings(), program_for(m));
  // Showing the window raises Opened, so "opened" is the first message update sees.
  host.show();
  pump_until([&] { return !m.seen.empty(); });
  ASSERT_FALSE(m.seen.empty());
  EXPECT_EQ(m.seen.front(), "opened");

  mouse(host, QEvent::MouseMove, {20, 20});
  mouse(host, QEvent::MouseButtonPress, {20, 20});
  mouse(host, QEvent::MouseButtonRelease, {20, 20});
  pump_until([&] { return m.seen.back() == "press"; });
  EXPECT_EQ(m.seen.back(), "press");

  host.resize(500, 300);
  pump_until([&] { return m.seen.back() == "resized 500"; });
  EXPECT_EQ(m.seen.back(), "resized 500");

  // The screenshot is row-major RGBA at four bytes a pixel. (10, 10) lies inside the red box at
  // the top left.
  Screenshot shot = host.screenshot();
  ASSERT_EQ(shot.width, 500u);
  ASSERT_EQ(shot.height, 300u);
  ASSERT_EQ(shot.rgba.size(), 500u * 300 * 4);
  // For example, (450, 250) is at byte (250 * 500 + 450) * 4 = 501800.
  auto px = [&](int x, int y) { return &shot.rgba[(static_cast<std::size_t>(y) * 500 + x) * 4]; };
  EXPECT_EQ(px(10, 10)[0], 255);
  EXPECT_EQ(px(10, 10)[1], 0);
  EXPECT_EQ(px(10, 10)[3], 255);
  // Outside the box: the window background rgb(11, 13, 20).
  EXPECT_EQ(px(450, 250)[0], 11);
  EXPECT_EQ(px(450, 250)[1], 13);
  EXPECT_EQ(px(450, 250)[2], 20);

  // Posting after the window is gone is dropped quietly.
  Poster late = host.poster();
  host.close();
  {
    // doomed shares m through its program, so any delivery of "after" would appear in m.seen.
    Host* doomed = new Host(settings(), program_for(m));
    late = doomed->poster();
    delete doomed;
  }
  late(std::string("after"));
  QCoreApplication::processEvents();
  EXPECT_NE(m.seen.back(), "after");
}

// There is no event pumping here: post is called on the GUI thread, then the press is sent
// synchronously. The expected order shows the queued message is handled before the press.
TEST(Host, PostedMessagesAreHandledBeforeTheClickThatFollowsThem) {
  test::qt_app();
  Model m;
  Host host(settings(), program_for(m));
  host.post(std::string("task done"));
  mouse(host, QEvent::MouseMove, {20, 20});
  mouse(host, QEvent::MouseButtonPress, {20, 20});
  EXPECT_EQ(m.seen, (std::vector<std::string>{"task done", "press"}));
}

// Switching to Windowed after Hidden restores the maximised state, while Windowed after full
// screen leaves full screen.
TEST(Host, WindowedModeShowsTheWindowAsItWas) {
  test::qt_app();
  Model m;
  Host host(settings(), program_for(m));
  host.showMaximized();
  host.set_mode(WindowMode::Hidden);
  EXPECT_FALSE(host.isVisible());
  host.set_mode(WindowMode::Windowed);
  EXPECT_TRUE(host.isVisible());
  EXPECT_TRUE(host.isMaximized()) << "a maximised launcher comes back maximised";

  host.showFullScreen();
  host.set_mode(WindowMode::Windowed);
  EXPECT_TRUE(host.isVisible());
  EXPECT_FALSE(host.isFullScreen());
  host.close();
}

TEST(Host, TheEdgesOfTheFramelessWindowResizeIt) {
  struct Case {
    Point at;
    Qt::Edges edges;
  };
  const Size window{400, 300};
  // Per these cases, the left edge band ends below 5 units (4.9 is on the edge, 5 is not). The
  // right and bottom bands are counted back from 400 and 300, corners combine two edges, and
  // points outside the window (-1 and 400) have no edge.
  for (const Case& c :
       {Case{{200, 150}, {}}, Case{{0, 150}, Qt::LeftEdge}, Case{{4.9f, 150}, Qt::LeftEdge},
        Case{{5, 150}, {}}, Case{{399, 150}, Qt::RightEdge}, Case{{200, 0}, Qt::TopEdge},
        Case{{200, 296}, Qt::BottomEdge}, Case{{1, 1}, Qt::TopEdge | Qt::LeftEdge},
        Case{{398, 298}, Qt::BottomEdge | Qt::RightEdge}, Case{{-1, 150}, {}}, Case{{400, 150}, {}}}) {
    EXPECT_EQ(resize_edges(c.at, window), c.edges) << c.at.x << ", " << c.at.y;
  }

  test::qt_app();
  Model m;
  Host host(settings(), program_for(m));
  host.show();
  pump_until([&] { return !m.seen.empty(); });
  mouse(host, QEvent::MouseMove, {1, 150});
  // A side edge shows the horizontal sizing cursor, the bottom-right corner the diagonal one, and
  // the middle the arrow.
  EXPECT_EQ(host.cursor().shape(), Qt::SizeHorCursor);
  mouse(host, QEvent::MouseMove, {398, 298});
  EXPECT_EQ(host.cursor().shape(), Qt::SizeFDiagCursor);
  mouse(host, QEvent::MouseMove, {200, 150});
  EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
  // A press on the edge that the system does not take still reaches the interface.
  mouse(host, QEvent::MouseMove, {1, 20});
  // (1, 20) is on the left edge and also inside the red box, so the press falls through to its
  // mouse_area.
  mouse(host, QEvent::MouseButtonPress, {1, 20});
  pump_until([&] { return !m.seen.empty() && m.seen.back() == "press"; });
  EXPECT_EQ(m.seen.back(), "press");
  host.showMaximized();
  mouse(host, QEvent::MouseMove, {1, 150});
  EXPECT_NE(host.cursor().shape(), Qt::SizeHorCursor) << "a maximised window has no edges to drag";
  host.close();
}

}  // namespace
}  // namespace orlune::ui
