#include <gtest/gtest.h>

#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

namespace
{
class WWWBundle : public PersistentManagerTest
{
protected:
    std::vector<uint8_t> TwoFileBundle(const char* signature)
    {
        const std::vector<uint8_t> first =
            MakeFileBytes({{1, "first", ProbeAsset::kClassId, MakeMemoryFilePath("level.bundle", "CAB-2"), 7}});
        const std::vector<uint8_t> second = MakeFileBytes({{7, "second"}});
        return PackContainer(m_Data.Path(), signature, 3,
                             {{"CAB-1", std::string(first.begin(), first.end())},
                              {"CAB-2", std::string(second.begin(), second.end())}});
    }

    InstantSleeper m_Sleeper;
};

TEST_F(WWWBundle, ARequestDroppingItsStreamUnloadsTheBundleFilesFirst)
{
    // The contained files read straight out of the stream's blocks. When the
    // request's last reference goes, the files leave the persistent manager
    // before the blocks are freed: an object that was never loaded can no
    // longer be, and nothing reads freed memory (AddressSanitizer).
    for (const char* signature : {"VornaWeb", "VornaRaw"})
    {
        SCOPED_TRACE(signature);
        const std::vector<uint8_t> bytes = TwoFileBundle(signature);
        ASSERT_GT(bytes.size(), 100u);
        const std::string first = MakeMemoryFilePath("level.bundle", "CAB-1");
        const std::string second = MakeMemoryFilePath("level.bundle", "CAB-2");
        const int destroyedBefore = FakeWWW::s_Destroyed.load();

        FakeWWW* request = new FakeWWW("http://example.invalid/level.bundle");
        WebStream::Options options;
        options.sleeper = &m_Sleeper;
        request->SetWebStreamOptions(options);
        // The first bytes decide; the stream exists before the rest arrives.
        request->Receive(bytes.data(), 100, false);
        ASSERT_NE(request->GetWebStream(), nullptr);
        request->GetWebStream()->SetLoadFilesIntoPersistentManager("level.bundle");
        request->Receive(bytes.data() + 100, bytes.size() - 100, true);
        request->FinishWebStream();
        ASSERT_EQ(request->GetWebStream()->GetError(), "");
        ASSERT_TRUE(request->IsRequestDone());

        ProbeAsset* alive = Resolve(second, 7);
        ASSERT_NE(alive, nullptr);
        const int32_t neverLoaded = IdOf(first, 1);
        ASSERT_TRUE(Manager().IsStreamLoaded(first));

        request->Release();
        EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore + 1);
        EXPECT_FALSE(Manager().IsStreamLoaded(first));
        EXPECT_FALSE(Manager().IsStreamLoaded(second));
        EXPECT_EQ(Manager().LoadObject(neverLoaded), nullptr);
        EXPECT_EQ(alive->m_Text, "second");
        DestroySingleObject(alive);
    }
}
}  // namespace
