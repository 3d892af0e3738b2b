#include "core/tray_program.h"

#include <atomic>
#include <new>

#include "core/alert_listener.h"
#include "core/command_line.h"
#include "core/idle_client.h"
#include "core/login_object.h"
#include "core/long_operation_handler.h"
#include "core/tray_object.h"
#include "core/tray_session.h"
#include "crash/crash_handlers.h"
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "remoting/threads/standard_controller.h"
#include "ui/main_dialog.h"
#include "ui/text_button.h"
#include "ui/tray_templates.h"
#include "win/com.h"
#include "win/crt.h"
#include "win/dialog.h"
#include "win/errhandlingapi.h"
#include "win/gdiplus.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/system.h"

namespace qv::tray {

namespace {

constexpr char kFunction[] = "wWinMain";

// Read by the hub through GetConduitDispatcher; cleared before the
// dispatcher is deleted.
std::atomic<CQVTestConduitDispatcher*> g_conduitDispatcher{nullptr};

template <typename T>
HRESULT CreateHosted(IUnknown** object) {
    *object = nullptr;
    CQVIDLObject<T>* made = nullptr;
    const HRESULT hr = CQVIDLObject<T>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    // The hosted-object part answers for the whole object, whatever base comes first.
    return made->GetUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

// A parameter the C runtime refuses is raised as E_INVALIDARG, as a fault of
// the program, instead of going on with a refused copy.
void RaiseInvalidParameter(const char16_t*, const char16_t*, const char16_t*, unsigned int, std::uintptr_t) {
    RaiseException(static_cast<DWORD>(E_INVALIDARG), 0, 0, nullptr);
}

// A window or timer call that came from a thread other than the owner's is a
// fault; the record of them goes into the log before the logger stops.
void LogRefusedWindowCalls() {
    for (const auto& call : qv::ui::RefusedDestroyCalls()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"Refused DestroyWindow of %p from thread %u (owner %u)",
              call.window, call.callingThread, call.ownerThread);
    }
    for (const auto& call : qv::messages::RefusedTimerCalls()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"Refused timer call %u on %p from thread %u (owner %u)",
              static_cast<unsigned>(call.timerId), call.window, call.callingThread, call.ownerThread);
    }
}

}  // namespace

LPCWSTR TrayObjectPrefix(TrayObjectKind kind) {
    switch (kind) {
    case TrayObjectKind::TrayObject: return kTrayObjectPrefix;
    case TrayObjectKind::AlertListener: return kTrayAlertListenerPrefix;
    case TrayObjectKind::LongOperationHandler: return kLongOperationHandlerPrefix;
    case TrayObjectKind::LoginObject: return kTrayLoginObjectPrefix;
    case TrayObjectKind::IdleClient: return kIdleClientPrefix;
    }
    return u"";
}

HRESULT GetConduitDispatcher(IQVConduitDispatcher** dispatcher) {
    QVTRACE(0x10, "GetConduitDispatcher");
    if (dispatcher != nullptr) *dispatcher = g_conduitDispatcher.load();
    return QV_S_TRAY_CONDUIT_DISPATCHER;
}

// --- Steps -----------------------------------------------------------------------------------

void TrayProgram::ParseCommandLine(LPCWSTR commandLine) { qv::tray::ParseCommandLine(commandLine); }

