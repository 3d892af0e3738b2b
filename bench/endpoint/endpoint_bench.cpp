// One message image sent by the endpoint and answered by the simulated
// service as an event (a GetUrl request and its OnGetUrlReply), beside a
// plain Unix-domain socket ping-pong of the same two images. Prints the p50
// and p99 latency of both and their ratio; then the rate with 16 images in
// flight beside the raw socket's one-way rate of the same images.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/proxies.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "win/com.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInFlight = 16;

std::vector<double> g_endpointSamples;
std::vector<double> g_socketSamples;
double g_endpointRate = 0;
double g_socketRate = 0;
std::size_t g_requestBytes = 0;
std::size_t g_replyBytes = 0;

// Counts the answers the endpoint hands on.
class Answers final : public IQVEndpointEvents {
public:
    HRESULT OnMessage(IQVInteropMessage*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnConduitEstablished(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    HRESULT OnConduitDestroyed(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    void WaitFor(long count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }
    long Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_count = 0;
};

struct Conversation {
    Answers answers;
    CQVCOMClientEndpoint endpoint;
    qvidl_framework::DispatcherManagerProxy dispatcher;
    CQVRemoteObject self{u"{bench}", u"local"};

    bool Open() {
        endpoint.CreateSessionId();
        if (FAILED(endpoint.InitializeEndpoint(&answers))) return false;
        dispatcher.AimAt(&endpoint, CQVRemoteObject(u"DispatcherManager", u"Server"));
        return true;
    }
    void Send() { dispatcher.GetUrl(&self, 204, u"", u"", u"", 1); }
};

double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

void EndpointRoundTrip(benchmark::State& state) {
    Conversation conversation;
    if (!conversation.Open()) {
        state.SkipWithError("the endpoint cannot reach the service");
        return;
    }
    long expected = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        conversation.Send();
        conversation.answers.WaitFor(++expected);
        g_endpointSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    conversation.endpoint.UninitializeEndpoint();
}

void EndpointInFlight(benchmark::State& state) {
    Conversation conversation;
    if (!conversation.Open()) {
        state.SkipWithError("the endpoint cannot reach the service");
        return;
    }
    long sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Keep 16 requests out: send when fewer than 16 wait for their answer.
        conversation.answers.WaitFor(sent - kInFlight + 1);
        conversation.Send();
        ++sent;
    }
    conversation.answers.WaitFor(sent);
    g_endpointRate = static_cast<double>(sent) / std::chrono::duration<double>(Clock::now() - start).count();
    conversation.endpoint.UninitializeEndpoint();
}

// The two images of the conversation, as plain bytes.
void MeasureImageSizes() {
    IQVInteropMessage* reply = nullptr;
    qvidl_framework::service::GetUrlListenerCallbacks::OnGetUrlReply(
        {u"local", u"framework.GetUrlListener", u"{bench}"}, u"", &reply);
    g_replyBytes = reply->GetSize();
    reply->Release();
    // "{bench}", 204, three empty strings and 1, as GetUrl writes them.
    g_requestBytes = QVIM_OVERHEAD + 2 * (std::u16string(uR"("{bench}"~""204~""""~""""~""""~""1)").size() + 1);
}

bool ReadExactly(int fd, std::vector<char>& buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::recv(fd, buffer.data() + done, buffer.size() - done, 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SocketPingPong(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::thread echo([fd = pair[1]] {
        std::vector<char> request(g_requestBytes), reply(g_replyBytes);
        while (ReadExactly(fd, request)) {
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) return;
        }
    });
    std::vector<char> request(g_requestBytes), reply(g_replyBytes);
    for (auto _ : state) {
        const auto start = Clock::now();
        ::send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
        ReadExactly(pair[0], reply);
        g_socketSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
}

void SocketOneWay(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::atomic<long> received{0};
    std::thread drain([&, fd = pair[1]] {
        std::vector<char> request(g_requestBytes);
        while (ReadExactly(fd, request)) ++received;
    });
    std::vector<char> request(g_requestBytes);
    long sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        ::send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
        ++sent;
    }
    while (received.load() < sent) std::this_thread::yield();
    g_socketRate = static_cast<double>(sent) / std::chrono::duration<double>(Clock::now() - start).count();
    ::shutdown(pair[0], SHUT_RDWR);
    drain.join();
    ::close(pair[0]);
    ::close(pair[1]);
}

BENCHMARK(EndpointRoundTrip)->Iterations(5000)->UseRealTime();
BENCHMARK(SocketPingPong)->Iterations(5000)->UseRealTime();
BENCHMARK(EndpointInFlight)->Iterations(20000)->UseRealTime();
BENCHMARK(SocketOneWay)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A machine root of its own, as every run of the service needs.
    char root[] = "/tmp/qv-endpoint-bench-XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("QV_MACHINE_ROOT", root, 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    {
        qv::consumer::RegisterServer(u"QVConsumerService");
        qv::consumer::ConsumerService service;
        qv::consumer::ServiceOptions options;
        options.controlSocket = false;
        if (FAILED(service.Start(options))) {
            std::fprintf(stderr, "endpoint_bench: the service does not start\n");
            exitCode = 1;
        } else {
            MeasureImageSizes();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            const double endpointP50 = Percentile(g_endpointSamples, 0.50);
            const double endpointP99 = Percentile(g_endpointSamples, 0.99);
            const double socketP50 = Percentile(g_socketSamples, 0.50);
            const double socketP99 = Percentile(g_socketSamples, 0.99);
            std::printf("\nimages: request %zu bytes, answer %zu bytes\n", g_requestBytes, g_replyBytes);
            std::printf("round trip      p50 %8.1f us  p99 %8.1f us\n", endpointP50, endpointP99);
            std::printf("socket baseline p50 %8.1f us  p99 %8.1f us\n", socketP50, socketP99);
            std::printf("ratio           p50 %8.1fx    p99 %8.1fx\n", endpointP50 / socketP50, endpointP99 / socketP99);
            std::printf("endpoint, %d in flight: %10.0f round trips/s\n", kInFlight, g_endpointRate);
            std::printf("raw socket one-way:      %10.0f images/s  (ratio %.1fx)\n", g_socketRate,
                        g_socketRate / g_endpointRate);
        }
        service.Stop();
    }
    CoUninitialize();
    std::filesystem::remove_all(root);
    return exitCode;
}
