#pragma once
// What the program sets up for its process before the window exists: how the allocator
// treats page-sized buffers, and the hooks that keep the window alive during fetches.

class QApplication;

namespace qw {

/// How the allocator treats page-sized buffers and threads; first thing in `main`, before
/// any thread starts.
void SetUpAllocator();

void SetUpProcess(QApplication& application);

/// While the window is hidden in the tray the program goes on: no window on screen then
/// means neither that its transfers should stop nor that it should end.
void SetKeptInTray(bool kept);

} // namespace qw
