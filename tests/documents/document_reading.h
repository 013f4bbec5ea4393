#pragma once

#include <sstream>
#include <string>

#include "support/pdf_text.h"

// What the A4 document tests read back from a PDF besides its text.
namespace document_reading {

inline constexpr double POINTS_PER_MM = 72.0 / 25.4;

/// The dark pixels of the first page inside a rectangle given in millimetres from the top-left corner.
inline int dark_pixels(const support::GreyPage& page, double left_mm, double top_mm, double width_mm, double height_mm)
{
    int dark = 0;
    for (double y = top_mm; y < top_mm + height_mm; y += 0.25)
        for (double x = left_mm; x < left_mm + width_mm; x += 0.25)
            dark += page.dark_at(x * POINTS_PER_MM, y * POINTS_PER_MM);
    return dark;
}

/// The pictures that `pdfimages -list` lists, their transparency masks left out.
inline int image_count(const std::string& pdf)
{
    const std::string list = support::run_on_pdf("pdfimages -list", pdf, "");
    std::istringstream lines(list);
    int images = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string page, number, type;
        fields >> page >> number >> type;
        images += type == "image";
    }
    return images;
}

/// The document's title in its metadata.
inline std::string pdf_title(const std::string& pdf)
{
    const std::string info = support::run_on_pdf("pdfinfo", pdf, "");
    const std::size_t start = info.find("Title:");
    if (start == std::string::npos)
        return "";
    const std::size_t value = info.find_first_not_of(' ', start + 6);
    return info.substr(value, info.find('\n', value) - value);
}

} // namespace document_reading
