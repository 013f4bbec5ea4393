#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "core/text.h"
#include "server/run.h"

namespace {

constexpr std::string_view USAGE = "usage : orva [--host ADRESSE] [--port PORT]\n";

std::optional<server::RunOptions> read_arguments(int argc, char** argv)
{
    server::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if ((name != "--host" && name != "--port") || i + 1 == argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (name == "--host") {
            if (value.empty())
                return std::nullopt;
            options.host = value;
            continue;
        }
        const std::optional<long long> port = core::parse_int(value);
        if (!port || *port < 1 || *port > 65535)
            return std::nullopt;
        options.port = static_cast<unsigned short>(*port);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<server::RunOptions> options = read_arguments(argc, argv);
    if (!options) {
        std::cerr << USAGE;
        return 2;
    }
    core::log_to_stderr();
    try {
        server::run(*options);
    } catch (const std::exception& error) {
        std::cerr << "ORVA Rivovod n'a pas pu démarrer : " << error.what() << std::endl;
        return 1;
    }
    return EXIT_SUCCESS;
}
