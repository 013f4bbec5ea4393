#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading a PDF back with poppler-utils, as a user's viewer would show it.
namespace support {

/// Standard output (and errors) of a poppler-utils command run on the PDF written to a temporary file; what comes
/// after the file name on the command line is `after_file` (" -" sends the result to standard output).
std::string run_on_pdf(const std::string& command, const std::string& pdf, std::string_view after_file = " -");

/// The text of each page, as `pdftotext -layout` reads it.
std::vector<std::string> pdf_page_texts(const std::string& pdf);

/// A word of a page and its box, as `pdftotext -bbox` finds it.
struct Word {
    int page = 0;
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // points from the page's top-left corner

    double centre_x() const { return (x_min + x_max) / 2; }
    double centre_y() const { return (y_min + y_max) / 2; }
};

/// Every word of the document, page by page.
std::vector<Word> pdf_words(const std::string& pdf);

/// The first page drawn in grey levels by pdftoppm, one byte a pixel.
struct GreyPage {
    int width = 0, height = 0;
    double dots_per_point = 0;
    std::string pixels;

    bool dark_at(double x_points, double y_points) const
    {
        const int x = static_cast<int>(x_points * dots_per_point);
        const int y = static_cast<int>(y_points * dots_per_point);
        return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]) < 128;
    }
};

GreyPage render_first_page(const std::string& pdf, int dpi);

} // namespace support
