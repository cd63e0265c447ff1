// What the engine tests (run by the CTest test "browser_engine" only) share: a suite of tests on
// one real browser and a scratch folder of the suite's pages, made before its first test and
// closed after its last; and a script's output object.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"

namespace pw::test {

// Processes of a process group that still run (zombies not counted: the machine's first process
// reaps them when it gets to it).
int LiveProcessesInGroup(pid_t group);

// A suite's browser. A fixture's SetUpTestSuite calls StartSuite, its TearDownTestSuite EndSuite,
// its SetUp OpenSuitePage (the test skips outside "browser_engine").
class EngineSuite : public ::testing::Test {
 protected:
  // Writes `pages` (file name, text) into a new scratch folder and starts the browser; nothing
  // outside "browser_engine".
  static void StartSuite(std::initializer_list<std::pair<const char*, const char*>> pages);
  // Closes the browser, expecting none of its processes left, and removes the folder.
  static void EndSuite();
  // Navigates the browser's first page to the suite's page `file`.
  void OpenSuitePage(const std::string& file);

  static ScratchDir* dir_;
  static browser::Browser* browser_;
  std::shared_ptr<browser::Page> page_;
};

// What a script writes to its one property ("out.text = ..."), in order.
class TScriptOutput final : public Implements<ComObject, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override;
  // The texts in UTF-8.
  std::vector<std::string> Utf8Texts() const;

  std::vector<WideString> texts;
};

}  // namespace pw::test
