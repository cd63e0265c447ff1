#include "checkpoints/compare/data_files.h"

#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

std::filesystem::path PathOf(WideStringView text) { return std::filesystem::path(WideToUtf8(text)); }

}  // namespace

WideString CheckpointDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return AsciiToWide(text);
}

WideString CheckpointBaseNameFor(WideStringView date) {
  WideString name = u"checkpoint_" + WideString(date);
  for (char16_t c : WideStringView(u"\\/:*?\"<>|.,"))
    for (auto& ch : name)
      if (ch == c) ch = u'_';
  return name;
}

WideString MakeCheckpointBaseName() { return CheckpointBaseNameFor(CheckpointDateText()); }

WideString MakeCheckpointDataFileName(const std::filesystem::path& projectFolder, WideStringView extension) {
  const WideString base = MakeCheckpointBaseName();
  const WideString folder = WideString(kCheckpointDataFolder) + u"/";
  WideString name = folder + base + WideString(extension);
  for (long long n = 1; std::filesystem::exists(projectFolder / PathOf(name)); ++n)
    name = folder + base + u"_" + IntToWide(n) + WideString(extension);
  return name;
}

bool SaveCheckpointData(const std::filesystem::path& projectFolder, TStream& data, WideStringView extension,
                        WideString& fileName) {
  fileName.clear();
  std::error_code error;
  const std::filesystem::path folder = projectFolder / PathOf(kCheckpointDataFolder);
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) return false;
  fileName = MakeCheckpointDataFileName(projectFolder, extension);
  const std::filesystem::path target = projectFolder / PathOf(fileName);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw EOleSysError(u"Cannot create the file \"" + Utf8ToWide(target.string()) + u"\".", E_FAIL);
  data.SetPosition(0);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const std::int32_t n = data.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (n <= 0) break;
    out.write(buffer.data(), n);
  }
  out.close();
  if (!out) throw EOleSysError(u"Cannot write the file \"" + Utf8ToWide(target.string()) + u"\".", E_FAIL);
  return true;
}

std::filesystem::path RunProjectFolder(IcvBaseManager* manager) {
  auto service = GetHostService<IpwProjectPathService>(manager, services::kProjectPath);
  if (!service) throw EOleSysError(u"The host has no project path service.", E_NOINTERFACE);
  BString file;
  OleCheck(service->GetProjectFileName(file.Put()));
  if (file.View().empty()) return {};
  return PathOf(file.View()).parent_path();
}

bool SaveCheckpointData(IcvBaseManager* manager, TStream& data, WideStringView extension, WideString& fileName) {
  fileName.clear();
  const std::filesystem::path folder = RunProjectFolder(manager);
  if (folder.empty()) return false;
  return SaveCheckpointData(folder, data, extension, fileName);
}

WideString MakeCheckpointUpdateLink(const GUID& keyA, const GUID& keyB, WideStringView s1, WideStringView s2,
                                    WideStringView s3) {
  return u"checkpointupdate://1|" + GuidToWideString(keyA) + u"|" + GuidToWideString(keyB) + u"|" + WideString(s1) +
         u"|" + WideString(s2) + u"|" + WideString(s3);
}

std::optional<TCheckpointUpdateLink> ParseCheckpointUpdateLink(WideStringView link) {
  constexpr WideStringView kScheme = u"checkpointupdate://";
  if (link.size() < kScheme.size() || !SameTextIgnoringCase(link.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::vector<WideString> fields;
  WideStringView rest = link.substr(kScheme.size());
  for (;;) {
    const std::size_t bar = rest.find(u'|');
    fields.emplace_back(rest.substr(0, bar));
    if (bar == WideStringView::npos) break;
    rest = rest.substr(bar + 1);
  }
  if (fields.size() != 6 || fields[0] != u"1") return std::nullopt;
  const auto a = GuidFromString(WideStringView(fields[1]));
  const auto b = GuidFromString(WideStringView(fields[2]));
  if (!a || !b) return std::nullopt;
  return TCheckpointUpdateLink{*a, *b, fields[3], fields[4], fields[5]};
}

}  // namespace pw::checkpoints
