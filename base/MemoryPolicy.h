#pragma once

// Keeps memory the program frees for its next use instead of handing it back
// to the system at once. Writing a large PDF takes and frees buffers of
// several megabytes for every page; handing them back and taking them again
// made the pages fault in anew each time and doubled the time of a result
// list of 40,000 runners. Call once, first thing in main().
void KeepFreedMemory();
