/*
 * Shortens the allocator's decommit delay to 5 ms in builds that use mimalloc; in other builds the
 * call does nothing.
 */
#include "Foundation/Allocator.h"

#if defined(VCC_MIMALLOC)
#include <mimalloc.h>
#endif

namespace ns {

void returnFreedMemoryPromptly() {
#if defined(VCC_MIMALLOC)
  constexpr long kDecommitDelayMilliseconds = 5;
  mi_option_set(mi_option_decommit_delay, kDecommitDelayMilliseconds);
#endif
}

}  // namespace ns
