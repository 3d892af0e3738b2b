// A request through the interop hub to one of eight hosted objects, whose
// handler answers through a proxy to the sender's own hosted object, beside
// a plain mutex-and-condition-variable queue doing the same hand-offs and
// copies between the same number of threads. Both run in this process in the
// same run; the summary prints the round-trip p50 and p99 with one request
// in flight, the round trips per second with 16 in flight spread over the
// eight objects, and the ratios hub / plain.
//
// The hops of one round trip, in both: caller -> hub worker -> echo object's
// worker -> hub worker -> sender object's worker -> caller. Each send makes a
// message and the hub copies it once; the plain queue makes and copies byte
// images of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remoting/contracts/proxies.h"
#include "remoting/contracts/server_bases.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/message/interop_message_layout.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kObjects = 8;
constexpr int kInFlight = 16;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// Round trips sent per target and answered, with the time each was sent.
// The path between one sender and one echo keeps order, so the k-th answer
// to sender i belongs to the k-th request sent to echo i.
class Ledger {
public:
    void Sent(int target) {
        std::lock_guard guard(lock_);
        sentAt_[target].push_back(Clock::now());
        ++outstanding_;
    }
    // From the sender objects' threads.
    void Answered(int target) {
        const auto now = Clock::now();
        {
            std::lock_guard guard(lock_);
            samples_.push_back(Micros(now - sentAt_[target].front()));
            sentAt_[target].pop_front();
            --outstanding_;
            ++answered_;
        }
        changed_.notify_all();
    }
    void WaitUntilOutstandingBelow(int limit) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return outstanding_ < limit; });
    }
    std::vector<double> TakeSamples() {
        std::lock_guard guard(lock_);
        return std::exchange(samples_, {});
    }
    long Answered() {
        std::lock_guard guard(lock_);
        return answered_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Clock::time_point> sentAt_[kObjects];
    std::vector<double> samples_;
    int outstanding_ = 0;
    long answered_ = 0;
};

std::u16string EchoName(int i) { return u"bench.echo" + std::u16string(1, char16_t(u'0' + i)); }
std::u16string SenderName(int i) { return u"bench.sender" + std::u16string(1, char16_t(u'0' + i)); }

// ---------------------------------------------------------------------------
// The hub path: hosted objects of the idle-client contract.

class BenchObjectBase : public qvidl_TrayIdl::QVIdleClientContractServerBase {
public:
    int index = 0;
    Ledger* ledger = nullptr;

protected:
    // The echo's handler: answer the sender's object through a proxy.
    HRESULT OnStandByInitiated() override {
        qvidl_TrayIdl::IdleClientProxy reply(m_interop, SenderName(index).c_str());
        return reply.OnStandByResume();
    }
    // The sender's handler: the round trip is over.
    HRESULT OnStandByResume() override {
        ledger->Answered(index);
        return S_OK;
    }
};
using BenchObject = CQVIDLObject<BenchObjectBase>;

// Hands nothing out of the process: every name in this bench is "local".
class NoConduits final : public IQVConduitDispatcher {
public:
    HRESULT InitializeDispatcher(IQVConduitDispatcherEvents*) override { return S_OK; }
    HRESULT UninitializeDispatcher() override { return S_OK; }
    HRESULT StartDispatcher() override { return S_OK; }
    HRESULT StopDispatcher() override { return S_OK; }
    HRESULT SendMessageW(IQVInteropMessage*, LPCWSTR) override { return E_FAIL; }
    HRESULT BroadcastMessage(IQVInteropMessage*) override { return S_OK; }
    HRESULT Initialize() override { return S_OK; }
    HRESULT Uninitialize() override { return S_OK; }
};

