#pragma once

#include <memory>
#include <string>

#include <cairo.h>
#include <pango/pangocairo.h>

// Owning handles for the drawing libraries' objects, and the writers that collect their output in memory.
namespace documents {

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoRelease {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct GObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionRelease {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct FontMetricsRelease {
    void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
};

using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoHandle = std::unique_ptr<cairo_t, CairoRelease>;
using PangoContextHandle = std::unique_ptr<PangoContext, GObjectRelease>;
using LayoutHandle = std::unique_ptr<PangoLayout, GObjectRelease>;
using FontDescriptionHandle = std::unique_ptr<PangoFontDescription, FontDescriptionRelease>;
using FontMetricsHandle = std::unique_ptr<PangoFontMetrics, FontMetricsRelease>;

/// A text context for the surface's kind of output with the font options given; sizes are set in device units.
PangoContextHandle make_text_context(cairo_t* cairo, cairo_antialias_t antialias, cairo_hint_metrics_t hint_metrics);

/// Appends what a cairo stream surface writes to the string it is given as closure.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length);

/// The image surface as a PNG file; throws when cairo cannot write it.
std::string write_png(cairo_surface_t* surface);

} // namespace documents
