/*
 * Builds the invoice PDF by adding blocks to one A4Flow in page order: the shared header, the
 * client and repair blocks when present, the detail and totals tables, the status stamp, the
 * certification block, the payment history and the thanks line. Each helper draws at the flow's
 * current position and leaves its own spacing below, so the order of calls in build_invoice_pdf is
 * the order on the page. Amounts go through money with the currency label worked out once from the
 * letterhead. Plain text passes through escaped before it is joined with markup pieces from bold
 * and coloured.
 */
#include "documents/invoice_pdf.h"

#include <algorithm>
#include <cctype>

#include "core/formatting.h"

namespace documents::invoice_pdf {

namespace {

using namespace letterhead;

constexpr TextStyle DETAIL_HEAD = with_size(TH, 9);
constexpr TextStyle DETAIL_CELL = with_size(TC, 9);
constexpr TextStyle TOTALS_CELL = with_size(TC, 9.5);
constexpr const char* TEST_WARNING = "DOCUMENT D'ESSAI — SANS VALEUR FISCALE";

// An absent value and an empty string both count as unset, so blank fields print no line.
bool is_set(const std::optional<std::string>& value)
{
    return value && !value->empty();
}

/// Lines joined by line breaks, each already markup.
std::string joined_lines(const std::vector<std::string>& lines)
{
    std::string markup;
    // The break goes before every line but the first: {"A","B","C"} gives "A\nB\nC", and an empty
    // list gives an empty string.
    for (const std::string& line : lines)
        markup += (markup.empty() ? "" : "\n") + line;
    return markup;
}

bool officially_certified(const InvoiceDocument& document)
{
    const std::optional<records::FneCertification>& certification = document.certification;
    // Official mode with a QR link; build_invoice_pdf then leaves out the header's own QR, because
    // certification_block puts that link's QR in its box.
    return certification && certification->officielle() && is_set(certification->qr_url);
}

void client_block(A4Flow& flow, const records::Client& client)
{
    section(flow, "Facturé à");
    std::vector<std::string> lines{bold(client.display_name())};
    const std::optional<std::string> phone = client.phone;
    // Each set detail prints as its label followed by the value, under the bold name in this
    // order; the empty labels leave email, address and city bare.
    const std::pair<const std::optional<std::string>&, const char*> details[] = {
        {client.ncc, "NCC : "}, {phone, "Tél : "}, {client.email, ""},
        {client.adresse, ""}, {client.ville, ""}};
    for (const auto& [value, label] : details)
        if (is_set(value))
            lines.push_back(escaped(label + *value));
    flow.pale_box(joined_lines(lines), BODY, 196, 3);
    flow.space_mm(4);
}

void work_block(A4Flow& flow, const records::Repair& repair)
{
    section(flow, "Prestation");
    std::vector<std::string> lines;
    if (!repair.reference.empty())
        lines.push_back("Réparation N° " + bold(repair.reference));
    std::string device = repair.device_brand.value_or("");
    // Brand and model are joined by one space, and either stands alone when the other is missing:
    // brand B and model M give "B M".
    if (is_set(repair.device_model))
        device += (device.empty() ? "" : " ") + *repair.device_model;
    if (!device.empty())
        lines.push_back(escaped("Appareil : " + device));
    if (is_set(repair.serial_number))
        lines.push_back(escaped("N° série : " + *repair.serial_number));
    // The work done is preferred; the diagnostic is used only when travaux is absent or empty.
    const std::optional<std::string>& works = is_set(repair.travaux) ? repair.travaux : repair.diagnostic;
    if (is_set(works))
        lines.push_back(escaped("Travaux : " + *works));
    // With none of the fields set, the paragraph gets empty markup.
    flow.paragraph(joined_lines(lines), BODY);
    flow.space_mm(4);
}

TableRow detail_row(const std::string& name, const std::string& quantity, double unit_price, double total,
    const std::string& currency)
{
    return TableRow{.cells = {{escaped(name), DETAIL_CELL}, {escaped(quantity), right_aligned(DETAIL_CELL)},
                        {escaped(money(unit_price, currency)), right_aligned(DETAIL_CELL)},
                        {escaped(money(total, currency)), right_aligned(DETAIL_CELL)}}};
}

/// For an invoice of a repair, the component rows, then the labour (what the total leaves after the components)
/// when above 0; a single workshop row when neither gives a row, as for an invoice without repair.
std::vector<TableRow> detail_rows(const InvoiceDocument& document, const std::string& currency)
{
    std::vector<TableRow> rows{{.cells = {{"Désignation", DETAIL_HEAD}, {"Qté", right_aligned(DETAIL_HEAD)},
                                    {"Prix unitaire", right_aligned(DETAIL_HEAD)}, {"Total", right_aligned(DETAIL_HEAD)}}}};
    double components = 0;
    // Components count only on an invoice of a repair; without one the loop runs over an empty
    // vector and components stays 0.
    for (const ComponentLine& line : document.repair ? document.components : std::vector<ComponentLine>{}) {
        const double total = static_cast<double>(line.quantity) * line.unit_price_at_use;
        components += total;
        rows.push_back(detail_row(line.name.empty() ? "—" : line.name, std::to_string(line.quantity),
            line.unit_price_at_use, total, currency));
    }
    const double total = document.invoice.total_amount;
    const double labour = total - components;
    if (document.repair && labour > 0)
        rows.push_back(detail_row("Main d'œuvre / forfait", "1", labour, labour, currency));
    // Only the header row is left when there is no component and no labour, as with a repair
    // invoice of 0 or any invoice without a repair; the whole total then goes on one workshop row.
    if (rows.size() == 1)
        rows.push_back(detail_row("Prestation atelier", "1", total, total, currency));
    return rows;
}

void detail_table(A4Flow& flow, const InvoiceDocument& document, const std::string& currency)
{
    section(flow, "Détail de la facture");
    flow.table(TableLook{.widths_mm = {90, 20, 42, 40}, .header_background = BLUE, .row_backgrounds = {WHITE, GRAY_L},
                   .padding_top = 4, .padding_bottom = 4, .grid_width = 0.4, .grid_colour = GRAY_M,
                   .corner_radius = 4},
        detail_rows(document, currency));
    flow.space_mm(4);
}

void totals_table(A4Flow& flow, const records::Invoice& invoice, const std::string& currency)
{
    // The rest is negative when overpaid, and only a positive rest counts as due. Total 50 000
    // with 20 000 paid leaves 30 000, drawn red on gold; zero or below is drawn green on pale
    // green.
    const double rest = invoice.total_amount - invoice.paid_amount;
    const bool due = rest > 0;
    TextStyle rest_style = right_aligned(TOTALS_CELL);
    rest_style.weight = PANGO_WEIGHT_BOLD;
    rest_style.colour = due ? RED : GREEN;
    TextStyle rest_label = rest_style;
    rest_label.align = PANGO_ALIGN_LEFT;
    const auto row = [&](const char* label, double amount) {
        return TableRow{.cells = {{escaped(label), TOTALS_CELL}, {escaped(money(amount, currency)), right_aligned(TOTALS_CELL)}}};
    };
    // Only the rest row has a background and a blue rule above it, which sets it apart from the
    // two plain rows.
    flow.table(TableLook{.widths_mm = {148, 44}, .padding_top = 3, .padding_bottom = 3},
        {row("Total facturé", invoice.total_amount), row("Montant payé", invoice.paid_amount),
            TableRow{.cells = {{escaped("Reste à payer"), rest_label}, {escaped(money(rest, currency)), rest_style}},
                .background = due ? GOLD : GREEN_PALE, .rule_above = 1.5, .rule_colour = BLUE}});
}

void status_stamp(A4Flow& flow, const std::string& status)
{
    // Known codes map to French labels and colours, matched exactly and case-sensitively.
    static const std::pair<const char*, std::pair<const char*, Colour>> STAMPS[] = {{"paid", {"PAYÉE", GREEN}},
        {"partial", {"PARTIELLE", AMBER}}, {"unpaid", {"IMPAYÉE", RED}}, {"cancelled", {"ANNULÉE", GRAY}}};
    // An unknown code is upper-cased byte by byte and drawn in BLACK, so "refunded" is stamped "[
    // REFUNDED ]".
    std::string label = status;
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
    Colour colour = BLACK;
    for (const auto& [code, stamp] : STAMPS)
        if (status == code)
            std::tie(label, colour) = std::pair<std::string, Colour>(stamp.first, stamp.second);
    TextStyle style = STAMP;
    style.colour = colour;
    flow.paragraph(escaped("[ " + label + " ]"), style);
}

void certification_block(A4Flow& flow, const records::FneCertification& certification)
{
    flow.space_mm(4);
    section(flow, "Facture normalisée électronique");
    std::vector<std::string> mentions{"N° fiscal DGI : " + bold(certification.reference_dgi.value_or(""))};
    if (is_set(certification.ncc))
        mentions.push_back(escaped("NCC : " + *certification.ncc));
    // An unset time (the default DateTime) prints no certification line; otherwise the
    // format_moment text is split at its first space into day and time.
    if (certification.created_at != core::DateTime{}) {
        const std::string moment = core::format_moment(certification.created_at);
        mentions.push_back(escaped("Certifiée le " + moment.substr(0, moment.find(' ')) + " à "
            + moment.substr(moment.find(' ') + 1)));
    }
    // A test-mode certification puts the red warning on top and draws a plain paragraph with no
    // box or QR, then returns.
    if (!certification.officielle()) {
        mentions.insert(mentions.begin(), coloured(bold(TEST_WARNING), RED));
        flow.paragraph(joined_lines(mentions), BODY);
        return;
    }
    std::optional<BoxQr> qr;
    // The box gets a QR only when the link is set; otherwise it holds the mentions alone.
    if (is_set(certification.qr_url))
        qr = BoxQr{.data = *certification.qr_url, .cell_width_mm = 30, .side_mm = 24};
    flow.pale_box(joined_lines(mentions), BODY, 196, 3, qr);
}

void payments_table(A4Flow& flow, std::vector<records::Payment> payments, const std::string& currency)
{
    // The payments come in by value, so sorting leaves the document's own list unchanged;
    // stable_sort keeps payments with equal times in their given order.
    std::stable_sort(payments.begin(), payments.end(),
        [](const records::Payment& a, const records::Payment& b) { return a.created_at < b.created_at; });
    flow.space_mm(4);
    section(flow, "Historique des paiements");
    std::vector<TableRow> rows{{.cells = {{"Date", TH}, {"Méthode", TH}, {"Référence", TH}, {"Montant", right_aligned(TH)}}}};
    // Empty cells show a dash, and an unset payment time is treated as empty.
    const auto or_dash = [](const std::string& text) { return escaped(text.empty() ? "—" : text); };
    for (const records::Payment& payment : payments)
        rows.push_back({.cells = {{or_dash(payment.created_at == core::DateTime{} ? "" : core::format_moment(payment.created_at)), TC},
                            {or_dash(payment.method), TC}, {or_dash(payment.reference.value_or("")), TC},
                            {escaped(money(payment.amount, currency)), right_aligned(TC)}}});
    flow.table(TableLook{.widths_mm = {38, 45, 68, 41}, .header_background = BLUE, .row_backgrounds = {WHITE, GRAY_L},
                   .grid_width = 0.3, .grid_colour = GRAY_M},
        rows);
}

void thanks(A4Flow& flow, const std::optional<records::Boutique>& shop)
{
    flow.space_mm(8);
    std::string text = "Merci pour votre confiance.";
    // The shop's phone is added only when a shop exists and its phone is set.
    if (shop && is_set(shop->telephone))
        text += " — " + *shop->telephone;
    flow.paragraph(escaped(text), BODY_MUTED);
}

} // namespace

std::string build_invoice_pdf(const InvoiceDocument& document)
{
    const records::Invoice& invoice = document.invoice;
    const std::string currency = currency_of(document.letterhead);
    A4Flow flow = start_document("Facture " + invoice.reference, document.letterhead);
    draw_header(flow, document.letterhead,
        DocumentTitle{.title = "FACTURE", .reference = invoice.reference, .created_at = invoice.created_at,
            .qr_text = officially_certified(document) ? std::nullopt : std::optional("INV:" + invoice.reference)});
    if (document.client)
        client_block(flow, *document.client);
    if (document.repair)
        work_block(flow, *document.repair);
    detail_table(flow, document, currency);
    totals_table(flow, invoice, currency);
    status_stamp(flow, invoice.status);
    // Only a certification whose statut is "ok" gets its block, and the payment history appears
    // only when there is at least one payment.
    if (document.certification && document.certification->statut == "ok")
        certification_block(flow, *document.certification);
    if (!document.payments.empty())
        payments_table(flow, document.payments, currency);
    thanks(flow, document.letterhead.shop);
    return flow.finish();
}

} // namespace documents::invoice_pdf