bool TrayProgram::IsTrayAlreadyRunning() {
    m_mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

CQVCOMClientEndpoint* TrayProgram::NewEndpoint() { return new (std::nothrow) CQVCOMClientEndpoint(); }

CQVTestConduitDispatcher* TrayProgram::NewDispatcher() { return new (std::nothrow) CQVTestConduitDispatcher(); }

HRESULT TrayProgram::CreateHub(TrayHub** hub) { return TrayHub::CreateInstance(hub); }

HRESULT TrayProgram::CreateController(IUnknown** object) { return CreateHosted<CQVStandardController>(object); }

HRESULT TrayProgram::CreateTrayObject(TrayObjectKind kind, IUnknown** object) {
    switch (kind) {
    case TrayObjectKind::TrayObject: return CreateHosted<CQVTrayObject>(object);
    case TrayObjectKind::AlertListener: return CreateHosted<CQVTrayAlertListener>(object);
    case TrayObjectKind::LongOperationHandler: return CreateHosted<CQVLongOperationHandler>(object);
    case TrayObjectKind::LoginObject: return CreateHosted<CQVTrayLoginObject>(object);
    case TrayObjectKind::IdleClient: return CreateHosted<CQVIdleClient>(object);
    }
    return E_INVALIDARG;
}

HRESULT TrayProgram::AddObject(IUnknown* object, LPCWSTR name) {
    return m_hub->AddObject(object, name, kLocalLocation);
}

HRESULT TrayProgram::Transition(LONG message) { return m_hub->TransitionState(message, 0, nullptr); }

bool TrayProgram::CreateWindows() { return CreateMainDialog(m_hub, &m_module); }

void TrayProgram::RunMessageLoop(CMessageLoop& loop) { loop.Run(); }

void TrayProgram::DestroyWindows() { DestroyMainDialog(); }

// --- Start-up -------------------------------------------------------------------------------------

HRESULT TrayProgram::AddTrayObject(TrayObjectKind kind, std::u16string& idleClientName) {
    const std::u16string name = SessionObjectName(TrayObjectPrefix(kind));
    IUnknown* object = nullptr;
    HRESULT hr = CreateTrayObject(kind, &object);
    if (SUCCEEDED(hr)) hr = AddObject(object, name.c_str());
    if (object != nullptr) object->Release();
    if (kind == TrayObjectKind::IdleClient) idleClientName = name;
    return hr;
}

// Hub creation to START as one status chain: the first failure skips the rest.
HRESULT TrayProgram::StartHub() {
    // Without a dispatcher the hub could never be initialised: start-up ends here.
    if (m_dispatcher == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"No conduit dispatcher, the tray cannot start.");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = CreateHub(&m_hub);
    if (FAILED(hr) || m_hub == nullptr) {
        m_hub = nullptr;
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"Hub creation failed: 0x%08X", static_cast<DWORD>(hr));
        return FAILED(hr) ? hr : E_POINTER;
    }
    m_hub->AddRef();
    IQVConduitDispatcher* dispatcher = nullptr;
    if (SUCCEEDED(GetConduitDispatcher(&dispatcher))) m_hub->SetConduitDispatcher(dispatcher);
    static_cast<IQVIDLObject*>(m_hub)->Initialize();

    IUnknown* controller = nullptr;
    hr = CreateController(&controller);
    if (SUCCEEDED(hr)) hr = AddObject(controller, CQVStandardController::kObjectName);
    if (controller != nullptr) controller->Release();
    if (FAILED(hr)) return hr;

    const std::u16string session = SessionText();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kFunction, u"CurrentSessionId: %s", session.c_str());
    WCHAR user[260] = {};
    DWORD userLength = 260;
    if (GetUserNameW(user, &userLength)) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kFunction, u"Current Windows User: %s", user);
    }

    std::u16string idleClientName;
    for (TrayObjectKind kind : kTrayObjectOrder) {
        hr = AddTrayObject(kind, idleClientName);
        if (FAILED(hr)) return hr;
    }
    hr = Transition(QVINTEROPSTATEMESSAGE_PREINITIALIZE);
    if (SUCCEEDED(hr)) hr = Transition(QVINTEROPSTATEMESSAGE_INITIALIZE);
    if (FAILED(hr)) return hr;
    if (!CreateWindows()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"Main dialog creation failed!");
        return QV_E_TRAY_MAIN_DIALOG;
    }
    if (CQVTrayMainDialog* main = CQVTrayMainDialog::Instance()) {
        main->ShowWindow(SW_HIDE);
        main->SetIdleClientObjectName(idleClientName.c_str());
    }
    return Transition(QVINTEROPSTATEMESSAGE_START);
}

