#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The ESC/POS commands that every ticket and sticker is made of, as the bytes sent to the printer.
namespace documents::escpos {

namespace detail {
/// A literal's bytes without its terminating null, embedded nulls included.
template <std::size_t N>
consteval std::string_view bytes(const char (&literal)[N])
{
    return {literal, N - 1};
}
} // namespace detail

inline constexpr std::string_view ESC = detail::bytes("\x1b");
inline constexpr std::string_view GS = detail::bytes("\x1d");
inline constexpr std::string_view INIT = detail::bytes("\x1b\x40");
inline constexpr std::string_view LF = detail::bytes("\x0a");
inline constexpr std::string_view BOLD_ON = detail::bytes("\x1b\x45\x01");
inline constexpr std::string_view BOLD_OFF = detail::bytes("\x1b\x45\x00");
inline constexpr std::string_view ALIGN_LEFT = detail::bytes("\x1b\x61\x00");
inline constexpr std::string_view ALIGN_CENTER = detail::bytes("\x1b\x61\x01");
inline constexpr std::string_view ALIGN_RIGHT = detail::bytes("\x1b\x61\x02");
inline constexpr std::string_view SIZE_NORMAL = detail::bytes("\x1d\x21\x00");
inline constexpr std::string_view SIZE_DOUBLE = detail::bytes("\x1d\x21\x11");
inline constexpr std::string_view SIZE_TALL = detail::bytes("\x1d\x21\x01");
inline constexpr std::string_view UNDERLINE_ON = detail::bytes("\x1b\x2d\x01");
inline constexpr std::string_view UNDERLINE_OFF = detail::bytes("\x1b\x2d\x00");
inline constexpr std::string_view CUT_FULL = detail::bytes("\x1d\x56\x00");
inline constexpr std::string_view CUT_PARTIAL = detail::bytes("\x1d\x56\x01");
inline constexpr std::string_view CP_INTL_FR = detail::bytes("\x1b\x52\x01");
/// The start of the raster image command (GS v 0, mode 0); the size and the rows follow.
inline constexpr std::string_view RASTER_IMAGE = detail::bytes("\x1d\x76\x30\x00");

/// ESC d n: feed n lines, n clamped to 0..255.
std::string FEED_LINES(int lines);
/// ESC t n: select the character code table n, n clamped to 0..255.
std::string SET_CODEPAGE(int table);

} // namespace documents::escpos
