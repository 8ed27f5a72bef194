/*
 * Answers questions about a class from its metadata flags and type code, without creating an
 * instance.
 */
#include "Runtime/Mono/MonoClassTests.h"

#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>

namespace
{
// Type attribute bits of the metadata's TypeDef flags.
constexpr uint32_t kTypeAttributeInterface = 0x20;
constexpr uint32_t kTypeAttributeAbstract = 0x80;
}  // namespace

bool ClassIsInterfaceOrGenericParameter(ScriptingClassPtr klass)
{
    if (!klass)
        return false;
    if (mono_class_get_flags(klass) & kTypeAttributeInterface)
        return true;
    // A type's own parameter has the code VAR, a generic method's has MVAR; neither shows in the
    // flags tested above.
    const int typeCode = mono_type_get_type(mono_class_get_type(klass));
    return typeCode == MONO_TYPE_VAR || typeCode == MONO_TYPE_MVAR;
}

bool ClassIsAbstract(ScriptingClassPtr klass)
{
    return klass && (mono_class_get_flags(klass) & kTypeAttributeAbstract) != 0;
}
