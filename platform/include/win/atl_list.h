// CAtlList: the doubly linked list of values the system's code is written
// against, walked with POSITION values. Nodes are taken from blocks of
// `blockSize` nodes, so that short lists cost one allocation; the blocks are
// given back when the list becomes empty.
//
// Like its model the list is not copyable; owners that copy (records) copy
// the elements. It can be moved: the nodes change owner and stay where they
// are, and the list moved from is empty. Not thread-safe.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "win/types.h"

// An opaque iterator: null past either end.
struct QvListPosition;
using POSITION = QvListPosition*;

template <typename E>
class CAtlList {
public:
    explicit CAtlList(UINT blockSize = 10) : blockSize_(blockSize == 0 ? 1 : blockSize) {}
    ~CAtlList() {
        RemoveAll();
        ReleaseBlocks();
    }
    CAtlList(const CAtlList&) = delete;
    CAtlList& operator=(const CAtlList&) = delete;
    CAtlList(CAtlList&& other) noexcept : blockSize_(other.blockSize_) { TakeNodes(other); }
    CAtlList& operator=(CAtlList&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            TakeNodes(other);
        }
        return *this;
    }

    std::size_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    POSITION AddHead(const E& element) { return Insert(nullptr, head_, element); }
    POSITION AddTail(const E& element) { return Insert(tail_, nullptr, element); }
    POSITION AddTail(E&& element) { return Insert(tail_, nullptr, std::move(element)); }
    // A default element, made in place at the tail.
    POSITION AddTail() { return Insert(tail_, nullptr); }

    E& GetHead() { return head_->element; }
    const E& GetHead() const { return head_->element; }
    E& GetTail() { return tail_->element; }
    const E& GetTail() const { return tail_->element; }

    E RemoveHead() {
        E element(std::move(head_->element));
        Unlink(head_);
        return element;
    }
    E RemoveTail() {
        E element(std::move(tail_->element));
        Unlink(tail_);
        return element;
    }

    void RemoveTailNoReturn() { Unlink(tail_); }

    void RemoveAll() {
        while (head_ != nullptr) Unlink(head_);
    }

    POSITION GetHeadPosition() const { return ToPosition(head_); }
    POSITION GetTailPosition() const { return ToPosition(tail_); }

    // Give the element at `position` and move `position` on (null after the end).
    E& GetNext(POSITION& position) { return Advance(position, false)->element; }
    const E& GetNext(POSITION& position) const { return Advance(position, false)->element; }
    E& GetPrev(POSITION& position) { return Advance(position, true)->element; }
    const E& GetPrev(POSITION& position) const { return Advance(position, true)->element; }

    E& GetAt(POSITION position) { return FromPosition(position)->element; }
    const E& GetAt(POSITION position) const { return FromPosition(position)->element; }
    void SetAt(POSITION position, const E& element) { FromPosition(position)->element = element; }
    void RemoveAt(POSITION position) { Unlink(FromPosition(position)); }

    // The position of the index-th element, null when there is none.
    POSITION FindIndex(std::size_t index) const {
        if (index >= count_) return nullptr;
        Node* node = head_;
        while (index-- > 0) node = node->next;
        return ToPosition(node);
    }

private:
    struct Node {
        Node* prev = nullptr;
        Node* next = nullptr;
        E element;
    };
    struct alignas(Node) NodeStorage {
        unsigned char bytes[sizeof(Node) > sizeof(void*) ? sizeof(Node) : sizeof(void*)];
    };

    // What an unused node's storage holds.
    struct FreeLink {
        FreeLink* next;
    };

    static POSITION ToPosition(Node* node) { return reinterpret_cast<POSITION>(node); }
    static Node* FromPosition(POSITION position) { return reinterpret_cast<Node*>(position); }

    static Node* Advance(POSITION& position, bool backwards) {
        Node* node = FromPosition(position);
        position = ToPosition(backwards ? node->prev : node->next);
        return node;
    }

    // Makes the element from `arguments` (none: a default element).
    template <typename... Arguments>
    POSITION Insert(Node* prev, Node* next, Arguments&&... arguments) {
        if (free_ == nullptr) Grow();
        FreeLink* slot = free_;
        free_ = slot->next;
        Node* node = nullptr;
        try {
            node = new (static_cast<void*>(slot)) Node{prev, next, E(std::forward<Arguments>(arguments)...)};
        } catch (...) {
            free_ = new (static_cast<void*>(slot)) FreeLink{free_};
            throw;
        }
        (prev ? prev->next : head_) = node;
        (next ? next->prev : tail_) = node;
        ++count_;
        return ToPosition(node);
    }

    void Unlink(Node* node) {
        (node->prev ? node->prev->next : head_) = node->next;
        (node->next ? node->next->prev : tail_) = node->prev;
        node->~Node();
        free_ = new (static_cast<void*>(node)) FreeLink{free_};
        if (--count_ == 0) ReleaseBlocks();
    }

    // A block is one allocation: its link to the block before it, then its nodes.
    struct alignas(Node) BlockHeader {
        BlockHeader* previous;
    };

    void Grow() {
        void* memory = ::operator new(sizeof(BlockHeader) + sizeof(NodeStorage) * blockSize_);
        blocks_ = new (memory) BlockHeader{blocks_};
        auto* block = reinterpret_cast<NodeStorage*>(blocks_ + 1);
        for (UINT i = blockSize_; i-- > 0;) free_ = new (static_cast<void*>(&block[i])) FreeLink{free_};
    }

    // Called on an empty list (or one being built).
    void TakeNodes(CAtlList& other) {
        ReleaseBlocks();
        count_ = std::exchange(other.count_, 0);
        head_ = std::exchange(other.head_, nullptr);
        tail_ = std::exchange(other.tail_, nullptr);
        free_ = std::exchange(other.free_, nullptr);
        blocks_ = std::exchange(other.blocks_, nullptr);
    }

    void ReleaseBlocks() {
        while (blocks_ != nullptr) ::operator delete(std::exchange(blocks_, blocks_->previous));
        free_ = nullptr;
    }

    UINT blockSize_;
    std::size_t count_ = 0;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    FreeLink* free_ = nullptr;
    BlockHeader* blocks_ = nullptr;  // the newest block
};
