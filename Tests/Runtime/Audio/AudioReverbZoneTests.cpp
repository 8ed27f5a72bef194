// The reverb zone: its preset and user records as the kit's call probe sees
// them, its clamps, its life with the manager's zone list, and its wet level
// on a render at listener positions inside, between and beyond its radii.
#include <gtest/gtest.h>

#include <cmath>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The probe's text for the properties of preset 1, without the call's name and the brackets, which
// the test adds.
const char* const kGenericRecord =
    "0, room -1000, roomHF -100, roomLF 0, decay 1.49, reflections -2602, reverb 200, diffusion 100, density 100, "
    "flags 0x3F";

class AudioReverbZoneTest : public AudioSourceTest
{
protected:
    // AddZone creates the zone by class id, which works only once the module's classes are
    // registered.
    void RegisterFilterClasses() override { RegisterAudioModuleClasses(); }

    // Creates the zone by id and attaches it. Attaching to an active game object already enters it
    // in the manager's list and makes its kit reverb; FinishLoad is left to the tests that need
    // the awake.
    AudioReverbZone* AddZone(Vorna::GameObject& gameObject)
    {
        auto* zone =
            static_cast<AudioReverbZone*>(CreateObjectFromCode(AudioReverbZone::kClassId, 0, kMemBaseObject, 0));
        gameObject.AttachComponent(*zone);
        return zone;
    }
};

TEST_F(AudioReverbZoneTest, ANewZoneHasTheGenericPresetAndItsKitReverbGetsTheGenericRecord)
{
    // Three different coordinates, so swapped axes would show in the traced position.
    Vorna::GameObject* room = MakeObject("room", Vector3f(1, 2, 3));
    AudioTrace().clear();
    // Attached to an active game object: registered, with its kit reverb.
    AudioReverbZone* zone = AddZone(*room);
    EXPECT_EQ(zone->m_MinDistance, 10.0f);
    EXPECT_EQ(zone->m_MaxDistance, 15.0f);
    EXPECT_EQ(zone->m_ReverbPreset, 1);
    EXPECT_EQ(zone->m_Room, -1000);
    EXPECT_EQ(zone->m_RoomHF, -100);
    EXPECT_EQ(zone->m_RoomLF, 0);
    EXPECT_FLOAT_EQ(zone->m_DecayTime, 1.49f);
    EXPECT_FLOAT_EQ(zone->m_DecayHFRatio, 0.83f);
    EXPECT_EQ(zone->m_Reflections, -2602);
    EXPECT_FLOAT_EQ(zone->m_ReflectionsDelay, 0.007f);
    EXPECT_EQ(zone->m_Reverb, 200);
    EXPECT_FLOAT_EQ(zone->m_ReverbDelay, 0.011f);
    EXPECT_EQ(zone->m_HFReference, 5000.0f);
    EXPECT_EQ(zone->m_LFReference, 250.0f);
    EXPECT_EQ(zone->m_Diffusion, 100.0f);
    EXPECT_EQ(zone->m_Density, 100.0f);
    EXPECT_EQ(zone->m_RoomRolloffFactor, 0.0f);

    ASSERT_NE(zone->GetKitReverb(), nullptr);
    EXPECT_TRUE(zone->IsInManagerList());
    EXPECT_TRUE(TraceHas("Reverb::SetActive(1)"));
    EXPECT_TRUE(TraceHas("Reverb::Set3DAttributes(1 2 3, 10, 15)"));
    EXPECT_TRUE(TraceHas(std::string("Reverb::SetProperties(") + kGenericRecord + ")"));
}

