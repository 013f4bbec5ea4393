#include "support/pdf_text.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace support {

std::string run_on_pdf(const std::string& command, const std::string& pdf, std::string_view after_file)
{
    const TempDir folder;
    const std::filesystem::path file = folder / "document.pdf";
    write_file(file, pdf);
    FILE* pipe = popen((command + " '" + file.string() + "'" + std::string(after_file) + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

std::vector<std::string> pdf_page_texts(const std::string& pdf)
{
    std::vector<std::string> pages;
    const std::string text = run_on_pdf("pdftotext -layout", pdf);
    for (std::size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(text.substr(start, end - start));
    return pages;
}

} // namespace support
