// Fuzzes the stubs with what the service could send: the first byte picks one
// of the callbacks, the rest is its payload text. A known method always
// reaches its handler exactly once, whatever the payload, and every value the
// handler gets is a whole one (the recording listener writes each out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "recording_listener.h"
#include "remoting/contracts/stubs.h"
#include "remoting/message/interop_message.h"

namespace {

using qvtest::RecordingListener;

// Aborts rather than asserts, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Gives every stub's Dispatch the same signature, taking the recording listener, so that one table
// can hold them all.
template <typename Stub>
HRESULT Through(RecordingListener* listener, IQVInteropMessage* message) {
    return Stub::Dispatch(listener, message);
}

struct Callback {
    const char16_t* method;
    HRESULT (*dispatch)(RecordingListener*, IQVInteropMessage*);
};

// Each name must be one that the stub beside it dispatches, because the target demands S_OK and
// one recorded call. The order matters too: inserting a row changes which callback a saved input
// selects.
const Callback kCallbacks[] = {
    {u"Result", Through<qvidl_framework::ReplyStub>},
    {u"DataValuesUpdate", Through<qvidl_framework::DataSubscriberStub>},
    {u"OnInstallationStateChange", Through<qvidl_framework_updates::InstallationStateListenerStub>},
    {u"OnInstallationProgress", Through<qvidl_framework_updates::InstallationStateListenerStub>},
    {u"OnPluginInfoChange", Through<qvidl_framework_updates::PluginInfoListenerStub>},
    {u"ServiceStateUpdate", Through<qvidl_framework::StateListenerStub>},
    {u"OnGetUrlReply", Through<qvidl_framework::GetUrlListenerStub>},
    {u"AlertDataLinkChanged", Through<qvidl_framework::AlertDataLinkListenerStub>},
    {u"AlertDataLinkRemoved", Through<qvidl_framework::AlertDataLinkListenerStub>},
    {u"NumAlertDataLinks", Through<qvidl_framework::AlertDataLinkListenerStub>},
    {u"AlertDataLinkEntriesCleared", Through<qvidl_framework::AlertDataLinkListenerStub>},
    {u"OnGetDispatcherUserAccountReply", Through<qvidl_framework_licensing::GetDispatcherUserAccountListenerStub>},
    {u"OnStandByInitiated", Through<qvidl_TrayIdl::IdleClientStub>},
    {u"OnStandByResume", Through<qvidl_TrayIdl::IdleClientStub>},
    {u"ExitRequest", Through<qvidl_qcfcpp::ControllerStub>},
    {u"RegisterWsc", Through<qvidl_framework::WscManagerStub>},
    {u"UpdateWscStatus", Through<qvidl_framework::WscManagerStub>},
    {u"UnRegisterWsc", Through<qvidl_framework::WscManagerStub>},
    {u"EnableWscStatus", Through<qvidl_framework::WscManagerStub>},
    {u"UpdateASAVDefs", Through<qvidl_framework::WscManagerStub>},
    {u"RetrieveCurWSCStatus", Through<qvidl_framework::WscManagerStub>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // With 21 rows, a first byte of 25 gives 25 % 21 = 4, which is OnPluginInfoChange.
    const Callback& callback = kCallbacks[data[0] % std::size(kCallbacks)];
    const std::u16string payload = qvfuzz::ToText(data + 1, size - 1);
    // The size is in bytes and includes the terminating zero: 3 units give (3 + 1) * 2 = 8, and an
    // input of one byte gives an empty text of size 2.
    CQVInteropMessage* message =
        CQVInteropMessage::Create(static_cast<DWORD>((payload.size() + 1) * sizeof(char16_t)), payload.c_str());
    Check(message != nullptr);
    // The method name travels inside the message; Dispatch gets no other hint of which handler to
    // call.
    message->SetFunctionName(callback.method);

    // A new listener for each input, so the count below covers this dispatch alone.
    RecordingListener listener;
    Check(callback.dispatch(&listener, message) == S_OK);
    Check(listener.calls.size() == 1);
    message->Release();
    return 0;
}
