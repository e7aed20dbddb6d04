#pragma once

#include <QtGlobal>

namespace velmora
{

// The process-wide instance of a service or repository. The composition root
// (main) builds the object graph on the chosen data folder and installs each one;
// tests build their own graph and never go through instance().
template <typename T> class ProcessWide
{
public:
    static T& instance()
    {
        Q_ASSERT_X(current_, "instance()", "the composition root has not installed this service");
        return *current_;
    }
    static void installInstance(T* object) { current_ = object; }
    static bool hasInstance() { return current_ != nullptr; }

private:
    static inline T* current_ = nullptr;
};

} // namespace velmora
