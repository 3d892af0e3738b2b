// The simulated service in the test's own process, registered as the
// service's class in the current machine root: clients still reach it over
// its socket, one connection per client. Header-only; link
// qv::consumerservice. Make it after the machine root it registers in.
#pragma once

#include "consumer_identity.h"
#include "consumer_service.h"
#include "win/com.h"

namespace qv::test {

class InProcessService {
public:
    InProcessService()
        : m_apartment(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))),
          m_started(m_apartment && SUCCEEDED(qv::consumer::RegisterServer(u"QVConsumerService")) &&
                    SUCCEEDED(m_service.Start({}))) {}
    ~InProcessService() {
        m_service.Stop();
        if (m_apartment) CoUninitialize();
    }
    InProcessService(const InProcessService&) = delete;
    InProcessService& operator=(const InProcessService&) = delete;

    bool Started() const { return m_started; }
    qv::consumer::ConsumerService& operator*() { return m_service; }
    qv::consumer::ConsumerService* operator->() { return &m_service; }

private:
    qv::consumer::ConsumerService m_service;
    bool m_apartment;
    bool m_started;
};

}  // namespace qv::test
