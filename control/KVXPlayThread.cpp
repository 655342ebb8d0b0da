#include "control/KVXPlayThread.h"

#include "engine/P2PRequests.h"
#include "engine/P2PTerminal.h"
#include "framework/AfxHandle.h"
#include "framework/AfxLock.h"
#include "framework/AfxThread.h"
#include "player/CMPlayer.h"

namespace {

struct PlayJob {
    CPlayRoad* road;
    LONG generation;
    std::string channelId;
    UINT64 channel;  // the control's handle, which the add overwrites
    CMPlayer* player;
    CP2PTerminal* terminal;
};

void RunPlayJob(const PlayJob& job)
{
    // Also a sound-only run: a run still going would make the next start fail. Quitting a
    // program that does not run does nothing.
    if (!job.road->RunIfCurrent(job.generation, [&] { job.player->Quit(); }))
        return;
    UINT64 channel = job.channel;
    int result = P2PAddV2(job.channelId.c_str(), -1, -1, &channel);
    if (result == -2) {
        if (!job.road->Report({job.generation, PLAY_STEP_REINIT, result, channel}))
            return;
        const int init = P2PReinit();
        if (init != 0) {
            job.road->Report({job.generation, PLAY_STEP_REINIT_FAILED, init, 0});
            return;
        }
        if (!job.road->Report({job.generation, PLAY_STEP_REINIT_DONE, 0, 0}))
            return;
        result = P2PAddV2(job.channelId.c_str(), -1, -1, &channel);
    }
    if (job.road->Report({job.generation, PLAY_STEP_ADDED, result, channel})) {
        // The control shows the add's result before the program starts; abandoned before that,
        // the control deals with the channel.
        if (result == 0 && job.road->WaitForStartPermit(job.generation)) {
            CString failure;
            job.road->RunIfCurrent(job.generation, [&] {
                // The refresh for the starting state shows this run's values, not the last run's.
                job.player->ResetMediaInfo();
                job.player->SetState(CMPlayer::PLAYER_STARTING);
                job.player->Start(&failure);
            });
            // The box waits for the user with no lock held: meanwhile the host's thread may stop,
            // play again or destroy the control, and this thread touches nothing of it after.
            // Owned by the host's window, it stays above it.
            if (!failure.IsEmpty())
                AfxMessageBox(job.road->HostWindow(), failure, MB_OK);
        }
        return;
    }
    // Abandoned: nobody plays the channel this thread added.
    if (result == 0 && channel != 0 && P2PRemove(channel) != 0)
        job.road->KeepUnremoved(channel);
}

UINT __cdecl PlayThreadProc(LPVOID param)
{
    PlayJob* job = static_cast<PlayJob*>(param);
    RunPlayJob(*job);
    if (job->terminal)
        CP2PTerminal::Release(job->terminal);
    job->road->Release();
    delete job;
    return 0;
}

}  // namespace

CPlayRoad::CPlayRoad()
{
    ::InitializeCriticalSection(&m_playerLock);
    ::InitializeCriticalSection(&m_lock);
    m_hChanged.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CPlayRoad::~CPlayRoad()
{
    ::DeleteCriticalSection(&m_lock);
    ::DeleteCriticalSection(&m_playerLock);
}

void CPlayRoad::PermitStart(LONG generation)
{
    CCriticalSectionLock lock(m_lock);
    m_permitted = generation;
    ::SetEvent(m_hChanged.Get());
}

bool CPlayRoad::WaitForStartPermit(LONG generation)
{
    for (;;) {
        {
            CCriticalSectionLock lock(m_lock);
            if (generation != m_generation)
                return false;
            if (m_permitted == generation)
                return true;
            ::ResetEvent(m_hChanged.Get());
        }
        // The event only shortens the wait; the state is read again under the lock.
        ::WaitForSingleObject(m_hChanged.Get(), 100);
    }
}

bool CPlayRoad::IsCurrent(LONG generation)
{
    CCriticalSectionLock lock(m_lock);
    return generation == m_generation && m_hWnd;
}

void CPlayRoad::AddRef()
{
    ::InterlockedIncrement(&m_refs);
}

void CPlayRoad::Release()
{
    if (::InterlockedDecrement(&m_refs) == 0)
        delete this;
}

void CPlayRoad::SetWindow(HWND window)
{
    CCriticalSectionLock lock(m_lock);
    m_hWnd = window;
}

HWND CPlayRoad::HostWindow()
{
    HWND window = nullptr;
    {
        CCriticalSectionLock lock(m_lock);
        window = m_hWnd;
    }
    return window ? ::GetAncestor(window, GA_ROOT) : nullptr;
}

LONG CPlayRoad::NewGeneration(std::vector<PlayStep>* stale)
{
    CCriticalSectionLock player(m_playerLock);
    CCriticalSectionLock lock(m_lock);
    ++m_generation;
    ::SetEvent(m_hChanged.Get());
    if (stale)
        stale->insert(stale->end(), m_steps.begin(), m_steps.end());
    m_steps.clear();
    return m_generation;
}

void CPlayRoad::TakeSteps(LONG generation, std::vector<PlayStep>* steps)
{
    CCriticalSectionLock lock(m_lock);
    if (generation != m_generation)
        return;
    steps->insert(steps->end(), m_steps.begin(), m_steps.end());
    m_steps.clear();
}

bool CPlayRoad::Report(const PlayStep& step)
{
    CCriticalSectionLock lock(m_lock);
    if (step.generation != m_generation || !m_hWnd)
        return false;
    m_steps.push_back(step);
    if (!::PostMessageW(m_hWnd, WM_PLAY_STEP, static_cast<WPARAM>(step.generation), 0)) {
        m_steps.pop_back();
        return false;
    }
    return true;
}

void CPlayRoad::KeepUnremoved(UINT64 channel)
{
    CCriticalSectionLock lock(m_lock);
    m_unremoved.push_back(channel);
}

void CPlayRoad::TakeUnremoved(std::vector<UINT64>* channels)
{
    CCriticalSectionLock lock(m_lock);
    channels->insert(channels->end(), m_unremoved.begin(), m_unremoved.end());
    m_unremoved.clear();
}

CHandleOwner StartPlayThread(CPlayRoad* road, LONG generation, const std::string& channelId, UINT64 channel,
                             CMPlayer* player, CP2PTerminal* terminal)
{
    road->AddRef();
    auto* job = new PlayJob{road, generation, channelId, channel, player, terminal};
    CWinThread* thread = AfxBeginThread(&PlayThreadProc, job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread) {
        if (terminal)
            CP2PTerminal::Release(terminal);
        road->Release();
        delete job;
        return CHandleOwner();
    }
    // The thread object deletes itself when the thread ends; the caller keeps its own handle.
    CHandleOwner handle;
    ::DuplicateHandle(::GetCurrentProcess(), thread->m_hThread, ::GetCurrentProcess(), handle.Receive(), SYNCHRONIZE,
                      FALSE, 0);
    thread->ResumeThread();
    return handle;
}
