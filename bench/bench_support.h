#pragma once

// What the benchmark programs share: Google Benchmark run inside a Qt application (the
// code measured needs an event loop and Qt's globals), and the probe that measures how
// long the UI thread was kept from a 16 ms timer while work ran.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace velmora::bench
{

// Longest gap past its 16 ms period of a UI-thread timer while it runs.
struct FrameProbe {
    FrameProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(16);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last)
                worstLateNs = std::max(worstLateNs, now - last - 16'000'000);
            last = now;
        });
        clock.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worstLateNs = 0;
};

// CPU time of the whole process, every thread included (user and system), in seconds:
// work handed to the thread pool shows here, and a loaded machine inflates it far less
// than wall time.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline int runWithQt(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace velmora::bench
