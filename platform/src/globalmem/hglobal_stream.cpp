// IStream over a global memory block.
#include <algorithm>
#include <cstring>

#include "com/unknown_object.h"
#include "win/global_memory.h"

namespace {

// Holds just the handle and a position. The size is asked of the block on each call, so a resize
// made through the handle shows up here, and the block is locked only while bytes are copied,
// which leaves it free to grow between calls.
class HGlobalStream final : public qv::com::detail::UnknownObject<IStream> {
public:
    HGlobalStream(HGLOBAL block, bool deleteOnRelease) : block_(block), deleteOnRelease_(deleteOnRelease) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Offer(riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream, object);
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && bytes) return STG_E_INVALIDPOINTER;
        SIZE_T size = GlobalSize(block_);
        // Seek and SetSize can leave the position past the end, so that is tested before the
        // subtraction, which would wrap. With size 10 and position 8, a read of 5 copies 2 bytes
        // and returns S_FALSE.
        ULONG count = position_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(bytes, size - position_));
        if (count) {
            auto* data = static_cast<const char*>(GlobalLock(block_));
            if (!data) return E_HANDLE;
            std::memcpy(buffer, data + position_, count);
            GlobalUnlock(block_);
        }
        position_ += count;
        if (read) *read = count;
        return count == bytes ? S_OK : S_FALSE;
    }

    // Grows the block when the write ends past its size. With size 10 and position 12, writing 4
    // bytes makes the size 16, and GMEM_ZEROINIT clears the gap at 10 and 11. A block that cannot
    // grow, such as a fixed one, gives STG_E_MEDIUMFULL and the position stays.
    HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && bytes) return STG_E_INVALIDPOINTER;
        ULONGLONG end = position_ + bytes;
        if (end > GlobalSize(block_) && !GlobalReAlloc(block_, static_cast<SIZE_T>(end), GMEM_ZEROINIT))
            return STG_E_MEDIUMFULL;
        if (bytes) {
            // Locked only after the growth, since GlobalReAlloc refuses to enlarge a locked block
            // and may change the address.
            auto* data = static_cast<char*>(GlobalLock(block_));
            if (!data) return E_HANDLE;
            std::memcpy(data + position_, buffer, bytes);
            GlobalUnlock(block_);
        }
        position_ = end;
        if (written) *written = bytes;
        return S_OK;
    }

    // A target past the end is accepted and leaves the block as it is until a write fills it. A
    // negative target or unknown origin fails with the position unchanged.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        long long base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<long long>(position_); break;
        case STREAM_SEEK_END: base = static_cast<long long>(GlobalSize(block_)); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        long long target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }

    // Leaves the position alone, even when the stream now ends before it.
    HRESULT SetSize(ULARGE_INTEGER size) override {
        return GlobalReAlloc(block_, static_cast<SIZE_T>(size.QuadPart), GMEM_ZEROINIT) ? S_OK : STG_E_MEDIUMFULL;
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        ULONGLONG done = 0;
        char chunk[4096];
        while (done < bytes.QuadPart) {
            ULONG got = 0;
            // Reads through Read, so this stream's position moves along. A request for 10000 bytes
            // goes in chunks of 4096, 4096 and 1808.
            Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(sizeof(chunk), bytes.QuadPart - done)), &got);
            // The end of the stream came before the requested count: the copy still succeeds, with
            // the smaller total reported.
            if (got == 0) break;
            ULONG put = 0;
            HRESULT hr = target->Write(chunk, got, &put);
            done += put;
            if (FAILED(hr)) return hr;
        }
        if (read) read->QuadPart = done;
        if (written) written->QuadPart = done;
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // Fills in only the type and size. The rest stays zero, so there is no name for the caller to
    // free.
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = GlobalSize(block_);
        return S_OK;
    }

    HRESULT Clone(IStream** clone) override {
        if (clone) *clone = nullptr;
        return E_NOTIMPL;
    }

    HGLOBAL Block() const { return block_; }

private:
    // Private, so outside code can neither delete a stream directly nor put one on the stack. The
    // block goes with the stream only if that was asked for at creation.
    ~HGlobalStream() override {
        if (deleteOnRelease_) GlobalFree(block_);
    }

    HGLOBAL block_;
    bool deleteOnRelease_;
    // Byte offset of the next read or write; may lie beyond the block's size.
    ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    // Without a block the stream starts on an empty movable one, which can grow as it is written.
    // For a given block, the lock and unlock only test that the handle is known; even an empty
    // block has a non-null address, so it passes.
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block) return E_OUTOFMEMORY;
    } else if (!GlobalLock(block)) {
        return E_INVALIDARG;
    } else {
        GlobalUnlock(block);
    }
    *stream = new HGlobalStream(block, deleteOnRelease != FALSE);
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
    if (!stream || !block) return E_INVALIDARG;
    // The cast tells our streams from other IStream implementations, which have no block to give.
    // The handle handed out stays under the stream's ownership rule: with deleteOnRelease it dies
    // with the stream.
    auto* ours = dynamic_cast<HGlobalStream*>(stream);
    if (!ours) return E_INVALIDARG;
    *block = ours->Block();
    return S_OK;
}
