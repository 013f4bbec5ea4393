#include "server/messages.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <utility>

#include <boost/beast/core.hpp>

#include "core/logging.h"
#include "core/text.h"

namespace server {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Files up to this size are answered from memory (static assets); larger ones (backups) are streamed from disk.
constexpr std::uint64_t MAX_FILE_IN_MEMORY = 512 * 1024;

// Every answer carries them. The policy names only frame-ancestors: the pages' own inline scripts keep working.
constexpr std::pair<std::string_view, std::string_view> SECURITY_HEADERS[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"Referrer-Policy", "same-origin"},
};

// Header texts come from routes, some from user input (a redirect target): a line break must never split them.
std::string header_text(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

bool is_framing_header(std::string_view name)
{
    const std::string lower = core::to_lower_ascii(name);
    return lower == "content-length" || lower == "transfer-encoding" || lower == "connection";
}

void append_header(std::string& out, std::string_view name, std::string_view value)
{
    out += header_text(name);
    out += ": ";
    out += header_text(value);
    out += "\r\n";
}

// The status line and the headers of an answer, the framing ones included, and its body unless it is dropped.
std::string wire_message(const web::Response& response, const Framing& framing, std::uint64_t content_length,
    std::string_view body)
{
    std::string out;
    out.reserve(512 + body.size());
    out += framing.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += http::obsolete_reason(static_cast<http::status>(response.status));
    out += "\r\n";
    for (const auto& [name, value] : response.headers)
        if (!is_framing_header(name))
            append_header(out, name, value);
    for (const auto& [name, value] : SECURITY_HEADERS)
        append_header(out, name, value);
    append_header(out, "Content-Length", std::to_string(content_length));
    if (framing.version >= 11 && !framing.keep_alive)
        append_header(out, "Connection", "close");
    else if (framing.version < 11 && framing.keep_alive)
        append_header(out, "Connection", "keep-alive");
    out += "\r\n";
    out += body;
    return out;
}

Outgoing memory_message(web::Response&& response, const Framing& framing)
{
    const std::string_view body = framing.head ? std::string_view() : std::string_view(response.body);
    return Outgoing(wire_message(response, framing, response.body.size(), body));
}

// Reads a whole small file into the answer's body: one read and one write instead of a streamed body's many.
bool read_whole_file(http::file_body::value_type& file, std::string& content)
{
    content.resize(static_cast<std::size_t>(file.size()));
    std::size_t done = 0;
    beast::error_code error;
    while (done < content.size() && !error) {
        const std::size_t count = file.file().read(content.data() + done, content.size() - done, error);
        if (count == 0)
            break;
        done += count;
    }
    return !error && done == content.size();
}

} // namespace

std::string serialized(web::Response&& response)
{
    return wire_message(response, Framing{.version = 11, .keep_alive = false}, response.body.size(), response.body);
}

RequestHead head_of(const http::request_header<>& header, const std::string& peer_address)
{
    RequestHead head{.method = std::string(header.method_string()), .target = std::string(header.target()),
        .peer_address = peer_address};
    head.headers.reserve(16);
    for (const auto& field : header)
        head.headers.emplace_back(core::to_lower_ascii(field.name_string()), std::string(field.value()));
    return head;
}

Outgoing to_message(web::Response&& response, const Framing& framing)
{
    if (!response.file)
        return memory_message(std::move(response), framing);
    http::file_body::value_type file;
    beast::error_code error;
    file.open(response.file->c_str(), beast::file_mode::scan, error);
    if (response.temporary_file) {
        // The open descriptor keeps the content readable until the answer is sent.
        std::error_code ignored;
        std::filesystem::remove(*response.file, ignored);
    }
    if (!error && !framing.head && file.size() <= MAX_FILE_IN_MEMORY) {
        std::string content;
        if (read_whole_file(file, content)) {
            response.body = std::move(content);
            return memory_message(std::move(response), framing);
        }
        error = beast::errc::make_error_code(beast::errc::io_error);
    }
    if (error) {
        core::logger("orva")->warn("Fichier à servir illisible : {} ({})", response.file->string(), error.message());
        return memory_message(detail_json(404, "Not Found"), framing);
    }
    if (framing.head)
        return Outgoing(wire_message(response, framing, file.size(), {}));
    http::response<http::file_body> message{static_cast<http::status>(response.status), framing.version};
    for (const auto& [name, value] : response.headers)
        if (!is_framing_header(name))
            message.insert(header_text(name), header_text(value));
    for (const auto& [name, value] : SECURITY_HEADERS)
        message.set(name, value);
    message.keep_alive(framing.keep_alive);
    message.body() = std::move(file);
    message.prepare_payload();
    return Outgoing(http::message_generator(std::move(message)));
}

bool Outgoing::done() const
{
    return m_streamed ? m_streamed->is_done() : m_written == m_bytes.size();
}

void Outgoing::write_some(boost::asio::ip::tcp::socket& socket, beast::error_code& error)
{
    if (!m_streamed) {
        m_written += socket.write_some(boost::asio::buffer(m_bytes.data() + m_written, m_bytes.size() - m_written), error);
        return;
    }
    const auto buffers = m_streamed->prepare(error);
    if (!error)
        m_streamed->consume(socket.write_some(buffers, error));
}

} // namespace server
