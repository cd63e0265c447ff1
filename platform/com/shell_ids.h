// The system's ids of a browser window and the shell's list of them: the browser object's
// interface (IWebBrowser2) and event set (DWebBrowserEvents2), the shell's window list
// (ShellWindows) and its event set. The host's browser objects answer them and the web layer's
// event sinks ask for them; both take them from here.
#pragma once

#include "platform/com/guid.h"

namespace pw {

inline constexpr IID IID_IWebBrowser2 = MakeGuid("{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}");
inline constexpr IID DIID_DWebBrowserEvents2 = MakeGuid("{34A715A0-6587-11D0-924A-0020AFC7AC4D}");
inline constexpr CLSID CLSID_ShellWindows = MakeGuid("{9BA05972-F6A8-11CF-A442-00A0C90A8F39}");
inline constexpr IID DIID_DShellWindowsEvents = MakeGuid("{FE4106E0-399A-11D0-A48C-00A0C90A8F39}");

}  // namespace pw
