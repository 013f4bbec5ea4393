#include "services/backup_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "core/sha256.h"

namespace backup_files {

namespace fs = std::filesystem;

namespace {

// Large pieces keep the system calls few; zlib's own work dominates either way.
constexpr std::size_t CHUNK = 256 * 1024;
constexpr std::size_t HASH_BLOCK = 64 * 1024;
constexpr int GZIP_LEVEL = 6;
constexpr int GZIP_WINDOW = 15 + 16;  // a gzip header and trailer around the deflate stream
constexpr int GZIP_MEMORY_LEVEL = 8;

[[noreturn]] void fail(const fs::path& file)
{
    throw std::system_error(errno, std::generic_category(), file.string());
}

/// A file descriptor, closed at the end.
class Descriptor {
public:
    Descriptor(const fs::path& file, int flags) : m_file(file), m_descriptor(::open(file.c_str(), flags, 0600))
    {
        if (m_descriptor < 0)
            fail(file);
    }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    /// Up to `size` bytes; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size)
    {
        for (;;) {
            const ssize_t got = ::read(m_descriptor, buffer, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                fail(m_file);
        }
    }

    void write(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_descriptor, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail(m_file);
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    void sync()
    {
        if (::fsync(m_descriptor) != 0)
            fail(m_file);
    }

    /// Closes now, so that a failure of the last write (a full disk, on some file systems) is not missed.
    void close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        if (::close(descriptor) != 0)
            fail(m_file);
    }

private:
    fs::path m_file;
    int m_descriptor;
};

void sync_folder(const fs::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;  // some file systems cannot synchronise a folder; the rename stands all the same
    ::fsync(descriptor);
    ::close(descriptor);
}

std::runtime_error zlib_error(const char* what, const z_stream& stream, int code)
{
    return std::runtime_error(std::string(what) + " : " + (stream.msg != nullptr ? stream.msg : zError(code)));
}

/// A zlib stream that ends with its owner. It starts zeroed, as zlib asks, so ending one whose start failed is
/// harmless.
class ZlibStream {
public:
    explicit ZlibStream(int (*end)(z_streamp)) : m_end(end) {}
    ~ZlibStream() { m_end(&m_stream); }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    z_stream& operator*() { return m_stream; }
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
    int (*m_end)(z_streamp);
};

/// Feeds `input` to the deflater and writes out what it gives, until it needs more (or, with Z_FINISH, until
/// the stream is complete).
void deflate_into(z_stream& stream, std::string_view input, int flush, Descriptor& out, std::vector<char>& buffer)
{
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    int code = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        code = deflate(&stream, flush);
        if (code == Z_STREAM_ERROR)
            throw zlib_error("Compression gzip", stream, code);
        out.write(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
}

/// Decompresses one piece of gzip data; returns false once the stream is complete with no data after it.
class GzipReader {
public:
    explicit GzipReader(Descriptor& out) : m_out(out), m_buffer(CHUNK)
    {
        if (inflateInit2(m_stream.get(), GZIP_WINDOW) != Z_OK)
            throw std::runtime_error("Décompression gzip indisponible");
    }

    void feed(std::string_view input)
    {
        m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        m_stream->avail_in = static_cast<uInt>(input.size());
        while (m_stream->avail_in > 0) {
            // A complete member followed by more data: the next member of a concatenated gzip file.
            if (m_member_done) {
                inflateReset(m_stream.get());
                m_member_done = false;
            }
            inflate_available();
        }
    }

    void finish() const
    {
        if (!m_member_done)
            throw std::runtime_error("Décompression gzip : données tronquées");
    }

private:
    void inflate_available()
    {
        do {
            m_stream->next_out = reinterpret_cast<Bytef*>(m_buffer.data());
            m_stream->avail_out = static_cast<uInt>(m_buffer.size());
            const int code = inflate(m_stream.get(), Z_NO_FLUSH);
            if (code != Z_OK && code != Z_STREAM_END && !(code == Z_BUF_ERROR && m_stream->avail_in == 0))
                throw zlib_error("Décompression gzip", *m_stream, code);
            m_out.write(m_buffer.data(), m_buffer.size() - m_stream->avail_out);
            if (code == Z_STREAM_END) {
                m_member_done = true;
                return;
            }
        } while (m_stream->avail_out == 0);
    }

    Descriptor& m_out;
    std::vector<char> m_buffer;
    ZlibStream m_stream{&inflateEnd};
    bool m_member_done = false;
};

} // namespace

ScopedFile::~ScopedFile()
{
    if (m_kept)
        return;
    std::error_code ignored;  // nothing more to do about a scratch file that cannot be removed
    fs::remove(m_path, ignored);
}

void online_copy(SQLite::Database& source, const fs::path& target)
{
    SQLite::Database copy(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // A scratch file: a crash leaves it to be thrown away, so it needs neither journal nor syncs.
    copy.exec("PRAGMA journal_mode=OFF");
    copy.exec("PRAGMA synchronous=OFF");
    SQLite::Backup backup(copy, source);
    const int result = backup.executeStep(-1);
    if (result != SQLITE_DONE)
        throw std::runtime_error(std::string("Copie de la base : ") + sqlite3_errstr(result));
}

void gzip_file(const fs::path& input, const fs::path& output, const Percent& progress)
{
    const std::uintmax_t total = fs::file_size(input);
    Descriptor in(input, O_RDONLY);
    Descriptor out(output, O_WRONLY | O_CREAT | O_TRUNC);
    ZlibStream stream(&deflateEnd);
    if (deflateInit2(stream.get(), GZIP_LEVEL, Z_DEFLATED, GZIP_WINDOW, GZIP_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Compression gzip indisponible");
    std::vector<char> input_buffer(CHUNK);
    std::vector<char> output_buffer(CHUNK);
    std::uintmax_t done = 0;
    int reported = -1;
    for (;;) {
        const std::size_t got = in.read(input_buffer.data(), input_buffer.size());
        deflate_into(*stream, {input_buffer.data(), got}, got == 0 ? Z_FINISH : Z_NO_FLUSH, out, output_buffer);
        if (got == 0)
            break;
        done += got;
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (progress && percent != reported)
            progress(reported = percent);
    }
    out.close();
}

void gunzip_to_file(std::string_view compressed, const fs::path& output)
{
    Descriptor out(output, O_WRONLY | O_CREAT | O_TRUNC);
    GzipReader reader(out);
    reader.feed(compressed);
    reader.finish();
    out.close();
}

void gunzip_file(const fs::path& input, const fs::path& output)
{
    Descriptor in(input, O_RDONLY);
    Descriptor out(output, O_WRONLY | O_CREAT | O_TRUNC);
    GzipReader reader(out);
    std::vector<char> buffer(CHUNK);
    while (const std::size_t got = in.read(buffer.data(), buffer.size()))
        reader.feed({buffer.data(), got});
    reader.finish();
    out.close();
}

std::string sha256_file(const fs::path& file)
{
    Descriptor in(file, O_RDONLY);
    core::Sha256 digest;
    std::vector<char> block(HASH_BLOCK);
    while (const std::size_t got = in.read(block.data(), block.size()))
        digest.update({block.data(), got});
    return digest.hex();
}

void write_durably(const fs::path& file, std::string_view content)
{
    Descriptor out(file, O_WRONLY | O_CREAT | O_TRUNC);
    out.write(content.data(), content.size());
    out.sync();
    out.close();
}

void copy_durably(const fs::path& from, const fs::path& to)
{
    const ScopedFile scratch(to.parent_path() / (".tmp_" + to.filename().string()));
    {
        Descriptor in(from, O_RDONLY);
        Descriptor out(scratch.path(), O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<char> buffer(CHUNK);
        while (const std::size_t got = in.read(buffer.data(), buffer.size()))
            out.write(buffer.data(), got);
        out.sync();
        out.close();
    }
    rename_durably(scratch.path(), to);
}

void sync_file(const fs::path& file)
{
    Descriptor descriptor(file, O_RDONLY);
    descriptor.sync();
}

void rename_durably(const fs::path& from, const fs::path& to)
{
    fs::rename(from, to);
    sync_folder(to.parent_path());
}

} // namespace backup_files
