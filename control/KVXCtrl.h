// CKVXCtrl: the player control object.
//
// Created by its class factory on the host's apartment thread; every dispatch method, window
// procedure and timer runs there. The play thread and the engine worker reach it only through
// GetPlayerControl and the engine's control link. It ends when the host releases it: the
// destructor deletes the player driver and the engine client, and the framework destroys the
// control's window if it still exists.
#pragma once

#include "engine/P2PControlLink.h"
#include "framework/AfxGdi.h"
#include "framework/AfxHandle.h"
#include "framework/AfxInterlocked.h"
#include "framework/CString.h"
#include "framework/OleControl.h"
#include "player/MPlayerOwner.h"

#include <vector>

class CMPlayer;
class CP2PTerminal;
class CPlayRoad;
struct PlayStep;

// The control's status codes that select its status text.
enum CtrlStatus {
    CTRL_STATUS_NONE = 0,
    CTRL_STATUS_INIT = 1,
    CTRL_STATUS_CONNECT = 3,
    CTRL_STATUS_BACKGROUND = 4,
    CTRL_STATUS_BUFFERING = 5,
    CTRL_STATUS_PLAYING = 6,
    CTRL_STATUS_STOPPED = 7,
    CTRL_STATUS_PAUSED = 8,
};

// Sent to the host's control-bar window: wParam 0 with lParam the status text, or wParam 1 with
// lParam (position << 16) | length.
constexpr UINT WM_CONTROLBAR_UPDATE = 1524;
// Posted to the control's window with the channel-list result in wParam.
constexpr UINT WM_CHANNEL_LIST_LOADED = 2261;
// Posted to the control's window to set (wParam 1) or kill (0) IDT_ENGINE_STATUS on its thread.
constexpr UINT WM_ENGINE_STATUS_TIMER = 2262;

// Full screen: hides the cursor and the control bar while the cursor is off the bar.
constexpr UINT_PTR IDT_AUTO_HIDE = 1824;
constexpr UINT AUTO_HIDE_INTERVAL_MS = 5000;

// Window class of the player host window.
constexpr wchar_t PLAYER_HOST_CLASS[] = L"QiraPlayerOcx";

// Event identifiers of _DKVXEvents.
constexpr DISPID DISPID_ENDOFSTREAM = 1;
constexpr DISPID DISPID_NOTIFYPARENT = 2;
constexpr DISPID DISPID_NOTIFYCHANNELLOADED = 3;

