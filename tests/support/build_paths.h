// Where the tests and benchmarks find what their build tree made and the sources it was made
// from: the paths of the tree the program was built in. They are compiled into one unit that the
// tree generates (build_paths.cpp.in, the library pwbuildpaths), never onto the command line of
// another unit, so every other unit compiles to the same object in any clone of a commit and the
// compiler cache serves a clone elsewhere (scripts/ccache_env.sh).
#pragma once

#include <string>

namespace pw::test {

// The folder of pwhost, the module and its helper libraries.
std::string HostDir();
// The top of the clone.
std::string SourceDir();
// The cmake program that configured the tree.
std::string CMakeCommand();
// The module's type library, as the build made it.
std::string ModuleTypeLibrary();
// The type library of the tests' automation interfaces.
std::string TestTypeLibrary();
// The stand-in of the host's tool-window module (tool_window_standin.cpp).
std::string ToolWindowStandIn();

}  // namespace pw::test
