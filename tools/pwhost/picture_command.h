// pwhost's "picture" commands, each one library entry over the files: search one image in
// another (the picture library's FindPictureIn over the files as the host's image formats read
// them), compare two images (ComparePictureFiles), convert an image (ConvertPictureFile; both
// openapps/picture/files/picture_files.h). Their arguments and usage are declared in
// arguments.cpp (`pwhost picture --help`).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 found, equal or done; 1 not found, different or failed; 2 misused.
int RunPictureCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
