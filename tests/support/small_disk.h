#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace support {

/// A small file system of its own (a tmpfs mounted on a fresh folder), to see what the program does when the disk
/// is full. Mounting needs the right to mount: where it is missing, `unavailable()` says why and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    /// Why no disk could be mounted; nothing when it is in place.
    const std::optional<std::string>& unavailable() const { return m_unavailable; }
    const std::filesystem::path& path() const { return m_dir.path(); }

    /// Writes a filler file until the disk refuses one more byte.
    void fill();

private:
    TempDir m_dir;
    std::optional<std::string> m_unavailable;
};

} // namespace support
