// vorna-json-text-fixture FILE HEX...: writes a serialized file with the
// serialized-file writer holding, for the i-th HEX (the bytes of one text),
// a TextAsset named "text<i>" whose script is those bytes, and, unless the
// bytes hold a zero (names end at one), a GameObject named by them. The JSON
// text tests read it back through vorna-inspect --json.
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Mono/TextAsset.h"
#include "Tools/BuildData/DataFolderBuilder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
bool DecodeHex(const std::string& hex, std::string& outBytes)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1)
            return false;
        outBytes += static_cast<char>(value);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vorna-json-text-fixture FILE HEX...\n");
        return 2;
    }
    InitializeBuildDataClasses();
    SerializedFileWriter writer;
    for (int i = 2; i < argc; ++i)
    {
        std::string bytes;
        if (!DecodeHex(argv[i], bytes))
        {
            std::fprintf(stderr, "vorna-json-text-fixture: not hex: %s\n", argv[i]);
            return 2;
        }
        auto* text = static_cast<TextAsset*>(
            CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        text->SetName(("text" + std::to_string(i - 2)).c_str());
        text->SetScript(bytes, true);
        writer.AddObject(*text);
        if (bytes.find('\0') == std::string::npos)
        {
            auto* named = static_cast<Vorna::GameObject*>(
                CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            named->SetName(bytes.c_str());
            writer.AddObject(*named);
        }
    }
    if (!writer.WriteToFile(argv[1], {}))
    {
        std::fprintf(stderr, "vorna-json-text-fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
