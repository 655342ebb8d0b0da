#include "control/KVXCtrl.h"

#include "control/KVXGuids.h"
#include "control/KVXPlayThread.h"
#include "control/KVXPropPage.h"
#include "control/KVXText.h"
#include "control/Resource.h"
#include "engine/P2PCommandQueue.h"
#include "engine/P2PRequests.h"
#include "engine/P2PTerminal.h"
#include "framework/OleRegistry.h"
#include "player/CMPlayer.h"

CKVXCtrl* g_pPlayerCtrl = nullptr;

CKVXCtrl* GetPlayerControl()
{
    return g_pPlayerCtrl;
}

// The engine worker thread runs in this module until the process ends, so the module must not
// be unloaded once the engine client has been used.
void KeepModuleLoaded()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module);
}

IMPLEMENT_DYNCREATE(CKVXCtrl)

namespace {

constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kMiscStatus == 0x20191, "misc status");

constexpr WORD kVerMajor = 1;
constexpr WORD kVerMinor = 0;
constexpr DWORD kControlVersion = 0x00010000;

const VARTYPE kNoParams[] = {VT_EMPTY};
const VARTYPE kLongParam[] = {VT_I4, VT_EMPTY};

}  // namespace

CKVXCtrl::CKVXCtrlFactory::CKVXCtrlFactory()
    : COleObjectFactory(CLSID_KVX, RUNTIME_CLASS(CKVXCtrl), FALSE, L"KVX.KVXCtrl.1")
{
}

CKVXCtrl::CKVXCtrlFactory::~CKVXCtrlFactory() = default;

BOOL CKVXCtrl::CKVXCtrlFactory::UpdateRegistry(BOOL bRegister)
{
    HINSTANCE instance = AfxGetInstanceHandle();
    if (bRegister)
        return AfxOleRegisterControlClass(instance, GetClassID(), GetProgID(), IDS_KVX, IDB_TOOLBOX,
                                          afxRegApartmentThreading, kMiscStatus, LIBID_KVXLib, kVerMajor, kVerMinor);
    return AfxOleUnregisterClass(GetClassID(), GetProgID());
}

CKVXCtrl::CKVXCtrl()
{
    g_pPlayerCtrl = this;
    m_pPlayRoad = new CPlayRoad;
    P2PRegisterControl(this);
    InitializeIIDs(&DIID__DKVX, &DIID__DKVXEvents);
    AFX_MANAGE_STATE(GetModuleState());
    m_bmpBackground.LoadBitmap(IDB_BACKGROUND);
}

CKVXCtrl::~CKVXCtrl()
{
    // From here on the engine worker cannot reach this control.
    P2PUnregisterControl(this);
    // A play thread that still runs can no longer report to this control.
    AbandonPlayThread(false);
    m_pPlayRoad->SetWindow(nullptr);
    m_pPlayRoad->Release();
    m_pPlayRoad = nullptr;
    // The cursor hidden in full screen belongs to the host's thread, which outlives the control.
    ShowCursorAgain();
    if (m_hLogoBitmap) {
        ::DeleteObject(m_hLogoBitmap);
        m_hLogoBitmap = nullptr;
    }
    // Quits a running media player program.
    delete m_pPlayer;
    m_pPlayer = nullptr;
    if (m_pTerminal) {
        CP2PTerminal::Release(m_pTerminal);
        m_pTerminal = nullptr;
    }
    if (g_pPlayerCtrl == this)
        g_pPlayerCtrl = nullptr;
    DestroyPlayerHost();
}

const AFX_DISPMAP* CKVXCtrl::GetDispatchMap() const
{
    static const AFX_DISPMAP_ENTRY entries[] = {
        DISP_FUNCTION_ID(CKVXCtrl, "MediaPutUrl", 1, MediaPutUrl),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaPlay", 2, MediaPlay),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaPause", 3, MediaPause),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaPutVolume", 4, MediaPutVolume),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaFullScreen", 5, MediaFullScreen),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaStop", 6, MediaStop),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaMute", 7, MediaMute),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaGetTime", 8, MediaGetTime),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetTime", 9, MediaSetTime),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaGetLength", 10, MediaGetLength),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaGetPlaying", 11, MediaGetPlaying),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetLoadPercent", 12, MediaSetLoadPercent),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetDownSpd", 13, MediaSetDownSpd),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetSeekBar", 14, MediaSetSeekBar),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaGetDestroyType", 15, MediaGetDestroyType),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetDestroyType", 16, MediaSetDestroyType),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetSize", 17, MediaSetSize),
        DISP_FUNCTION_ID(CKVXCtrl, "InitPlayer", 18, InitPlayer),
        DISP_FUNCTION_ID(CKVXCtrl, "FetchChannelList", 19, FetchChannelList),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaPutSkinPath", 20, MediaPutSkinPath),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetControlHandle", 21, MediaSetControlHandle),
        DISP_FUNCTION_ID(CKVXCtrl, "ServiceQuit", 22, ServiceQuit),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaResumeChannel", 23, MediaResumeChannel),
        DISP_FUNCTION_ID(CKVXCtrl, "MediaSetLanguage", 24, MediaSetLanguage),
    };
    static const AFX_DISPMAP map = {entries, static_cast<UINT>(sizeof entries / sizeof entries[0])};
    return &map;
}

