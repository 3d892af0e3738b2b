// An allocator that keeps a few freed blocks of one type per thread for the
// next allocation: the logger opens and closes a file for every line, and the
// file object is the one allocation of an open. A block freed on another
// thread than the one that took it is kept there. Without recycling under
// AddressSanitizer, so that a use after free is still caught.
#pragma once

#include <cstddef>
#include <new>

namespace qv::files {

namespace detail {

template <class T>
class SpareBlocks {
public:
    // Null when none is kept.
    static void* Take() {
        if (gone_) return nullptr;
        SpareBlocks& spare = Mine();
        return spare.count_ ? spare.blocks_[--spare.count_] : nullptr;
    }
    // False when the block should go back to the heap.
    static bool Keep(void* block) {
        if (gone_) return false;
        SpareBlocks& spare = Mine();
        if (spare.count_ == kKept) return false;
        spare.blocks_[spare.count_++] = block;
        return true;
    }

    ~SpareBlocks() {
        while (count_) ::operator delete(blocks_[--count_]);
        // Objects freed by later thread-exit hooks go straight to the heap.
        gone_ = true;
    }

private:
    static constexpr int kKept = 4;
    static SpareBlocks& Mine() {
        thread_local SpareBlocks spare;
        return spare;
    }

    void* blocks_[kKept] = {};
    int count_ = 0;
    static thread_local bool gone_;
};

template <class T>
thread_local bool SpareBlocks<T>::gone_ = false;

}  // namespace detail

template <class T>
struct RecyclingAllocator {
    using value_type = T;

    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) {}

    T* allocate(std::size_t n) {
#ifndef __SANITIZE_ADDRESS__
        if (n == 1)
            if (void* block = detail::SpareBlocks<T>::Take()) return static_cast<T*>(block);
#endif
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) {
#ifndef __SANITIZE_ADDRESS__
        if (n == 1 && detail::SpareBlocks<T>::Keep(block)) return;
#endif
        ::operator delete(block);
    }

    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const {
        return true;
    }
};

}  // namespace qv::files
