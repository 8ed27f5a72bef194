#pragma once
// The errors of the GUI state and its clip stack, byte for byte as users
// see them (the spelling of the matrix message and the unmatched
// parentheses are the engine's own).
inline constexpr const char* kGUIClipPushEmptyStack = "GUIClip pushing empty stack not allowed.";
inline constexpr const char* kGUIClipInvalidPop = "Invalid GUIClip stack popping";
inline constexpr const char* kGUIClipPoppingMore =
    "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)";
inline constexpr const char* kGUIClipPushingMore =
    "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)";
inline constexpr const char* kGUIInvalidMatrix =
    "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on "
    "Z-axis?";
