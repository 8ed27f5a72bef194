/*
 * Turns the platform's results into calls of managed methods. ManagedGameCenterScripts picks the
 * class and the target object, and Invoke packs the values into an Arguments block, finds the
 * method by name and argument count, and runs it. Arguments visits the values in order: scalars go
 * in by address, strings, textures and arrays as references, and single records as boxed structs.
 * FieldFiller walks a struct's fields as the Fill overloads hand it values, so the order of the
 * calls in each Fill has to match the managed declaration. When a managed class is not available,
 * the call is dropped.
 */
#include "Runtime/Bindings/GameCenterScriptsBridge.h"

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/GameCenterLeaderboardRecord.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Platform/GameCenter.h"

namespace
{
MonoObject* TextureObject(const GameCenterTextureRef& texture)
{
    // Id 0 means no texture and is not looked up; an id that resolves to nothing also ends as a
    // null reference.
    Object* object = texture.instanceID != 0 ? ResolveInstanceId(texture.instanceID) : nullptr;
    return object ? ObjectToScriptingObject(object) : nullptr;
}

/// Sets a boxed struct's fields in declaration order from the values given;
/// a struct with fewer fields takes the first ones.
class FieldFiller
{
public:
    FieldFiller(MonoObject* boxed, MonoClass* klass) : m_Boxed(boxed), m_Class(klass) {}
    // The runtime copies as many bytes as the managed field's type has, so this must meet a 32-bit
    // field, and Double a 64-bit one.
    void Int32(int32_t value) { Set(&value); }
    void Double(double value) { Set(&value); }
    void Text(const std::string& value) { Set(CreateScriptingString(value)); }
    void Texture(const GameCenterTextureRef& value) { Set(TextureObject(value)); }

private:
    void Set(void* value)
    {
        MonoClassField* field = NextField();
        if (!field)
            return;
        // mono_field_set_value takes the address of a value, and the
        // reference itself for reference types.
        mono_field_set_value(m_Boxed, field, value);
    }
    void Set(MonoObject* reference)
    {
        if (MonoClassField* field = NextField())
            mono_field_set_value(m_Boxed, field, reference);
    }
    // Without this overload a MonoString* would convert to void* and be taken for the address of a
    // value.
    void Set(MonoString* text) { Set(reinterpret_cast<MonoObject*>(text)); }
    MonoClassField* NextField()
    {
        // The iterator keeps its place between calls, so each Set moves on to the next instance
        // field, and a filler serves one record only.
        while (MonoClassField* field = mono_class_get_fields(m_Class, &m_Iterator))
            if (!(mono_field_get_flags(field) & 0x0010))  // skip static fields
                return field;
        return nullptr;
    }
    MonoObject* m_Boxed;
    MonoClass* m_Class;
    void* m_Iterator = nullptr;
};

void Fill(FieldFiller& f, const GcUserProfileData& r)
{
    f.Text(r.userName);
    f.Text(r.userID);
    f.Int32(r.isFriend);
    f.Texture(r.image);
}
void Fill(FieldFiller& f, const GcAchievementDescriptionData& r)
{
    f.Text(r.identifier);
    f.Text(r.title);
    f.Texture(r.image);
    f.Text(r.achievedDescription);
    f.Text(r.unachievedDescription);
    f.Int32(r.hidden);
    f.Int32(r.points);
}
void Fill(FieldFiller& f, const GcAchievementData& r)
{
    f.Text(r.identifier);
    f.Double(r.percentComplete);
    f.Int32(r.completed);
    f.Int32(r.hidden);
    f.Int32(r.lastReportedDate);
}
void Fill(FieldFiller& f, const GcScoreData& r)
{
    f.Text(r.category);
    // The score crosses as two halves, the low one first.
    f.Int32(int32_t(uint32_t(uint64_t(r.value))));
    // For 4294967301 the halves are 5 and 1; for -1 both are -1.
    f.Int32(int32_t(uint64_t(r.value) >> 32));
    f.Int32(r.date);
    f.Text(r.formattedValue);
    f.Text(r.playerID);
    f.Int32(r.rank);
}

template <class Record>
MonoObject* Boxed(MonoClass* klass, const Record& record)
{
    // The new object starts zeroed, so a field that Fill does not reach stays 0 or null.
    MonoObject* boxed = mono_object_new(mono_domain_get(), klass);
    FieldFiller filler(boxed, klass);
    Fill(filler, record);
    return boxed;
}

// The array holds the structs inline, so each record is boxed, filled and then copied into its
// element. An empty list gives an array of length 0, not null.
template <class Record>
MonoArray* ArrayOf(MonoClass* klass, const std::vector<Record>& records)
{
    MonoArray* array = mono_array_new(mono_domain_get(), klass, records.size());
    const int size = mono_class_array_element_size(klass);
    for (size_t i = 0; i < records.size(); ++i)
    {
        MonoObject* boxed = Boxed(klass, records[i]);
        // Through the runtime's copy, so that the references inside reach
        // the collector's write barrier.
        mono_value_copy(mono_array_addr_with_size(array, size, i), mono_object_unbox(boxed), klass);
    }
    return array;
}

/// The invocation block of one call: scalars by address, references and
/// boxed structs as the runtime wants them. Everything it holds lives until
/// the call returns. The block sits on the native heap, where the collector
/// does not look, and making a later argument may collect: so each managed
/// value is pinned as it is made, until the block goes.
class Arguments
{
public:
    explicit Arguments(const GameCenterArguments& arguments)
    {
        const CommonScriptingClasses* common = Common();
        // Counts every argument as a scalar, which is an upper bound. Growing the vector later
        // would leave the addresses in m_Block dangling.
        m_Scalars.reserve(arguments.size());
        for (const GameCenterArgument& argument : arguments)
            std::visit([&](const auto& value) { Add(value, common); }, argument);
    }
    ~Arguments()
    {
        for (uint32_t pin : m_Pins)
            mono_gchandle_free(pin);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    void** Block() { return m_Block.data(); }
    int Count() const { return int(m_Block.size()); }
    bool Complete() const { return m_Complete; }

private:
    static const CommonScriptingClasses* Common()
    {
        ScriptingManager* manager = GetScriptingManager();
        return manager ? &manager->GetCommonClasses() : nullptr;
    }
    void Add(int32_t value, const CommonScriptingClasses*) { AddScalar(&value, sizeof(value)); }
    void Add(uint32_t value, const CommonScriptingClasses*) { AddScalar(&value, sizeof(value)); }
    void Add(const std::string& value, const CommonScriptingClasses*)
    {
        m_Block.push_back(Pinned(reinterpret_cast<MonoObject*>(CreateScriptingString(value))));
    }
    void Add(const GameCenterTextureRef& value, const CommonScriptingClasses*)
    {
        m_Block.push_back(Pinned(TextureObject(value)));
    }
    template <class Record>
    void AddRecord(const Record& value, MonoClass* klass)
    {
        if (!klass)
        {
            // The null keeps Count equal to the number of arguments, while the cleared flag stops
            // Invoke from making the call.
            m_Complete = false;
            m_Block.push_back(nullptr);
            return;
        }
        // A struct parameter is passed as the address of its data inside the box, so the box must
        // not move before the call.
        m_Block.push_back(mono_object_unbox(Pinned(Boxed(klass, value))));
    }
    template <class Record>
    void AddArray(const std::vector<Record>& value, MonoClass* klass)
    {
        if (!klass)
        {
            m_Complete = false;
            m_Block.push_back(nullptr);
            return;
        }
        m_Block.push_back(Pinned(reinterpret_cast<MonoObject*>(ArrayOf(klass, value))));
    }
    void Add(const GcUserProfileData& v, const CommonScriptingClasses* c) { AddRecord(v, c ? c->gcUserProfileData : nullptr); }
    void Add(const GcAchievementDescriptionData& v, const CommonScriptingClasses* c)
    {
        AddRecord(v, c ? c->gcAchievementDescriptionData : nullptr);
    }
    void Add(const GcScoreData& v, const CommonScriptingClasses* c) { AddRecord(v, c ? c->gcScoreData : nullptr); }
    void Add(const std::vector<GcAchievementData>& v, const CommonScriptingClasses* c)
    {
        AddArray(v, c ? c->gcAchievementData : nullptr);
    }
    void Add(const std::vector<GcScoreData>& v, const CommonScriptingClasses* c) { AddArray(v, c ? c->gcScoreData : nullptr); }
    // A pinned handle keeps the object both alive and in place. Null needs no pin and is passed on
    // as a null reference.
    MonoObject* Pinned(MonoObject* object)
    {
        if (object)
            m_Pins.push_back(mono_gchandle_new(object, true));
        return object;
    }
    void AddScalar(const void* value, size_t size)
    {
        // The new slot is zero and 8 bytes wide. The value is copied to its start, which is also
        // the address passed, so a 4-byte scalar reads back correctly.
        m_Scalars.emplace_back();
        std::memcpy(&m_Scalars.back(), value, size);
        m_Block.push_back(&m_Scalars.back());
    }

    std::vector<uint64_t> m_Scalars;  // reserved up front: its addresses stay put
    std::vector<void*> m_Block;
    std::vector<uint32_t> m_Pins;  // pinning GC handles of the managed values in m_Block
    bool m_Complete = true;
};

void Invoke(MonoClass* klass, MonoObject* target, const char* method, const GameCenterArguments& arguments)
{
    if (!klass)
        return;
    // Built before the lookup, because the lookup needs the argument count. As a local it keeps
    // its pins until the call has returned.
    Arguments block(arguments);
    // Matches name and parameter count only; parameter types are not compared, so overloads with
    // equal counts cannot be told apart here.
    MonoMethod* found = mono_class_get_method_from_name(klass, method, block.Count());
    if (!found || !block.Complete())
        return;
    // With this out parameter the runtime hands back a managed exception instead of letting it
    // unwind through native code.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(found, target, block.Block(), &exception);
    if (exception)
        LogScriptingException(exception, 0, "");
}

class ManagedGameCenterScripts : public GameCenterScripts
{
public:
    void CallStatic(const char* method, const GameCenterArguments& arguments) override
    {
        ScriptingManager* manager = GetScriptingManager();
        // Static methods take no target, hence the null; without a scripting manager the class is
        // null and Invoke returns at once.
        Invoke(manager ? manager->GetCommonClasses().gameCenterPlatform : nullptr, nullptr, method, arguments);
    }
    void CallLeaderboard(GameCenterLeaderboardHandle leaderboard, const char* method,
                         const GameCenterArguments& arguments) override
    {
        // The id is resolved at delivery, not when the load started, so a result for a disposed or
        // collected leaderboard finds null and is dropped.
        MonoObject* target = GameCenterLeaderboardTarget(leaderboard);
        if (target)
            Invoke(mono_object_get_class(target), target, method, arguments);
    }
};

// The platform is given this object's address, so it has static storage; it holds no data of its
// own.
ManagedGameCenterScripts s_Scripts;
}  // namespace

void InstallManagedGameCenterScripts()
{
    InstallGameCenterScripts(&s_Scripts);
}
