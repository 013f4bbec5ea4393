/*
 * Composes a repair sticker as a dot-for-dot bitmap. champs_depuis_reparation gathers the printed
 * fields, and model_elements turns a model name into a list of text lines and a QR slot.
 * choisir_echelle lays that list out without drawing at growing scales to find the largest one
 * that fits. composer then lays it out again at that scale, drawing text through pango onto an
 * alpha surface, thresholding it to dots and adding the frame. The scale multiplies font sizes,
 * spacing and QR module size. vers_escpos wraps the bitmap in printer commands; apercu_png makes a
 * PNG of it.
 */
#include "documents/sticker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/formatting.h"
#include "core/text.h"
#include "documents/cairo_handles.h"
#include "documents/escpos.h"
#include "documents/fonts.h"
#include "documents/qr_code.h"
#include "documents/text_format.h"
#include "records/boutique.h"
#include "records/repair.h"

namespace documents::sticker {

namespace {

/// Where the content starts, at scale 1.
constexpr int TOP_MARGIN = 14;
/// The widest element leaves 12 dots on each side, inside the frame.
constexpr int USABLE_WIDTH = LARGEUR_POINTS - 24;
// Content whose bottom goes past this, in dots, does not fit; MARGE_BASSE is kept free at the foot
// of the label.
constexpr int USABLE_HEIGHT = PAS_POINTS - MARGE_BASSE;
// The frame starts FRAME_INSET dots in from each edge and is FRAME_THICKNESS dots thick.
constexpr int FRAME_INSET = 5;
constexpr int FRAME_THICKNESS = 3;
// No text is set smaller than this, even when it is shrunk to fit the width.
constexpr int MIN_FONT_SIZE = 8;
constexpr int QR_QUIET_ZONE = 1;
constexpr double QR_DOTS_PER_MODULE = 3.6;
/// Scales 1.00, 1.05 ... 2.20.
constexpr int SCALE_COUNT = 25;
// The last step, 24, gives 1 + 0.05 × 24 = 2.2.
constexpr double SCALE_STEP = 0.05;
// The shop name is cut to this by core::utf8_prefix before it is laid out.
constexpr std::size_t SHOP_NAME_MAX = 28;

/// The search order of the sticker fonts; where none is installed, fontconfig's default sans-serif face stands in.
constexpr std::string_view FONT_FAMILIES[] = {"Liberation Sans", "DejaVu Sans", "Arial"};
constexpr const char* FALLBACK_FAMILY = "sans-serif";

/// A line of a model, or the place of its QR code.
struct Element {
    std::string text;
    int size = 0;  // points at scale 1
    FontWeight weight = FontWeight::Regular;
    // Space below the element before the next one starts.
    int after = 0;  // dots at scale 1
    // When set, the element stands for the QR code, and its text and size are unused.
    bool qr = false;
};

Element text_line(std::string text, int size, FontWeight weight, int after)
{
    return Element{.text = std::move(text), .size = size, .weight = weight, .after = after, .qr = false};
}

Element place_qr(int after)
{
    return Element{.text = {}, .size = 0, .weight = FontWeight::Regular, .after = after, .qr = true};
}

constexpr FontWeight BOLD = FontWeight::Bold;
constexpr FontWeight REGULAR = FontWeight::Regular;

// The default model: eight elements, with the QR code above the phone number.
std::vector<Element> tracabilite_elements(const ChampsEtiquette& champs)
{
    return {text_line(champs.boutique, 30, BOLD, 4), text_line("Appareil remis en état", 20, REGULAR, 2),
        text_line("le " + champs.date, 20, REGULAR, 8), text_line("Réf. " + champs.ref, 25, BOLD, 6),
        text_line("Garantie " + champs.garantie + " sur la", 18, REGULAR, 1), text_line("défaillance traitée", 18, REGULAR, 6),
        place_qr(6), text_line(champs.telephone, 20, REGULAR, 0)};
}

// Has no QR slot, so the tracking code, though encoded, is never placed on this model.
std::vector<Element> scelle_elements(const ChampsEtiquette& champs)
{
    return {text_line("* NE PAS RETIRER *", 26, BOLD, 8), text_line(champs.boutique, 20, REGULAR, 6),
        text_line("Toute intervention d'un tiers", 15, REGULAR, 1), text_line("met fin à la garantie", 15, REGULAR, 1),
        text_line("(CGPI-01 art. 12)", 15, REGULAR, 8), text_line("Réf. " + champs.ref, 22, BOLD, 2),
        text_line(champs.date, 18, REGULAR, 0)};
}

// The longest model, with the smallest text sizes; the QR code comes before the site's address.
std::vector<Element> mentions_elements(const ChampsEtiquette& champs)
{
    return {text_line(champs.boutique, 22, BOLD, 3), text_line(champs.rccm, 13, REGULAR, 1),
        text_line(champs.contact, 13, REGULAR, 7), text_line("Remis en état fonctionnel", 16, REGULAR, 1),
        text_line("le " + champs.date, 16, REGULAR, 1), text_line("Réf. " + champs.ref, 20, BOLD, 7),
        text_line("Garantie " + champs.garantie + " sur la", 14, REGULAR, 1), text_line("défaillance traitée", 14, REGULAR, 1),
        text_line("Exclusions : CGPI-01 art. 12", 13, REGULAR, 6), place_qr(6), text_line(champs.site, 14, REGULAR, 0)};
}

std::vector<Element> model_elements(std::string_view modele, const ChampsEtiquette& champs)
{
    // Any name other than "scelle" or "mentions" gets the traceability list.
    const std::string_view chosen = modele_effectif(modele);
    if (chosen == "scelle")
        return scelle_elements(champs);
    if (chosen == "mentions")
        return mentions_elements(champs);
    return tracabilite_elements(champs);
}

/// Found once per process: the installed fonts do not change while the server runs.
const std::string& font_family(FontWeight weight)
{
    // C++ initialises these function statics once, even when several threads call at the same
    // time.
    static const std::string regular = first_installed_family(FONT_FAMILIES, FontWeight::Regular).value_or(FALLBACK_FAMILY);
    static const std::string bold = first_installed_family(FONT_FAMILIES, FontWeight::Bold).value_or(FALLBACK_FAMILY);
    return weight == FontWeight::Bold ? bold : regular;
}

double scale_at(int step)
{
    // Step 0 gives 1.0 and step 4 gives 1.2.
    return 1.0 + SCALE_STEP * step;
}

int dots_per_module(double scale)
{
    // Never below 2 dots a module, whatever the scale.
    return std::max(2, static_cast<int>(std::nearbyint(QR_DOTS_PER_MODULE * scale)));
}

/// The bottom of the content and its widest element.
struct Extent {
    // In dots. It can be fractional, since gaps are multiplied by the scale.
    double bottom = 0;
    int widest = 0;
};

/// A line of text ready to be measured or drawn: the font's ascent and descent, the ink's left edge and width
/// measured from the left end of the baseline.
struct MeasuredLine {
    LayoutHandle layout;
    // Ascent and descent come from the font's metrics, not the text, so every line of one size
    // takes the same height whatever its letters.
    int ascent = 0;
    int descent = 0;
    int ink_left = 0;
    int ink_width = 0;
};

/// The label being composed: text through pango on an 8-bit alpha surface without anti-aliasing, the frame and the
/// QR code set dot by dot.
class Canvas {
public:
    // The alpha surface covers the whole label and receives only text. m_dots starts white and
    // gets the thresholded text, then the frame and QR code.
    Canvas()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_A8, LARGEUR_POINTS, PAS_POINTS)),
          m_cairo(cairo_create(m_surface.get())),
          m_context(make_text_context(m_cairo.get(), CAIRO_ANTIALIAS_NONE, CAIRO_HINT_METRICS_ON)),
          m_dots(LARGEUR_POINTS, PAS_POINTS)
    {
    }

