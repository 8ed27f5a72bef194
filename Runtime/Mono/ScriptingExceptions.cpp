/*
 * Turns a native error into a managed exception in two stages. The raise functions format a
 * message of bounded size, repair its UTF-8 and throw a ScriptingRaise, so that C++ destructors
 * run as usual. RaiseScriptingExceptionInRuntime then picks the assembly that holds the class,
 * falls back to a general exception if needed, and enters the runtime's own raise, which skips
 * destructors.
 */
#include "Runtime/Mono/ScriptingExceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/image.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Runtime/Mono/MonoManager.h"

namespace
{
/// The length of the valid sequence at text, or 0.
size_t ValidSequenceLength(const unsigned char* text, size_t available)
{
    // Reads text[0] unchecked, so at least one byte must be available. Leads 0x80 to 0xc1 end in
    // 0: they are continuation bytes, or would start an overlong two-byte form.
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        // The narrowed second byte rules out overlong forms: E0 80 80 would spell U+0000 in three
        // bytes, so after E0 the range starts at A0.
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;  // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;  // nothing above U+10FFFF
    }
    else
        return 0;
    // The length test comes first, so text[1] is not read past the end.
    if (available < length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;
    return length;
}

std::string FormatMessage(const char* format, va_list arguments)
{
    char buffer[kScriptingExceptionMessageBytes];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    // vsnprintf returns the length the full text would need, not what it wrote: 6,000 becomes
    // 5,119, the bytes that fit before the terminator. A failure returns a negative number and
    // gives an empty message.
    size_t length = written < 0 ? 0 : size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1;
    length = MakeValidUTF8(buffer, length, sizeof(buffer) - 1);
    return std::string(buffer, length);
}
}  // namespace

size_t MakeValidUTF8(char* text, size_t length, size_t maxBytes)
{
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    size_t position = 0;
    while (position < length)
    {
        size_t sequence = ValidSequenceLength(bytes + position, length - position);
        if (sequence == 0)
        {
            // Replacing one byte by one byte keeps the text's length, so the repair works in
            // place. The next byte is then judged afresh: 'a', FF, 'b' becomes "a?b".
            bytes[position] = '?';
            sequence = 1;
        }
        // With maxBytes 3, two letters followed by a two-byte sequence stop here at 2, since the
        // sequence would end at byte 4.
        if (position + sequence > maxBytes)
            break;
        position += sequence;
    }
    // A terminator is written only after a cut. When the whole text is kept, the byte at length
    // may lie outside the buffer.
    if (position < length)
        text[position] = '\0';
    return position;
}

void RaiseManagedException(const char* namespaceName, const char* className, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The message is a finished copy before the throw, so nothing in the argument list has to
    // outlive this frame. The two name pointers are not copied and must stay valid until the
    // catch.
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{namespaceName, className, std::move(message)};
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kSystemNamespace, className, std::move(message)};
}

void RaiseNullReferenceException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kSystemNamespace, kNullReferenceExceptionClass, std::move(message)};
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kSystemNamespace, kIndexOutOfRangeExceptionClass, std::move(message)};
}

void RaiseArgumentException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kSystemNamespace, kArgumentExceptionClass, std::move(message)};
}

void RaiseSecurityException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kSecurityNamespace, kSecurityExceptionClass, std::move(message)};
}

void RaiseVornaException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatMessage(format, arguments);
    va_end(arguments);
    throw ScriptingRaise{kEngineNamespace, kVornaExceptionClass, std::move(message)};
}

void RaiseVornaException(const std::string& message)
{
    // The repair writes into the text, so it works on a copy. The resize drops what was cut: 6,000
    // ASCII bytes keep 5,119.
    std::string text = message;
    text.resize(MakeValidUTF8(text.data(), text.size(), kScriptingExceptionMessageBytes - 1));
    throw ScriptingRaise{kEngineNamespace, kVornaExceptionClass, std::move(text)};
}

void RaiseNullReferenceExceptionEmpty()
{
    throw ScriptingRaise{kSystemNamespace, kNullReferenceExceptionClass, std::string()};
}

void RaiseScriptingExceptionInRuntime(const char* namespaceName, const char* className, const char* message)
{
    MonoImage* image = mono_get_corlib();
    if (std::strcmp(namespaceName, kEngineNamespace) == 0)
    {
        // Engine classes are looked up in the first script image. Without a manager or images the
        // image is null, which leads to the fallback below.
        MonoManager* manager = GetMonoManager();
        image = manager && !manager->GetScriptImages().empty() ? manager->GetScriptImages()[0] : nullptr;
    }
    MonoClass* klass = image ? mono_class_from_name(image, namespaceName, className) : nullptr;
    // The runtime aborts on a class it cannot find; a class the assemblies
    // lack is raised as a plain System.Exception with the same message.
    if (!klass || !mono_class_is_subclass_of(klass, mono_get_exception_class(), false))
    {
        // Image, namespace and class change together, because the call below looks the class up
        // again by all three.
        image = mono_get_corlib();
        namespaceName = kSystemNamespace;
        className = kFallbackExceptionClass;
    }
    // The locals here are plain pointers; an object with a destructor would be skipped by the
    // raise.
    MonoException* exception = mono_exception_from_name_msg(image, namespaceName, className, message);
#if defined(__SANITIZE_ADDRESS__)
    // The runtime unwinds these frames without the sanitizer seeing it.
    __asan_handle_no_return();
#endif
    mono_raise_exception(exception);
    __builtin_unreachable();
}
