// The alert manager of the simulated service: its calls are recorded (the
// answers to alerts among them); deleting an alert removes its values from
// the repository and reports the removal to the subscribers, as the service
// does when an alert is withdrawn.
#include "consumer_core.h"
#include "remoting/contracts/service_requests.h"

namespace qv::consumer {

unsigned ConsumerCore::DeleteValuesReported(const RepositoryPath& path) {
    unsigned deleted = 0;
    for (qvidl_framework::DataValuePackage& package : m_store.PackagesUnder(path)) {
        if (ToPath(package.path) != path) continue;
        qvidl_framework::DataValuePackage removal;
        removal.path = package.path;
        for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
            qvidl_framework::DataValue value = package.dataValues.GetNext(position);
            if (FAILED(m_store.Delete(path, value.valueName.Str()))) continue;
            value.updateType = 2;
            removal.dataValues.AddTail(value);
            ++deleted;
        }
        if (removal.dataValues.IsEmpty()) continue;
        NotifyChange(std::move(removal));
    }
    return deleted;
}

HRESULT ConsumerCore::HandleAlertManager(IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    AlertManagerRequest request;
    const HRESULT decoded = DecodeAlertManagerRequest(message, request);
    if (FAILED(decoded)) return decoded;
    if (auto* call = std::get_if<AlertManagerRequest::DeleteAlert>(&request.call)) {
        DeleteValuesReported(ToPath(call->alertPath));
    } else if (auto* call = std::get_if<AlertManagerRequest::DeleteAlertWithTemplate>(&request.call)) {
        DeleteValuesReported(ToPath(call->alertPath));
    }
    return decoded;
}

}  // namespace qv::consumer
