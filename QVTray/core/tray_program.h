// The tray program's entry: brings the process up in a fixed order, carries
// out the command line, lets one tray run per session, registers the tray's
// objects with the hub, runs the main thread's message loop and takes it all
// down again. Every step is a virtual call, so a test can watch the order and
// make any step fail.
#pragma once

#include <string>

#include "remoting/dispatcher/test_conduit_dispatcher.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "win/atl_app.h"
#include "win/types.h"

namespace qv::tray {

using TrayHub = CQVIDLObject<CQVInteropCoClass>;

// The single-instance mutex of a session's tray.
inline constexpr LPCWSTR kSingleInstanceMutex = u"QVTrayApp_Single_Instance_Mutex";
// A main window that could not be created.
inline constexpr HRESULT QV_E_TRAY_MAIN_DIALOG = static_cast<HRESULT>(0x87FFE0F7);
// What GetConduitDispatcher answers (a success status).
inline constexpr HRESULT QV_S_TRAY_CONDUIT_DISPATCHER = static_cast<HRESULT>(0x07FFE158);

// The five tray objects, in the order they are registered after the controller.
enum class TrayObjectKind { TrayObject, AlertListener, LongOperationHandler, LoginObject, IdleClient };
inline constexpr TrayObjectKind kTrayObjectOrder[] = {TrayObjectKind::TrayObject, TrayObjectKind::AlertListener,
                                                      TrayObjectKind::LongOperationHandler, TrayObjectKind::LoginObject,
                                                      TrayObjectKind::IdleClient};
LPCWSTR TrayObjectPrefix(TrayObjectKind kind);

class TrayProgram {
public:
    TrayProgram() = default;
    virtual ~TrayProgram() = default;
    TrayProgram(const TrayProgram&) = delete;
    TrayProgram& operator=(const TrayProgram&) = delete;

    // The whole life of the program; 0 on every path.
    int Run(HINSTANCE instance, LPCWSTR commandLine);

protected:
    // Each step does the real work; tests override to watch or fail it.
    virtual void ParseCommandLine(LPCWSTR commandLine);
    virtual bool IsTrayAlreadyRunning();
    virtual CQVCOMClientEndpoint* NewEndpoint();
    virtual CQVTestConduitDispatcher* NewDispatcher();
    virtual HRESULT CreateHub(TrayHub** hub);
    // The controller or one tray object as its IUnknown, with one reference.
    virtual HRESULT CreateController(IUnknown** object);
    virtual HRESULT CreateTrayObject(TrayObjectKind kind, IUnknown** object);
    virtual HRESULT AddObject(IUnknown* object, LPCWSTR name);
    virtual HRESULT Transition(LONG message);
    virtual bool CreateWindows();
    // The message loop; its exit code is not used.
    virtual void RunMessageLoop(CMessageLoop& loop);
    virtual void DestroyWindows();

    TrayHub* Hub() const { return m_hub; }

private:
    HRESULT StartHub();
    HRESULT AddTrayObject(TrayObjectKind kind, std::u16string& idleClientName);
    void TearDown();

    CAppModule m_module;
    CQVCOMClientEndpoint* m_endpoint = nullptr;
    CQVTestConduitDispatcher* m_dispatcher = nullptr;
    TrayHub* m_hub = nullptr;
    HANDLE m_mutex = nullptr;
    ULONG_PTR m_gdiplusToken = 0;
};

// The process's conduit dispatcher, for the hub (null when none was made).
HRESULT GetConduitDispatcher(IQVConduitDispatcher** dispatcher);

}  // namespace qv::tray

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
