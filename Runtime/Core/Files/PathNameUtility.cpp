/*
 * Splits and joins path texts by searching for "/" and "." from the end, returning new strings.
 * Most functions accept any text and normalise nothing; JoinPathInside is the strict one,
 * rebuilding the name component by component before AppendPathName attaches it to the folder.
 */
#include "Runtime/Core/Files/PathNameUtility.h"

std::string AppendPathName(std::string_view path, std::string_view name)
{
    if (path.empty())
        return std::string(name);
    if (name.empty())
        return std::string(path);

    // Two slashes at the seam lose one and none gains one: "a/" with "/b", "a" with "/b" and "a"
    // with "b" each give "a/b".
    const bool pathHasSlash = path.back() == '/';
    const bool nameHasSlash = name.front() == '/';
    std::string result(path);
    if (pathHasSlash && nameHasSlash)
        result.append(name.substr(1));
    else if (pathHasSlash || nameHasSlash)
        result.append(name);
    else
    {
        result.push_back('/');
        result.append(name);
    }
    return result;
}

std::string AppendPathNameExtension(std::string_view path, std::string_view extension)
{
    std::string result(path);
    if (!extension.empty())
    {
        result.push_back('.');
        result.append(extension);
    }
    return result;
}

std::string GetPathNameExtension(std::string_view path)
{
    // The decrement sits in the condition, so the unsigned index reaches 0 without wrapping and an
    // empty path skips the loop.
    for (size_t i = path.size(); i-- > 0;)
    {
        if (path[i] == '.')
            return std::string(path.substr(i + 1));
        if (path[i] == '/')
            break;
    }
    return std::string();
}

std::string DeletePathNameExtension(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::string(path);
    // A dot before the last slash belongs to a folder: "v1.2/readme" stays whole, while
    // "v1.2/readme.txt" loses ".txt".
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && dot < slash)
        return std::string(path);
    return std::string(path.substr(0, dot));
}

std::string GetFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string DeleteLastPathNameComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    return std::string(path.substr(0, slash));
}

std::vector<std::string> FindSeparatedPathComponents(const char* text, size_t length, char separator)
{
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        // The pass at i == length closes the final piece, and testing it first keeps text[length]
        // from being read. "a//b" yields "a" and "b", as the empty piece fails i > start.
        if (i == length || text[i] == separator)
        {
            if (i > start)
                components.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return components;
}

bool JoinPathInside(std::string_view folder, std::string_view name, std::string& outPath)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;

    std::string cleaned;
    cleaned.reserve(name.size());
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view component = name.substr(start, end - start);
        // Compared as a whole component, so "..a" is an ordinary name. Even "a/../b" is refused
        // rather than folded to "b".
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
        {
            if (!cleaned.empty())
                cleaned.push_back('/');
            cleaned.append(component);
        }
        // After the last component start becomes size + 1, which ends the loop. "a//./b/" leaves
        // "a/b" in cleaned.
        start = end + 1;
    }
    if (cleaned.empty())
        return false;

    outPath = AppendPathName(folder, cleaned);
    return true;
}