const AFX_EVENTMAP* CKVXCtrl::GetEventMap() const
{
    static const AFX_EVENTMAP_ENTRY entries[] = {
        {L"EndofStream", DISPID_ENDOFSTREAM, kNoParams},
        {L"NotifyParent", DISPID_NOTIFYPARENT, kLongParam},
        {L"NotifyChannelLoaded", DISPID_NOTIFYCHANNELLOADED, kLongParam},
    };
    static const AFX_EVENTMAP map = {entries, static_cast<UINT>(sizeof entries / sizeof entries[0])};
    return &map;
}

HRESULT CKVXCtrl::GetTypeLib(LCID lcid, ITypeLib** library)
{
    return ::LoadRegTypeLib(LIBID_KVXLib, kVerMajor, kVerMinor, lcid, library);
}

HRESULT CKVXCtrl::GetClassID(CLSID* clsid)
{
    *clsid = CLSID_KVX;
    return S_OK;
}

const CLSID* CKVXCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID pages[] = {CLSID_KVXPropPage};
    count = 1;
    return pages;
}

UINT CKVXCtrl::GetUserTypeNameID()
{
    return IDS_KVX;
}

DWORD CKVXCtrl::GetMiscStatus()
{
    return kMiscStatus;
}

void CKVXCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kControlVersion);
    COleControl::DoPropExchange(px);
}

void CKVXCtrl::OnResetState()
{
    COleControl::OnResetState();
}

// The player host window and the media player program paint the control.
void CKVXCtrl::OnDraw(HDC, const RECT&, const RECT&)
{
}

void CKVXCtrl::FireNotifyChannelLoaded(long result)
{
    // Without a window there is no thread-safe way to the host: the result is dropped.
    HWND hwnd = m_hWnd;
    if (hwnd)
        ::PostMessageW(hwnd, WM_CHANNEL_LIST_LOADED, static_cast<WPARAM>(result), 0);
}

void CKVXCtrl::UpdateStatusText()
{
    const double cacheFill = m_pPlayer ? static_cast<double>(m_pPlayer->GetCacheFill()) : 0.0;
    m_strStatusText.Empty();
    if (m_pPlayer) {
        switch (m_nStatus) {
        case CTRL_STATUS_INIT:
            m_strStatusText = m_nResult == 0 ? LoadLanguageText(L"STATUS_MOX_INIT_SUCCESS")
                                             : FormatInt(LoadLanguageText(L"STATUS_MOX_INIT_ERR"), m_nResult);
            break;
        case CTRL_STATUS_CONNECT:
            m_strStatusText = m_nResult == 0 ? LoadLanguageText(L"STATUS_CHANNEL_CONNECT")
                                             : FormatTextInt(LoadLanguageText(L"STATUS_CHANNEL_ADD_FAILED"),
                                                             m_strPlayChannelName, m_nResult);
            break;
        case CTRL_STATUS_BACKGROUND:
            ShowBackground();
            break;
        case CTRL_STATUS_BUFFERING:
            m_strStatusText = FormatDoubleInt(LoadLanguageText(L"STATUS_CHANNEL_BUFFERING"), cacheFill, m_nDownSpeed);
            break;
        case CTRL_STATUS_PLAYING:
            m_pPlayer->SetAspectMode(m_nDisplayMode);
            m_strStatusText = FormatTextInt(LoadLanguageText(L"STATUS_CHANNEL_PLAYING"), m_strPlayChannelName,
                                            m_nDownSpeed);
            if (m_bFirstPlaying) {
                // When the program has not taken the previous command in time, the mute or
                // volume is dropped: the next playing refresh tries again, rather than leaving
                // the whole run at the program's own volume.
                const int sent = m_bMute ? m_pPlayer->Mute(1) : m_pPlayer->SetVolume(m_nVolume);
                m_pPlayer->ShowWindow(SW_SHOW);
                m_bFirstPlaying = sent != 0;
                m_bShowBackground = FALSE;
                if (sent == 0 && m_bMute)
                    m_bMuteToSend = FALSE;
                else if (sent == 0)
                    m_bVolumeToSend = FALSE;
            } else {
                SendHostSetting();
            }
            break;
        case CTRL_STATUS_STOPPED:
            m_strStatusText = LoadLanguageText(L"STATUS_CHANNEL_STOP");
            m_bFirstPlaying = TRUE;
            m_bMuteToSend = m_bVolumeToSend = FALSE;
            m_pPlayer->ShowWindow(SW_HIDE);
            break;
        default:
            break;
        }
    }
    if (m_bShowBackground && m_hPlayerHostWnd)
        ::InvalidateRect(m_hPlayerHostWnd, nullptr, TRUE);
    SendStatusToControlBar();
}

