// The long-operation handler in tests: posting to a window the test names,
// and the packages in which the service publishes an operation.
#pragma once

#include "core/long_operation_handler.h"
#include "remoting/objects/idl_object_wrapper.h"

namespace qv::test {

class WindowedLongOperationHandler : public CQVLongOperationHandler {
public:
    HWND window = nullptr;

protected:
    HWND MainWindow() override { return window; }
};
using LongOperationHandler = CQVIDLObject<WindowedLongOperationHandler>;

// One package under "Framework/LongOperationData/LongOperations" with the
// operation as the text of the value `valueName`.
inline CQVSerializableList<qvidl_framework::DataValuePackage> LongOperationPackages(
    const char16_t* valueName, const qvidl_framework::QVLongOperation& operation, INT versionToken,
    INT updateType = 0) {
    std::u16string text;
    operation.SerializeToString(text);
    qvidl_framework::DataValue value;
    value.valueName = valueName;
    value.versionToken = versionToken;
    value.updateType = updateType;
    value.values.AddTail(CStringW(text.c_str()));
    qvidl_framework::DataValuePackage package;
    for (const char16_t* component : {u"Framework", u"LongOperationData", u"LongOperations"})
        package.path.AddTail(CStringW(component));
    package.dataValues.AddTail(value);
    CQVSerializableList<qvidl_framework::DataValuePackage> packages;
    packages.AddTail(package);
    return packages;
}

}  // namespace qv::test