class HubRig {
public:
    bool Start() {
        using Hub = CQVIDLObject<CQVInteropCoClass>;
        Hub* hub = nullptr;
        if (FAILED(Hub::CreateInstance(&hub))) return false;
        hub->AddRef();
        hub_ = hub;
        hub_->SetConduitDispatcher(&dispatcher_);
        if (FAILED(hub_->Initialize())) return false;
        for (int i = 0; i < kObjects; ++i) {
            if (!Add(EchoName(i), i) || !Add(SenderName(i), i)) return false;
            proxies_[i].AimAt(hub_, EchoName(i).c_str());
        }
        for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                             QVINTEROPSTATEMESSAGE_START})
            if (FAILED(hub_->TransitionState(message, 0, nullptr))) return false;
        // Objects follow the hub to STARTED on its background thread.
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (hub_->ListSnapshot(CQVInteropCoClass::kStarted).size() < 2 * kObjects) {
            if (Clock::now() > limit) return false;
            std::this_thread::yield();
        }
        return true;
    }
    void Stop() {
        if (hub_ == nullptr) return;
        hub_->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr);
        hub_->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr);
        hub_->Uninitialize();
        hub_->Release();
        hub_ = nullptr;
        for (BenchObject* object : objects_) object->Release();
        objects_.clear();
    }
    void Send(int target) {
        ledger.Sent(target);
        proxies_[target].OnStandByInitiated();
    }

    Ledger ledger;

private:
    bool Add(const std::u16string& name, int index) {
        BenchObject* object = nullptr;
        if (FAILED(BenchObject::CreateInstance(&object))) return false;
        object->AddRef();
        object->index = index;
        object->ledger = &ledger;
        objects_.push_back(object);
        return SUCCEEDED(hub_->AddObject(object->GetUnknown(), name.c_str(), u"local"));
    }

    NoConduits dispatcher_;
    CQVIDLObject<CQVInteropCoClass>* hub_ = nullptr;
    std::vector<BenchObject*> objects_;
    qvidl_TrayIdl::IdleClientProxy proxies_[kObjects];
};

// ---------------------------------------------------------------------------
// The plain path: one thread per queue, the same hops and copies.

class PlainQueue {
public:
    explicit PlainQueue(std::function<void(std::vector<char>&&)> handler)
        : handler_(std::move(handler)), thread_([this] { Run(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    void Post(std::vector<char>&& item) {
        {
            std::lock_guard guard(lock_);
            items_.push_back(std::move(item));
        }
        changed_.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::vector<char> item;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stopping_ || !items_.empty(); });
                if (items_.empty()) return;
                item = std::move(items_.front());
                items_.pop_front();
            }
            handler_(std::move(item));
        }
    }

    std::function<void(std::vector<char>&&)> handler_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> items_;
    bool stopping_ = false;
    std::thread thread_;
};

// An image of a request's size: header, destination byte, small payload.
constexpr std::size_t kImageBytes = QVIM_OVERHEAD + 64;

class PlainRig {
public:
    PlainRig() {
        for (int i = 0; i < kObjects; ++i) {
            echoes_.push_back(std::make_unique<PlainQueue>([this, i](std::vector<char>&&) {
                Route(Image(SenderTag(i)));  // the answer, made and sent
            }));
            senders_.push_back(std::make_unique<PlainQueue>([this, i](std::vector<char>&&) { ledger.Answered(i); }));
        }
        // The "hub": copy what comes in and hand it to the named queue.
        hub_ = std::make_unique<PlainQueue>([this](std::vector<char>&& image) {
            const char tag = image[0];
            PlainQueue& to = tag >= kObjects ? *senders_[tag - kObjects] : *echoes_[tag];
            to.Post(std::move(image));
        });
    }
    ~PlainRig() {
        hub_.reset();  // first: it posts to the others
        echoes_.clear();
        senders_.clear();
    }
    void Send(int target) {
        ledger.Sent(target);
        Route(Image(static_cast<char>(target)));
    }

    Ledger ledger;

private:
    static char SenderTag(int i) { return static_cast<char>(kObjects + i); }
    static std::vector<char> Image(char tag) {
        std::vector<char> image(kImageBytes, 0);
        image[0] = tag;
        return image;
    }
    // As the hub's SendRequest: the copy is what travels.
    void Route(const std::vector<char>& image) { hub_->Post(std::vector<char>(image)); }

    std::unique_ptr<PlainQueue> hub_;
    std::vector<std::unique_ptr<PlainQueue>> echoes_;
    std::vector<std::unique_ptr<PlainQueue>> senders_;
};

// ---------------------------------------------------------------------------

struct Results {
    std::vector<double> oneInFlight;
    std::vector<double> manyInFlight;
    double rate = 0;
};
Results g_hub;
Results g_plain;
HubRig* g_hubRig = nullptr;
PlainRig* g_plainRig = nullptr;

