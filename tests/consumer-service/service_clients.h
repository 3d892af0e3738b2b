// Listeners and synchronous clients the service tests talk through.
#pragma once

#include <string>
#include <vector>

#include "remoting/contracts/listeners.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/auto_stop_listen.h"
#include "remoting/endpoint/synchronous_client.h"
#include "win/utf.h"

namespace servicetest {

// IUnknown of listeners that live on the test's stack.
#define SERVICETEST_STACK_UNKNOWN                                        \
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; } \
    ULONG AddRef() override { return 0; }                              \
    ULONG Release() override { return 0; }

// One received value, with the path of its package joined into a single string.
struct Package {
    std::u16string path;
    std::u16string name;
    std::vector<std::u16string> values;
};

// Flattens the nested lists into one Package per value. A call adds one entry to initials but as
// many to received as it has values, so the two vectors do not share indexes.
class DataReceiver final : public qvidl_framework::DataSubscriber {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override {
        // Stored before the lists are read, so a call without packages still leaves its mark.
        initials.push_back(*initial);
        for (POSITION p = packages->GetHeadPosition(); p != nullptr;) {
            const qvidl_framework::DataValuePackage& package = packages->GetNext(p);
            std::u16string path;
            // A slash follows every component, the last one included: TrayControl and alice give
            // "TrayControl/alice/", and an empty path gives an empty string.
            for (POSITION c = package.path.GetHeadPosition(); c != nullptr;) path += package.path.GetNext(c).Str() + u"/";
            for (POSITION v = package.dataValues.GetHeadPosition(); v != nullptr;) {
                const qvidl_framework::DataValue& value = package.dataValues.GetNext(v);
                // The path is copied for each value, since several values may share the package.
                Package seen{path, value.valueName.Str(), {}};
                for (POSITION t = value.values.GetHeadPosition(); t != nullptr;) {
                    seen.values.push_back(value.values.GetNext(t).Str());
                }
                received.push_back(seen);
            }
        }
        return S_OK;
    }
    std::vector<Package> received;
    std::vector<bool> initials;
};

// Keeps the state numbers and ignores events, time and flags. Progress is answered with S_OK and
// leaves no entry, so states holds state changes alone.
class StateReceiver final : public qvidl_framework_updates::InstallationStateListener {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT OnInstallationStateChange(INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>*,
                                      LONGLONG*, INT*) override {
        states.push_back(*state);
        return S_OK;
    }
    HRESULT OnInstallationProgress(CStringW*, INT*, CStringW*, CStringW*, LONGLONG*) override { return S_OK; }
    std::vector<INT> states;
};

class UrlReceiver final : public qvidl_framework::GetUrlListener {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT OnGetUrlReply(CStringW* url) override {
        // The text is copied out, so the test can compare it after the callback has returned.
        urls.push_back(url->Str());
        return S_OK;
    }
    std::vector<std::u16string> urls;
};

// Stores a copy of each result, in order of arrival, for tests that examine the whole parameter
// and not one field.
class ResultReceiver final : public qvidl_framework::Reply {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override {
        results.push_back(*result);
        return S_OK;
    }
    std::vector<qvidl_framework::ReplyResultParameter> results;
};

using RepositoryClient = CQVSynchronousClient<qvidl_framework::DataRepositoryProxy,
                                              qvidl_framework::DataSubscriberStub, qvidl_framework::DataSubscriber>;
using InstallationClient =
    CQVSynchronousClient<qvidl_framework_updates::InstallationManagerProxy,
                         qvidl_framework_updates::InstallationStateListenerStub,
                         qvidl_framework_updates::InstallationStateListener>;
using UrlClient = CQVSynchronousClient<qvidl_framework::DispatcherManagerProxy, qvidl_framework::GetUrlListenerStub,
                                       qvidl_framework::GetUrlListener>;
using BrokerClient =
    CQVSynchronousClient<qvidl_framework::ActionBrokerProxy, qvidl_framework::ReplyStub, qvidl_framework::Reply>;

// Takes a client from construction to connected: session id, then name, then connection. The &&
// chain stops at the first failure, so a client without a session id or name does not try to
// connect. Subscriptions and calls come after this has returned true.
template <typename Client>
bool Open(Client& client, LPCWSTR clientName) {
    return SUCCEEDED(client.CreateSessionId()) && SUCCEEDED(client.SetClientName(clientName)) &&
           SUCCEEDED(client.Connect());
}

// Builds a path from the outermost component inwards, so PathOf({u"TrayControl", u"alice"}) means
// alice under TrayControl. No components give an empty list. It is inline because the header may
// be included by several source files of one program.
inline CQVSerializableList<CStringW> PathOf(std::initializer_list<const char16_t*> components) {
    CQVSerializableList<CStringW> path;
    for (const char16_t* component : components) path.AddTail(CStringW(component));
    return path;
}

}  // namespace servicetest
