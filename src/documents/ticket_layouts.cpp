/*
 * Lays out the shop's thermal tickets on a TicketBuilder and returns their bytes. The sale,
 * invoice, deposit and pickup tickets start through start_ticket, which takes the printer settings
 * from the shop and prints the shop header and a title. The Z report builds its own shorter
 * header. Each layout writes its lines with the builder's pair, wrap and rule calls, sharing
 * helpers for amounts, payments and the large total, and each one ends with a cut. Set-or-not
 * checks go through is_set, so blank texts and zero amounts are left off.
 */
#include "documents/ticket_layouts.h"

#include <array>
#include <utility>

#include "core/formatting.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "documents/printer_config.h"
#include "documents/ticket_builder.h"
#include "documents/ticket_logo.h"

namespace documents::tickets {

namespace {

/// The name a ticket shows without a shop, or for a shop without a name.
constexpr std::string_view PRODUCT_NAME = "ORVA DOVOVED";

// payment_method_label searches this table after trimming and lowercasing the code, so each alias
// needs its own entry. The empty code gives the label for a missing method.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> METHOD_LABELS{{
    {"cash", "Especes"},
    {"card", "Carte"},
    {"mobile", "Mobile Money"},
    {"mobile_money", "Mobile Money"},
    {"transfer", "Virement"},
    {"check", "Cheque"},
    {"wave", "Wave"},
    {"orange_money", "Orange Money"},
    {"om", "Orange Money"},
    {"mtn_money", "MTN Money"},
    {"mtn", "MTN Money"},
    {"moov_money", "Moov Money"},
    {"moov", "Moov Money"},
    {"", "Inconnu"},
}};

// Writes the currency after one space, as "12 346 FCFA" with the default currency.
std::string amount(double value, std::string_view currency)
{
    return money_text(value) + " " + std::string(currency);
}

bool is_set(const std::optional<std::string>& text)
{
    // A text counts as set only when it is present and not blank, so an all-space field prints
    // nothing.
    return text && !core::trim(*text).empty();
}

bool is_set(const std::optional<double>& value)
{
    // An amount counts as set only when it is present and non-zero, so a stored zero cost is left
    // off like a missing one.
    return value && *value != 0.0;
}

/// A stored RCCM number without the word "RCCM" and the separators some shops type after it.
std::string rccm_number(std::string_view stored)
{
    // The first four characters are compared in any case: "rccm: CI-ABJ" becomes "CI-ABJ", while
    // "CI-ABJ" comes back unchanged.
    if (core::to_upper_ascii(stored.substr(0, 4)) != "RCCM")
        return std::string(stored);
    stored.remove_prefix(4);
    // When only separators follow the word, min clamps npos to the size and the result is empty.
    return std::string(stored.substr(std::min(stored.find_first_not_of(" :.-"), stored.size())));
}

/// Brand and model joined, cut to leave room for "Appareil: ".
std::optional<std::string> device_line(const records::Repair& repair, int cols)
{
    if (!is_set(repair.device_brand) && !is_set(repair.device_model))
        return std::nullopt;
    // Missing parts become empty and trim removes the joining space, so a brand "X" alone gives
    // "X".
    const std::string device = core::trim(repair.device_brand.value_or("") + " " + repair.device_model.value_or(""));
    // "Appareil: " takes 10 columns, so at 32 columns the device keeps 22 characters; paper
    // narrower than 10 columns keeps none.
    return "Appareil: " + core::utf8_prefix(device, static_cast<std::size_t>(std::max(cols - 10, 0)));
}

