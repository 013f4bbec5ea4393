/*
 * Reads PDFs back through poppler-utils. run_on_pdf writes the bytes to a temporary file, runs a
 * shell command on it through popen, and captures both standard output and errors. The other
 * functions parse that output: pdftotext's page text, pdftotext's word boxes, and pdftoppm's grey
 * PGM image.
 */
#include "support/pdf_text.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace support {

std::string run_on_pdf(const std::string& command, const std::string& pdf, std::string_view after_file)
{
    // The folder is removed when the function returns, which is after pclose, so the file outlives
    // the command.
    const TempDir folder;
    const std::filesystem::path file = folder / "document.pdf";
    write_file(file, pdf);
    // The file name is wrapped in single quotes. 2>&1 merges error messages into the returned
    // text, so a failing command shows up as unexpected output rather than as an exception.
    FILE* pipe = popen((command + " '" + file.string() + "'" + std::string(after_file) + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // The command's exit status is not read; only a failed popen throws.
    pclose(pipe);
    return output;
}

std::vector<std::string> pdf_page_texts(const std::string& pdf)
{
    std::vector<std::string> pages;
    const std::string text = run_on_pdf("pdftotext -layout", pdf);
    // pdftotext ends each page with a form feed. For example, "A\fB\f" gives {"A", "B"}, and any
    // text after the last form feed is not kept.
    for (std::size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(text.substr(start, end - start));
    return pages;
}

std::vector<Word> pdf_words(const std::string& pdf)
{
    const std::string html = run_on_pdf("pdftotext -bbox", pdf);
    // The alternation matches either a page opening, which counts pages, or one word with its four
    // coordinates and text.
    const std::regex pattern(
        R"RE(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)RE");
    std::vector<Word> found;
    // Starts at -1 so that the first page tag makes it 0.
    int page = -1;
    for (auto match = std::sregex_iterator(html.begin(), html.end(), pattern); match != std::sregex_iterator(); ++match) {
        if ((*match)[0].str() == "<page ") {
            ++page;
            continue;
        }
        // The word text is taken as written in the output, without decoding HTML entities.
        found.push_back(Word{.page = page, .text = (*match)[5], .x_min = std::stod((*match)[1]),
            .y_min = std::stod((*match)[2]), .x_max = std::stod((*match)[3]), .y_max = std::stod((*match)[4])});
    }
    return found;
}

GreyPage render_first_page(const std::string& pdf, int dpi)
{
    // pdftoppm writes a binary PGM: "P5", width, height, the largest value, one white-space byte, the pixels.
    const std::string pgm = run_on_pdf("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1", pdf, "");
    std::istringstream header(pgm);
    std::string magic;
    GreyPage page;
    int largest = 0;
    header >> magic >> page.width >> page.height >> largest;
    // tellg stands just after the largest value, and the +1 skips the single white-space byte
    // before the pixels.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    page.pixels = pgm.substr(start);
    // A point is 1/72 inch, so at 144 dpi each point spans 2 pixels.
    page.dots_per_point = dpi / 72.0;
    // The size check assumes one byte per pixel: a 100 by 50 page needs exactly 5000 bytes.
    if (magic != "P5" || page.pixels.size() != static_cast<std::size_t>(page.width) * page.height)
        throw std::runtime_error("pdftoppm did not answer a grey page");
    return page;
}

} // namespace support
