#pragma once

namespace qv::com::detail {

// Whether the calling thread may create objects: it initialised COM, or some
// thread of the process holds the multithreaded apartment.
bool ThreadHasApartment();

}  // namespace qv::com::detail
