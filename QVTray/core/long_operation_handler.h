// CQVLongOperationHandler: follows the service's long-running operations,
// registered as "TrayLongOperationHandler_" + session. It keeps the records
// published under "Framework/LongOperationData/LongOperations", decides which
// one is the head the tray shows, and tells the main window when the head
// changes. The map and the head fields are guarded by one lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "remoting/contracts/records.h"
#include "remoting/contracts/server_bases.h"
#include "win/window.h"

class CQVLongOperationHandler : public qvidl_TrayIdl::QVLongOperationHandlerContractServerBase {
public:
    // States of a long operation: 1 and 2 running, 3 paused, 4 finished, 5 cancelled.
    static constexpr INT kStateRunning = 1;
    static constexpr INT kStateRunningToo = 2;
    static constexpr INT kStatePaused = 3;
    static constexpr INT kStateFinished = 4;
    static constexpr INT kStateCancelled = 5;
    static constexpr bool IsRunning(INT state) { return state == kStateRunning || state == kStateRunningToo; }
    // Running or paused: the operation has not ended.
    static constexpr bool IsUnderWay(INT state) { return IsRunning(state) || state == kStatePaused; }
    static constexpr bool HasEnded(INT state) { return state == kStateFinished || state == kStateCancelled; }
    static constexpr INT kActionOpenUrl = 32032;
    static constexpr INT kActionOpenUrlWithText = 32034;
    static constexpr INT kActionOpenMainUI = 32036;

    CQVLongOperationHandler() = default;
    ~CQVLongOperationHandler() override;

    // The handler while it runs; null before OnStart and after OnStop.
    static CQVLongOperationHandler* Instance() { return s_instance.load(); }

    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;
    HRESULT Result(qvidl_framework::ReplyResultParameter*) override { return S_OK; }

    // A copy of the head operation taken under the lock; false when there is none.
    bool GetHeadOperation(qvidl_framework::QVLongOperation& copy);
    // The user's answer to a long operation's balloon (main thread).
    HRESULT SendDetailsResponse(const qvidl_framework::QVLongOperation* operation, bool toDrawer);

    // What tests and diagnostics read.
    std::size_t OperationCount();
    std::u16string HeadId();

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;
    // The main window, reached only by posting (null when none).
    virtual HWND MainWindow();

private:
    HRESULT UnserializeLongOperation(const CStringW& pathText, const qvidl_framework::DataValuePackage& package);
    HRESULT HandleLongOperation(const CStringW& key, const CStringW& valueName,
                                const qvidl_framework::QVLongOperation& operation, INT versionToken);
    // The caller holds the lock.
    HRESULT UpdateOperationList(const CStringW& key, const qvidl_framework::QVLongOperation& operation, bool post);
    HRESULT RemoveOperation(const CStringW& key);
    void ClearOperations();
    HRESULT AddToNotificationDrawer(const qvidl_framework::QVLongOperation& operation);
    void RemoveDrawerLink(const qvidl_framework::QVLongOperation& operation);
    void ClearHead();

    static std::atomic<CQVLongOperationHandler*> s_instance;

    CStringW m_headProvider;
    CStringW m_headId;
    CStringW m_headValueName;
    INT m_lastAnnouncedState = 0;
    CStringW m_lastAnnouncedName;
    bool m_headFinished = false;
    bool m_headShown = false;
    INT m_lastVersionToken = -1;
    // Lives as long as the object: the main thread may read the head while the hub stops it.
    std::recursive_mutex m_lock;
    std::unordered_map<std::u16string, std::unique_ptr<qvidl_framework::QVLongOperation>> m_operations;
};
