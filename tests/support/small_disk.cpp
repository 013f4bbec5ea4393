#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace support {

SmallDisk::SmallDisk(std::size_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
        m_unavailable = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
}

// Lazily: a file still open somewhere must not keep the mount in place.
SmallDisk::~SmallDisk()
{
    if (!m_unavailable)
        umount2(m_dir.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill()
{
    const int file = open((m_dir.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file < 0)
        throw std::runtime_error("cannot create the filler file");
    const std::string block(4096, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (write(file, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    close(file);
}

} // namespace support
