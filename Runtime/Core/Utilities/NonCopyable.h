#pragma once
// Base of classes whose instances have an identity of their own (module
// implementations, registries): copying one would duplicate that identity.

class NonCopyable
{
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};
