/*
 * Closes the descriptor after clearing the stored number, so a second call does nothing.
 */
#include "storage/FileDescriptor.h"

#include <unistd.h>

namespace qw {

bool FileDescriptor::Close()
{
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
}

void FileDescriptor::Reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

} // namespace qw
