// An IQVInterop that records what is sent through it, as a hub or endpoint
// would receive it. Only the two sends do anything.
#pragma once

#include <vector>

#include "remoting/interop/send_only_interop.h"

namespace qv::test {

class RecordingInterop : public CQVSendOnlyInterop {
public:
    struct Send {
        bool ex = false;
        DWORD extra = 0;
        std::vector<BYTE> image;
    };

    ~RecordingInterop() {
        if (kept) kept->Release();
    }

    // What every send answers.
    HRESULT sendStatus = S_OK;
    // When set, the last message sent is kept with a reference of our own.
    bool keepMessage = false;
    IQVInteropMessage* kept = nullptr;
    std::vector<Send> sends;

    HRESULT SendRequest(IQVInteropMessage* message) override { return Record(message, false, 0); }
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD extra) override { return Record(message, true, extra); }

    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // A stack object: not counted.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

private:
    HRESULT Record(IQVInteropMessage* message, bool ex, DWORD extra) {
        const BYTE* image = message->GetInternalMessage();
        sends.push_back({ex, extra, std::vector<BYTE>(image, image + message->GetSize())});
        if (keepMessage) {
            if (kept) kept->Release();
            message->AddRef();
            kept = message;
        }
        return sendStatus;
    }
};

}  // namespace qv::test