int TrayProgram::Run(HINSTANCE instance, LPCWSTR commandLine) {
    QVTRACE(QV_LOGCAT_TRAYA, kFunction);
    const _invalid_parameter_handler previousHandler = _set_invalid_parameter_handler(&RaiseInvalidParameter);
    InstallCrashHandlers();
    const bool logging =
        SUCCEEDED(CQVLog::Initialize(0, 0, 0, 1, 15, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr));
    QVLOG(QV_LOG_QA, QV_LOGCAT_QA, kFunction, u"[execute_tray]");
    const Gdiplus::GdiplusStartupInput gdiplus;
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &gdiplus, nullptr);
    CQVTextButton::CreateSharedFont();
    RegisterTrayTemplates();

    ParseCommandLine(commandLine);

    if (IsTrayAlreadyRunning()) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, kFunction, u"Tray App is already running.");
        if (m_mutex != nullptr) CloseHandle(m_mutex);
        m_mutex = nullptr;
        CQVTextButton::DeleteSharedFont();
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        if (logging) CQVLog::Shutdown();
        _set_invalid_parameter_handler(previousHandler);
        return 0;
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InitCommonControls();
    CMessageLoop loop;
    m_module.Init(nullptr, instance, nullptr);
    m_module.AddMessageLoop(&loop);

    m_endpoint = NewEndpoint();
    if (m_endpoint != nullptr) {
        m_endpoint->CreateSessionId();
        m_endpoint->SetAddress(kServerLocation);
        m_endpoint->SetClientName(u"Tray");
        m_dispatcher = NewDispatcher();
        if (m_dispatcher != nullptr) {
            m_dispatcher->Initialize();
            m_dispatcher->AddEndpoint(m_endpoint);
            g_conduitDispatcher.store(m_dispatcher);
        }
    }

    // Only a tray that reached START has anything that can end its loop.
    if (SUCCEEDED(StartHub())) RunMessageLoop(loop);
    m_module.RemoveMessageLoop();

    TearDown();
    LogRefusedWindowCalls();
    if (logging) CQVLog::Shutdown();
    CQVTextButton::DeleteSharedFont();
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_module.Term();
    CoUninitialize();
    _set_invalid_parameter_handler(previousHandler);
    return 0;
}

// STOP first, while the windows and the endpoint still exist: the objects'
// last requests reach the service and no worker posts to a window that is gone.
void TrayProgram::TearDown() {
    if (m_hub != nullptr) Transition(QVINTEROPSTATEMESSAGE_STOP);
    if (m_dispatcher != nullptr && m_endpoint != nullptr) m_dispatcher->RemoveEndpoint(m_endpoint);
    if (m_endpoint != nullptr) {
        m_endpoint->ClearSession();
        delete m_endpoint;
        m_endpoint = nullptr;
    }
    DestroyWindows();
    if (m_mutex != nullptr) {
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
    if (m_hub != nullptr) {
        Transition(QVINTEROPSTATEMESSAGE_UNINITIALIZE);
        static_cast<IQVIDLObject*>(m_hub)->Uninitialize();
        TrayHub* hub = m_hub;
        m_hub = nullptr;
        // An object that kept its reference keeps the hub alive; it is never freed under it.
        if (const ULONG left = hub->Release(); left != 0) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kFunction, u"The hub is still held (%u references).", left);
        }
    }
    if (m_dispatcher != nullptr) {
        m_dispatcher->Uninitialize();
        g_conduitDispatcher.store(nullptr);
        delete m_dispatcher;
        m_dispatcher = nullptr;
    }
}

}  // namespace qv::tray

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    qv::tray::TrayProgram program;
    return program.Run(instance, commandLine);
}
