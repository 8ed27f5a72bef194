#pragma once
// The bundle's own settings: what a device's application bundle keeps in its
// information file. Here the file is "Info.json" at the top of the bundle
// folder, one JSON object whose members become a HostValue dictionary
// (strings, integers as 'q' numbers, other numbers as 'd', true and false as
// truth values, arrays, objects as dictionaries in file order, null as None).
//
// The shell reads four keys from it: "UISupportedInterfaceOrientations",
// "UIStatusBarHidden", "UIStatusBarStyle" and
// "Vorna_LoadingActivityIndicatorStyle".
//
// Main thread only.
#include <string>

#include "Kits/Host/HostValue.h"

inline constexpr const char kBundleInfoFileName[] = "Info.json";

/// The settings of the bundle at bundlePath. A bundle without the file has
/// none (an empty dictionary, nothing logged); a file that cannot be read,
/// is larger than kMaxBundleInfoBytes, is not JSON, is not an object or
/// nests deeper than kMaxBundleInfoDepth logs one error naming it and gives
/// an empty dictionary.
HostValue LoadBundleInfo(const std::string& bundlePath);
inline constexpr size_t kMaxBundleInfoBytes = 1u << 20;
inline constexpr int kMaxBundleInfoDepth = 64;

/// The main bundle's settings, loaded from the bundle path (GetBundlePath)
/// on first use and kept.
const HostValue& GetMainBundleInfo();
/// Replaces the main bundle's settings (tests; a host that found them
/// elsewhere).
void SetMainBundleInfo(HostValue info);
/// Forgets them: the next use loads the file again.
void ResetMainBundleInfo();

/// The main bundle's value under key; null when absent.
const HostValue* GetMainBundleValue(const char* key);
/// The value under key as an integer: a number (truncated, clamped to the
/// int range), a truth value as 0 or 1, or a string's leading decimal
/// integer (0 when it has none); fallback when absent or of another kind.
int GetMainBundleInteger(const char* key, int fallback);
/// The value under key as a truth value: a number other than 0, or a string
/// that starts (after spaces and an optional sign and zeros) with "Y", "y",
/// "T", "t" or a digit 1 to 9; fallback when absent or of another kind.
bool GetMainBundleBool(const char* key, bool fallback);