    /// Lays the elements out at the scale; draws them as well when `draw` is set.
    Extent lay_out(const std::vector<Element>& elements, const std::optional<QrCode>& qr, double scale,
        bool draw)
    {
        // Everything below, the top margin included, grows with the scale.
        Extent extent{.bottom = TOP_MARGIN * scale, .widest = 0};
        for (const Element& element : elements) {
            const int height = element.qr ? lay_out_qr(qr, scale, extent, draw)
                                           : lay_out_text(element, scale, extent, draw);
            // A line whose after is 2 adds a 3-dot gap at scale 1.5.
            extent.bottom += height + element.after * scale;
        }
        return extent;
    }

    /// The picture: the drawn text, then the frame and the QR code over it.
    MonoImage image()
    {
        // Flushes pending drawing before reading the surface's bytes directly.
        cairo_surface_flush(m_surface.get());
        const unsigned char* data = cairo_image_surface_get_data(m_surface.get());
        const int stride = cairo_image_surface_get_stride(m_surface.get());
        for (int y = 0; y < PAS_POINTS; ++y)
            for (int x = 0; x < LARGEUR_POINTS; ++x)
                if (data[static_cast<std::size_t>(y) * stride + x] >= 0x80)
                    m_dots.set_black(x, y);
        // The frame comes after the text, so it stays black wherever they overlap, since fill only
        // blackens.
        draw_frame();
        return m_dots;
    }

private:
    int lay_out_text(const Element& element, double scale, Extent& extent, bool draw)
    {
        // Truncated: size 25 at scale 1.3 gives 32.5, so 32.
        const int size = std::max(MIN_FONT_SIZE, static_cast<int>(element.size * scale));
        MeasuredLine natural = measure(element, size);
        const int ascent = natural.ascent;
        const int height = natural.ascent + natural.descent;
        // The natural width counts even when the drawn line is shrunk. A line too wide at natural
        // size therefore makes fits() fail at every scale, and the label stays at scale 1.0.
        extent.widest = std::max(extent.widest, natural.ink_width);
        // An empty line still takes its height, keeping the next lines in place, but nothing is
        // drawn.
        if (draw && !element.text.empty())
            draw_line(fitted(element, size, std::move(natural)), std::floor(extent.bottom) + ascent);
        return height;
    }

