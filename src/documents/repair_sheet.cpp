/*
 * Lays out the repair intake sheet from top to bottom on one A4Flow. start_document and
 * draw_header come first; then the client, device, problem texts, costs, history, WhatsApp box and
 * signatures follow in that order. Each helper writes its own section title and leaves its own
 * space below. The client, history and WhatsApp parts are left out when absent, and each text
 * block is skipped when unset. Plain text is escaped before it joins pango markup. finish must
 * come last, since it returns the PDF bytes.
 */
#include "documents/repair_sheet.h"

#include <algorithm>
#include <utility>

#include "core/formatting.h"

namespace documents::repair_sheet {

namespace {

using namespace letterhead;

// Underscores printed under the blank lines, as the line to sign on.
constexpr const char* SIGNATURE_LINE = "___________________________";

bool is_set(const std::optional<std::string>& value)
{
    // Treats an empty string the same as no value.
    return value && !value->empty();
}

std::string or_dash(const std::string& text)
{
    // An empty field prints as an em dash instead of leaving a blank cell.
    return text.empty() ? "—" : text;
}

/// Label and value rows in alternating backgrounds, as the device and cost tables show them.
void two_column_table(A4Flow& flow, double label_mm, double value_mm, const std::vector<std::pair<std::string, std::string>>& rows,
    const TextStyle& value_style)
{
    // Labels take the muted style and values the caller's style; both are escaped, so record text
    // cannot inject markup.
    std::vector<TableRow> table;
    for (const auto& [label, value] : rows)
        table.push_back({.cells = {{escaped(label), BODY_MUTED}, {escaped(value), value_style}}});
    // Rows alternate white and light grey. Both callers pass widths adding up to 192 mm: 50 + 142
    // and 120 + 72.
    flow.table(TableLook{.widths_mm = {label_mm, value_mm}, .row_backgrounds = {WHITE, GRAY_L},
                   .padding_top = points(2), .padding_bottom = points(2), .padding_left = points(3),
                   .grid_width = 0.3, .grid_colour = GRAY_M},
        table);
    flow.space_mm(4);
}

void client_block(A4Flow& flow, const records::Client& client)
{
    section(flow, "Client");
    // A client without email gets an empty last line, while a missing phone prints as a dash.
    const std::string markup = bold(client.display_name()) + "\n" + escaped("Tél : " + or_dash(client.phone)) + "\n"
        + escaped(client.email.value_or(""));
    flow.pale_box(markup, BODY, 196, 3);
    flow.space_mm(4);
}

void device_table(A4Flow& flow, const RepairSheetDocument& document)
{
    const records::Repair& repair = document.repair;
    std::string device = repair.device_brand.value_or("");
    // Brand and model are joined with a space only when both are set. Brand "A" with model "B"
    // gives "A B", and only a model gives "B".
    if (is_set(repair.device_model))
        device += (device.empty() ? "" : " ") + *repair.device_model;
    section(flow, "Appareil");
    two_column_table(flow, 50, 142,
        {{"Modèle", or_dash(device)}, {"N° série/IMEI", or_dash(repair.serial_number.value_or(""))},
            {"Statut", repair.status}, {"Priorité", repair.priority},
            {"Reçu le", core::format_day(repair.created_at)},
            {"Technicien", or_dash(document.technician_name.value_or(""))}},
        BODY);
}

void texts(A4Flow& flow, const records::Repair& repair)
{
    // The pairs refer to the repair's own optionals rather than copies, and the array keeps the
    // print order.
    const std::pair<const char*, const std::optional<std::string>&> blocks[] = {
        {"Problème reporté", repair.problem_desc}, {"Diagnostic", repair.diagnostic}, {"Travaux effectués", repair.travaux}};
    for (const auto& [title, text] : blocks) {
        if (!is_set(text))
            continue;
        section(flow, title);
        flow.paragraph(escaped(*text), BODY);
        flow.space_mm(3);
    }
}

void costs_table(A4Flow& flow, const records::Repair& repair, const std::string& currency)
{
    std::vector<std::pair<std::string, std::string>> rows;
    // The estimate and final cost appear only when present, and the deposit only when it is not 0.
    // The warranty row is always present, with its value cell left empty.
    if (repair.estimated_cost)
        rows.emplace_back("Devis estimé", money(*repair.estimated_cost, currency));
    if (repair.deposit_amount != 0)
        rows.emplace_back("Acompte versé", money(repair.deposit_amount, currency));
    if (repair.final_cost)
        rows.emplace_back("Coût final", money(*repair.final_cost, currency));
    // For example, warranty_days 90 gives "Garantie : 90 jours après livraison".
    rows.emplace_back("Garantie : " + std::to_string(repair.warranty_days) + " jours après livraison", "");
    section(flow, "Coûts");
    two_column_table(flow, 120, 72, rows, right_aligned(BODY));
}

// Takes the history by value because it is sorted here. stable_sort keeps rows with the same time
// in their given order.
void history_table(A4Flow& flow, std::vector<records::RepairHistory> history)
{
    // Oldest first; rows without a time (the epoch) come first.
    std::stable_sort(history.begin(), history.end(),
        [](const records::RepairHistory& a, const records::RepairHistory& b) { return a.created_at < b.created_at; });
    section(flow, "Historique");
    std::vector<TableRow> rows{{.cells = {{"Date", TH}, {"Statut", TH}, {"Note", TH}}}};
    for (const records::RepairHistory& row : history)
        rows.push_back({.cells = {{escaped(row.created_at == core::DateTime{} ? "—" : core::format_moment(row.created_at)), TC},
                            {escaped(row.status), TC}, {escaped(row.note.value_or("")), TC}}});
    // Three columns, 40 + 40 + 112 = 192 mm, with a blue header row. Cells are top-aligned because
    // notes may wrap over several lines.
    flow.table(TableLook{.widths_mm = {40, 40, 112}, .header_background = BLUE, .row_backgrounds = {WHITE, GRAY_L},
                   .grid_width = 0.3, .grid_colour = GRAY_M, .top_aligned = true},
        rows);
}

void whatsapp_box(A4Flow& flow, const WhatsAppFollowUp& whatsapp, const std::string& reference)
{
    flow.space_mm(6);
    // The number and the reference are set in bold so the client can copy them exactly.
    const std::string markup = bold("Suivez votre réparation sur WhatsApp") + "\n" + escaped("Écrivez au ")
        + bold(whatsapp.numero_affiche) + escaped(" en donnant la référence ") + bold(reference)
        + escaped(", depuis le numéro que vous nous avez communiqué. Vous pouvez aussi scanner le code à droite.");
    // The chat link is encoded as a 24 mm QR code in a 30 mm cell beside the text.
    flow.pale_box(markup, BODY, 192, 2, BoxQr{.data = whatsapp.lien, .cell_width_mm = 30, .side_mm = 24});
}

void signatures(A4Flow& flow)
{
    flow.space_mm(10);
    const std::string client = escaped(std::string("Signature du client\n\n\n") + SIGNATURE_LINE
        + "\nJ'accepte le devis et autorise les travaux");
    const std::string workshop = escaped(std::string("Cachet & Signature de l'atelier\n\n\n") + SIGNATURE_LINE);
    // One row of two 98 mm cells without padding puts the two signature blocks side by side.
    flow.table(TableLook{.widths_mm = {98, 98}, .padding_top = 0, .padding_bottom = 0, .padding_left = 0,
                   .top_aligned = true},
        {TableRow{.cells = {{client, BODY_MUTED}, {workshop, BODY_MUTED}}}});
}

} // namespace

std::string build_repair_pdf(const RepairSheetDocument& document)
{
    const records::Repair& repair = document.repair;
    A4Flow flow = start_document("Fiche " + repair.reference, document.letterhead);
    // The header QR code carries "REPAIR:" followed by the reference, for example "REPAIR:R-12".
    draw_header(flow, document.letterhead,
        DocumentTitle{.title = "BON DE PRISE EN CHARGE", .reference = repair.reference, .created_at = repair.created_at,
            .qr_text = "REPAIR:" + repair.reference});
    if (document.client)
        client_block(flow, *document.client);
    device_table(flow, document);
    texts(flow, repair);
    costs_table(flow, repair, currency_of(document.letterhead));
    if (!document.history.empty())
        history_table(flow, document.history);
    // The box needs a non-empty link, because the link is what its QR code encodes.
    if (document.whatsapp && !document.whatsapp->lien.empty())
        whatsapp_box(flow, *document.whatsapp, repair.reference);
    signatures(flow);
    return flow.finish();
}

} // namespace documents::repair_sheet
