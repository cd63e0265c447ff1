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

// The command's forms and options, as its usage error and `pwhost help` print them.
inline constexpr const char* kPictureUsage =
    "  picture find IMAGE NEEDLE [--left N] [--top N] [--transparent] [--pixels N] [--colors N]\n"
    "                            [--mask FILE]\n"
    "           print where NEEDLE first occurs in IMAGE (left, top, width, height), or why it\n"
    "           was not found; --pixels: differing pixels tolerated, --colors: tolerance of a\n"
    "           colour channel (0-255); negative counts are wrong arguments, --transparent: NEEDLE's top-left colour "
    "does not count,\n"
    "           --mask: black pixels of FILE do not count\n"
    "  picture compare A B [--transparent] [--pixels N] [--colors N] [--mask FILE] [--diff OUT]\n"
    "           print \"equal\" or \"different\" with the number of differing pixels and the largest\n"
    "           difference of a colour channel; --diff saves the difference picture (A in dim\n"
    "           grey, differing pixels red)\n"
    "  picture convert IN OUT [--rect X,Y,W,H] [--size WxH] [--stretch WxH [--halftone]]\n"
    "           load IN, take a part of it, resize or stretch it, save OUT in the format of its\n"
    "           extension (bmp, dib, png)\n";

}  // namespace pw::host
