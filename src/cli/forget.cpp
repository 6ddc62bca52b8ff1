#include "cli/cli.h"
int CliForget(const HostSettings&, const CliArgs&) { return 0; }
