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

} // namespace support
