/*
 * Builds an A4 PDF in memory. The canvas's cairo surface streams its output into m_pdf through
 * append_to_string, callers draw through cairo() and layout(), and finish closes the surface and
 * hands the bytes over. draw_qr paints a QR symbol onto any cairo context as horizontal stroked
 * runs.
 */
#include "documents/pdf_canvas.h"

#include <stdexcept>

#include <cairo-pdf.h>

#include "documents/qr_code.h"

namespace documents {

PdfCanvas::PdfCanvas(std::string_view title)
    : m_surface(cairo_pdf_surface_create_for_stream(
          append_to_string, &m_pdf, points(A4_WIDTH_MM), points(A4_HEIGHT_MM))),
      m_cairo(cairo_create(m_surface.get())),
      m_context(make_text_context(m_cairo.get(), CAIRO_ANTIALIAS_DEFAULT, CAIRO_HINT_METRICS_OFF)),
      m_layout(pango_layout_new(m_context.get()))
{
    const std::string text(title);
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_TITLE, text.c_str());
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_CREATOR, "ORVA Rivovod");
    // Starts in opaque black, so text and QR codes drawn without setting a colour print black.
    cairo_set_source_rgb(m_cairo.get(), 0, 0, 0);
}

// Closing the surface flushes the last page into m_pdf, so the status can only be checked after
// that. Call it once, after the final drawing.
std::string PdfCanvas::finish(std::string_view what_failed)
{
    cairo_surface_finish(m_surface.get());
    const cairo_status_t status = cairo_surface_status(m_surface.get());
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string(what_failed) + cairo_status_to_string(status));
    return std::move(m_pdf);
}

void draw_qr(cairo_t* cairo, const QrCode& code, double left, double top, double side, int quiet_zone_modules)
{
    // For a 25-module symbol with a quiet zone of 4 in 99 points, each module is 99 / 33 = 3
    // points and the first one starts 12 points in.
    const double module = side / (code.size + 2 * quiet_zone_modules);
    const double origin_x = left + quiet_zone_modules * module;
    const double origin_y = top + quiet_zone_modules * module;
    cairo_save(cairo);
    cairo_set_line_width(cairo, module);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
    for (int y = 0; y < code.size; ++y) {
        // Strokes are centred on the row's middle, and a line width of one module fills the whole
        // row.
        const double middle = origin_y + (y + 0.5) * module;
        for (int x = 0; x < code.size;) {
            if (!code.dark(x, y)) {
                ++x;
                continue;
            }
            const int run_start = x;
            // A row reading dark, dark, light, dark gives two segments, covering modules 0 to 2
            // and 3 to 4.
            while (x < code.size && code.dark(x, y))
                ++x;
            cairo_move_to(cairo, origin_x + run_start * module, middle);
            cairo_line_to(cairo, origin_x + x * module, middle);
        }
    }
    cairo_stroke(cairo);
    cairo_restore(cairo);
}

} // namespace documents