// Under the user preset the zone's own fields go to the kit. Choosing another preset changes no
// field by itself: the room stays at -500 until FinishLoad writes preset 4's values over the
// fields.
TEST_F(AudioReverbZoneTest, TheUserPresetSendsTheFieldsAndAPresetSetBackOverwritesThemAtTheNextAwake)
{
    Vorna::GameObject* room = MakeObject("room");
    AudioReverbZone* zone = AddZone(*room);
    zone->FinishLoad(0);
    zone->m_Room = -500;
    zone->m_ReverbPreset = AudioReverbZone::kUserPreset;
    AudioTrace().clear();
    zone->UpdateKitReverb();
    // The text differs from the generic record in three places: -1 instead of 0 at the start, room
    // -500 instead of -1000, and flags 0x33F instead of 0x3F.
    const std::vector<std::string> sent = TraceStartingWith("Reverb::SetProperties(");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              "Reverb::SetProperties(-1, room -500, roomHF -100, roomLF 0, decay 1.49, reflections -2602, reverb 200, "
              "diffusion 100, density 100, flags 0x33F)");
    // Reads the value back from the kit, which shows that it was stored and not only passed in the
    // call.
    AudioKit::ReverbProperties kept;
    zone->GetKitReverb()->GetProperties(&kept);
    EXPECT_EQ(kept.room, -500);

    zone->m_ReverbPreset = 4;
    EXPECT_EQ(zone->m_Room, -500) << "not before the awake";
    // A value set by hand does not survive the awake either: 3 becomes the preset's 60.
    zone->m_Density = 3.0f;
    zone->FinishLoad(0);
    EXPECT_EQ(zone->m_Room, -1000);
    EXPECT_EQ(zone->m_RoomHF, -1200);
    EXPECT_EQ(zone->m_Density, 60.0f);
}

// Fields written directly keep any value until CheckConsistency runs. An outer radius below the
// inner one is raised to it, so 8 and 5 give an outer radius of 8; the other fields are cut to the
// nearer end of their range, such as 9000 to 2000 for the reverb level.
TEST_F(AudioReverbZoneTest, TheConsistencyCheckClampsTheRadiiAndTheFields)
{
    Vorna::GameObject* room = MakeObject("room");
    AudioReverbZone* zone = AddZone(*room);
    zone->m_MinDistance = 8.0f;
    zone->m_MaxDistance = 5.0f;
    zone->m_HFReference = 500.0f;
    zone->m_LFReference = 5000.0f;
    zone->m_Room = 3;
    zone->m_Reverb = 9000;
    zone->m_ReflectionsDelay = 1.0f;
    zone->m_RoomRolloffFactor = 11.0f;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_MaxDistance, 8.0f);
    EXPECT_EQ(zone->m_HFReference, 1000.0f) << "the zone's minimum, not the reverb filter's 20";
    EXPECT_EQ(zone->m_LFReference, 1000.0f);
    EXPECT_EQ(zone->m_Room, 0);
    EXPECT_EQ(zone->m_Reverb, 2000);
    EXPECT_EQ(zone->m_ReflectionsDelay, 0.3f);
    EXPECT_EQ(zone->m_RoomRolloffFactor, 10.0f);
    // Needs a second pass, since the first one used an inner radius of 8 to push the outer one up.
    zone->m_MinDistance = -4.0f;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_MinDistance, 0.0f);
}

// Disabling takes the zone out of the manager's list but keeps its kit reverb, and SetActive(0) is
// the only kit call it makes. Enabling switches the same reverb on again and sends position, radii
// and properties once each.
TEST_F(AudioReverbZoneTest, DisablingDeactivatesTheSameKitReverbAndEnablingSendsEverythingAgain)
{
    Vorna::GameObject* room = MakeObject("room");
    AudioReverbZone* zone = AddZone(*room);
    zone->FinishLoad(0);
    AudioKit::Reverb* reverb = zone->GetKitReverb();
    ASSERT_NE(reverb, nullptr);
    AudioTrace().clear();
    zone->SetEnabled(false);
    EXPECT_EQ(zone->GetKitReverb(), reverb);
    EXPECT_FALSE(zone->IsInManagerList());
    EXPECT_EQ(AudioTrace(), (std::vector<std::string>{"Reverb::SetActive(0)"}));
    // Starts as true, so the check passes only if GetActive really writes false.
    bool active = true;
    reverb->GetActive(&active);
    EXPECT_FALSE(active);

    AudioTrace().clear();
    zone->SetEnabled(true);
    EXPECT_EQ(zone->GetKitReverb(), reverb);
    EXPECT_TRUE(zone->IsInManagerList());
    // An equal pointer alone could also be a new reverb at the old address; the absence of a
    // create call rules that out.
    EXPECT_TRUE(TraceStartingWith("System::CreateReverb").empty());
    EXPECT_TRUE(TraceHas("Reverb::SetActive(1)"));
    EXPECT_EQ(TraceStartingWith("Reverb::Set3DAttributes(").size(), 1u);
    EXPECT_EQ(TraceStartingWith("Reverb::SetProperties(").size(), 1u);
}

