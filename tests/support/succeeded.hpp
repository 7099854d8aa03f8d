// A Result as a test assertion: a failure shows its own text, not only "false".
#pragma once
#include <gtest/gtest.h>

#include "common/result.hpp"

namespace orlune::test {

template <class T>
::testing::AssertionResult succeeded(const Result<T>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error();
}

}  // namespace orlune::test
