// Something a whole test suite shares (a plane, a display), made once in SetUpTestSuite.
//
// GoogleTest reports the tests of a suite whose set-up threw as skipped, and ctest counts a
// skipped test as passed. A SuiteShared keeps the failure instead: reaching the object then
// throws it, so every test that needs the object fails with the reason.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumanor::test_support {

template <class T>
class SuiteShared {
 public:
  template <class... Args>
  void make(Args&&... args) {
    try {
      value_ = std::make_unique<T>(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }

  void reset() {
    value_.reset();
    failure_.clear();
  }

  T& operator*() const { return get(); }
  T* operator->() const { return &get(); }

 private:
  T& get() const {
    if (!value_) throw std::runtime_error("the test suite's set-up failed: " + failure_);
    return *value_;
  }

  std::unique_ptr<T> value_;
  std::string failure_;
};

}  // namespace lumanor::test_support
