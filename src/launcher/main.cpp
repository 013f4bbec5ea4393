#include "launcher/launcher.h"

// The desktop program takes no arguments: everything comes from its data directory and environment.
int main()
{
    launcher::run();
}
