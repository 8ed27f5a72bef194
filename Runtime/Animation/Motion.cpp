#include "Runtime/Animation/Motion.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"

Motion::~Motion()
{
    m_UserList.Clear();
}

void Motion::AddObjectUser(ObjectUserList& userList)
{
    ObjectUserList::LinkLists(m_UserList, userList);
}

void Motion::SendMessageToUsers(const MessageIdentifier& message)
{
    m_UserList.SendMessageToUsers(message);
}

namespace
{
/// The clip's older field names, still read.
void SetUpAnimationClip()
{
    RegisterFieldRenaming("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterFieldRenaming("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
}
}  // namespace

std::span<const ClassBinding> GetAnimationClassBindings()
{
    // The list marks Motion abstract, so its binding carries no factory; the
    // list registers Motion before the clip that derives from it.
    static const ClassBinding kBindings[] = {BindClass<Motion>(), BindClass<AnimationClip>(&SetUpAnimationClip),
                                                GetAnimationComponentClassBinding()};
    return kBindings;
}
