#pragma once
// The internal calls an image declares, read through the runtime's own
// reflection, for the tests that hold them against the registered tables.
#include <cstdint>
#include <set>
#include <string>

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/tokentype.h>

namespace mono_test
{
/// "Namespace.Class::method" of every internal-call method of the image.
inline std::set<std::string> InternalCallsOf(MonoImage* image)
{
    std::set<std::string> names;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 1; row <= rows; ++row)
    {
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | uint32_t(row));
        if (!klass)
            continue;
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            uint32_t implementation = 0;
            mono_method_get_flags(method, &implementation);
            if (!(implementation & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL))
                continue;
            std::string space = mono_class_get_namespace(klass);
            names.insert((space.empty() ? "" : space + ".") + mono_class_get_name(klass) + "::" +
                         mono_method_get_name(method));
        }
    }
    return names;
}
}  // namespace mono_test
