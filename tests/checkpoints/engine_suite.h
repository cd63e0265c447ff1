// The base of the checkpoint suites on the real engine: what their tests share, made once per
// suite and only when the engine tests are wanted (the options name pool, a test host without
// dialogs, the module's library, a scratch folder and, unless the suite says otherwise, a tested
// Chrome browser); each test is skipped otherwise. `Suite` is the deriving fixture, so each suite
// has state of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "host/test_host.h"
#include "tests/support/engine_tests.h"
#include "tests/support/module_library.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {

template <class Suite, bool WithBrowser = true>
class TEngineSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::EngineTestsWanted()) return;
    StartOptionsNamePool();
    host::TestHostOptions o;
    o.interactive = false;
    host_ = new host::TestHost(o);
    library_ = new web::test::ScopedModuleLibrary();
    dir_ = new test::ScratchDir();
    if constexpr (WithBrowser) browser_ = host_->Browsers().Launch(host::BrowserKind::Chrome);
  }
  static void TearDownTestSuite() {
    if (!host_) return;
    browser_.reset();
    delete library_;
    delete host_;
    delete dir_;
    host_ = nullptr;
    StopOptionsNamePool();
  }
  void SetUp() override {
    if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  }

  static inline host::TestHost* host_ = nullptr;
  static inline web::test::ScopedModuleLibrary* library_ = nullptr;
  static inline test::ScratchDir* dir_ = nullptr;
  static inline std::shared_ptr<host::TestedBrowser> browser_;
};

}  // namespace pw::checkpoints
