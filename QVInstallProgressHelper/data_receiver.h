// Waits in WaitForTrayVisible for one value of the service's repository to
// appear under one path. Called only from the endpoint's Listen on the
// waiting thread; the found flag is the Listen stop flag of the base.
#pragma once

#include "remoting/contracts/listeners.h"
#include "remoting/endpoint/auto_stop_listen.h"
#include "win/cstring.h"

class CDataReceiver final : public qvidl_framework::DataSubscriber, public CQVAutoStopListen {
public:
    // `joinedPath` is the subscribed path, each component followed by "/".
    CDataReceiver(LPCWSTR valueName, LPCWSTR joinedPath) : m_valueName(valueName), m_joinedPath(joinedPath) {}

    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }

    // Found once a package of the path carries the value with at least one
    // text; what the text says is not examined.
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;

    bool Found() const { return GetStop() != 0; }

private:
    CStringW m_valueName;
    CStringW m_joinedPath;
};