template <typename Rig>
void OneInFlight(benchmark::State& state, Rig& rig, Results& results) {
    int target = 0;
    for (auto _ : state) {
        rig.Send(target);
        rig.ledger.WaitUntilOutstandingBelow(1);
        target = (target + 1) % kObjects;
    }
    auto samples = rig.ledger.TakeSamples();
    results.oneInFlight.insert(results.oneInFlight.end(), samples.begin(), samples.end());
}

template <typename Rig>
void ManyInFlight(benchmark::State& state, Rig& rig, Results& results) {
    int target = 0;
    const long before = rig.ledger.Answered();
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.ledger.WaitUntilOutstandingBelow(kInFlight);
        rig.Send(target);
        target = (target + 1) % kObjects;
    }
    rig.ledger.WaitUntilOutstandingBelow(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    results.rate = static_cast<double>(rig.ledger.Answered() - before) / seconds;
    auto samples = rig.ledger.TakeSamples();
    results.manyInFlight.insert(results.manyInFlight.end(), samples.begin(), samples.end());
    state.counters["round_trips_per_s"] = results.rate;
}

void HubOneInFlight(benchmark::State& state) { OneInFlight(state, *g_hubRig, g_hub); }
void PlainOneInFlight(benchmark::State& state) { OneInFlight(state, *g_plainRig, g_plain); }
void HubSixteenInFlight(benchmark::State& state) { ManyInFlight(state, *g_hubRig, g_hub); }
void PlainSixteenInFlight(benchmark::State& state) { ManyInFlight(state, *g_plainRig, g_plain); }

BENCHMARK(HubOneInFlight)->UseRealTime()->MinTime(1.0);
BENCHMARK(PlainOneInFlight)->UseRealTime()->MinTime(1.0);
BENCHMARK(HubSixteenInFlight)->UseRealTime()->MinTime(1.0);
BENCHMARK(PlainSixteenInFlight)->UseRealTime()->MinTime(1.0);

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void PrintSummary() {
    const double hub50 = Percentile(g_hub.oneInFlight, 0.5), hub99 = Percentile(g_hub.oneInFlight, 0.99);
    const double plain50 = Percentile(g_plain.oneInFlight, 0.5), plain99 = Percentile(g_plain.oneInFlight, 0.99);
    const double hubMany50 = Percentile(g_hub.manyInFlight, 0.5), hubMany99 = Percentile(g_hub.manyInFlight, 0.99);
    const double plainMany50 = Percentile(g_plain.manyInFlight, 0.5);
    const double plainMany99 = Percentile(g_plain.manyInFlight, 0.99);
    std::printf("\nRound trip through the hub to one of %d hosted objects and back through a proxy,\n"
                "beside a plain mutex-and-condition-variable queue with the same hops and copies:\n",
                kObjects);
    std::printf("  1 in flight:   hub p50 %8.1f us  p99 %8.1f us | plain p50 %8.1f us  p99 %8.1f us | "
                "ratio p50 %.1fx  p99 %.1fx\n",
                hub50, hub99, plain50, plain99, Ratio(hub50, plain50), Ratio(hub99, plain99));
    std::printf("  %d in flight:  hub p50 %8.1f us  p99 %8.1f us | plain p50 %8.1f us  p99 %8.1f us | "
                "ratio p50 %.1fx  p99 %.1fx\n",
                kInFlight, hubMany50, hubMany99, plainMany50, plainMany99, Ratio(hubMany50, plainMany50),
                Ratio(hubMany99, plainMany99));
    std::printf("  %d in flight over %d objects: hub %.0f round trips/s (%.0f messages/s) | plain %.0f round "
                "trips/s | ratio plain/hub %.1fx\n",
                kInFlight, kObjects, g_hub.rate, 2 * g_hub.rate, g_plain.rate, Ratio(g_plain.rate, g_hub.rate));
}

}  // namespace

int main(int argc, char** argv) {
    // The hub reads its settings ("IQ" missing: the worker pool is on) from
    // this machine root.
    qv::test::TempMachineRoot root;
    benchmark::Initialize(&argc, argv);
    HubRig hub;
    if (!hub.Start()) {
        std::fprintf(stderr, "the hub and its objects did not start\n");
        hub.Stop();
        return 1;
    }
    {
        PlainRig plain;
        g_hubRig = &hub;
        g_plainRig = &plain;
        benchmark::RunSpecifiedBenchmarks();
        g_hubRig = nullptr;
        g_plainRig = nullptr;
    }
    hub.Stop();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
