/*
 * Collects history entries in a process-wide map, one list per key, and sends them in batches from
 * a timer. AddHistoryEntry may run on any thread and only appends; the queue thread's WM_TIMER
 * runs Drain, which turns each entry into a data item and a link item, sends both batches through
 * one proxy and erases the list. A single lock guards the map for adding, counting and draining.
 */
#include "core/history_queue_thread.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/alert_model.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/records.h"
#include "win/message.h"

namespace {

struct HistoryEntryList {
    // Held as a plain pointer with no reference taken here, so it must stay valid until the list
    // has been drained.
    IQVInterop* interop = nullptr;
    CStringW location;
    CStringW objectName;
    std::vector<QVHistoryEntry> entries;
};

std::mutex& QueueLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::u16string, HistoryEntryList>& Queue() {
    static std::map<std::u16string, HistoryEntryList> queue;
    return queue;
}

CStringW EmptyJson(const CQVSerializable& record) {
    std::u16string text;
    record.SerializeToString(text);
    return CStringW(text.c_str());
}

// The empty lists and expiry are serialised once, on first use, and shared by all items, so each
// field carries the serialised form of an empty record instead of being left unset.
qvidl_framework::QVAlertDataItem MakeDataItem(const QVHistoryEntry& entry) {
    static const CStringW noItems = EmptyJson(QVTemplateItemList());
    static const CStringW noCheckboxes = EmptyJson(QVCheckboxList());
    static const CStringW noExpiry = EmptyJson(qvidl_framework::QVAlertExpires());
    qvidl_framework::QVAlertDataItem item;
    item.source = entry.source;
    item.stringId = entry.stringId;
    item.title = entry.title;
    item.serializedActionsList = noItems;
    item.serializedCheckboxList = noCheckboxes;
    item.serializedDetailsList = noItems;
    item.serializedExpires = noExpiry;
    return item;
}

qvidl_framework::QVAlertDataLinkItem MakeLinkItem(const QVHistoryEntry& entry) {
    qvidl_framework::QVAlertDataLinkItem link;
    link.source = entry.source;
    // The same stringId that names the data item becomes the link's parent, which ties the two
    // together; user and timestamp travel only in the link.
    link.parentId = entry.stringId;
    link.userSID = entry.userSID;
    link.timestamp = entry.timestamp;
    return link;
}

void Send(const HistoryEntryList& list) {
    CQVSerializableList<qvidl_framework::QVAlertDataItem> items;
    CQVSerializableList<qvidl_framework::QVAlertDataLinkItem> links;
    for (const auto& entry : list.entries) {
        items.AddTail(MakeDataItem(entry));
        links.AddTail(MakeLinkItem(entry));
    }
    // A list queued without an interop has nowhere to go; it is dropped.
    if (list.interop == nullptr) return;
    auto proxy = std::make_unique<qvidl_framework::AlertManagerProxy>(list.interop, list.location, list.objectName);
    // Items go before the links that refer to them.
    proxy->AddAlertDataItems(items);
    proxy->AddAlertDataLinkItems(links, QVTextList(), 1);
}

// The lock is held while the proxy calls run, so adding threads wait for them. Nothing reached
// from Send may call AddHistoryEntry or PendingHistoryLists on this thread, since the mutex is not
// recursive.
void Drain() {
    std::lock_guard<std::mutex> lock(QueueLock());
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->second.entries.empty()) {
            ++it;
            continue;
        }
        Send(it->second);
        // Erasing gives the next valid position, and also forgets the destination: the next entry
        // under this key fixes it anew.
        it = queue.erase(it);
    }
}

}  // namespace

void AddHistoryEntry(LPCWSTR key, IQVInterop* interop, LPCWSTR location, LPCWSTR objectName,
                     const QVHistoryEntry& entry) {
    std::lock_guard<std::mutex> lock(QueueLock());
    // A null key shares its list with the empty key. When the key is already waiting, the interop,
    // location and object name passed in are ignored.
    auto [it, added] = Queue().try_emplace(key != nullptr ? std::u16string(key) : std::u16string());
    if (added) {
        it->second.interop = interop;
        it->second.location = location;
        it->second.objectName = objectName;
    }
    it->second.entries.push_back(entry);
}

// Counts keys, not entries: three entries under one key give 1.
std::size_t PendingHistoryLists() {
    std::lock_guard<std::mutex> lock(QueueLock());
    return Queue().size();
}

HRESULT CQVHistoryQueueThread::OnThreadBegin() {
    // Without a window the timer posts WM_TIMER to the calling thread's own queue, so this must
    // run on the thread that pumps the messages. The first drain comes one full period later.
    m_timerId = ::SetTimer(nullptr, 0, kDrainPeriodMs, nullptr);
    return S_OK;
}

HRESULT CQVHistoryQueueThread::OnThreadMessage(HWND, UINT message, WPARAM, LPARAM, DWORD, LONG, LONG,
                                               bool& handled) {
    handled = false;
    if (message != WM_TIMER) return S_OK;
    Drain();
    handled = true;
    return S_OK;
}

// Does not drain; entries still waiting stay in the process-wide map.
HRESULT CQVHistoryQueueThread::OnThreadEnd() {
    if (m_timerId != 0) {
        ::KillTimer(nullptr, m_timerId);
        m_timerId = 0;
    }
    return S_OK;
}
