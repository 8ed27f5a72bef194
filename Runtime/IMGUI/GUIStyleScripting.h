#pragma once
// Hands the style records to the scripting bridge's field walk, which sits
// below this library. Main thread, at start-up and shutdown.
void InstallGUIStyleScripting();
void UninstallGUIStyleScripting();
