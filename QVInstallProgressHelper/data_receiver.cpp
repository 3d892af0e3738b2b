/*
 * Compares each package's path and the name of its first value with those the receiver was built
 * with; the first match raises the stop flag that ends Listen.
 */
#include "data_receiver.h"

#include "utilities/qv_utilities.h"

HRESULT CDataReceiver::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool*) {
    if (packages == nullptr) return S_OK;
    // GetNext advances the position, so the loop header has no step.
    for (POSITION position = packages->GetHeadPosition(); position != nullptr && !Found();) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(position);
        const std::u16string path = CQVUtilities::BuildRepositoryPath(package.path, package.path.GetCount());
        if (path != m_joinedPath.Str() || package.dataValues.IsEmpty()) continue;
        const qvidl_framework::DataValue& value = package.dataValues.GetHead();
        if (!value.values.IsEmpty() && value.valueName.Str() == m_valueName.Str()) SetStop(1);
    }
    return S_OK;
}