// Procedure of the player host window; reaches the control through GetPlayerControl.
LRESULT CALLBACK PlayerHostWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class CKVXCtrl : public COleControl, public IP2PControlLink, public IMPlayerOwner {
    DECLARE_DYNCREATE(CKVXCtrl)

public:
    CKVXCtrl();
    ~CKVXCtrl() override;

    class CKVXCtrlFactory : public COleObjectFactory {
    public:
        CKVXCtrlFactory();
        ~CKVXCtrlFactory() override;
        BOOL UpdateRegistry(BOOL bRegister) override;
    };
    static CKVXCtrlFactory factory;

    // COleControl
    HRESULT GetTypeLib(LCID lcid, ITypeLib** library) override;
    const AFX_DISPMAP* GetDispatchMap() const override;
    const AFX_EVENTMAP* GetEventMap() const override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnResetState() override;
    void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;
    int OnCreate(CREATESTRUCTW* cs) override;
    BOOL OnSetObjectRects(const RECT* pos, const RECT* clip) override;
    HRESULT GetClassID(CLSID* clsid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    UINT GetUserTypeNameID() override;
    DWORD GetMiscStatus() override;

    // IP2PControlLink
    ULONGLONG GetCurrentChannel() const override { return m_nEngineChannel.Load(); }
    HWND GetControlWindow() const override { return m_hWnd; }
    void FireNotifyChannelLoaded(long result) override;

    // IMPlayerOwner
    HWND GetOwnerWindow() const override { return m_hWnd; }
    void SetEngineStatusTimer(bool enable) override;
    void UpdateStatusText() override;
    bool HoldForPlayerMessage() override { return HoldForMessage(); }
    void ReleasePlayerMessageHold() override { ReleaseMessageHold(); }
    bool RunPlayerRestart(const std::function<void()>& restart) override;

    BOOL IsFullScreen() const { return m_bFullScreen; }
    BOOL IsCursorInControlBar() const;

    void FireEndofStream() { FireEvent(DISPID_ENDOFSTREAM); }
    void FireNotifyParent(long bFull) { FireEvent(DISPID_NOTIFYPARENT, bFull); }

protected:
    // _DKVX
    void MediaPutUrl(LPCWSTR strChannelId, LPCWSTR strChannelName);
    void MediaPlay();
    void MediaPause();
    long MediaPutVolume(long volume);
    void MediaFullScreen();
    void MediaStop();
    void MediaMute(VARIANT_BOOL mute);
    ULONGLONG MediaGetTime();
    void MediaSetTime(ULONGLONG time);
    ULONGLONG MediaGetLength();
    long MediaGetPlaying();
    void MediaSetLoadPercent(long loadpercent);
    void MediaSetDownSpd(long downspeed);
    void MediaSetSeekBar(long showOrhide);
    ULONGLONG MediaGetDestroyType();
    void MediaSetDestroyType(long type);
    long MediaSetSize(long cx, long cy);
    long InitPlayer(LPCWSTR param);
    void FetchChannelList();
    void MediaPutSkinPath(LPCWSTR szpath);
    void MediaSetControlHandle(ULONG hwnd);
    long ServiceQuit();
    void MediaResumeChannel();
    void MediaSetLanguage(LPCWSTR language);

private:
    friend LRESULT HandlePlayerHostMessage(CKVXCtrl* control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    void CreatePlayerHost();
    void DestroyPlayerHost();
    void FitPlayerWindow();
    void ToggleFullScreen();
    void OnTimer(UINT_PTR id);
    BOOL OnSysCommand(UINT command, LPARAM lParam);
    BOOL OnEraseBkgnd(HDC dc);
    // Maps a PlayerState to a status and refreshes; other states keep the status.
    void OnPlayerStateChanged(int state);
    void ShowBackground();
    CString LoadLanguageText(const wchar_t* key);
    // Sends the status text to the control-bar window when it is a window of this process.
    void SendStatusToControlBar();
    // Player host window handlers.
    void PaintPlayerHost(HWND hwnd);
    void ShowContextMenu(HWND hwnd, LPARAM point);
    void ShowCursorAgain();
    // Play thread: the steps it posted, applied while their generation is the latest.
    void OnPlayStep(LONG generation);
    // The status holds the failed add or re-sent init of the current play.
    bool ShowsPlayFailure() const;
    // Playing refresh after the first: the host's mute, else its volume, still to send.
    void SendHostSetting();
    // Starts a new play generation: a play thread that still runs is abandoned. A channel it
    // added that was never played becomes the current channel (keepChannel, for a stop that
    // removes it) or is removed at once.
    void AbandonPlayThread(bool keepChannel);
    void RemoveLateChannel(ULONGLONG channel);

    CMPlayer* m_pPlayer = nullptr;
    CP2PTerminal* m_pTerminal = nullptr;
    int m_nVolume = 50;
    HWND m_hPlayerHostWnd = nullptr;
    HWND m_hControlBarWnd = nullptr;
    WNDCLASSEXW m_hostWndClass = {};
    CString m_strChannelName;
    CString m_strChannelId;
    CString m_strPlayChannelName;
    CString m_strPlayChannelId;
    CInterlockedUInt64 m_nEngineChannel;  // written on the host's thread, read by the engine worker
    BOOL m_bShowBackground = FALSE;
    // The status timer has queued an engine status request.
    bool m_bEngineStatusAsked = false;
    int m_nDownSpeed = 0;
    CString m_strStatusText;
    BOOL m_bFirstPlaying = TRUE;
    BOOL m_bFullScreen = FALSE;
    BOOL m_bMute = FALSE;
    // The host's mute or volume that the playing program had no room for: the latest of each
    // goes at a later playing refresh.
    BOOL m_bMuteToSend = FALSE;
    BOOL m_bVolumeToSend = FALSE;
    CtrlStatus m_nStatus = CTRL_STATUS_NONE;
    int m_nResult = -1;
    // The play thread's re-sent init failed: the init-error text is the current play's failure.
    bool m_bReinitFailed = false;
    int m_nDisplayMode = 1;
    CString m_strSkinFolder;
    int m_nCursorCount = 0;
    CString m_strLanguageFile;
    HBITMAP m_hLogoBitmap = nullptr;
    CBitmap m_bmpBackground;
    std::vector<ULONGLONG> m_unremovedChannels;
    CHandleOwner m_hPlayThread;
    CPlayRoad* m_pPlayRoad = nullptr;
    LONG m_nPlayGeneration = 0;
};

// Pins KVX.ocx in the process (the engine worker never ends).
void KeepModuleLoaded();

// The process's control, or null.
CKVXCtrl* GetPlayerControl();
extern CKVXCtrl* g_pPlayerCtrl;
