// The code editor's text files as `pwhost editor load|save|highlight|to-rtf|from-rtf` treat them:
// each entry reads the file as the editor does (through the editor's source or its plain list),
// does its work and hands back the text the command prints, byte for byte, with a status
// (core/status.h): Done; Failed with the reason when the file is no text in a known encoding, not
// RTF or cannot be read; Misused for a request that cannot be made (tab stops that do not parse).
// Reasons name the file; the caller puts its own name before them. Nothing is printed here.
#pragma once

#include <string>

#include "core/status.h"
#include "editor/text/text_encoding.h"

namespace pw::editor {

// "encoding<TAB>NAME", "lines<TAB>N" and, with Print, each line with its tabs expanded at the
// stops (a line is cut at a NUL). List: the plain list reads the file, else the editor's source.
TStatus LoadEditorFile(const std::string& file, bool list, const std::string& tabs, bool print, std::string& output);

// The file read (as LoadEditorFile reads it) and written to Out in the encoding (teKeep: the one
// it was read in); a file that does not read writes nothing.
TStatus SaveEditorFile(const std::string& in, const std::string& out, bool list, TateTextEncoding encoding);

// The file's styled runs under the built-in scheme of that kind (BuiltInSchemeKind), a line each:
// "LINE<TAB>COLUMN<TAB>LENGTH<TAB>STYLE" (columns 1-based with the tabs expanded; "-" for a style
// without a name).
TStatus HighlightEditorFile(const std::string& file, int schemeKind, std::string& output);

// The file as the editor's copy feeds the RTF writer: a paragraph per line, runs in the styles'
// attributes (with a scheme kind of 0 or more: its font styles, the role's colour), Courier New
// 10; Numbers: the line numbers too.
TStatus EditorFileToRtf(const std::string& file, int schemeKind, bool numbers, std::string& rtf);

// The text an RTF file holds (UTF-8, breaks as delivered) or, with Runs, its events one a line.
TStatus EditorRtfText(const std::string& file, bool runs, std::string& output);

}  // namespace pw::editor
