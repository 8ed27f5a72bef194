#pragma once
// Shared by the GUI state, clip and manager tests: a GUI state made and torn
// down around each test, and a window set that only records what it is
// asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/IMGUI/GUIState.h"

namespace guitest
{
/// Records every call as a line of the shared trace.
class RecordingWindows final : public GUIWindowServices
{
public:
    explicit RecordingWindows(std::vector<std::string>& trace) : m_Trace(trace) {}

    void BeginWindows(bool clipSetup, bool ignoreModal) override
    {
        m_Trace.push_back(std::string("BeginWindows") + (clipSetup ? " clip" : "") + (ignoreModal ? " ignoreModal" : ""));
    }
    void EndWindows(bool ignoreModal) override
    {
        m_Trace.push_back(std::string("EndWindows") + (ignoreModal ? " ignoreModal" : ""));
    }
    void EndModalWindow() override { m_Trace.push_back("EndModalWindow"); }
    void ReleaseScriptReferences() override { m_Trace.push_back("ReleaseScriptReferences"); }
    bool HasModalWindow() override { return hasModal; }
    ObjectGUIState* GetFocusedWindowState() override { return focused; }
    int32_t GetCurrentWindowId() override { return currentWindow; }
    void FocusWindow(int32_t windowId) override { m_Trace.push_back("FocusWindow " + std::to_string(windowId)); }
    void UnfocusWindow() override { m_Trace.push_back("UnfocusWindow"); }
    void DestroyWindowState(GUIWindowState*) override { m_Trace.push_back("DestroyWindowState"); }

    bool hasModal = false;
    ObjectGUIState* focused = nullptr;
    int32_t currentWindow = -1;

private:
    std::vector<std::string>& m_Trace;
};

/// A fresh GUI state with the recording windows installed.
class GUIStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIState();
        InstallGUIWindowServices(&windows);
    }
    void TearDown() override
    {
        DestroyGUIState();
        InstallGUIWindowServices(nullptr);
    }
    GUIState& State() { return GetGUIState(); }
    InputEventRecord& Event() { return GetGUIState().GetCurrentEvent(); }

    std::vector<std::string> trace;
    RecordingWindows windows{trace};
};
}  // namespace guitest