void print_header(TicketBuilder& ticket, const records::Boutique* shop)
{
    const PrinterConfig& config = ticket.config();
    ticket.center();
    print_logo(ticket, shop, config);
    // A missing shop, or a shop with an empty name, prints the product name instead.
    const std::string name = shop && !shop->nom.empty() ? shop->nom : std::string(PRODUCT_NAME);
    // Double size halves the usable columns, so the name prints double only when it fits half the
    // line: up to 24 characters at 48 columns, and never fewer than 8.
    if (static_cast<int>(core::utf8_length(name)) <= std::max(8, config.cols() / 2))
        ticket.bold().double_size().line(name);
    else
        ticket.bold().normal().wrap(name);
    ticket.normal().bold(false);
    if (shop) {
        // Each detail prints only when it is set, prefixed by its label and wrapped to the column
        // count.
        const auto wrap_set = [&](const std::optional<std::string>& value, std::string_view label) {
            if (is_set(value))
                ticket.wrap(std::string(label) + *value);
        };
        wrap_set(shop->slogan, "");
        wrap_set(shop->adresse, "");
        wrap_set(shop->ville, "");
        wrap_set(shop->telephone, "Tel: ");
        if (is_set(shop->rccm))
            ticket.wrap("RCCM: " + rccm_number(*shop->rccm));
        wrap_set(shop->num_contribuable, "NCC: ");
    }
    // The configuration's own header prints even when there is no shop.
    if (config.header)
        ticket.wrap(*config.header);
}

enum class Thanks { Said, Unsaid };

void print_footer(TicketBuilder& ticket, Thanks thanks)
{
    // The closing double rule is followed by centred text, and alignment stays centred up to the
    // cut.
    ticket.hr("=").center();
    if (thanks == Thanks::Said)
        ticket.line("Merci de votre visite");
    if (ticket.config().footer)
        ticket.wrap(*ticket.config().footer);
}

/// A double rule and the ticket's bold, centred title, then left alignment.
void print_title(TicketBuilder& ticket, std::string_view title)
{
    ticket.hr("=").bold().center().line(title).bold(false).left();
}

/// A ticket for the shop's printer, begun with the shop's header and the ticket's title.
TicketBuilder start_ticket(const std::optional<records::Boutique>& shop, std::string_view title)
{
    // The pointer refers into the caller's optional. Without a shop, null goes to both the
    // configuration lookup and the header.
    const records::Boutique* printed_for = shop ? &*shop : nullptr;
    TicketBuilder ticket(config_from_boutique(printed_for));
    print_header(ticket, printed_for);
    print_title(ticket, title);
    return ticket;
}

/// The total in double size: the pair is laid out over the normal column count, so the printer spreads it over two
/// printed lines.
void print_big_pair(TicketBuilder& ticket, std::string_view label, const std::string& value)
{
    // Bold and size are turned off afterwards so the following pairs print at normal size.
    ticket.bold().double_size().two_col(label, value).normal().bold(false);
}

void print_payments(TicketBuilder& ticket, const std::vector<records::Payment>& payments, std::string_view currency)
{
    ticket.line("Reglement:");
    for (const records::Payment& payment : payments)
        ticket.two_col("  " + payment_method_label(payment.method), amount(payment.amount, currency));
}

void print_certification(TicketBuilder& ticket, const InvoiceTicket& invoice, bool fne_officielle)
{
    const std::optional<records::FneCertification>& certification = invoice.certification;
    // Only a certification with status "ok" prints the certified block. Otherwise the
    // not-yet-certified notice appears, and only when the installation certifies in production.
    if (!certification || certification->statut != "ok") {
        if (fne_officielle)
            ticket.hr().center().wrap("Facture non encore certifiee DGI (FNE)").left();
        return;
    }
    const bool official = certification->officielle();
    ticket.hr("=").center().bold().line("FACTURE NORMALISEE (FNE)").bold(false);
    // A certification on the test platform must never pass for a certified invoice.
    if (!official)
        ticket.bold().wrap("DOCUMENT D'ESSAI - SANS VALEUR FISCALE").bold(false);
    // A blank DGI reference prints "-" so the label never stands alone.
    ticket.left().line("N fiscal DGI :").bold().line(is_set(certification->reference_dgi) ? *certification->reference_dgi : "-").bold(false);
    if (is_set(certification->ncc))
        ticket.line("NCC : " + *certification->ncc);
    ticket.line("Certifiee le " + core::format_moment(certification->created_at));
    // The verification QR code prints only for a production certification that has a URL, so a
    // test certification carries no scannable code.
    if (official && is_set(certification->qr_url)) {
        ticket.newline().center().line("Verifier sur " + invoice.verification_host + " :");
        // qr already leaves left alignment. The extra left() covers data too long for a QR symbol,
        // where qr appends nothing and the centring would otherwise remain.
        ticket.qr(*certification->qr_url, 4).left();
    }
}

} // namespace

