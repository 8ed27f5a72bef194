#pragma once
// GLCallRecorder: a layer in front of every entry of a GLFunctions table that
// writes down each call (name, arguments, order) and then makes it on the
// real driver, so that whatever was drawn is still drawn. Tests compare the
// calls a device issues with what they expect; a benchmark replays them to
// time the driver alone.
//
// One recorder at a time; it puts the table back when it goes. Not for the
// shipped player: it exists so that what the device says to GL can be seen.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLFunctions.h"

struct GLRecordedCall
{
    static constexpr int kMaxArguments = 10;
    const char* name = nullptr;
    /// "glColorMask(1, 0, 0, 0)": integers in decimal, floats as %g, pointers
    /// as "ptr" or "null". Empty while the recorder keeps no texts.
    std::string text;
    /// Makes the call again, with the same arguments, on the real entry.
    void (*replay)(const uint64_t* arguments) = nullptr;
    /// The same for a call packed on a tape (MakeTape): the arguments follow
    /// the entry's word, and the next call's word follows them.
    const uint64_t* (*replayFromTape)(const uint64_t* arguments) = nullptr;
    int argumentCount = 0;
    std::array<uint64_t, kMaxArguments> arguments{};
};

namespace GLCallFormat
{
template <typename T>
std::string Argument(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return value != nullptr ? "ptr" : "null";
    else if constexpr (std::is_floating_point_v<T>)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", double(value));
        return text;
    }
    else
        return std::to_string(static_cast<long long>(value));
}

/// The text a recorded call of name with these arguments gets.
template <typename... A>
std::string Call(const char* name, A... arguments)
{
    std::string text = name;
    text += '(';
    bool first = true;
    ((text += (first ? "" : ", "), text += Argument(arguments), first = false), ...);
    (void)first;
    text += ')';
    return text;
}
}  // namespace GLCallFormat

class GLCallRecorder
{
public:
    /// Puts the layer in front of every non-null entry of table.
    explicit GLCallRecorder(GLFunctions& table = GL()) : m_Table(table), m_Saved(table)
    {
        Real() = table;
        Active() = this;
#define VORNA_GL_RECORD_CORE(name) Wrap<&GLFunctions::name>(table.name, #name);
#define VORNA_GL_RECORD_EXTENSION(name, ...) Wrap<&GLFunctions::name>(table.name, #name);
        VORNA_GL_CORE_FUNCTIONS(VORNA_GL_RECORD_CORE)
        VORNA_GL_EXTENSION_FUNCTIONS(VORNA_GL_RECORD_EXTENSION, VORNA_GL_RECORD_EXTENSION)
#undef VORNA_GL_RECORD_CORE
#undef VORNA_GL_RECORD_EXTENSION
    }
    ~GLCallRecorder()
    {
        m_Table = m_Saved;
        Active() = nullptr;
    }
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    /// While false, calls are passed on without being written down.
    void SetRecording(bool recording) { m_Recording = recording; }
    /// Without texts a call costs only its arguments' copy (benchmarks).
    void SetKeepTexts(bool keep) { m_KeepTexts = keep; }

    const std::vector<GLRecordedCall>& Calls() const { return m_Calls; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        texts.reserve(m_Calls.size());
        for (const GLRecordedCall& call : m_Calls)
            texts.push_back(call.text);
        return texts;
    }
    /// How many calls of the entry were recorded.
    int Count(const char* name) const
    {
        int count = 0;
        for (const GLRecordedCall& call : m_Calls)
            count += std::strcmp(call.name, name) == 0 ? 1 : 0;
        return count;
    }
    void Clear() { m_Calls.clear(); }

    /// Makes every recorded call again on the real entries, in order.
    static void Replay(const std::vector<GLRecordedCall>& calls)
    {
        for (const GLRecordedCall& call : calls)
            call.replay(call.arguments.data());
    }

    /// The calls packed densely, each as its replay entry's word and then its
    /// arguments, for replays that should cost little besides the driver.
    static std::vector<uint64_t> MakeTape(const std::vector<GLRecordedCall>& calls)
    {
        std::vector<uint64_t> tape;
        for (const GLRecordedCall& call : calls)
        {
            tape.push_back(reinterpret_cast<uint64_t>(call.replayFromTape));
            tape.insert(tape.end(), call.arguments.begin(), call.arguments.begin() + call.argumentCount);
        }
        return tape;
    }
    static void ReplayTape(const std::vector<uint64_t>& tape)
    {
        using TapeEntry = const uint64_t* (*)(const uint64_t*);
        const uint64_t* at = tape.data();
        const uint64_t* const end = at + tape.size();
        while (at < end)
            at = reinterpret_cast<TapeEntry>(at[0])(at + 1);
    }

private:
    template <auto Member, typename Function = std::remove_reference_t<decltype(std::declval<GLFunctions&>().*Member)>>
    struct Thunk;

    template <auto Member, typename R, typename... A>
    struct Thunk<Member, R (*)(A...)>
    {
        static_assert(sizeof...(A) <= GLRecordedCall::kMaxArguments);
        static inline const char* s_Name = nullptr;

        static R Call(A... arguments)
        {
            if (GLCallRecorder* recorder = Active(); recorder != nullptr && recorder->m_Recording)
                recorder->Record(s_Name, &ReplayCall, &ReplayFromTape, arguments...);
            return (Real().*Member)(arguments...);
        }
        static void ReplayCall(const uint64_t* raw) { ReplayWith(raw, std::index_sequence_for<A...>{}); }
        static const uint64_t* ReplayFromTape(const uint64_t* raw)
        {
            ReplayWith(raw, std::index_sequence_for<A...>{});
            return raw + sizeof...(A);
        }

        template <size_t... I>
        static void ReplayWith(const uint64_t* raw, std::index_sequence<I...>)
        {
            (Real().*Member)(Unpack<A>(raw[I])...);
        }
    };

    template <typename T>
    static T Unpack(uint64_t raw)
    {
        T value;
        std::memcpy(&value, &raw, sizeof(T));
        return value;
    }

    template <typename... A>
    void Record(const char* name, void (*replay)(const uint64_t*),
                const uint64_t* (*replayFromTape)(const uint64_t*), A... arguments)
    {
        GLRecordedCall& call = m_Calls.emplace_back();
        call.name = name;
        call.replay = replay;
        call.replayFromTape = replayFromTape;
        call.argumentCount = int(sizeof...(A));
        size_t index = 0;
        ((std::memcpy(&call.arguments[index++], &arguments, sizeof(arguments))), ...);
        (void)index;
        if (m_KeepTexts)
            call.text = GLCallFormat::Call(name, arguments...);
    }

    template <auto Member, typename Function>
    static void Wrap(Function& entry, const char* name)
    {
        if (entry == nullptr)
            return;
        Thunk<Member>::s_Name = name;
        entry = &Thunk<Member>::Call;
    }

    static GLFunctions& Real()
    {
        static GLFunctions s_Real;
        return s_Real;
    }
    static GLCallRecorder*& Active()
    {
        static GLCallRecorder* s_Active = nullptr;
        return s_Active;
    }

    GLFunctions& m_Table;
    GLFunctions m_Saved;
    std::vector<GLRecordedCall> m_Calls;
    bool m_Recording = true;
    bool m_KeepTexts = true;
};