    /// The line as drawn: as measured, or, when it is wider than the label even at the smallest scale (a long shop
    /// name), smaller until it fits, so that no text runs off the label. Its place stays that of the natural size.
    MeasuredLine fitted(const Element& element, int size, MeasuredLine natural) const
    {
        if (natural.ink_width <= USABLE_WIDTH)
            return natural;
        // First tries a size in proportion to the overflow: ink twice the usable width at size 30
        // tries 15. Steps below then shrink one point at a time until it fits or reaches
        // MIN_FONT_SIZE.
        int smaller = std::max(MIN_FONT_SIZE, size * USABLE_WIDTH / natural.ink_width);
        MeasuredLine line = measure(element, smaller);
        while (line.ink_width > USABLE_WIDTH && smaller > MIN_FONT_SIZE)
            line = measure(element, --smaller);
        return line;
    }

    /// The ink centred on the label, the baseline at the given height.
    void draw_line(const MeasuredLine& line, double baseline)
    {
        // Centres the ink, not the layout's logical box, by subtracting the ink's left offset.
        // Integer division drops half a dot when the difference is odd.
        const double x = (LARGEUR_POINTS - line.ink_width) / 2 - line.ink_left;
        // cairo_move_to places the layout's top-left corner, so the pango baseline, converted from
        // Pango units, is subtracted to put the baseline where asked.
        const double layout_baseline = static_cast<double>(pango_layout_get_baseline(line.layout.get())) / PANGO_SCALE;
        cairo_move_to(m_cairo.get(), x, baseline - layout_baseline);
        pango_cairo_show_layout(m_cairo.get(), line.layout.get());
    }