// One setting a refresh, as the first playing sends: a send may wait a while for the program to
// take the previous command.
void CKVXCtrl::SendHostSetting()
{
    if (m_bMuteToSend)
        m_bMuteToSend = m_pPlayer->Mute(m_bMute ? 1 : 0) != 0;
    else if (m_bVolumeToSend)
        m_bVolumeToSend = m_pPlayer->SetVolume(m_nVolume) != 0;
}

void CKVXCtrl::SendStatusToControlBar()
{
    HWND bar = m_hControlBarWnd;
    if (!bar || !::IsWindow(bar))
        return;
    // The text pointer means something only inside this process.
    DWORD process = 0;
    ::GetWindowThreadProcessId(bar, &process);
    if (process != ::GetCurrentProcessId())
        return;
    ::SendMessageW(bar, WM_CONTROLBAR_UPDATE, 0, reinterpret_cast<LPARAM>(static_cast<const wchar_t*>(m_strStatusText)));
}

void CKVXCtrl::ShowBackground()
{
    if (m_pPlayer)
        m_pPlayer->ShowWindow(SW_HIDE);
    m_bShowBackground = TRUE;
}

bool CKVXCtrl::ShowsPlayFailure() const
{
    return (m_nStatus == CTRL_STATUS_CONNECT && m_nResult != 0) || (m_nStatus == CTRL_STATUS_INIT && m_bReinitFailed);
}

void CKVXCtrl::OnPlayerStateChanged(int state)
{
    switch (state) {
    case 3:  // PLAYER_STOPPED
        if (ShowsPlayFailure()) {
            // The previous channel's program reports its stop after the next channel's add or
            // re-sent init failed: the failure stays on show; no program of that channel runs.
            m_bFirstPlaying = TRUE;
            if (m_pPlayer)
                m_pPlayer->ShowWindow(SW_HIDE);
            break;
        }
        m_nStatus = CTRL_STATUS_STOPPED;
        break;
    case 0:  // PLAYER_STARTING
        m_nStatus = CTRL_STATUS_BUFFERING;
        // A new program, also one the driver restarted without a stop, takes mute or volume anew.
        m_bFirstPlaying = TRUE;
        m_bMuteToSend = m_bVolumeToSend = FALSE;
        break;
    case 4:  // PLAYER_PAUSED
        m_nStatus = CTRL_STATUS_PAUSED;
        break;
    case 1:  // PLAYER_PLAYING
        m_nStatus = CTRL_STATUS_PLAYING;
        break;
    default:
        break;
    }
    UpdateStatusText();
}

CString CKVXCtrl::LoadLanguageText(const wchar_t* key)
{
    return ReadLanguageText(m_strLanguageFile, key);
}

void CKVXCtrl::MediaPutUrl(LPCWSTR strChannelId, LPCWSTR strChannelName)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_strChannelId = strChannelId;
    m_strChannelName = strChannelName;
}

