#pragma once
// The player's side of web requests: the services the serialization layer's
// requests and web streams reach through interfaces, installed once at
// engine start-up.

/// Installs the asset cache for the web streams' disk cache, and the clock
/// since start-up and the delayed-call queue for web requests. Main thread,
/// before any request exists; a second call changes nothing.
void InstallWebRequestServices();
/// Removes them again (tests that install stand-ins of their own).
void UninstallWebRequestServices();
