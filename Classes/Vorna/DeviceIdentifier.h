#pragma once
// The installation's identifier: a random UUID made on the first start and
// kept in the application's library folder, so it stays the same across
// restarts, differs between installations, and says nothing about the
// machine (no network hardware address goes into it).
#include <string>

/// The identifier kept in libraryFolder, as an upper-case UUID text
/// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). A missing file gets a new
/// identifier, written atomically; a file that does not hold one is logged
/// and replaced. When the identifier cannot be stored (no library folder, a
/// read-only disk) it is logged and the new identifier still answers, for
/// this process only.
std::string LoadOrCreateInstallationIdentifier(const std::string& libraryFolder);

/// True for a UUID text of 36 characters: hex digits (either case) with
/// hyphens after the 8th, 12th, 16th and 20th digit.
bool IsUuidText(const std::string& text);
