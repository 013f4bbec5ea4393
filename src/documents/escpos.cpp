#include "documents/escpos.h"

#include <algorithm>

namespace documents::escpos {

namespace {

std::string command_with_byte(std::string_view command, int value)
{
    std::string bytes(command);
    bytes += static_cast<char>(std::clamp(value, 0, 255));
    return bytes;
}

} // namespace

std::string FEED_LINES(int lines)
{
    return command_with_byte("\x1b\x64", lines);
}

std::string SET_CODEPAGE(int table)
{
    return command_with_byte("\x1b\x74", table);
}

} // namespace documents::escpos