    int lay_out_qr(const std::optional<QrCode>& qr, double scale, Extent& extent, bool draw)
    {
        // Data too long for any QR version leaves only the gap before the code's place.
        if (!qr)
            return DESCENTE_QR;
        const int module = dots_per_module(scale);
        // A 25-module code with a 1-module quiet zone at 4 dots a module is 27 × 4 = 108 dots
        // square.
        const int side = (qr->size + 2 * QR_QUIET_ZONE) * module;
        extent.widest = std::max(extent.widest, side);
        if (draw)
            m_dots.paste(qr_image(*qr, module, QR_QUIET_ZONE), (LARGEUR_POINTS - side) / 2,
                static_cast<int>(std::floor(extent.bottom + DESCENTE_QR - REMONTE_QR)));
        // The height taken includes the gap above the code and its full side with the quiet zone.
        return DESCENTE_QR + side;
    }

    MeasuredLine measure(const Element& element, int size) const
    {
        const FontDescriptionHandle font(pango_font_description_new());
        pango_font_description_set_family(font.get(), font_family(element.weight).c_str());
        pango_font_description_set_weight(
            font.get(), element.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // An absolute size is in device units, so size counts dots on the label.
        pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);

        MeasuredLine line{.layout = LayoutHandle(pango_layout_new(m_context.get()))};
        pango_layout_set_font_description(line.layout.get(), font.get());
        pango_layout_set_text(line.layout.get(), element.text.c_str(), static_cast<int>(element.text.size()));
        // Metrics describe the font itself, which gives every line of one size the same ascent and
        // descent.
        const FontMetricsHandle metrics(pango_context_get_metrics(m_context.get(), font.get(), nullptr));
        line.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()));
        line.descent = PANGO_PIXELS(pango_font_metrics_get_descent(metrics.get()));
        PangoRectangle ink{};
        pango_layout_get_pixel_extents(line.layout.get(), &ink, nullptr);
        // A string with no ink, such as spaces only, has no meaningful left edge, so 0 is used.
        line.ink_left = ink.width > 0 ? ink.x : 0;
        line.ink_width = ink.width;
        return line;
    }

    void draw_frame()
    {
        const int width = LARGEUR_POINTS - 2 * FRAME_INSET;  // from 5 to 426 inclusive
        const int height = PAS_POINTS - 2 * FRAME_INSET;     // from 5 to 521 inclusive
        // Top, bottom, left and right bars, in that order; they overlap at the corners.
        m_dots.fill(FRAME_INSET, FRAME_INSET, width, FRAME_THICKNESS);
        m_dots.fill(FRAME_INSET, FRAME_INSET + height - FRAME_THICKNESS, width, FRAME_THICKNESS);
        m_dots.fill(FRAME_INSET, FRAME_INSET, FRAME_THICKNESS, height);
        m_dots.fill(FRAME_INSET + width - FRAME_THICKNESS, FRAME_INSET, FRAME_THICKNESS, height);
    }

    SurfaceHandle m_surface;
    CairoHandle m_cairo;
    PangoContextHandle m_context;
    MonoImage m_dots;
};

bool fits(const Extent& extent)
{
    // The content fits only when it respects both the height limit and the width limit.
    return extent.bottom <= USABLE_HEIGHT && extent.widest <= USABLE_WIDTH;
}

std::string without_scheme(std::string_view url)
{
    std::string site(url);
    for (const std::string_view scheme : {"https://", "http://"})
        for (std::size_t at = site.find(scheme); at != std::string::npos; at = site.find(scheme))
            site.erase(at, scheme.size());
    return site;
}

std::string tracking_url(std::string_view base_url, const std::optional<std::string>& token)
{
    std::string base(base_url);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty() || !token || token->empty())
        return std::string(base_url);
    return base + "/r/" + *token;
}

std::string contact_line(const records::Boutique* shop)
{
    // Joins the city and phone with " - ", then trims spaces and dashes at both ends. A city alone
    // yields just the city, and neither yields an empty line.
    const std::string contact =
        (shop ? shop->ville.value_or("") : "") + " - " + (shop ? shop->telephone.value_or("") : "");
    const std::size_t first = contact.find_first_not_of(" -");
    if (first == std::string::npos)
        return {};
    // Also drops dashes and spaces that belong to the values' own ends.
    return contact.substr(first, contact.find_last_not_of(" -") - first + 1);
}

} // namespace

