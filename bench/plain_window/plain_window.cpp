// The floor that the launcher's start is measured against: a plain Qt program with one frameless
// 1120 x 720 window that paints one colour. It prints "first-frame N" (N: the steady clock in
// nanoseconds) once its first frame is painted, then ends. bench_program_start starts it.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

// A point of the start's timeline, read by bench_program_start: "mark NAME N".
void mark(const char* name) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("mark %s %lld\n", name,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stdout);
}

class PlainWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor(11, 13, 20));
    if (painted_) return;
    painted_ = true;
    // Once the paint has been handled and the frame flushed.
    QTimer::singleShot(0, [] {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("first-frame %lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
      QApplication::quit();
    });
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  QApplication app(argc, argv);
  mark("application");
  PlainWindow window;
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window.setAttribute(Qt::WA_OpaquePaintEvent);
  window.resize(1120, 720);
  window.show();
  mark("shown");
  return QApplication::exec();
}
