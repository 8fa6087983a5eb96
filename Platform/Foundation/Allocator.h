#pragma once

namespace ns {

// Has the process's allocator give the pages of memory freed back to the system at once instead
// of keeping them a moment for the next request. A start of the client allocates and frees in
// bursts on many threads (replies, pictures, their files), and each thread's freed pages kept
// for that moment add up to a third of its peak memory; asking the system for them again costs
// next to nothing beside the work that frees them. Called once, early, by the program.
void returnFreedMemoryAtOnce();

}  // namespace ns