std::string_view modele_effectif(std::string_view modele)
{
    const auto known = std::find(MODELES.begin(), MODELES.end(), modele);
    return known == MODELES.end() ? MODELES[0] : *known;
}

ChampsEtiquette champs_depuis_reparation(const records::Repair& repair, const records::Boutique* shop,
    std::string_view base_url)
{
    // A missing shop or an empty name prints "ORVA TECHNOLOGIE".
    const std::string nom = shop && !shop->nom.empty() ? shop->nom : "ORVA TECHNOLOGIE";
    const std::string rccm = shop ? rccm_number(shop->rccm.value_or("")) : std::string();
    const std::string garantie = shop ? core::trim(shop->etiquette_garantie.value_or("")) : std::string();
    return ChampsEtiquette{
        .ref = repair.reference,
        .date = core::format_day(repair.created_at),
        .boutique = core::utf8_prefix(nom, SHOP_NAME_MAX),
        .rccm = rccm.empty() ? "RCCM" : "RCCM " + rccm,
        .contact = contact_line(shop),
        .telephone = shop ? shop->telephone.value_or("") : "",
        .site = without_scheme(base_url),
        .garantie = garantie.empty() ? "12 mois" : garantie,
        .url = tracking_url(base_url, repair.portal_token),
    };
}

double choisir_echelle(std::string_view modele, const ChampsEtiquette& champs)
{
    const std::vector<Element> elements = model_elements(modele, champs);
    const std::optional<QrCode> qr = encode_qr(champs.url);
    // One canvas serves every trial, since nothing is drawn while measuring.
    Canvas measuring;
    double kept = scale_at(0);
    // Stops at the first scale that overflows, assuming larger ones will too. kept stays 1.0 even
    // when 1.0 itself overflows, and the label is then drawn at 1.0 anyway.
    for (int step = 0; step < SCALE_COUNT; ++step) {
        if (!fits(measuring.lay_out(elements, qr, scale_at(step), false)))
            break;
        kept = scale_at(step);
    }
    return kept;
}

MonoImage composer(std::string_view modele, const ChampsEtiquette& champs)
{
    // The layout runs twice: once while measuring and again to draw. The QR code is encoded each
    // time.
    const double scale = choisir_echelle(modele, champs);
    // A fresh canvas, so the dots from measuring or a previous sticker never carry over.
    Canvas canvas;
    canvas.lay_out(model_elements(modele, champs), encode_qr(champs.url), scale, true);
    return canvas.image();
}

std::string vers_escpos(const MonoImage& image)
{
    // Resets the printer, then aligns left before the raster image, whose dots already cover the
    // label's full width.
    std::string bytes(escpos::INIT);
    bytes += escpos::ALIGN_LEFT;
    bytes += raster_command(image);
    return bytes;
}

std::string construire(std::string_view modele, const records::Repair& repair, const records::Boutique* shop,
    std::string_view base_url, std::optional<std::string_view> garantie)
{
    ChampsEtiquette champs = champs_depuis_reparation(repair, shop, base_url);
    const std::string shop_text = shop ? core::trim(shop->etiquette_garantie.value_or("")) : std::string();
    // An explicit, non-empty warranty wins. Otherwise the "mentions" model prints the shop's text
    // or "3 mois", and the other models keep the value from champs_depuis_reparation.
    if (garantie && !garantie->empty())
        champs.garantie = std::string(*garantie);
    else if (modele_effectif(modele) == "mentions")
        champs.garantie = shop_text.empty() ? "3 mois" : shop_text;
    return vers_escpos(composer(modele, champs));
}

std::string apercu_png(std::string_view modele, const ChampsEtiquette& champs)
{
    // Composed exactly as for printing, so the preview matches the printed dots.
    return png_from_image(composer(modele, champs));
}

} // namespace documents::sticker
