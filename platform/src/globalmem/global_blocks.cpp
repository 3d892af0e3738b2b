/*
 * Keeps a process-wide table of memory blocks behind Windows global and local handles. Allocation
 * enters a block under a handle, and the other calls find it there again by that handle, with one
 * mutex guarding both the table and the records. A fixed block's handle is its address, while a
 * movable block gets a made-up number, so its data can move as long as nobody has it locked.
 * LocalAlloc and LocalFree are thin layers over the same table.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "win/global_memory.h"

namespace {

struct Block {
    void* data = nullptr;
    SIZE_T size = 0;
    int locks = 0;
    bool fixed = false;
};

struct Blocks {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Block> byHandle;
    // Movable handles are never 16-byte aligned, so never a fixed block's address.
    std::uintptr_t nextMovable = 0x104;
};

Blocks& TheBlocks() {
    // Built on first use and never deleted, so the table outlives every static object.
    static Blocks* blocks = new Blocks;  // blocks may be freed from static destructors
    return *blocks;
}

std::uintptr_t Key(HGLOBAL h) { return reinterpret_cast<std::uintptr_t>(h); }

// Runs `use` on the block under the lock; `missing` (ERROR_INVALID_HANDLE set)
// for an unknown handle.
template <class R, class F>
R WithBlock(HGLOBAL handle, R missing, F&& use) {
    // The mutex is not recursive and stays held while `use` runs, so a callback that called
    // another function of this table would deadlock.
    Blocks& b = TheBlocks();
    std::lock_guard lock(b.mutex);
    auto it = b.byHandle.find(Key(handle));
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return missing;
    }
    return use(it->second);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // Zero bytes still allocate one, so an empty block has a real address, which a fixed block
    // needs as its key. The recorded size stays 0.
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Blocks& b = TheBlocks();
    std::lock_guard lock(b.mutex);
    bool fixed = !(flags & GMEM_MOVEABLE);
    std::uintptr_t key = fixed ? reinterpret_cast<std::uintptr_t>(data) : b.nextMovable;
    // Movable handles run 0x104, 0x114, 0x124: steps of 16 keep the remainder at 4.
    if (!fixed) b.nextMovable += 16;
    b.byHandle.emplace(key, Block{data, bytes, 0, fixed});
    return reinterpret_cast<HGLOBAL>(key);
}

// Returns null on success and the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block) {
    Blocks& b = TheBlocks();
    std::lock_guard lock(b.mutex);
    auto it = b.byHandle.find(Key(block));
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    std::free(it->second.data);
    b.byHandle.erase(it);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL block) {
    return WithBlock(block, static_cast<LPVOID>(nullptr), [](Block& blk) {
        // The count pins the address after the mutex is released: GlobalReAlloc moves no block
        // whose count is above 0.
        if (!blk.fixed) ++blk.locks;
        return blk.data;
    });
}

BOOL GlobalUnlock(HGLOBAL block) {
    return WithBlock(block, FALSE, [](Block& blk) -> BOOL {
        if (blk.locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        // FALSE is also the answer of the final unlock, told from a failure by NO_ERROR. After two
        // locks, the unlocks give TRUE, then FALSE with NO_ERROR, then FALSE with
        // ERROR_NOT_LOCKED.
        if (--blk.locks > 0) return TRUE;
        SetLastError(NO_ERROR);
        return FALSE;
    });
}

SIZE_T GlobalSize(HGLOBAL block) {
    return WithBlock(block, SIZE_T{0}, [](Block& blk) { return blk.size; });
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
    return WithBlock(block, static_cast<HGLOBAL>(nullptr), [&](Block& blk) -> HGLOBAL {
        // A fixed block's handle is its address and a locked block's address is
        // in use: neither may move.
        if ((blk.fixed || blk.locks > 0) && bytes > blk.size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // A fixed or locked block gets here only when it keeps its size or shrinks, and then just
        // the recorded size changes.
        if (!blk.fixed && blk.locks == 0) {
            void* grown = std::realloc(blk.data, bytes ? bytes : 1);
            // A failed realloc leaves the old data valid, so the record is still right.
            if (!grown) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            blk.data = grown;
        }
        // Clears only the new tail: growing from 10 to 16 bytes zeroes bytes 10 to 15.
        if ((flags & GMEM_ZEROINIT) && bytes > blk.size)
            std::memset(static_cast<char*>(blk.data) + blk.size, 0, bytes - blk.size);
        blk.size = bytes;
        return block;
    });
}

std::size_t qv::LiveGlobalBlockCount() {
    Blocks& b = TheBlocks();
    std::lock_guard lock(b.mutex);
    return b.byHandle.size();
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // Any flag besides LMEM_ZEROINIT is refused, so a local block is always fixed and its handle
    // can be used as a pointer.
    if ((flags & ~LMEM_ZEROINIT) != LMEM_FIXED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return GlobalAlloc(flags, bytes);
}

// Null is answered here because GlobalFree would set ERROR_INVALID_HANDLE for it.
HLOCAL LocalFree(HLOCAL block) { return block == nullptr ? nullptr : GlobalFree(block); }
