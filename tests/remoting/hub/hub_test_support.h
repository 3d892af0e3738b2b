// Recording hosted objects, a fake conduit dispatcher and message builders
// for the hub's component tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remoting/dispatcher/iqv_conduit_dispatcher.h"
#include "remoting/contracts/server_bases.h"
#include "remoting/message/interop_message.h"
#include "remoting/message/message_fields.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"

namespace qvtest {

// A request for `object` at `conduit`, the caller's reference.
inline IQVInteropMessage* MakeMessage(const char16_t* conduit, const char16_t* object,
                                      const char16_t* function = u"Ping", const char16_t* payload = u"[]") {
    const std::u16string text(payload);
    CQVInteropMessage* message =
        CQVInteropMessage::Create(static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), text.c_str());
    if (message == nullptr) return nullptr;
    message->SetConduit(conduit);
    message->SetObject(object);
    message->SetFunctionName(function);
    return message;
}

// Releases a reference at the end of a scope.
template <typename T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    void Reset(T* object = nullptr) {
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }

private:
    T* object_;
};

// One thing a recording object saw: "<name>:<what>".
class Journal {
public:
    void Add(std::u16string line) {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::u16string> Lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }
    std::size_t Count(const std::u16string& line) {
        std::lock_guard guard(lock_);
        std::size_t count = 0;
        for (const auto& seen : lines_) count += seen == line;
        return count;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

private:
    std::mutex lock_;
    std::vector<std::u16string> lines_;
};

// The steps a recording object can be told to fail.
enum class Step { Preinitialize, Initialize, Start, Stop, Uninitialize, Count };

// A hosted object that records its life-cycle steps and every request it
// handles (by function name) into a journal, and fails steps on demand.
class RecordingObjectBase : public qvidl_qcfcpp::ControllerDefaultBase {
public:
    void Setup(Journal* journal, std::u16string label) {
        journal_ = journal;
        label_ = std::move(label);
    }
    void Fail(Step step, HRESULT hr) { failures_[static_cast<int>(step)] = hr; }
    // Runs on the object's worker for every request, before it counts as handled.
    std::function<void(const std::u16string& function)> onRequest;
    std::atomic<int> handled{0};

protected:
    HRESULT OnPreinitialize() override { return Record(Step::Preinitialize, u"Preinitialize"); }
    HRESULT OnInitialize() override { return Record(Step::Initialize, u"Initialize"); }
    HRESULT OnUninitialize() override { return Record(Step::Uninitialize, u"Uninitialize"); }
    HRESULT OnStart() override { return S_OK; }
    HRESULT OnStop() override { return Record(Step::Stop, u"Stop"); }
    HRESULT PreProcessRequest(IQVInteropMessage* message) override {
        const std::u16string function = qv::remoting::ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME);
        if (journal_ != nullptr) journal_->Add(label_ + u":" + function);
        if (onRequest) onRequest(function);
        ++handled;
        return QV_S_REQUEST_HANDLED;
    }

public:
    // Start fails after the pool started when told to: the base's Start is the pool's.
    HRESULT Start() override {
        const HRESULT hr = Record(Step::Start, u"Start");
        if (FAILED(hr)) return hr;
        return ControllerDefaultBase::Start();
    }

private:
    HRESULT Record(Step step, const char16_t* what) {
        if (journal_ != nullptr) journal_->Add(label_ + u":" + what);
        return failures_[static_cast<int>(step)].load();
    }

    Journal* journal_ = nullptr;
    std::u16string label_;
    std::atomic<HRESULT> failures_[static_cast<int>(Step::Count)] = {};
};

using RecordingObject = CQVIDLObject<RecordingObjectBase>;

// A recording object with the caller's reference.
inline RecordingObject* NewRecordingObject(Journal* journal, std::u16string label) {
    RecordingObject* object = nullptr;
    if (FAILED(RecordingObject::CreateInstance(&object))) return nullptr;
    object->AddRef();
    object->Setup(journal, std::move(label));
    return object;
}

// A conduit dispatcher that records what the hub asks of it.
class FakeDispatcher : public IQVConduitDispatcher {
public:
    HRESULT InitializeDispatcher(IQVConduitDispatcherEvents* events) override {
        sink = events;
        return Call(u"InitializeDispatcher", initializeResult);
    }
    HRESULT UninitializeDispatcher() override {
        sink = nullptr;
        return Call(u"UninitializeDispatcher", uninitializeResult);
    }
    HRESULT StartDispatcher() override { return Call(u"StartDispatcher", startResult); }
    HRESULT StopDispatcher() override { return Call(u"StopDispatcher", stopResult); }
    HRESULT SendMessageW(IQVInteropMessage* message, LPCWSTR location) override {
        std::lock_guard guard(lock_);
        sent.push_back({location != nullptr ? location : u"",
                        qv::remoting::ReadMessageField(message, QVIM_FIELD_OBJECT),
                        qv::remoting::ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT), message});
        return sendResult.load();
    }
    HRESULT BroadcastMessage(IQVInteropMessage*) override { return S_OK; }
    HRESULT Initialize() override { return S_OK; }
    HRESULT Uninitialize() override { return S_OK; }

    struct Sent {
        std::u16string location;
        std::u16string object;
        std::u16string originConduit;
        const void* message;  // the hub's copy, as its log lines name it
    };
    std::vector<Sent> Sends() {
        std::lock_guard guard(lock_);
        return sent;
    }
    std::vector<std::u16string> Calls() {
        std::lock_guard guard(lock_);
        return calls;
    }

    std::atomic<IQVConduitDispatcherEvents*> sink{nullptr};
    std::atomic<HRESULT> initializeResult{S_OK}, uninitializeResult{S_OK}, startResult{S_OK}, stopResult{S_OK},
        sendResult{S_OK};

private:
    HRESULT Call(const char16_t* name, const std::atomic<HRESULT>& result) {
        std::lock_guard guard(lock_);
        calls.push_back(name);
        return result.load();
    }
    std::mutex lock_;
    std::vector<Sent> sent;
    std::vector<std::u16string> calls;
};

}  // namespace qvtest
