// This program counts its heap: see support/allocation_peak.hpp.
#include "support/allocation_peak.ipp"
