// A value that production code reads and tests replace: the clocks, the peers' addresses, the steps
// of a run. Every seam knows its production value and joins one registry, so the test main can put
// them all back after each test and no stand-in leaks into the next one.
#pragma once
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orlune::common {

class SeamBase {
 public:
  SeamBase(const SeamBase&) = delete;
  SeamBase& operator=(const SeamBase&) = delete;

  // Test-only: every seam of the process back to its production value.
  static void reset_all() {
    std::lock_guard hold(registry_lock());
    for (SeamBase* seam : registry()) seam->reset();
  }

  // Back to the production value.
  virtual void reset() = 0;

 protected:
  SeamBase() {
    std::lock_guard hold(registry_lock());
    registry().push_back(this);
  }
  ~SeamBase() {
    std::lock_guard hold(registry_lock());
    std::erase(registry(), this);
  }

 private:
  // Function statics, so that seams of any file may register during static initialisation.
  static std::vector<SeamBase*>& registry() {
    static std::vector<SeamBase*> seams;
    return seams;
  }
  static std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
  }
};

// Holds a T that is the production value until a test replaces it. The production value is made on
// first use (and again after a reset), so it may depend on other files' statics. Reads take a
// short lock and copy; callers read once per operation, not per byte.
template <class T>
class Seam final : public SeamBase {
 public:
  using Production = T (*)();

  explicit Seam(Production production) : production_(production) {}
  ~Seam() = default;

  // The value in force.
  T get() const {
    std::lock_guard hold(lock_);
    return current();
  }

  // What `read` takes from the value in force, without copying the rest (for a part read per request).
  template <class Read>
  auto read(Read&& read) const {
    std::lock_guard hold(lock_);
    return std::forward<Read>(read)(current());
  }

  // Puts the previous value back when it leaves scope.
  class [[nodiscard]] Restore {
   public:
    Restore(Restore&& other) noexcept
        : seam_(std::exchange(other.seam_, nullptr)), previous_(std::move(other.previous_)) {}
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    Restore& operator=(Restore&&) = delete;
    ~Restore() {
      if (seam_ == nullptr) return;
      std::lock_guard hold(seam_->lock_);
      seam_->value_ = std::move(previous_);
    }

   private:
    friend class Seam;
    Restore(Seam* seam, std::optional<T> previous) : seam_(seam), previous_(std::move(previous)) {}
    Seam* seam_;
    std::optional<T> previous_;
  };

  // Test-only: the value in force until the returned guard leaves scope.
  Restore set(T value) {
    std::lock_guard hold(lock_);
    return Restore(this, std::exchange(value_, std::move(value)));
  }

  // The value in force until the next reset (for tests: until the test ends).
  void replace(T value) {
    std::lock_guard hold(lock_);
    value_ = std::move(value);
  }

  // A value made from the one in force, put in force until the next reset, in one step.
  template <class Change>
  void change(Change&& change) {
    std::lock_guard hold(lock_);
    T next = current();
    std::forward<Change>(change)(next);
    value_ = std::move(next);
  }

  void reset() override {
    std::lock_guard hold(lock_);
    value_.reset();
  }

  // The production value, made afresh.
  T production() const { return production_(); }

 private:
  const T& current() const {
    if (!value_) value_ = production_();
    return *value_;
  }

  Production production_;
  mutable std::mutex lock_;
  mutable std::optional<T> value_;
};

// For tables of stand-ins: every named member that `from` holds (an empty one holds nothing) moves
// over the one in `into`.
template <class T, class... Member>
void take_held_members(T& into, T from, Member T::*... members) {
  ((static_cast<bool>(from.*members) ? void(into.*members = std::move(from.*members)) : void()), ...);
}

}  // namespace orlune::common
