#pragma once

namespace ns {

// Has the process's allocator give the pages of memory freed back to the system after 5 ms
// instead of 25. A start of the client allocates and frees in bursts on many threads (replies,
// pictures, their files), and what each thread keeps of what it freed a moment ago adds up to a
// tenth of its peak memory; at 5 ms a thread still reuses what it freed within one piece of work
// (a frame's layers, a download's buffers) instead of asking the system for fresh pages each
// time. Called once, early, by the program.
void returnFreedMemoryPromptly();

}  // namespace ns
