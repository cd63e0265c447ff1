// pwhost's "picture" commands, each one library entry over the files: search one image in
// another (the picture library's FindPictureIn over the files as the host's image formats read
// them), compare two images (ComparePictureFiles), convert an image (ConvertPictureFile; both
// openapps/picture/files/picture_files.h).
//
//   pwhost picture find IMAGE NEEDLE [--left N] [--top N] [--transparent] [--pixels N]
//                       [--colors N] [--mask FILE]
//   pwhost picture compare A B [--transparent] [--pixels N] [--colors N] [--mask FILE] [--diff OUT]
//   pwhost picture convert IN OUT [--rect X,Y,W,H] [--size WxH] [--stretch WxH [--halftone]]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// `args` are the words after "picture". Answers the exit code: 0 found, equal or done; 1 not
// found, different or failed; 2 misused.
int RunPictureCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pw::host
