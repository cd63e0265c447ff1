/*
 * Answers the file name of the registry's default project: it fetches the project node first, then
 * asks the storage helper for its file.
 */
#include "host/project_path.h"

#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "project/nodes/project_helpers.h"

namespace pw::host {

HRESULT TProjectPathService::GetProjectFileName(BSTR* fileName) {
  return SafeCall([&] {
    ComPtr<IpwProjectNode> project;
    SafeCallCheck(projects_->GetDefaultProject(project.Put()));
    SetOut(fileName, project ? project::GetStorageFileName(project.Get()) : WideString());
  });
}

}  // namespace pw::host
