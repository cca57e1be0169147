// Every test starts from the process-wide blocks as the test before it found
// them: a test that sets block members by hand (a zero origin offset, a
// corrupt model) puts them back when it ends, so the tests give the same
// results whether CTest runs them one process each or the test program runs
// them all in one.
#include "geonav.h"

#include <gtest/gtest.h>

namespace {

class RestoreBlocks : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    inst_ = geonav::INSTCOMM;
    el_ = geonav::ELCOMM;
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    geonav::INSTCOMM = inst_;
    geonav::ELCOMM = el_;
  }
  geonav::InstComm inst_{};
  geonav::ElComm el_{};
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreBlocks);
  return true;
}();

} // namespace
