// The picture files of `pwhost picture compare|convert`. Each entry reads its files as the
// picture's LoadFromFile reads them (LoadImageFile), does the work with the picture object's own
// members (Compare and DifferenceEx; GetRect, Size and Stretch) and writes as its SaveToFile
// writes without options (SaveImageFile): the command and a script get the same pixels. No host
// is needed. Failures raise std::runtime_error with the reason: "cannot load FILE (why)",
// "cannot save FILE (why)" or "cannot save FILE: no format for its extension (it takes bmp, dib or
// png)", or the member and
// its error ("Stretch: Invalid arguments.").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pw::host {

struct TPictureCompareRequest {
  bool transparent = false;         // the second picture's top-left colour does not count
  std::int32_t pixelTolerance = 0;  // differing pixels tolerated
  std::int32_t colorTolerance = 0;  // of a colour channel, 0..255
  std::string mask;                 // a picture file whose black pixels do not count; "": none
  std::string difference;           // where the difference picture goes; "": nowhere
};

struct TPictureComparison {
  bool equal = false;
  std::int32_t differing = 0;  // differing pixels
  std::int32_t deviation = 0;  // the largest difference of a colour channel
};

// A compared with B (Compare for the answer, DifferenceEx for the counts and the picture: A in
// dim grey, differing pixels red).
TPictureComparison ComparePictureFiles(const std::string& a, const std::string& b,
                                       const TPictureCompareRequest& request);

struct TPictureConvertRequest {
  std::optional<std::array<std::int32_t, 4>> rect;     // x, y, width, height: the part taken first
  std::optional<std::array<std::int32_t, 2>> size;     // then the new size (cut or widened)
  std::optional<std::array<std::int32_t, 2>> stretch;  // then stretched to this size
  bool halftone = false;                               // the stretch averages
};

// The picture of In, its part, size and stretch as asked, saved to Out.
void ConvertPictureFile(const std::string& in, const std::string& out, const TPictureConvertRequest& request);

}  // namespace pw::host
