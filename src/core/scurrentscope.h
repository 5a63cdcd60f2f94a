#pragma once

// Marks an object as the one of its kind at work while the scope lives, for
// callbacks that are plain function pointers (a transfer's progress) and so
// cannot carry it; scopes nest, the inner one's object wins until it ends.
template <typename T>
class SCurrentScope
{
public:
    explicit SCurrentScope(const T* object) : m_previous(slot()) { slot() = object; }
    ~SCurrentScope() { slot() = m_previous; }
    SCurrentScope(const SCurrentScope&) = delete;
    SCurrentScope& operator=(const SCurrentScope&) = delete;

    static const T* current() { return slot(); }
    // For an object going away while it is still marked.
    static void forget(const T* object)
    {
        if (slot() == object)
            slot() = nullptr;
    }

private:
    static const T*& slot()
    {
        static const T* object = nullptr;
        return object;
    }
    const T* m_previous;
};
