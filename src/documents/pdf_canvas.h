#pragma once

#include <string>
#include <string_view>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "documents/cairo_handles.h"

namespace documents {

struct QrCode;

inline constexpr double A4_WIDTH_MM = 210.0;
inline constexpr double A4_HEIGHT_MM = 297.0;

/// Millimetres as the points of a PDF page.
constexpr double points(double millimetres)
{
    return millimetres * 72.0 / 25.4;
}

/// An A4 portrait PDF drawn with cairo and laid out with pango, written into memory as cairo produces it. Sizes
/// and positions are in points from the page's top-left corner.
class PdfCanvas {
public:
    /// A document whose metadata carry that title.
    explicit PdfCanvas(std::string_view title);
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    cairo_t* cairo() const { return m_cairo.get(); }
    /// One layout for every text of the document: callers set its font, width and text before each use.
    PangoLayout* layout() const { return m_layout.get(); }
    void next_page() { cairo_show_page(m_cairo.get()); }
    /// The PDF bytes; throws when cairo could not write them, the error's text after `what_failed`.
    std::string finish(std::string_view what_failed);

private:
    std::string m_pdf;  // First member: the surface writes into it until it is destroyed.
    SurfaceHandle m_surface;
    CairoHandle m_cairo;
    PangoContextHandle m_context;
    LayoutHandle m_layout;
};

/// The symbol's dark modules in the current source colour, in a square of that side whose top-left corner is
/// given, inside a quiet zone of that many modules (not painted). Each row's runs of dark modules are one segment
/// of a line one module thick with square ends, all in one stroke, so that no seam shows between them; a segment
/// takes half the numbers of a rectangle in the PDF.
void draw_qr(cairo_t* cairo, const QrCode& code, double left, double top, double side, int quiet_zone_modules);

} // namespace documents
