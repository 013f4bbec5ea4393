/*
 * Joins a repair's optional brand and model into one trimmed display text, or nothing when both
 * are blank.
 */
#include "services/repair_device.h"

#include "core/text.h"

namespace repair_service {

std::optional<std::string> device_text(const records::Repair& repair)
{
    std::string device = core::trim(repair.device_brand.value_or("") + " " + repair.device_model.value_or(""));
    if (device.empty())
        return std::nullopt;
    return device;
}

} // namespace repair_service
