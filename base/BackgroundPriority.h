#pragma once

// Lowers the calling thread's share of the processor below that of the
// window's thread: for work that may wait a moment (rendering and uploading
// the live results), so that the finishes are taken at once on a machine of
// few cores. Does nothing where threads have no priority of their own.
void LowerThisThreadsPriority();
