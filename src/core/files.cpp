#include "core/files.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace core {

namespace fs = std::filesystem;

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
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno, std::generic_category(), file.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        throw std::system_error(errno, std::generic_category(), file.string());
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
}

void write_private_file_atomically(const fs::path& file, std::string_view content)
{
    fs::path temporary = file;
    temporary += ".tmp";
    try {
        std::ofstream(temporary, std::ios::binary | std::ios::trunc).close();
        std::error_code ignored;
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
        write_private_file(temporary, content);
        fs::rename(temporary, file);
    } catch (const std::exception&) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

void print_banner(std::initializer_list<std::string> lines)
{
    for (const std::string& line : lines)
        std::cout << line << '\n';
    std::cout.flush();
}

} // namespace core
