#include "services/password_hash.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// One account password derivation (PBKDF2-HMAC-SHA256, fresh salt each time): what
// signing in, creating an account and changing a password each wait for on the pool.
void BM_HashPasswordBlocking(benchmark::State& state)
{
    const QString password = QStringLiteral("mật-khẩu-thử-2024");
    for (auto _ : state) {
        QString stored = velmora::password_hash::hashPasswordBlocking(password);
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashPasswordBlocking)->Unit(benchmark::kMillisecond);

// Verification derives the same key again, so it should cost the same; measured
// separately because it is the call made at every sign-in.
void BM_VerifyPasswordBlocking(benchmark::State& state)
{
    const QString password = QStringLiteral("mật-khẩu-thử-2024");
    const QString stored = velmora::password_hash::hashPasswordBlocking(password);
    for (auto _ : state) {
        bool ok = velmora::password_hash::verifyPasswordBlocking(password, stored);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("a freshly made hash did not verify");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyPasswordBlocking)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
