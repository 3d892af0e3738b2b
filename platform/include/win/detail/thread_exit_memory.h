// Per-thread memory that stays safe to ask for from any destructor at thread
// exit. The pointer is a plain thread-local that its owner clears when the
// thread's thread-locals go, so a call made from a later destructor gets null
// (and takes its slow path) instead of touching destroyed memory.
#pragma once

namespace qv::detail {

// One T per thread and per T. Get() makes it on first use; null once the
// thread's exit destroyed it.
template <class T>
class ThreadExitMemory {
public:
    static T* Get() {
        if (gone_) return nullptr;
        if (memory_ == nullptr) {
            owner_.armed = true;  // its destructor now runs at thread exit
            memory_ = new T;
        }
        return memory_;
    }

private:
    struct Owner {
        bool armed = false;
        ~Owner() {
            T* memory = memory_;
            memory_ = nullptr;
            gone_ = true;
            delete memory;
        }
    };
    static inline thread_local T* memory_ = nullptr;
    static inline thread_local bool gone_ = false;
    static inline thread_local Owner owner_;
};

}  // namespace qv::detail
