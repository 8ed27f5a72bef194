#pragma once
// The process's command line, stored once at start-up and asked for flags.
// A flag is an argument "-" + name, compared in any letter case; its values
// are the arguments after it up to the next one that starts with "-".
#include <string>
#include <string_view>
#include <vector>

/// Copies the arguments (argv[0], the program, is kept but never matched)
/// and computes the batch-mode and automated flags. Call on the main thread
/// before anything else asks; a later call replaces the stored line.
void SetupCommandLine(int argc, const char* const* argv);

/// True when some argument equals "-" + name in any letter case.
bool HasCommandLineArgument(std::string_view name);
/// The arguments after the first "-" + name, up to the next starting with "-".
std::vector<std::string> GetCommandLineArgumentValues(std::string_view name);
/// The first of GetCommandLineArgumentValues(name), or empty.
std::string GetCommandLineArgumentValue(std::string_view name);

/// "-batchmode" was given.
bool IsBatchMode();
/// "-automated" was given.
bool IsAutomated();
/// True unless the batch-mode or the automated flag is set.
bool IsInteractiveSession();
