#include "platform/platform.h"

namespace platform {

core::Outcome<> print_raw(const std::string&, std::string_view)
{
    return core::refuse("Module d'impression Windows non installé sur ce poste : utilisez le transport 'network' "
                        "(imprimante réseau, adresse IP et port).");
}

} // namespace platform
