/*
 * Turns a shop's stored printer fields into a PrinterConfig, reading empty texts and zero numbers
 * as unset. Characters and dots per line follow from the paper width unless a column count is
 * stored.
 */
#include "documents/printer_config.h"

#include <cstdint>

#include "records/boutique.h"

namespace documents {

namespace {

constexpr int NARROW_PAPER_MM = 58;

std::optional<std::string> unless_empty(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

int unless_zero(const std::optional<std::int64_t>& value, int fallback)
{
    // 0 counts as unset, like an absent value. Any other value is narrowed to int.
    return value && *value != 0 ? static_cast<int>(*value) : fallback;
}

} // namespace

int PrinterConfig::cols() const
{
    // An override of 0 or less falls through to the paper-width rule.
    if (cols_override && *cols_override > 0)
        return *cols_override;
    // Any width above 58 takes 48 columns, so an odd value such as 76 is treated like 80 mm paper.
    return width <= NARROW_PAPER_MM ? 32 : 48;
}

int PrinterConfig::pixels_width() const
{
    return width <= NARROW_PAPER_MM ? 384 : 576;
}

PrinterConfig config_from_boutique(const records::Boutique* shop)
{
    PrinterConfig config;
    // Without a shop, every field keeps its default: the "file" kind, 80 mm, code page 19.
    if (shop == nullptr)
        return config;
    config.kind = unless_empty(shop->printer_kind).value_or("file");
    config.target = unless_empty(shop->printer_target);
    config.width = unless_zero(shop->printer_width, config.width);
    config.codepage = unless_zero(shop->printer_codepage, config.codepage);
    config.header = unless_empty(shop->printer_header);
    config.footer = unless_empty(shop->printer_footer);
    config.bridge_url = unless_empty(shop->printer_bridge_url);
    config.bridge_token = unless_empty(shop->printer_bridge_token);
    // The stored value is copied as it is, even when it is 0 or negative. cols() ignores such
    // values.
    if (shop->printer_cols)
        config.cols_override = static_cast<int>(*shop->printer_cols);
    return config;
}

} // namespace documents
