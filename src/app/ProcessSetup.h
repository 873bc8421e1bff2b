#pragma once
// What the program sets up for its process before the window exists: how the allocator
// treats page-sized buffers, and the hooks that keep the window alive during fetches.

class QApplication;

namespace qw {

void SetUpProcess(QApplication& application);

} // namespace qw
