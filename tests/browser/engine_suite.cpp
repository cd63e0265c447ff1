/*
 * Holds a suite's browser and page folder in static pointers, so its tests share them and each
 * test navigates the first page afresh. When engine tests are not wanted both stay null, which the
 * teardown accepts. The leftover check counts processes by reading Linux's /proc. The script
 * object takes late-bound writes: a name lookup, then a property put that appends to its texts.
 */
#include "tests/browser/engine_suite.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/engine_tests.h"

namespace pw::test {

int LiveProcessesInGroup(pid_t group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries that are not processes, or a process that ended since the listing, give no line.
    if (!std::getline(stat, line)) continue;
    // The command name may itself hold spaces and parentheses, so fields are counted from the last
    // one: "7 (a) b) S 1 7" leaves "S 1 7", group 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

ScratchDir* EngineSuite::dir_ = nullptr;
browser::Browser* EngineSuite::browser_ = nullptr;

void EngineSuite::StartSuite(std::initializer_list<std::pair<const char*, const char*>> pages) {
  if (!EngineTestsWanted()) return;
  dir_ = new ScratchDir();
  for (const auto& [file, text] : pages) std::ofstream(dir_->Utf8File(file)) << text;
  browser_ = browser::Browser::Launch().release();
}

void EngineSuite::EndSuite() {
  // Read before the delete; the process id doubles as the group id.
  const pid_t pid = browser_ ? browser_->ProcessId() : 0;
  delete browser_;
  browser_ = nullptr;
  if (pid > 0) EXPECT_EQ(LiveProcessesInGroup(pid), 0);
  delete dir_;
  dir_ = nullptr;
}

void EngineSuite::OpenSuitePage(const std::string& file) {
  if (!EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test browser_engine";
  ASSERT_NE(browser_, nullptr);
  page_ = browser_->Pages().front();
  page_->Navigate("file://" + dir_->Utf8File(file));
}

HRESULT TScriptOutput::GetTypeInfoCount(std::uint32_t* count) {
  *count = 0;
  return S_OK;
}

HRESULT TScriptOutput::GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID* ids) {
  // Any name gets id 1, and Invoke ignores the id.
  ids[0] = 1;
  return S_OK;
}

HRESULT TScriptOutput::Invoke(DISPID, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                              std::uint32_t*) {
  if (!(flags & DISPATCH_PROPERTYPUT) || !params || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
  OleVariant value;
  // Follows a by-reference argument to its value.
  OleCheck(VariantCopyInd(value.Put(), &params->rgvarg[0]));
  texts.push_back(value.AsString());
  return S_OK;
}

std::vector<std::string> TScriptOutput::Utf8Texts() const {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(WideToUtf8(t));
  return out;
}

}  // namespace pw::test
