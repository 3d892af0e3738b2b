#include "core/login_object.h"

std::atomic<CQVTrayLoginObject*> CQVTrayLoginObject::s_instance{nullptr};

CQVTrayLoginObject::CQVTrayLoginObject() { s_instance.store(this); }

CQVTrayLoginObject::~CQVTrayLoginObject() {
    CQVTrayLoginObject* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
}

HRESULT CQVTrayLoginObject::Logout() {
    m_signedOn.store(false);
    return S_OK;
}