std::string money_text(double amount)
{
    return core::format_amount(amount);
}

std::string payment_method_label(std::string_view method)
{
    // Case and surrounding spaces are ignored: " Cash " and "CASH" both give "Especes".
    const std::string code = core::to_lower_ascii(core::trim(method));
    for (const auto& [known, label] : METHOD_LABELS)
        if (known == code)
            return std::string(label);
    // An unknown code keeps its lowercased text with the first byte uppercased, so "bank" gives
    // "Bank".
    return core::to_upper_ascii(code.substr(0, 1)) + code.substr(1);
}

std::string build_sale_receipt(const SaleTicket& ticket, std::string_view currency, bool fne_officielle)
{
    const records::Sale& sale = ticket.sale;
    TicketBuilder out = start_ticket(ticket.shop, "TICKET DE VENTE");
    const int cols = out.config().cols();
    out.line("Ref:     " + sale.reference).line("Date:    " + core::format_moment(sale.created_at));
    if (ticket.seller)
        out.line("Vendeur: " + ticket.seller->display_name());
    out.line("Client:  " + (ticket.client ? ticket.client->display_name() : std::string("Comptoir"))).hr();
    for (const records::SaleLine& line : ticket.lines) {
        // A label wider than the paper is cut to cols − 1 characters plus "." so it stays on one
        // line. At 32 columns, a 40-character label keeps 31.
        const bool too_long = static_cast<int>(core::utf8_length(line.label)) > cols;
        out.line(too_long ? core::utf8_prefix(line.label, static_cast<std::size_t>(cols - 1)) + "." : line.label);
        out.two_col("  " + std::to_string(line.quantity) + " x " + money_text(line.unit_price),
            amount(line.line_total, currency));
    }
    out.hr();
    // The subtotal and the discount print only when a discount was given.
    if (sale.discount > 0)
        out.two_col("Sous-total", amount(sale.subtotal, currency)).two_col("Remise", "-" + amount(sale.discount, currency));
    print_big_pair(out, "TOTAL", amount(sale.total_amount, currency));
    // The balance due prints only under recorded payments, and only when some of it remains.
    if (!ticket.payments.empty()) {
        print_payments(out.newline(), ticket.payments, currency);
        if (sale.remaining() > 0)
            out.bold().two_col("Reste a payer", amount(sale.remaining(), currency)).bold(false);
    }
    // qr leaves left alignment, so center() is set again before the reference that is printed
    // under the code.
    out.newline().center().line("Scan retour / garantie :").qr(sale.reference, 4).center().line(sale.reference).left();
    // A counter-sale receipt is never certified: under production certification it says so.
    if (fne_officielle)
        out.newline().center().wrap("Ce ticket n'est pas une facture normalisee (FNE).")
            .wrap("Facture normalisee DGI sur demande.").left();
    print_footer(out, Thanks::Said);
    return out.cut().bytes();
}

