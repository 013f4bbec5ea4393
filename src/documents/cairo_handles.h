#pragma once

#include <string>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "documents/handle.h"

// Owning handles for the drawing libraries' objects, and the writers that collect their output in memory.
namespace documents {

using SurfaceHandle = Handle<cairo_surface_t, cairo_surface_destroy>;
using CairoHandle = Handle<cairo_t, cairo_destroy>;
using PangoContextHandle = Handle<PangoContext, g_object_unref>;
using LayoutHandle = Handle<PangoLayout, g_object_unref>;
using FontDescriptionHandle = Handle<PangoFontDescription, pango_font_description_free>;
using FontMetricsHandle = Handle<PangoFontMetrics, pango_font_metrics_unref>;

/// A text context for the surface's kind of output with the font options given; sizes are set in device units.
PangoContextHandle make_text_context(cairo_t* cairo, cairo_antialias_t antialias, cairo_hint_metrics_t hint_metrics);

/// Appends what a cairo stream surface writes to the string it is given as closure.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length);

/// The image surface as a PNG file; throws when cairo cannot write it.
std::string write_png(cairo_surface_t* surface);

} // namespace documents
