/*
 * Asks fontconfig, family by family in the caller's order, whether an upright outline font of the
 * requested weight is installed, and returns the first family that matches. Each query builds its
 * own pattern and holds every fontconfig object in a Handle, so each object is released when the
 * function returns.
 */
#include "documents/fonts.h"

#include <fontconfig/fontconfig.h>

#include "documents/handle.h"

namespace documents {

namespace {

bool installed(std::string_view family, FontWeight weight)
{
    const std::string name(family);
    const Handle<FcPattern, FcPatternDestroy> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight == FontWeight::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    const Handle<FcObjectSet, FcObjectSetDestroy> properties(FcObjectSetBuild(FC_FILE, nullptr));
    // FcFontList matches the pattern's properties without alias substitution; a null result and an
    // empty set both count as not installed.
    const Handle<FcFontSet, FcFontSetDestroy> fonts(FcFontList(nullptr, pattern.get(), properties.get()));
    return fonts && fonts->nfont > 0;
}

} // namespace

std::optional<std::string> first_installed_family(std::span<const std::string_view> families, FontWeight weight)
{
    for (const std::string_view family : families)
        if (installed(family, weight))
            return std::string(family);
    return std::nullopt;
}

} // namespace documents