std::string build_invoice_receipt(const InvoiceTicket& ticket, std::string_view currency, bool fne_officielle)
{
    const records::Invoice& invoice = ticket.invoice;
    // The title says "normalisee" only for a production certification; a test one keeps the plain
    // title.
    const bool official = ticket.certification && ticket.certification->officielle();
    TicketBuilder out = start_ticket(ticket.shop, official ? "FACTURE NORMALISEE" : "FACTURE");
    out.line("Ref:    " + invoice.reference).line("Date:   " + core::format_moment(invoice.created_at));
    if (ticket.repair)
        out.line("Rep.:   " + ticket.repair->reference);
    if (ticket.client)
        out.line("Client: " + ticket.client->display_name());
    out.hr();
    // Repair details print only for an invoice tied to a repair, and the device line needs a brand
    // or a model.
    if (ticket.repair) {
        if (const std::optional<std::string> device = device_line(*ticket.repair, out.config().cols()))
            out.line(*device);
        if (is_set(ticket.repair->problem_desc))
            out.wrap(*ticket.repair->problem_desc);
    }
    out.hr();
    print_big_pair(out, "TOTAL", amount(invoice.total_amount, currency));
    out.two_col("Paye", amount(invoice.paid_amount, currency));
    // A positive balance is shown in bold; otherwise the invoice is marked settled.
    if (invoice.remaining() > 0)
        out.bold().two_col("Reste", amount(invoice.remaining(), currency)).bold(false);
    else
        out.bold().center().line("** SOLDEE **").left().bold(false);
    if (!ticket.payments.empty())
        print_payments(out.hr(), ticket.payments, currency);
    print_certification(out, ticket, fne_officielle);
    print_footer(out, Thanks::Said);
    return out.cut().bytes();
}

std::string build_repair_deposit(const RepairTicket& ticket, std::string_view public_base_url, std::string_view currency)
{
    const records::Repair& repair = ticket.repair;
    TicketBuilder out = start_ticket(ticket.shop, "BON DE DEPOT");
    const int cols = out.config().cols();
    out.line("Ref:    " + repair.reference).line("Date:   " + core::format_moment(repair.created_at));
    if (ticket.client) {
        out.line("Client: " + ticket.client->display_name());
        if (!ticket.client->phone.empty())
            out.line("Tel:    " + ticket.client->phone);
    }
    out.hr();
    if (const std::optional<std::string> device = device_line(repair, cols))
        out.bold().line(*device).bold(false);
    out.line("Statut:   " + repair.status)
        .line("Priorite: " + std::string(core::label_of(repair.priority, core::REPAIR_PRIORITY_LABELS)));
    if (ticket.technician)
        out.line("Tech:     " + ticket.technician->display_name());
    out.newline().bold().line("Probleme declare:").bold(false);
    if (is_set(repair.problem_desc))
        out.wrap(*repair.problem_desc);
    else
        out.line("(non specifie)");
    out.hr().bold().line("Couts:").bold(false);
    if (is_set(repair.estimated_cost))
        out.two_col("Devis estime", amount(*repair.estimated_cost, currency));
    if (is_set(repair.final_cost))
        out.two_col("Prix final", amount(*repair.final_cost, currency));
    // The deposit is compared with zero directly because it is a plain number, not an optional.
    if (repair.deposit_amount != 0.0)
        out.two_col("Acompte verse", amount(repair.deposit_amount, currency));
    out.newline().line("Signature client :").line(std::string(static_cast<std::size_t>(cols), '_'));
    std::string base(public_base_url);
    // Trailing slashes are stripped so that appending "/r/" never doubles the slash: "base/" and
    // "base//" both give "base/r/" followed by the token.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // The tracking QR code needs both a token and a base address; if either is missing, it is left
    // out.
    if (is_set(repair.portal_token) && !base.empty()) {
        const std::string tracking = base + "/r/" + *repair.portal_token;
        out.newline().center().line("Suivi en ligne :").qr(tracking, 4).center()
            .line(core::utf8_prefix(tracking, static_cast<std::size_t>(cols))).left();
    }
    out.hr("=").center().line("Conservez ce bon").line("pour le retrait");
    print_footer(out, Thanks::Unsaid);
    return out.cut().bytes();
}

