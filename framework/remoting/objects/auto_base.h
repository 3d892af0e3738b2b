// A polymorphic base, so that address objects can be owned and deleted
// through a base pointer.
#pragma once

class CQVAutoBase {
public:
    CQVAutoBase() = default;
    CQVAutoBase(const CQVAutoBase&) = default;
    CQVAutoBase& operator=(const CQVAutoBase&) = default;
    virtual ~CQVAutoBase() = default;
};
