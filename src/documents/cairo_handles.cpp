#include "documents/cairo_handles.h"

#include <stdexcept>

namespace documents {

PangoContextHandle make_text_context(cairo_t* cairo, cairo_antialias_t antialias, cairo_hint_metrics_t hint_metrics)
{
    PangoContextHandle context(pango_cairo_create_context(cairo));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias);
    cairo_font_options_set_hint_metrics(options, hint_metrics);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    return context;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string write_png(cairo_surface_t* surface)
{
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_to_string, &png);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("PNG impossible à écrire : ") + cairo_status_to_string(status));
    return png;
}

} // namespace documents