void CKVXCtrl::MediaPlay()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Before the control's window exists there is no player to start.
    if (!m_hWnd || !m_hPlayerHostWnd || !m_pPlayer || !m_pPlayer->GetSafeHwnd())
        return;
    AbandonPlayThread(false);
    const LONG generation = m_nPlayGeneration;
    m_strPlayChannelId = m_strChannelId;
    m_strPlayChannelName = m_strChannelName;
    if (m_strPlayChannelId.IsEmpty())
        return;
    m_pPlayer->SetRenderWindow(m_hPlayerHostWnd);
    const std::string channelId = ToAnsiBounded(m_strPlayChannelId, 511);
    m_nStatus = CTRL_STATUS_CONNECT;
    m_nResult = 0;
    m_bReinitFailed = false;
    UpdateStatusText();
    // The status refresh may have led the host into MediaStop or another MediaPlay.
    if (generation != m_nPlayGeneration)
        return;
    KeepModuleLoaded();
    m_hPlayThread = StartPlayThread(m_pPlayRoad, generation, channelId, static_cast<UINT64>(m_nEngineChannel.Load()),
                                    m_pPlayer, CP2PTerminal::Acquire());
}

bool CKVXCtrl::RunPlayerRestart(const std::function<void()>& restart)
{
    // A play thread still at work quits this run and starts its own.
    if (m_hPlayThread && ::WaitForSingleObject(m_hPlayThread.Get(), 0) == WAIT_TIMEOUT)
        return false;
    return m_pPlayRoad && m_pPlayRoad->RunIfCurrent(m_nPlayGeneration, restart);
}

void CKVXCtrl::AbandonPlayThread(bool keepChannel)
{
    if (!m_pPlayRoad)
        return;
    std::vector<PlayStep> stale;
    m_nPlayGeneration = m_pPlayRoad->NewGeneration(&stale);
    m_hPlayThread.Close();
    for (const PlayStep& step : stale) {
        if (step.kind != PLAY_STEP_ADDED || step.result != 0 || step.channel == 0)
            continue;
        if (keepChannel)
            m_nEngineChannel.Store(step.channel);
        else
            RemoveLateChannel(step.channel);
    }
    std::vector<UINT64> unremoved;
    m_pPlayRoad->TakeUnremoved(&unremoved);
    m_unremovedChannels.insert(m_unremovedChannels.end(), unremoved.begin(), unremoved.end());
}

void CKVXCtrl::RemoveLateChannel(ULONGLONG channel)
{
    if (P2PRemove(static_cast<UINT64>(channel)) != 0)
        m_unremovedChannels.push_back(channel);
}

void CKVXCtrl::OnPlayStep(LONG generation)
{
    std::vector<PlayStep> steps;
    if (m_pPlayRoad)
        m_pPlayRoad->TakeSteps(generation, &steps);
    for (const PlayStep& step : steps) {
        // A status refresh may have led the host into MediaStop or MediaPlay: stop applying.
        if (generation != m_nPlayGeneration)
            break;
        switch (step.kind) {
        case PLAY_STEP_REINIT:
            m_nEngineChannel.Store(step.channel);
            m_nStatus = CTRL_STATUS_INIT;
            break;
        case PLAY_STEP_REINIT_FAILED:
            // Shown at once, as a failed add is: the previous channel's stop may have been
            // shown since.
            m_nStatus = CTRL_STATUS_INIT;
            m_nResult = step.result;
            m_bReinitFailed = true;
            UpdateStatusText();
            break;
        case PLAY_STEP_REINIT_DONE:
            m_nStatus = CTRL_STATUS_CONNECT;
            break;
        case PLAY_STEP_ADDED:
            // Written also for a failed add, 0 included, when the reply carried a handle.
            m_nEngineChannel.Store(step.channel);
            // The previous channel's stop may have been shown since MediaPlay's connect text.
            m_nStatus = CTRL_STATUS_CONNECT;
            m_nResult = step.result;
            UpdateStatusText();
            // The play thread starts the player, unless the refresh led the host into a stop
            // or another play.
            if (step.result == 0 && generation == m_nPlayGeneration && m_pPlayRoad)
                m_pPlayRoad->PermitStart(generation);
            break;
        }
    }
}

void CKVXCtrl::MediaPause()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_pPlayer)
        m_pPlayer->Pause(1);
}

long CKVXCtrl::MediaPutVolume(long volume)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (volume > 100)
        volume = 100;
    if (volume < 1)
        volume = 0;
    m_nVolume = static_cast<int>(volume);
    if (m_pPlayer) {
        const bool playing = m_pPlayer->GetState() == CMPlayer::PLAYER_PLAYING;
        if (m_pPlayer->SetVolume(m_nVolume) == 0)
            m_bVolumeToSend = FALSE;
        else if (playing)
            m_bVolumeToSend = TRUE;  // the program had no room for it
    }
    return m_nVolume;
}

