// The process's namespace of named kernel objects (events, semaphores,
// mutexes share it, as on Windows).
#pragma once

#include <functional>
#include <string>

#include "win/detail/waitable.h"

namespace qv::detail {

// A waitable object that may carry a name; the name leaves the namespace
// with the object's last handle.
class NamedWaitable : public WaitableObject {
public:
    void OnLastHandleClosed() override;
    void SetName(std::u16string name) { name_ = std::move(name); }

private:
    std::u16string name_;
};

// Makes a new object for a name unknown in the process. Sets `existed` when
// the object already existed elsewhere (another process). Null with the last
// error set on failure.
using MakeNamed = std::function<std::shared_ptr<NamedWaitable>(const std::u16string& name, bool* existed)>;

// Creates the object, or opens the existing one of the same name and type
// (ERROR_ALREADY_EXISTS); ERROR_INVALID_HANDLE for a name held by another
// type. Null or empty names make unnamed objects. `IsType` tells whether an
// existing object is of the requested type.
HANDLE CreateNamedObject(LPCWSTR name, const std::function<bool(const NamedWaitable&)>& isType,
                         const MakeNamed& make);

// Opens an existing object; `openElsewhere` (may be empty) looks for it
// outside the process when the process has none. ERROR_FILE_NOT_FOUND when
// there is none, ERROR_INVALID_HANDLE for another type.
HANDLE OpenNamedObject(LPCWSTR name, const std::function<bool(const NamedWaitable&)>& isType,
                       const MakeNamed& openElsewhere);

}  // namespace qv::detail
