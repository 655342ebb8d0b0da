// Test programs that run from a folder of their own: the engine client starts mox_release.exe
// from the host executable's folder and reads mox.conf there, so such a program first copies
// itself and the stand-in engine into a new temporary folder and runs the copy there.
#pragma once

namespace kvxtest {

// The main function of such a program. Unless flagVariable is set, it makes the folder, runs the
// copy with that folder as working folder, flagVariable set, binVariable (when given) naming this
// build's bin folder and the same standard handles, and gives the copy's exit code (2 when it
// cannot start it). In the copy it runs the tests.
int RunTestsInOwnFolder(int argc, char** argv, const wchar_t* flagVariable, const wchar_t* binVariable = nullptr);

}  // namespace kvxtest
