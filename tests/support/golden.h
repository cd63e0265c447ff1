// Golden pictures: a picture compared with a PNG of the source tree at colour tolerance 16 and at
// most 0.2 % of the pixels differing. A failing comparison writes its difference picture
// ("diff_NAME") into the working folder; PW_UPDATE_GOLDENS=1 rewrites the golden and fails the
// test, so every change of a picture is looked at. Header only, for any test binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/compare.h"
#include "graphics/png.h"
#include "tests/support/build_paths.h"

namespace pw::testing {

// `folder` is relative to the source tree ("tests/editor/golden").
inline void CheckGolden(const graphics::Bitmap& picture, const std::string& folder, const std::string& name) {
  const std::string path = test::SourceDir() + "/" + folder + "/" + name;
  const char* update = std::getenv("PW_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    const auto bytes = graphics::WritePng(picture, 9);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FAIL() << "rewrote " << path << ": look at it, then run without PW_UPDATE_GOLDENS";
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "no golden " << path << " (PW_UPDATE_GOLDENS=1 writes it)";
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const graphics::Bitmap golden = graphics::ReadPng(bytes);
  graphics::MatchRules rules;
  rules.colorTolerance = 16;
  rules.pixelTolerance =
      static_cast<std::int32_t>(static_cast<std::int64_t>(golden.width()) * golden.height() * 2 / 1000);
  auto result = graphics::CompareBitmaps(picture, golden, rules, true);
  if (!result.equal && result.picture) {
    const auto diff = graphics::WritePng(*result.picture, 9);
    std::ofstream("diff_" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(diff.data()), static_cast<std::streamsize>(diff.size()));
  }
  EXPECT_TRUE(result.equal) << name << ": " << result.differing << " pixels differ; see diff_" << name;
}

}  // namespace pw::testing
