// CQVHistoryQueueThread: every 20 s hands the pending notification-history
// entries to the alert manager each list names, then forgets them. The queue
// and its lock are process-wide so that any thread may add entries.
#pragma once

#include <cstddef>
#include <vector>

#include "remoting/interop/iqv_interop.h"
#include "thread/qv_thread.h"
#include "win/cstring.h"

struct QVHistoryEntry {
    CStringW source;
    CStringW stringId;
    CStringW title;
    CStringW userSID;
    LONGLONG timestamp = 0;
};

// Queues one entry under `key`; the first entry of a key fixes where its list
// is sent (the interop and the alert manager's location and name).
void AddHistoryEntry(LPCWSTR key, IQVInterop* interop, LPCWSTR location, LPCWSTR objectName,
                     const QVHistoryEntry& entry);
// The number of entry lists waiting.
std::size_t PendingHistoryLists();

class CQVHistoryQueueThread : public CQVThread {
public:
    static constexpr UINT kDrainPeriodMs = 20000;

    UINT_PTR TimerId() const { return m_timerId; }

protected:
    HRESULT OnThreadBegin() override;
    HRESULT OnThreadMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, LONG x, LONG y,
                            bool& handled) override;
    HRESULT OnThreadEnd() override;

private:
    UINT_PTR m_timerId = 0;
};
