#pragma once
// The scripting layer's receiver of the script message queue: a queued
// message becomes a named message to the game object's scripts, its
// argument a managed value. Installed with the scripting bridge.

void InstallMonoScriptMessageReceiver();
void UninstallMonoScriptMessageReceiver();
