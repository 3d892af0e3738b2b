// One message image sent by the endpoint and answered by the simulated
// service program, running in another process as it does for the tray, as an
// event (a GetUrl request and its OnGetUrlReply), beside a plain Unix-domain
// socket ping-pong of the same two images with another process, in blocks
// taken in turn. Prints the p50 and p99 latency of both and their ratio; then the rate
// of 16 callers sending on one endpoint beside the raw socket's one-way rate
// of the same images, also in turn, and beside two floors of 16 callers on
// plain sockets that do no work: the endpoint's shape (one connection, one
// server thread) and a connection and a server process for each caller.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "read_exactly.h"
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
double g_oneSocketRate = 0;
double g_ownSocketsRate = 0;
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
    // False when the answers do not come within a minute.
    bool WaitFor(long count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_count >= count; });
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


// Starts `program` with `arguments`; its standard output goes to `output`
// when that is not -1. Gives the process id, or -1.
pid_t Spawn(const char* program, const std::vector<std::string>& arguments, int output = -1) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != -1) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool Reap(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The raw-socket peer in a process of its own, on one end of a socket pair.
class SocketPeer {
public:
    explicit SocketPeer(const std::vector<std::string>& mode) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
        std::vector<std::string> arguments{mode[0], std::to_string(pair[1])};
        arguments.insert(arguments.end(), mode.begin() + 1, mode.end());
        m_pid = Spawn(QV_SOCKET_PEER_PROGRAM, arguments);
        ::close(pair[1]);
        m_fd = pair[0];
    }
    ~SocketPeer() {
        ::shutdown(m_fd, SHUT_RDWR);
        Reap(m_pid);
        ::close(m_fd);
    }
    bool Ready() const { return m_pid > 0 && m_fd != -1; }
    int Fd() const { return m_fd; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// Round trips of each kind in blocks taken in turn, so that both see the
// same load on the machine while each block runs warm, as a conversation
// does: the endpoint's request answered by an event, and the raw socket's
// request answered by a reply of the same size.
void RoundTrips(benchmark::State& state) {
    constexpr int kBlock = 250;
    Conversation conversation;
    SocketPeer peer({"echo", std::to_string(g_requestBytes), std::to_string(g_replyBytes)});
    if (!conversation.Open() || !peer.Ready()) {
        state.SkipWithError("the service or the socket peer cannot be reached");
        return;
    }
    std::vector<char> request(g_requestBytes), reply(g_replyBytes);
    long expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            const auto start = Clock::now();
            conversation.Send();
            if (!conversation.answers.WaitFor(++expected)) {
                state.SkipWithError("an answer is missing");
                return;
            }
            g_endpointSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        for (int i = 0; i < kBlock; ++i) {
            const auto start = Clock::now();
            ::send(peer.Fd(), request.data(), request.size(), MSG_NOSIGNAL);
            if (!qvbench::ReadExactly(peer.Fd(), reply)) {
                state.SkipWithError("the socket peer does not answer");
                return;
            }
            g_socketSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    conversation.endpoint.UninitializeEndpoint();
}

// Sixteen callers on one endpoint, each sending its share of `images` as
// fast as its sends return; the time runs until every answer is in. False
// when answers are missing.
bool SendInFlight(Conversation& conversation, long images, long& answered, double& seconds) {
    const auto start = Clock::now();
    std::vector<std::thread> callers;
    for (int c = 0; c < kInFlight; ++c) {
        callers.emplace_back([&conversation, images] {
            qvidl_framework::DispatcherManagerProxy dispatcher;
            dispatcher.AimAt(&conversation.endpoint, CQVRemoteObject(u"DispatcherManager", u"Server"));
            for (long i = 0; i < images / kInFlight; ++i) dispatcher.GetUrl(&conversation.self, 204, u"", u"", u"", 1);
        });
    }
    for (std::thread& caller : callers) caller.join();
    answered += images / kInFlight * kInFlight;
    if (!conversation.answers.WaitFor(answered)) return false;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// `images` requests down the raw socket as fast as it takes them, until the
// peer acknowledges it read them all. False when it does not.
bool SendOneWay(const SocketPeer& peer, long images, double& seconds) {
    std::vector<char> request(g_requestBytes);
    const auto start = Clock::now();
    for (long i = 0; i < images; ++i) ::send(peer.Fd(), request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> done(1);
    if (!qvbench::ReadExactly(peer.Fd(), done)) return false;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// The endpoint's shape without its work: 16 callers write their requests
// down one socket, one at a time, each tagged with the caller's number, and
// sleep; one thread reads the replies, which the one-threaded peer sends with
// the tags they answer, and wakes their callers. What one connection served
// by one thread carries on this machine when neither side batches. False when
// replies are missing.
bool SendInFlightOneSocket(const SocketPeer& peer, long images, double& seconds) {
    std::atomic<int> answered[kInFlight];
    std::mutex sending;
    std::atomic<bool> broken{false};
    const long calls = images / kInFlight;
    const auto start = Clock::now();
    std::thread reader([&] {
        std::vector<char> reply(g_replyBytes);
        for (long i = 0; i < calls * kInFlight; ++i) {
            std::int32_t caller = 0;
            if (!qvbench::ReadExactly(peer.Fd(), reply)) {
                broken = true;
                for (std::atomic<int>& flag : answered) {
                    flag.store(1);
                    flag.notify_one();
                }
                return;
            }
            std::memcpy(&caller, reply.data(), sizeof caller);
            if (caller < 0 || caller >= kInFlight) continue;
            answered[caller].store(1);
            answered[caller].notify_one();
        }
    });
    std::vector<std::thread> callers;
    for (std::int32_t c = 0; c < kInFlight; ++c) {
        callers.emplace_back([&, c] {
            std::vector<char> request(g_requestBytes);
            std::memcpy(request.data(), &c, sizeof c);
            for (long i = 0; i < calls; ++i) {
                // Cleared before the look at `broken`: a reader that breaks
                // after this look sets the flag after this clear.
                answered[c].store(0);
                if (broken) return;
                {
                    std::lock_guard<std::mutex> lock(sending);
                    ::send(peer.Fd(), request.data(), request.size(), MSG_NOSIGNAL);
                }
                answered[c].wait(0);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    reader.join();
    if (broken) return false;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// Each of 16 callers on a socket of its own to a peer process of its own:
// the most a synchronous caller can get here with no work on either side.
bool SendInFlightOwnSockets(const std::vector<std::unique_ptr<SocketPeer>>& peers, long images,
                            double& seconds) {
    std::atomic<bool> answered{true};
    const auto start = Clock::now();
    std::vector<std::thread> callers;
    for (const auto& peer : peers) {
        callers.emplace_back([&answered, &peer, images] {
            std::vector<char> request(g_requestBytes), reply(g_replyBytes);
            for (long i = 0; i < images / kInFlight && answered; ++i) {
                ::send(peer->Fd(), request.data(), request.size(), MSG_NOSIGNAL);
                if (!qvbench::ReadExactly(peer->Fd(), reply)) answered = false;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    if (!answered) return false;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// Rounds of the endpoint with 16 in flight and of the raw socket's one-way
// stream in turn, each of the same images, so that both see the same load.
void Rates(benchmark::State& state) {
    constexpr long kRoundImages = 4000;
    Conversation conversation;
    SocketPeer peer({"drain", std::to_string(g_requestBytes), std::to_string(kRoundImages)});
    const std::vector<std::string> echo{"echo", std::to_string(g_requestBytes), std::to_string(g_replyBytes)};
    SocketPeer shared(echo);
    std::vector<std::unique_ptr<SocketPeer>> own;
    bool ready = conversation.Open() && peer.Ready() && shared.Ready();
    for (int c = 0; c < kInFlight; ++c) {
        own.push_back(std::make_unique<SocketPeer>(echo));
        ready = ready && own.back()->Ready();
    }
    if (!ready) {
        state.SkipWithError("the service or the socket peers cannot be reached");
        return;
    }
    long answered = 0;
    long rounds = 0;
    double endpointSeconds = 0;
    double socketSeconds = 0;
    double oneSocketSeconds = 0;
    double ownSocketsSeconds = 0;
    for (auto _ : state) {
        if (!SendInFlight(conversation, kRoundImages, answered, endpointSeconds)) {
            state.SkipWithError("answers are missing");
            break;
        }
        if (!SendOneWay(peer, kRoundImages, socketSeconds)) {
            state.SkipWithError("the socket peer does not acknowledge");
            break;
        }
        if (!SendInFlightOneSocket(shared, kRoundImages, oneSocketSeconds) ||
            !SendInFlightOwnSockets(own, kRoundImages, ownSocketsSeconds)) {
            state.SkipWithError("the echoing socket peers do not answer");
            break;
        }
        ++rounds;
    }
    conversation.endpoint.UninitializeEndpoint();
    if (rounds == 0) return;
    g_endpointRate = static_cast<double>(rounds * kRoundImages) / endpointSeconds;
    g_socketRate = static_cast<double>(rounds * kRoundImages) / socketSeconds;
    g_oneSocketRate = static_cast<double>(rounds * kRoundImages) / oneSocketSeconds;
    g_ownSocketsRate = static_cast<double>(rounds * kRoundImages) / ownSocketsSeconds;
}

BENCHMARK(RoundTrips)->Iterations(20)->UseRealTime();
BENCHMARK(Rates)->Iterations(5)->UseRealTime();

// The service program, registered and started in the bench's machine root;
// ready once it says so on its output, within a limit.
class ServiceProcess {
public:
    ServiceProcess() {
        if (!Reap(Spawn(QV_CONSUMER_SERVICE_PROGRAM, {"/regserver"}))) return;
        int output[2];
        if (::pipe(output) != 0) return;
        m_pid = Spawn(QV_CONSUMER_SERVICE_PROGRAM, {}, output[1]);
        ::close(output[1]);
        m_ready = m_pid > 0 && SaysReady(output[0]);
        ::close(output[0]);
    }
    ~ServiceProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        Reap(m_pid);
    }
    bool Ready() const { return m_ready; }

private:
    static bool SaysReady(int fd) {
        std::string line;
        char c = 0;
        pollfd waiting{fd, POLLIN, 0};
        while (::poll(&waiting, 1, 20000) == 1 && ::read(fd, &c, 1) == 1) {
            if (c == '\n') return line == "ready";
            line.push_back(c);
        }
        return false;
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A machine root of its own, shared with the service program.
    char root[] = "/tmp/qv-endpoint-bench-XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("QV_MACHINE_ROOT", root, 1);
    int exitCode = 0;
    {
        ServiceProcess service;
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (!service.Ready()) {
            std::fprintf(stderr, "endpoint_bench: the service program does not start\n");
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
            std::printf("\nimages: request %zu bytes, answer %zu bytes; service and socket peer in other processes\n",
                        g_requestBytes, g_replyBytes);
            std::printf("round trip      p50 %8.1f us  p99 %8.1f us\n", endpointP50, endpointP99);
            std::printf("socket baseline p50 %8.1f us  p99 %8.1f us\n", socketP50, socketP99);
            std::printf("ratio           p50 %8.2fx    p99 %8.2fx   (goal: p50 <= 1.3x, p99 <= 2x)\n",
                        endpointP50 / socketP50, endpointP99 / socketP99);
            std::printf("endpoint, %d in flight: %10.0f round trips/s\n", kInFlight, g_endpointRate);
            std::printf("raw socket one-way:      %10.0f images/s\n", g_socketRate);
            std::printf("ratio                    %10.3fx   (goal: >= 0.5x)\n", g_endpointRate / g_socketRate);
            std::printf("floors, %d in flight, no work on either side:\n", kInFlight);
            std::printf("  one socket, one reader, one echoing thread: %10.0f round trips/s  ratio %6.3fx\n",
                        g_oneSocketRate, g_oneSocketRate / g_socketRate);
            std::printf("  a socket and an echoing process per caller: %10.0f round trips/s  ratio %6.3fx\n",
                        g_ownSocketsRate, g_ownSocketsRate / g_socketRate);
        }
        CoUninitialize();
    }
    std::filesystem::remove_all(root);
    return exitCode;
}
