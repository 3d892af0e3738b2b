// CQVTrayMainDialog: the tray's hidden main window on the main thread, the
// one place where work of other threads reaches the screen. Other threads
// reach it only by posting: the setters marked "any thread" post to the
// window when called elsewhere, and every timer of the window is armed and
// killed on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "remoting/contracts/records.h"
#include "remoting/interop/iqv_interop.h"
#include "ui/tray_icon_impl.h"
#include "ui/tray_messages.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

class CQVAlertDialog;
class CQVTrayAlertHolder;
class CQVTrayBalloonDialog;
class CQVTrayLoginDialog;
class CQVTrayMenuItem;
class CQVTrayProgressDialog;

class CQVTrayMainDialog : public CDialogImpl<CQVTrayMainDialog>,
                          public CUpdateUI<CQVTrayMainDialog>,
                          public CMessageFilter,
                          public CIdleHandler,
                          public CTrayIconImpl<CQVTrayMainDialog> {
public:
    enum { IDD = 129 };

    // Timers of the window.
    static constexpr UINT_PTR kAnimationTimer = 1127;
    static constexpr UINT_PTR kNotificationTimer = 1130;
    static constexpr UINT_PTR kModifyIconTimer = 1131;
    static constexpr UINT_PTR kEmergencyTimer = 1132;
    static constexpr UINT_PTR kInstallIconTimer = 1173;
    static constexpr UINT kEmergencyDelay = 300000;

    // Commands.
    static constexpr WORD kOpenUserInterface = 32783;
    static constexpr WORD kHelp = 32806;
    static constexpr WORD kSignIn = 32809;
    static constexpr WORD kShutdown = 32808;
    static constexpr WORD kLaunchMyAccount = 32805;
    static constexpr WORD kBetaFeedback = 32813;
    static constexpr WORD kFirstCustomCommand = 2024;
    static constexpr WORD kLastCustomCommand = 2124;

    // Installation actions asked of the installation manager.
    static constexpr INT kActionReboot = 1;
    static constexpr INT kActionProgressChoice = 2;
    static constexpr INT kActionSwitchToRunning = 8;
    static constexpr INT kActionStartFrame = 11;
    static constexpr INT kActionShowProgress = 12;
    static constexpr INT kActionTest = 108;

    // The closing step's lParam that sends nothing.
    static constexpr LPARAM kCloseSendNothing = 1000;
    // The exit dialog's answer that goes on with the shut-down.
    static constexpr INT_PTR kExitConfirmed = 1525;

    CQVTrayMainDialog(IQVInterop* interop, CAppModule* appModule);
    ~CQVTrayMainDialog() override;

    // The one main window and progress dialog of the process (null when none).
    static CQVTrayMainDialog* Instance();
    static CQVTrayProgressDialog* ProgressDialog();
    // The user-idle flag kept by SetIdleState.
    static bool IsUserIdle();

    // Start-up and shutdown, on the main thread.
    bool CreateProgressDialog(IQVInterop* interop);
    void SetIdleClientObjectName(LPCWSTR name);
    void CloseDialog(int code);

    // Notices that need no main window.
    static void ShowInstallingMessage();
    static void ShowFileNotFound();

    // Main thread.
    void ShowLoginDialog();
    // A service menu item addressed to "TrayActionHandler".
    void RunTestAction(INT actionId, LPCWSTR caption);
    // Timer 1132's work.
    void CreateEmergencyAlertDialog();

    // Any thread: posts WM_USER+124 with a heap copy of `name` (a CStringW,
    // freed by the window; freed here when the post fails).
    static bool PostRunMenuItem(HWND window, LPCWSTR name);

    // Any thread: each stores a word or posts to the window.
    static void SetIdleState(int idle);
    void SetGameMode(bool on);
    // FIXME: read by the alert listener; the window's game-mode handling may keep it elsewhere.
    bool IsGameMode() const { return m_gameMode.load(); }
    void SetEmergencyMessage(const qvidl_framework::QVMarketingMessage& message);
    void SetEmergencyMessageTimer(bool start);
    void KillEmergencyMessageTimer();
    void SetNotificationTimer(UINT period);
    void KillNotificationTimer();
    void StartInstallationAnimation();
    void StopInstallationAnimation();
    void SetInstallSucceeded(bool succeeded);
    void SetBetaEnabled(bool enabled);

    // Read by tests and by the menu.
    bool IsEmergencyAllowed() const { return m_emergencyAllowed; }
    UINT_PTR EmergencyTimerId() const { return m_emergencyTimerId; }
    const qvidl_framework::QVMarketingMessage& EmergencyMessage() const { return m_emergencyMessage; }
    bool IsAnimating() const { return m_animating; }
    INT StateIconId() const { return m_stateIconId; }
    UINT TaskbarCreatedMessage() const { return m_taskbarCreatedMessage; }
    const std::u16string& ProductTooltip() const { return m_productTooltip; }
    HICON StateIcon(INT id) const;
    HICON BigIcon() const { return m_bigIcon; }

    // Notifications and alerts, on the main thread.
    static constexpr INT kActionEmergency = 32032;
    static constexpr INT kActionViewNotifications = 32036;
    static constexpr INT kActionYes = 1475;
    static constexpr INT kActionNoOrLater = 1476;
    static constexpr INT kActionOk = 1477;
    static constexpr UINT kNotificationPeriodMs = 21600000;
    static constexpr LONGLONG kMinimumNotificationGapSeconds = 21600;
    static constexpr UINT kManyNotifications = 20;
    // The completion-balloon state of a finished long operation waiting to be shown.
    static constexpr INT kLongOperationBalloonWaiting = 4;
    void SetModalAlertShowing(bool showing);
    void SetBalloonShowing(bool showing);
    void ResetNotificationTimer();
    bool ShowAlertDialog(CQVTrayAlertHolder* holder);
    void ShowLongOperationBalloon();
    // The yes/no question of a service menu item named `itemName`; the text
    // is string `captionId` of the product resource library.
    void ShowMessageBox(LPCWSTR itemName, UINT captionId);
    bool IsModalAlertShowing() const { return m_modalAlertShowing; }
    bool IsBalloonShowing() const { return m_balloonShowing; }
    bool IsMessageBoxShowing() const { return m_messageBoxShowing; }
    bool IsNotificationBalloonPending() const { return m_notificationBalloonPending; }
    LONGLONG LastNotificationTime() const { return m_lastNotificationTime; }
    INT LongOperationState() const { return m_longOperationState; }
    INT LongOperationBalloonState() const { return m_longOperationBalloonState; }
    CQVTrayBalloonDialog* Balloon() const { return m_balloon; }
    CQVAlertDialog* ModalAlertDialog() const { return m_modalAlertDialog; }
    CQVAlertDialog* MessageBoxDialog() const { return m_messageBox; }
    CQVAlertDialog* EmergencyDialog() const { return m_emergencyDialog; }
    const qvidl_framework::QVAlertTemplate* EmergencyTemplate() const { return m_emergencyTemplate.get(); }

    // What a modal alert window is run with; the answer is its result.
    struct ModalAlert {
        bool balloon = false;  // the balloon, else the alert dialog
        INT kind = 0;
        const qvidl_framework::QVAlert* alert = nullptr;
        const qvidl_framework::QVAlertTemplate* alertTemplate = nullptr;
        HWND owner = nullptr;
    };
    using ModalRunner = INT_PTR (*)(const ModalAlert&);
    // Tests answer modal windows in place of a user; null restores the real run.
    static void SetModalRunner(ModalRunner runner);
    static INT_PTR RunModal(const ModalAlert& request);

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnIdle() override { return FALSE; }
    void HandleDoubleClick() override;

    // --- The tray menu and the service's menu items (main thread) ---
    // One entry of an item list: a counted reference and the command id the
    // item had at the last layout (0 when it was not shown).
    struct MenuEntry {
        CQVTrayMenuItem* item = nullptr;
        UINT commandId = 0;
    };
    using MenuList = std::vector<MenuEntry>;
    enum MenuListIndex { kTopMenuList = 0, kMiddleMenuList = 1, kCheckMenuList = 2 };
    static constexpr INT kMinimumIconColumn = 20;
    // The destination of the items that run one of the tray's own test actions.
    static constexpr char16_t kTrayActionHandler[] = u"TrayActionHandler";

    void PrepareMenu(HMENU menu) override;
    int AddMenuItemsToMenu(MenuList& list, HMENU menu, bool leadingSeparator, UINT baseId);
    void SetMenuCaptions(HMENU menu);
    // True when an item was run by its command id; a run by name never counts.
    bool PerformMenuAction(MenuList& list, UINT commandId, LPCWSTR name);
    const MenuList& MenuItems(MenuListIndex which) const { return m_menuLists[which]; }
    // How many items were filed since the process started.
    static LONG MenuUpdateCount();
    // The owner-draw measurements of the open menu.
    int MeasuredItemCount() const { return m_measuredItems; }
    const RECT& MeasuredMenuRect() const { return m_menuRect; }

    BEGIN_UPDATE_UI_MAP(CQVTrayMainDialog)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CQVTrayMainDialog)
        CHAIN_MSG_MAP(CTrayIconImpl<CQVTrayMainDialog>)
        if (m_taskbarCreatedMessage != 0 && uMsg == m_taskbarCreatedMessage) {
            lResult = OnSystemTrayCreated(uMsg, wParam, lParam, bHandled);
            return TRUE;
        }
        MESSAGE_HANDLER(QV_WM_UPDATEMENUITEMS, OnUpdateMenuItems)
        MESSAGE_HANDLER(QV_WM_STARTANIMATION, StartAnimation)
        MESSAGE_HANDLER(QV_WM_STOPANIMATION, OnStopAnimation)
        MESSAGE_HANDLER(QV_WM_BALLOONDIALOGCLOSING, OnBalloonDialogClosing)
        MESSAGE_HANDLER(QV_WM_LOGINDIALOGCLOSING, OnLoginDialogClosing)
        MESSAGE_HANDLER(QV_WM_ALERTDIALOGCLOSING, OnAlertDialogClosing)
        MESSAGE_HANDLER(QV_WM_CANCELDOWNLOADING, OnCancelDownloading)
        MESSAGE_HANDLER(QV_WM_PROGRESSDIALOGCLOSING, OnProgressDialogClosing)
        MESSAGE_HANDLER(QV_WM_PROGRESSDIALOGREBOOT, OnProgressDialogReboot)
        MESSAGE_HANDLER(QV_WM_PROGRESSDIALOGACTION2, OnProgressDialogAction2)
        MESSAGE_HANDLER(QV_WM_UPDATESYSTEMSTATE, OnUpdateSystemState)
        MESSAGE_HANDLER(QV_WM_SHOWLOGINFROMPROGRESS, OnShowLoginFromProgress)
        MESSAGE_HANDLER(QV_WM_REMOVEMENUITEM, OnRemoveMenuItem)
        MESSAGE_HANDLER(QV_WM_RUNMENUITEM, OnRunMenuItem)
        MESSAGE_HANDLER(QV_WM_MESSAGEBOXDIALOGCLOSING, OnMessageBoxDialogClosing)
        MESSAGE_HANDLER(QV_WM_PROGRESSDIALOGACTION11, OnProgressDialogAction11)
        MESSAGE_HANDLER(QV_WM_EMERGENCYDIALOGCLOSING, OnEmergencyDialogClosing)
        MESSAGE_HANDLER(QV_WM_SHOWEMERGENCYALERT, OnShowEmergencyAlert)
        MESSAGE_HANDLER(QV_WM_SHOWNOTIFICATIONMODAL, OnShowNotificationModal)
        MESSAGE_HANDLER(QV_WM_IDLECHANGED, OnIdleChanged)
        MESSAGE_HANDLER(QV_WM_SHOWNOTIFICATIONTOVIEWALERT, OnShowNotificationToViewAlert)
        MESSAGE_HANDLER(QV_WM_INSTALLICON, OnInstallIcon)
        MESSAGE_HANDLER(QV_WM_LONGOPERATIONNOACTION, OnNoAction)
        // The icon's part of a new head, then the alert windows' part.
        MESSAGE_HANDLER(QV_WM_LONGOPERATIONHEADUPDATED, OnLongOperationHeadUpdated)
        MESSAGE_HANDLER(QV_WM_SHOWNEXTALERT, OnShowNextAlert)
        MESSAGE_HANDLER(QV_WM_MAIN_SETEMERGENCYMESSAGE, OnSetEmergencyMessage)
        MESSAGE_HANDLER(QV_WM_MAIN_SETEMERGENCYTIMER, OnSetEmergencyTimer)
        MESSAGE_HANDLER(QV_WM_MAIN_KILLEMERGENCYTIMER, OnKillEmergencyTimer)
        MESSAGE_HANDLER(QV_WM_MAIN_SETNOTIFICATIONTIMER, OnSetNotificationTimer)
        MESSAGE_HANDLER(QV_WM_MAIN_KILLNOTIFICATIONTIMER, OnKillNotificationTimer)
        MESSAGE_HANDLER(QV_WM_MAIN_GAMEMODEENDED, OnGameModeEnded)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        COMMAND_ID_HANDLER(kOpenUserInterface, OnOpenUserInterface)
        COMMAND_ID_HANDLER(IDOK, OnHide)
        COMMAND_ID_HANDLER(1005, OnHide)
        COMMAND_ID_HANDLER(1006, OnHide)
        COMMAND_ID_HANDLER(kHelp, OnHelp)
        COMMAND_ID_HANDLER(kSignIn, OnSignIn)
        COMMAND_ID_HANDLER(kShutdown, OnAppExit)
        COMMAND_ID_HANDLER(kLaunchMyAccount, OnLaunchMyAccount)
        COMMAND_ID_HANDLER(kBetaFeedback, OnBetaFeedback)
        COMMAND_RANGE_HANDLER(kFirstCustomCommand, kLastCustomCommand, OnCustomMenuCommand)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        MESSAGE_HANDLER(WM_USERCHANGED, OnNoAction)
        MESSAGE_HANDLER(WM_MENUSELECT, OnNoAction)
        MESSAGE_HANDLER(WM_ENTERMENULOOP, OnNoAction)
        MESSAGE_HANDLER(WM_INITMENU, OnInitMenu)
        MESSAGE_HANDLER(WM_EXITMENULOOP, OnExitMenuLoop)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(WM_POWERBROADCAST, OnPowerBroadCast)
        MESSAGE_HANDLER(QV_WM_MAIN_INSTALLATIONANIMATION, OnInstallationAnimation)
    END_MSG_MAP()

    // Window messages.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSystemTrayCreated(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateMenuItems(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT StartAnimation(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStopAnimation(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnBalloonDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLoginDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAlertDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCancelDownloading(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgressDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgressDialogReboot(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgressDialogAction2(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateSystemState(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowLoginFromProgress(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRemoveMenuItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRunMenuItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMessageBoxDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgressDialogAction11(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEmergencyDialogClosing(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowEmergencyAlert(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowNotificationModal(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnIdleChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowNotificationToViewAlert(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInstallIcon(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNoAction(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnLongOperationHeadUpdated(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowNextAlert(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetEmergencyMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetEmergencyTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillEmergencyTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetNotificationTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillNotificationTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGameModeEnded(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnExitMenuLoop(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMeasureItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPowerBroadCast(UINT, WPARAM, LPARAM, BOOL&);

    // Commands.
    LRESULT OnOpenUserInterface(WORD, WORD, HWND, BOOL&);
    LRESULT OnHide(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnSignIn(WORD, WORD, HWND, BOOL&);
    LRESULT OnAppExit(WORD, WORD, HWND, BOOL&);
    LRESULT OnLaunchMyAccount(WORD, WORD, HWND, BOOL&);
    LRESULT OnBetaFeedback(WORD, WORD, HWND, BOOL&);
    LRESULT OnCustomMenuCommand(WORD, WORD, HWND, BOOL&);

protected:
    // The exit dialog's answer; a seam so tests need no modal loop.
    virtual INT_PTR RunExitDialog();
    // Hides the progress dialog and reads its mode and pending flag; false
    // when there is no progress window.
    virtual bool TakeProgressDialogState(INT& mode, BOOL& pending);

private:
    void ProgressDialogClosing(LPARAM lParam);
    HRESULT RequestInstallationAction(INT actionId, const CQVSerializableList<qvidl_framework::DataValuePackage>& data =
                                                        CQVSerializableList<qvidl_framework::DataValuePackage>());
    HRESULT SaveRepositoryValue(std::initializer_list<LPCWSTR> path, const qvidl_framework::DataValue& value);
    bool InstallTrayIcon(bool retry);
    void LoadIcons(HMODULE resources);
    void LoadMenuStrings(HMODULE resources);
    void FreeIcons();
    bool IsOwnThread() const;
    // Removes the filter and idle handler from the calling thread's loop.
    void UnhookFromMessageLoop();
    bool PostToWindow(UINT message, WPARAM wParam, LPARAM lParam) const;
    // The setters' work, on the main thread.
    void ApplyEmergencyMessage(const qvidl_framework::QVMarketingMessage& message);
    void ApplyEmergencyMessageTimer(bool start);
    void ApplyKillEmergencyMessageTimer();
    void ApplyNotificationTimer(UINT period);
    void ApplyKillNotificationTimer();
    // Alerts (main_dialog_alerts.cpp and its neighbours).
    bool ShowInfoAlert(CQVTrayAlertHolder* holder, qvidl_framework::QVAlert& alert,
                       const qvidl_framework::QVAlertTemplate* alertTemplate);
    bool ShowModalAlert(CQVTrayAlertHolder* holder, const qvidl_framework::QVAlert& alert,
                        const qvidl_framework::QVAlertTemplate* alertTemplate);
    void SkipInvalidAlert(CQVTrayAlertHolder* holder);
    // Makes the balloon's window when it has none and shows it.
    bool ShowBalloonWindow();
    void ShowSafeModeScanBalloon(const qvidl_framework::QVLongOperation& head);
    // Destroys the child's window if it has one and deletes it.
    template <class Dialog>
    static void DestroyChild(Dialog*& dialog) {
        if (dialog == nullptr) return;
        if (::IsWindow(dialog->m_hWnd)) dialog->DestroyWindow();
        delete dialog;
        dialog = nullptr;
    }

    IQVInterop* m_interop = nullptr;
    CAppModule* m_appModule = nullptr;
    UINT m_taskbarCreatedMessage = 0;
    std::u16string m_productTooltip;
    std::u16string m_idleClientObjectName;
    std::atomic<bool> m_installSucceeded{false};
    std::atomic<bool> m_betaEnabled{false};
    std::atomic<bool> m_gameMode{false};

    // Icon state.
    INT m_animationFrame = 0;
    bool m_animating = false;
    bool m_modifyRetryPending = false;
    INT m_modifyRetryCount = 0;
    INT m_stateIconId = 2005;
    HICON m_animationIcons[8] = {};
    HICON m_stateIcons[3] = {};  // 2005, 2003, 2002
    HICON m_bigIcon = nullptr;

    // Menu captions, loaded once with the tooltip.
    std::u16string m_menuCaptions[6];
    bool m_menuStringsLoaded = false;

    // The service's menu items and the owner drawing of the open menu.
    void ReleaseMenuItems();
    MenuList m_menuLists[3];
    HMENU m_ownerDrawMenu = nullptr;
    INT m_iconColumnWidth = kMinimumIconColumn;
    int m_measuredItems = 0;
    RECT m_menuRect{};

    // Child windows, owned.
    CQVAlertDialog* m_modalAlertDialog = nullptr;
    CQVAlertDialog* m_messageBox = nullptr;
    CQVAlertDialog* m_emergencyDialog = nullptr;
    CQVTrayBalloonDialog* m_balloon = nullptr;
    CQVTrayLoginDialog* m_loginDialog = nullptr;

    // Alert state.
    bool m_notificationBalloonPending = false;
    LONGLONG m_lastNotificationTime = 0;
    bool m_modalAlertShowing = false;
    bool m_balloonShowing = false;
    bool m_messageBoxShowing = false;
    qvidl_framework::QVMarketingMessage m_emergencyMessage;
    UINT_PTR m_emergencyTimerId = 0;
    bool m_emergencyAllowed = false;

    // --- Notification icon and animation (main_dialog_icon.cpp), main thread ---
public:
    // One animation step: the next frame and the tooltip of the head long
    // operation; the frame stands still while the head is paused.
    void AnimateIcon();
    INT AnimationFrame() const { return m_animationFrame; }
    bool IsModifyRetryPending() const { return m_modifyRetryPending; }
    INT ModifyRetryCount() const { return m_modifyRetryCount; }
    // The second tooltip line for a head long operation's tooltip and provider.
    static std::u16string OperationTooltip(const std::u16string& tooltip, const std::u16string& provider);

private:
    // wParam: 1 start, 0 stop; the installation animation's rules on the main thread.
    LRESULT OnInstallationAnimation(UINT, WPARAM wParam, LPARAM, BOOL&);
    void OnAnimationTimer();
    void InstallIconTimerExpired();
    void ModifyIconTimerExpired();
    // After a failed modify outside InstallTrayIcon: 5, 10, ... 30 s.
    void SetModifyIconTimer();
    // ModifyIcon unless a retry is pending; a failure arms the retry.
    void ShowIcon(const std::u16string& tooltip, HICON icon);
    void RunInstallationAnimation(bool start);
    // The state icon loaded again from the resource library when it is missing.
    HICON ReloadStateIcon();

    INT m_longOperationState = 0;
    std::unique_ptr<qvidl_framework::QVAlert> m_notificationAlert;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_notificationTemplate;
    std::unique_ptr<qvidl_framework::QVAlert> m_emergencyAlert;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_emergencyTemplate;
    qvidl_framework::QVLongOperation m_longOperation;
    INT m_longOperationBalloonState = 0;
};

// Made once between the hub's INITIALIZE and START, with the progress
// dialog; false when the main window could not be created.
bool CreateMainDialog(IQVInterop* interop, CAppModule* appModule);
// Destroys both windows at shutdown.
bool DestroyMainDialog();
