// CQVTrayLoginObject: the sign-in object, registered as "TrayLoginObject_" +
// session. The process-wide pointer is set by the constructor.
#pragma once

#include <atomic>

#include "remoting/contracts/server_bases.h"

class CQVTrayLoginObject : public qvidl_TrayIdl::QVLoginObjectContractServerBase {
public:
    CQVTrayLoginObject();
    ~CQVTrayLoginObject() override;

    static CQVTrayLoginObject* Instance() { return s_instance.load(); }

    virtual bool IsSignedOn() const { return m_signedOn.load(); }
    // The latest installation state, handed on by the tray object.
    virtual void SetInstallationState(INT state) { m_installationState.store(state); }
    virtual HRESULT Logout();

protected:
    std::atomic<bool> m_signedOn{false};
    std::atomic<INT> m_installationState{0};

private:
    static std::atomic<CQVTrayLoginObject*> s_instance;
};
