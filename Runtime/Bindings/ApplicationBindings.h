#pragma once
// What the application handlers need beyond their generated declarations:
// the version the scripts see, the shell's URL opener and the script log
// callback.
#include <string>

#include "Runtime/Core/Log/LogTypes.h"

/// The engine release as the scripts read it; ParseVersionNumber reads it.
inline constexpr const char kVornaVersion[] = "1.0.0f1";

/// Opens a URL in another application; the shell installs its opener,
/// which checks the scheme. Without one a script's OpenURL does nothing.
using ScriptURLOpener = bool (*)(const std::string& url);
void InstallScriptURLOpener(ScriptURLOpener opener);

/// The callback that SetLogCallbackDefined installs: hands the message to
/// the scripts' Application.CallLogCallback. Exposed for tests.
void ScriptLogCallback(const char* message, const char* stackTrace, LogType type);
