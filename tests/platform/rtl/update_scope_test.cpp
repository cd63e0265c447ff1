/*
 * Checks the begin/end guard against two kinds of target: one whose methods return nothing and may
 * throw, and one whose methods answer HRESULTs. The recorders append a letter per call to a
 * string, so a single comparison shows how often and in what order begin, body and end ran. The
 * cases cover normal exit, exit by exception, nesting, an end that throws and a begin that fails.
 */
#include "platform/rtl/update_scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace pw {
namespace {

// Records its calls; EndUpdate raises when asked to.
struct Recorder {
  std::string calls;
  bool endRaises = false;
  void BeginUpdate() { calls += 'B'; }
  void EndUpdate() {
    // The letter goes in before the throw, so an end that raises still counts as called.
    calls += 'E';
    if (endRaises) throw std::runtime_error("end");
  }
};

// An interface's shape: answers HRESULTs.
struct ComRecorder {
  std::string calls;
  HRESULT begin = S_OK;
  HRESULT BeginUpdate() {
    calls += 'B';
    return begin;
  }
  HRESULT EndUpdate() {
    calls += 'E';
    return E_FAIL;
  }
};

TEST(UpdateScopeTest, EndsOnceWhicheverWayTheScopeEnds) {
  Recorder normal;
  {
    TUpdateScope update(normal);
    normal.calls += 'x';
  }
  EXPECT_EQ(normal.calls, "BxE");

  Recorder raised;
  EXPECT_THROW(
      {
        TUpdateScope update(&raised);
        throw std::logic_error("body");
      },
      std::logic_error);
  EXPECT_EQ(raised.calls, "BE");

  Recorder nested;
  {
    TUpdateScope outer(nested);
    TUpdateScope inner(nested);
  }
  EXPECT_EQ(nested.calls, "BBEE");
}

TEST(UpdateScopeTest, ARaisingEndPassesOnOnlyWhenNothingElseIsPassing) {
  Recorder normal;
  normal.endRaises = true;
  EXPECT_THROW({ TUpdateScope update(normal); }, std::runtime_error);
  EXPECT_EQ(normal.calls, "BE");

  Recorder unwinding;
  unwinding.endRaises = true;
  try {
    // An exception let out of the guard's destructor during unwinding would end the process
    // through std::terminate.
    TUpdateScope update(unwinding);
    throw std::logic_error("body");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "body");  // the body's exception, not the end's
  }
  EXPECT_EQ(unwinding.calls, "BE");
}

TEST(UpdateScopeTest, AnInterfacesFailedBeginRaisesAndIsNotEnded) {
  ComRecorder ok;
  { TUpdateScope update(ok); }  // the end's failure code is not looked at
  EXPECT_EQ(ok.calls, "BE");

  ComRecorder failing;
  failing.begin = E_INVALIDARG;
  EXPECT_ANY_THROW({ TUpdateScope update(failing); });
  EXPECT_EQ(failing.calls, "B");
}

}  // namespace
}  // namespace pw