void CKVXCtrl::MediaStop()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // An add still under way is not followed by playback; its channel is removed below or, when
    // it arrives later, by its thread.
    AbandonPlayThread(true);
    if (m_pPlayer) {
        m_pPlayer->ShowWindow(SW_HIDE);
        m_pPlayer->Quit();  // waits for the program
    }
    RemoveEngineChannel(m_nEngineChannel.Load(), m_unremovedChannels, [](unsigned long long channel) {
        return P2PRemove(static_cast<UINT64>(channel));
    });
}

void CKVXCtrl::MediaMute(VARIANT_BOOL mute)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_pPlayer) {
        const bool playing = m_pPlayer->GetState() == CMPlayer::PLAYER_PLAYING;
        if (m_pPlayer->Mute(mute != 0 ? 1 : 0) == 0)
            m_bMuteToSend = FALSE;
        else if (playing)
            m_bMuteToSend = TRUE;  // the program had no room for it
    }
    m_bMute = mute != 0;
}

// -1 (all bits set) when no new position has arrived since the last take.
ULONGLONG CKVXCtrl::MediaGetTime()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_pPlayer)
        return 0;
    return static_cast<ULONGLONG>(static_cast<LONGLONG>(m_pPlayer->TakePosition()));
}

void CKVXCtrl::MediaSetTime(ULONGLONG time)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_pPlayer)
        m_pPlayer->Seek(static_cast<int>(static_cast<DWORD>(time)));
}

ULONGLONG CKVXCtrl::MediaGetLength()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_pPlayer)
        return 0;
    return static_cast<ULONGLONG>(static_cast<LONGLONG>(m_pPlayer->GetLength()));
}

long CKVXCtrl::MediaGetPlaying()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return m_pPlayer && m_pPlayer->GetState() == CMPlayer::PLAYER_PLAYING ? 1 : 0;
}

void CKVXCtrl::MediaSetLoadPercent(long)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    UpdateStatusText();
}

void CKVXCtrl::MediaSetDownSpd(long downspeed)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_nDownSpeed = static_cast<int>(downspeed);
    UpdateStatusText();
}

void CKVXCtrl::MediaSetSeekBar(long showOrhide)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_pPlayer)
        m_pPlayer->SetSeekBar(static_cast<int>(showOrhide));
}

// Called without the module state switch.
ULONGLONG CKVXCtrl::MediaGetDestroyType()
{
    if (!m_pPlayer)
        return 0;
    return static_cast<ULONGLONG>(static_cast<DWORD>(m_pPlayer->GetDestroyType()));
}

void CKVXCtrl::MediaSetDestroyType(long type)
{
    if (m_pPlayer)
        m_pPlayer->SetDestroyType(static_cast<int>(type));
}

long CKVXCtrl::InitPlayer(LPCWSTR param)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!param)
        return -1;
    const CInitParams params = ParseInitParams(param);
    if (params.hasHttpPort && m_pPlayer) {
        CString url;
        url.Format(L"http://127.0.0.1:%d", params.httpPort);
        m_pPlayer->SetUrl(url);
    }
    m_nStatus = CTRL_STATUS_INIT;
    m_bReinitFailed = false;
    KeepModuleLoaded();
    m_nResult = P2PInitV3(params.addressServerIp.Get(), params.serverPort, params.userName.Get(), params.userPwd.Get(),
                          params.key.Get(), params.cachePath.Get(), params.httpPort, params.delayPercent,
                          params.appId.Get(), params.upgradeServer.Get());
    UpdateStatusText();
    return m_nResult;
}

void CKVXCtrl::FetchChannelList()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    KeepModuleLoaded();
    P2PQueueChannelList();
}

void CKVXCtrl::MediaPutSkinPath(LPCWSTR szpath)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_strSkinFolder = szpath;
    if (m_hLogoBitmap) {
        ::DeleteObject(m_hLogoBitmap);
        m_hLogoBitmap = nullptr;
    }
    CString file = m_strSkinFolder + L"\\logo.bmp";
    m_hLogoBitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

void CKVXCtrl::MediaSetControlHandle(ULONG hwnd)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Window handles carry 32 significant bits, sign-extended on 64-bit Windows.
    m_hControlBarWnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(hwnd)));
}

long CKVXCtrl::ServiceQuit()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    KeepModuleLoaded();
    return P2PQuit();
}

void CKVXCtrl::MediaResumeChannel()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_pPlayer)
        m_pPlayer->Pause(0);
}

void CKVXCtrl::MediaSetLanguage(LPCWSTR language)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_strLanguageFile = language;
}
