#include "core/tray_object.h"

// FIXME: the callbacks answer without acting until the tray object is built.

HRESULT CQVTrayObject::OnInstallationStateChange(
    INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events, LONGLONG* timestamp,
    INT* flags) {
    if (state == nullptr || events == nullptr || timestamp == nullptr || flags == nullptr) return E_INVALIDARG;
    return S_OK;
}

HRESULT CQVTrayObject::OnInstallationProgress(CStringW*, INT*, CStringW*, CStringW*, LONGLONG*) { return S_OK; }

HRESULT CQVTrayObject::OnPluginInfoChange(CQVSerializableList<qvidl_framework_updates::QVPluginInfo>*, INT*,
                                          LONGLONG*) {
    return S_OK;
}

HRESULT CQVTrayObject::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>*, bool*) {
    return S_OK;
}

HRESULT CQVTrayObject::ServiceStateUpdate(qvidl_framework::QVServiceStateInfo*) { return S_OK; }

HRESULT CQVTrayObject::Result(qvidl_framework::ReplyResultParameter*) { return S_OK; }

void CQVTrayObject::ParseInstallationFlags(INT) {}

HRESULT CQVTrayObject::TrayVisible(bool) { return E_NOTIMPL; }

HRESULT CQVTrayObject::ClearRebootFlag() { return E_NOTIMPL; }

HRESULT CQVTrayObject::UpdateRebootAlert() { return E_NOTIMPL; }

HRESULT CQVTrayObject::ProcessTrayRepositoryActions(const qvidl_framework::DataValuePackage&) { return E_NOTIMPL; }

HRESULT CQVTrayObject::GetMenuItemsFromPackage(const qvidl_framework::DataValuePackage&) { return E_NOTIMPL; }

HRESULT CQVTrayObject::OnStart() { return S_OK; }

HRESULT CQVTrayObject::OnStop() { return S_OK; }
