#pragma once
// The application's folders when the host configuration names a folder root:
// the host then plays a device whose sandbox lives below that root, and the
// engine's documents, library and caches folders follow it. The bundle (what
// the application ships with) is not part of the sandbox and stays where the
// system provider finds it.

/// Installs a folder provider answering below the configuration's folder root
/// ("Documents", "Library" and "Library/Caches"), when it names one; a
/// relative root is taken from the process's working directory now. Returns
/// whether one was installed. Without a root it changes nothing. Main thread,
/// at start-up, before any folder is asked for.
bool InstallHostFolderProvider();
/// Restores the provider that was in use before InstallHostFolderProvider
/// (tests and shut-down); does nothing when none was installed.
void RemoveHostFolderProvider();