// Moving the transform makes no kit call. The manager's next update sends the new position once,
// together with the unchanged radii.
TEST_F(AudioReverbZoneTest, AMovedZoneMovesAtTheNextAudioUpdate)
{
    Vorna::GameObject* room = MakeObject("room");
    AudioReverbZone* zone = AddZone(*room);
    zone->FinishLoad(0);
    AudioTrace().clear();
    room->GetTransform()->SetLocalPosition(Vector3f(4, 0, 0));
    EXPECT_TRUE(TraceStartingWith("Reverb::Set3DAttributes(").empty()) << "not at once";
    Manager().Update();
    EXPECT_EQ(TraceStartingWith("Reverb::Set3DAttributes("),
              (std::vector<std::string>{"Reverb::Set3DAttributes(4 0 0, 10, 15)"}));
}

TEST_F(AudioReverbZoneTest, AFailedCreationLogsTheKitsTextAndTheZoneGoesOnWithout)
{
    Vorna::GameObject* room = MakeObject("room");
    // Set before the zone is added, because attaching already tries to create the reverb.
    m_Probe.failCall = "System::CreateReverb";
    m_Probe.failWith = AudioKit::kErrFormat;
    LogCapture log;
    AudioReverbZone* zone = AddZone(*room);
    zone->FinishLoad(0);
    m_Probe.failCall.clear();
    EXPECT_EQ(zone->GetKitReverb(), nullptr);
    // There is one entry in all, although both the attach and FinishLoad run while creation fails.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, AudioKit::ErrorString(AudioKit::kErrFormat));
    EXPECT_TRUE(zone->IsInManagerList());
    Manager().Update();  // no kit reverb to move: nothing happens
}

// Measures the reverb as a ratio to its level inside the inner radius, so no absolute loudness has
// to be known. The zone stands at the origin with its default radii of 10 and 15.
TEST_F(AudioReverbZoneTest, TheWetLevelFollowsTheListenersPlaceBetweenTheRadiiAndBypassingSourcesGetNone)
{
    // The zone's reverb alone: the sources' direct sound is muted in the
    // master group, which the reverbs join after.
    Vorna::GameObject* room = MakeObject("room");
    AudioReverbZone* zone = AddZone(*room);
    zone->FinishLoad(0);
    Vorna::GameObject* ears = MakeObject("ears");
    AudioListener* listener = AddListener(*ears);
    listener->FinishLoad(0);
    Manager().GetMasterGroup()->SetVolume(0.0f);
    // Puts listener and speaker at the same spot, so the distance between them stays 0 and only
    // their place in the zone changes the level. Returns the root mean square of 22050 rendered
    // samples. The manager's update comes after the move and before the render, so that the kit
    // has the new positions.
    auto wetRms = [&](float distance, bool bypassZones) {
        ears->GetTransform()->SetLocalPosition(Vector3f(distance, 0, 0));
        Vorna::GameObject* speaker = MakeObject("speaker", Vector3f(distance, 0, 0));
        AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100, false, 0.5));
        source->m_BypassReverbZones = bypassZones;
        source->Play();
        Manager().Update();
        const std::vector<float> out = Render(22050);
        // Stopped before the long render, which then holds only the tail. With a decay time of
        // 1.49 s for 60 dB, 3 s take it down by about 120 dB.
        source->Stop(true);
        // Let the tail die before the next place.
        Render(44100 * 3);
        double sum = 0.0;
        for (float sample : out)
            sum += double(sample) * sample;
        return std::sqrt(sum / out.size());
    };
    const double full = wetRms(5.0f, false);
    // The later checks divide by this level or scale it, so it must be clearly above silence.
    ASSERT_GT(full, 1e-3);
    // 12.5 lies halfway between the radii: (15 - 12.5) / (15 - 10) = 0.5.
    EXPECT_NEAR(wetRms(12.5f, false) / full, 0.5, 0.02);
    // Beyond the outer radius only the last place's tail is left, 120 dB down.
    EXPECT_LT(wetRms(15.0f, false), full * 1e-4);
    EXPECT_LT(wetRms(20.0f, false), full * 1e-4);
    // At 5 the zone is at its full level, so only the source's flag can explain the silence.
    EXPECT_LT(wetRms(5.0f, true), full * 1e-4) << "BypassReverbZones";
}
}  // namespace
