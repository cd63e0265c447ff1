// TpwWebCmpProjectItem: a WebComparison element of the WebTesting collection, an item with a file
// of its own. This build keeps its file as the project tree writes it (signature and version;
// nothing of its own yet) and names its editor; the comparison's stored page and run-time object
// come with the comparison checkpoint.
#pragma once

#include "interfaces/ProbewrightHost.h"
#include "project/storage/project_node.h"

namespace pw::checkpoints {

class TpwWebCmpProjectItem final : public Implements<project::TpwProjectNode, IpwEditableItem> {
 public:
  TpwWebCmpProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key);

  // IpwEditableItem: method 4 answers E_NOTIMPL until the docked editors exist.
  HRESULT GetEditorKey(GUID* key) override;
  HRESULT CreateEditor(IUnknown** editor) override;
};

}  // namespace pw::checkpoints
