/*
 * Checks the process-wide cursor record, which holds a texture's instance id and a hotspot. One
 * test walks it through set, replace, null, destroy and clear, comparing the whole record after
 * each step.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Managers/GlobalCursorRecord.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
class GlobalCursorRecordTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The record is global and outlives a test, so it is cleared on both sides; a leftover id
        // would break the first check, which expects 0 and a zero hotspot.
        ClearGlobalComponentRecord();
    }
    void TearDown() override
    {
        ClearGlobalComponentRecord();
        ObjectModelTest::TearDown();
    }
};

void ExpectRecord(int32_t textureInstanceId, float hotspotX, float hotspotY)
{
    const GlobalCursorRecord record = GetGlobalComponentRecord();
    EXPECT_EQ(record.textureInstanceId, textureInstanceId);
    // Exact float comparison holds because the hotspots are stored unchanged and values such as
    // 3.5 and 0.25 have exact binary forms.
    EXPECT_EQ(record.hotspotX, hotspotX);
    EXPECT_EQ(record.hotspotY, hotspotY);
}

TEST_F(GlobalCursorRecordTest, SetReplacesNullKeepsClearEmpties)
{
    ExpectRecord(0, 0.0f, 0.0f);
    EditorExtension* first = NewRegistered();
    EditorExtension* second = NewRegistered();

    SetGlobalComponentRecord(first, 3.5f, -2.0f);
    ExpectRecord(first->GetInstanceId(), 3.5f, -2.0f);
    SetGlobalComponentRecord(second, 16.0f, 0.25f);
    ExpectRecord(second->GetInstanceId(), 16.0f, 0.25f);

    // A null texture changes nothing, not even the hotspot.
    SetGlobalComponentRecord(nullptr, 99.0f, 99.0f);
    ExpectRecord(second->GetInstanceId(), 16.0f, 0.25f);

    // The record keeps the id, so a texture destroyed since is not reached
    // through it.
    const int32_t secondId = second->GetInstanceId();
    DestroySingleObject(second);
    ExpectRecord(secondId, 16.0f, 0.25f);
    EXPECT_EQ(FindLoadedObject(GetGlobalComponentRecord().textureInstanceId), nullptr);

    ClearGlobalComponentRecord();
    ExpectRecord(0, 0.0f, 0.0f);
}
}  // namespace
