// The names the options files use for replacing a file safely: the module's one atomic file
// writer and update lock (platform/kernel/atomic_file.h).
#pragma once

#include "platform/kernel/atomic_file.h"

namespace pw {

using TcvFileUpdateLock = TFileUpdateLock;
using TcvSafeFileWriter = TAtomicFileWriter;

}  // namespace pw
