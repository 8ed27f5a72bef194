#pragma once
// Hands the style records to the scripting bridge's field walk and to the
// bindings of GUIStyle, GUIStyleState and RectOffset, which sit below this
// library. Main thread, at start-up and shutdown.
void InstallGUIStyleScripting();
void UninstallGUIStyleScripting();
