#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <exception>

namespace velmora
{

// A finished future that carries an exception: services report database failures
// through the future they return, the same way whether they failed before or after
// handing work to the thread pool.
template <typename T> QFuture<T> failedFuture(std::exception_ptr error)
{
    QFutureInterface<T> interface;
    interface.reportStarted();
    interface.reportException(error);
    interface.reportFinished();
    return interface.future();
}

// Runs the synchronous start of an operation, turning anything it throws into a
// failed future.
template <typename T, typename Start> QFuture<T> guardedStart(Start&& start)
{
    try {
        return start();
    } catch (...) {
        return failedFuture<T>(std::current_exception());
    }
}

} // namespace velmora
