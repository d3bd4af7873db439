/*
 * Tests that the error slot keeps a failure through later successes, that a failing step loses
 * only its own remainder, and that a raised break is carried out before the step's action. The
 * fixture resets slot, flag and action after each test, since all three are process-wide and would
 * leak into the next one.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/interrupt.h"

namespace tagstamp {
namespace {

class ErrorSlot : public ::testing::Test {
 protected:
  void TearDown() override {
    ClearLastError();
    LowerBreak();
    SetBreakAction(nullptr);
  }
};

ErrorCode FailAfter(int* done, ErrorCode code) {
  ++*done;
  RETURN_IF_FAILED(code);
  ++*done;
  return ErrorCode::kNone;
}

TEST_F(ErrorSlot, FailureReplacesAndSuccessKeeps) {
  Record(ErrorCode::kFileNotFound);
  Record(ErrorCode::kNone);
  EXPECT_EQ(LastError(), ErrorCode::kFileNotFound);
  Record(ErrorCode::kBadFileMode);
  EXPECT_EQ(LastError(), ErrorCode::kBadFileMode);
  ClearLastError();
  EXPECT_EQ(LastError(), ErrorCode::kNone);
}

TEST_F(ErrorSlot, FailingStepDropsItsRestAndTheRoutineGoesOn) {
  int done = 0;
  Step([&] { return FailAfter(&done, ErrorCode::kDiskFull); });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(LastError(), ErrorCode::kDiskFull);
  Step([&] { return FailAfter(&done, ErrorCode::kNone); });
  // The first step counted once before its early return and this one counts twice: 1 + 2 = 3.
  EXPECT_EQ(done, 3);
  EXPECT_EQ(LastError(), ErrorCode::kDiskFull);
}

TEST_F(ErrorSlot, RunningOutOfMemoryFailsOnlyThatStep) {
  int done = 0;
  Step([&] {
    ++done;
    throw std::bad_alloc();
  });
  Step([&] { ++done; });
  EXPECT_EQ(done, 2);
  EXPECT_EQ(LastError(), ErrorCode::kOutOfStringSpace);
}

// Kept outside the test because a break action is a plain function pointer, so its lambda can
// capture nothing.
int breaksCarriedOut = 0;

TEST_F(ErrorSlot, StepCarriesOutARaisedBreakBeforeItRuns) {
  breaksCarriedOut = 0;
  // A break action that returns lets the step run after it, which the real
  // one, ending the program, never does.
  SetBreakAction([] {
    ++breaksCarriedOut;
    LowerBreak();
  });
  int ran = 0;
  Step([&] { ++ran; });
  EXPECT_EQ(breaksCarriedOut, 0);
  RaiseBreak();
  Step([&] { ++ran; });
  EXPECT_EQ(breaksCarriedOut, 1);
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace tagstamp
