#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>

namespace velmora
{

// Runs a pure function on the thread pool. Unlike a bare QtConcurrent::run, whatever
// the function throws reaches the future's reader as the same exception (a ZipError
// stays a ZipError with its Vietnamese text) instead of a QUnhandledException.
template <typename Fn, typename... Args> auto runPure(Fn fn, Args... args)
{
    using Result = std::invoke_result_t<Fn, Args...>;
    return QtConcurrent::run(
        [fn](QPromise<Result>& promise, Args... arguments) {
            try {
                if constexpr (std::is_void_v<Result>)
                    fn(arguments...);
                else
                    promise.addResult(fn(arguments...));
            } catch (...) {
                promise.setException(std::current_exception());
            }
        },
        std::move(args)...);
}

} // namespace velmora
