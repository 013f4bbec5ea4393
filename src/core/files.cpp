#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms OTHERS_RIGHTS = fs::perms::group_all | fs::perms::others_all;

[[noreturn]] void fail(const fs::path& file)
{
    throw std::system_error(errno, std::generic_category(), file.string());
}

/// A temporary file beside the target, owner-only (mkstemp's mode); removed unless it took the target's name.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target)
        : m_path((target.parent_path().empty() ? fs::path(".") : target.parent_path()) /
              ("." + target.filename().string() + ".XXXXXX"))
    {
        std::string pattern = m_path.string();
        m_descriptor = mkstemp(pattern.data());
        if (m_descriptor < 0)
            fail(target);
        m_path = pattern;
    }
    ~TemporaryFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_renamed)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    /// Writes everything and waits until it is on the disk.
    void write_durably(std::string_view content, const fs::path& target)
    {
        while (!content.empty()) {
            const ssize_t written = ::write(m_descriptor, content.data(), content.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail(target);
            content.remove_prefix(static_cast<std::size_t>(written));
        }
        const int descriptor = std::exchange(m_descriptor, -1);
        if (::fsync(descriptor) != 0 || ::close(descriptor) != 0)
            fail(target);
    }

    void rename_to(const fs::path& target)
    {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            fail(target);
        m_renamed = true;
    }

private:
    fs::path m_path;
    int m_descriptor = -1;
    bool m_renamed = false;
};

/// Makes a rename durable; a folder that cannot be synchronised (some file systems) keeps it all the same.
void sync_folder(const fs::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

std::optional<std::string> read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

void write_private_file(const fs::path& file, std::string_view content)
{
    TemporaryFile temporary(file);
    temporary.write_durably(content, file);
    temporary.rename_to(file);
    sync_folder(file.parent_path());
}

void make_private_dir(const fs::path& dir)
{
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

bool restrict_to_owner(const fs::path& file)
{
    if ((fs::status(file).permissions() & OTHERS_RIGHTS) == fs::perms::none)
        return false;
    fs::permissions(file, OTHERS_RIGHTS, fs::perm_options::remove);
    return true;
}

void print_banner(std::initializer_list<std::string> lines)
{
    for (const std::string& line : lines)
        std::cout << line << '\n';
    std::cout.flush();
}

} // namespace core