std::string build_repair_pickup(const RepairTicket& ticket, std::string_view currency, core::DateTime now)
{
    const records::Repair& repair = ticket.repair;
    TicketBuilder out = start_ticket(ticket.shop, "BON DE RETRAIT");
    const int cols = out.config().cols();
    // The date is the pickup moment passed in, not the repair's creation date.
    out.line("Ref:    " + repair.reference).line("Date:   " + core::format_local(now, "%d/%m/%Y %H:%M"));
    if (ticket.client)
        out.line("Client: " + ticket.client->display_name());
    out.hr();
    if (const std::optional<std::string> device = device_line(repair, cols))
        out.bold().line(*device).bold(false);
    if (is_set(repair.problem_desc))
        out.newline().bold().line("Intervention:").bold(false).wrap(*repair.problem_desc);
    out.hr();
    // The final cost wins when it is set and non-zero; otherwise the estimate is used. If both are
    // unset or zero, no amount prints.
    const std::optional<double> due = is_set(repair.final_cost) ? repair.final_cost : repair.estimated_cost;
    if (is_set(due))
        print_big_pair(out, "MONTANT", amount(*due, currency));
    // Three fed lines leave space to sign above the underscore line.
    out.newline().line("Signature client :").feed(3).line(std::string(static_cast<std::size_t>(cols), '_')).newline();
    out.center().line("Merci de votre confiance");
    print_footer(out, Thanks::Unsaid);
    return out.cut().bytes();
}

std::string build_z_report(const ZReport& report, std::string_view currency, core::DateTime now)
{
    const records::CashSession& session = report.session;
    const records::SessionSummary& summary = report.summary;
    const records::Boutique* shop = report.shop ? &*report.shop : nullptr;
    // The Z report builds its header by hand rather than through start_ticket, so it has no shop
    // address lines and no configured header.
    TicketBuilder out(config_from_boutique(shop));
    const int cols = out.config().cols();
    out.center();
    print_logo(out, shop, out.config());
    // The title stays bold through the shop name, which is cut to the column count. Bold ends
    // before the edition time.
    out.bold().double_size().line("RAPPORT Z").normal();
    if (shop && !shop->nom.empty())
        out.line(core::utf8_prefix(shop->nom, static_cast<std::size_t>(cols)));
    out.bold(false).line(core::format_local(now, "Edite le %d/%m/%Y a %H:%M")).hr("=").left();
    out.line("Session:  " + session.reference).line("Ouverte:  " + core::format_moment(session.opened_at));
    if (session.closed_at)
        out.line("Fermee:   " + core::format_moment(*session.closed_at));
    if (report.opened_by)
        out.line("Par:      " + report.opened_by->display_name());
    out.hr().bold().line("MOUVEMENTS ESPECES").bold(false);
    out.two_col("Fond initial", amount(summary.opening, currency))
        .two_col("+ Apports", amount(summary.cash_in, currency))
        .two_col("+ Encaissements", amount(summary.payments_cash, currency))
        .two_col("- Retraits", amount(summary.cash_out, currency))
        .two_col("- Depenses", amount(summary.expenses, currency));
    // A correction line prints only when it is non-zero; the other five movements always print.
    if (summary.corrections != 0.0)
        out.two_col("+/- Correction", amount(summary.corrections, currency));
    // Bold stays on through the theoretical, counted and variance lines and ends below them.
    out.hr().bold().two_col("THEORIQUE", amount(summary.theoretical, currency));
    if (summary.counted) {
        // A count without a computed variance shows zero. A positive variance gets an explicit
        // "+", and a negative one keeps the sign that money_text writes.
        const double variance = summary.variance.value_or(0.0);
        out.two_col("COMPTE", amount(*summary.counted, currency))
            .two_col("ECART", (variance > 0 ? "+" : "") + amount(variance, currency));
    }
    out.bold(false);
    if (!summary.by_method.empty()) {
        out.hr().bold().line("PAIEMENTS PAR METHODE").bold(false);
        for (const records::MethodTotal& method : summary.by_method)
            out.two_col(payment_method_label(method.method) + " (" + std::to_string(method.count) + ")",
                amount(method.total, currency));
    }
    out.hr().line("Nb mouvements: " + std::to_string(summary.n_movements))
        .line("Nb paiements:  " + std::to_string(summary.n_payments));
    out.hr("=").center().line("Fin de rapport Z");
    // No footer is printed, so the report ends without thanks or the configured footer.
    return out.cut().bytes();
}

} // namespace documents::tickets
