#include "Foundation/Allocator.h"

#if defined(VCC_MIMALLOC)
#include <mimalloc.h>
#endif

namespace ns {

void returnFreedMemoryAtOnce() {
#if defined(VCC_MIMALLOC)
  mi_option_set(mi_option_decommit_delay, 0);
#endif
}

}  // namespace ns
