// Checkpoint data files and update links: a block of checkpoint data saved as a new file of the
// "CheckpointData" folder beside the project, named from today's date so that nothing is written
// over, and the "checkpointupdate" link that lets the host update a checkpoint from such a file.
//
// Names: "checkpoint_" + the local date as "YYYY-MM-DD" (the eleven characters \ / : * ? " < > |
// . , each replaced by "_"), then the extension; when an entry of that name exists (a file, a
// folder, a link, dangling or not) "_1", "_2", ... before the extension. The relative name uses
// "/" ("CheckpointData/checkpoint_2026-12-12.html"). A file is made only inside the project's
// own "CheckpointData" folder (not a link to another), without following links and never over
// an existing entry (O_NOFOLLOW, O_EXCL).
//
// Link: "checkpointupdate://1|{KEY A}|{KEY B}|S1|S2|S3" (1 the format's version, keys in braced
// upper-case form). The reader takes exactly six fields after the scheme; the texts may be empty
// and hold no "|".
#pragma once

#include <filesystem>
#include <optional>

#include "interfaces/ProbewrightHost.h"
#include "platform/com/types.h"
#include "platform/rtl/rtl_stream.h"

namespace pw::checkpoints {

inline constexpr WideStringView kCheckpointDataFolder = u"CheckpointData";

// The date part of the names, today in local time.
WideString CheckpointDateText();
WideString MakeCheckpointBaseName();
// The base name with its eleven characters replaced (the date given).
WideString CheckpointBaseNameFor(WideStringView date);

// The first free "CheckpointData/NAME[_N]EXT" under the project folder.
WideString MakeCheckpointDataFileName(const std::filesystem::path& projectFolder, WideStringView extension);

// Saves the whole of `data` (from its start, whatever its position) as a new file of the
// project's data folder (made with its parents when missing). False, and no file, when the
// folder cannot be made or is a link; the out name (relative, with "/") is set before the file
// is written, and errors of the create and the writes raise, leaving neither the file nor a folder
// this save made (a full disk leaves nothing behind).
bool SaveCheckpointData(const std::filesystem::path& projectFolder, TStream& data, WideStringView extension,
                        WideString& fileName);
// The same with the project folder of the host's run (the project-path service's file).
bool SaveCheckpointData(IcvBaseManager* manager, TStream& data, WideStringView extension, WideString& fileName);

// The folder of the run's project file (the project-path service, slot 16); empty when none.
std::filesystem::path RunProjectFolder(IcvBaseManager* manager);

struct TCheckpointUpdateLink {
  GUID keyA{}, keyB{};
  WideString s1, s2, s3;
};

WideString MakeCheckpointUpdateLink(const GUID& keyA, const GUID& keyB, WideStringView s1, WideStringView s2,
                                    WideStringView s3);
std::optional<TCheckpointUpdateLink> ParseCheckpointUpdateLink(WideStringView link);

}  // namespace pw::checkpoints
