// The project of the run (service {167DF010-...}): slot 16 answers the full path of the default
// project's file (the project `pwhost run --project` opened), empty when the run has none.
#pragma once

#include "host/common/com_support.h"
#include "host/project_services.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

class TProjectPathService final : public Implements<ComObject, IpwProjectPathService> {
 public:
  explicit TProjectPathService(ComPtr<TProjectRegistry> projects) : projects_(std::move(projects)) {}

  // clang-format off
  PW_HOST_RESERVED(3) PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(8) PW_HOST_RESERVED(9) PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12)
  PW_HOST_RESERVED(13) PW_HOST_RESERVED(14) PW_HOST_RESERVED(15)
      // clang-format on
      HRESULT GetProjectFileName(BSTR* fileName) override;

 private:
  ComPtr<TProjectRegistry> projects_;
};

}  // namespace pw::host
