// Reference counting and whole-text conversion of records.
#include "serializable.h"

#include <algorithm>

#include "json_log.h"
#include "win/utf.h"

CQVSerializable::~CQVSerializable() = default;

ULONG CQVSerializable::AddRef() {
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CQVSerializable::Release() {
    const ULONG count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
}

HRESULT CQVSerializable::SerializeToString(std::u16string& text) const {
    qv::json::FunctionTrace trace(QV_LOGCAT_QCF, "CQVSerializable::SerializeToString");
    // Records are written again and again at much the same size: room for
    // the caller's last text saves the parser growing its own step by step.
    constexpr std::size_t kLeastRoom = 256;
    CQVJSONParser writer;
    writer.ReserveText(std::max(text.capacity(), kLeastRoom));
    const HRESULT hr = Serialize(writer, nullptr);
    if (SUCCEEDED(hr)) text = writer.TakeText();
    return hr;
}

HRESULT CQVSerializable::UnserializeFromString(LPCWSTR text) {
    return UnserializeFromString(qv::WideView(text));
}

HRESULT CQVSerializable::UnserializeFromString(std::u16string_view text) {
    qv::json::FunctionTrace trace(QV_LOGCAT_QCF, "CQVSerializable::UnserializeFromString");
    // The text outlives the reads: the parser reads it where it stands.
    CQVJSONParser reader;
    reader.ResetBorrowed(text);
    return Unserialize(reader, false);
}
