// velmora-rtcheck: the real-time check of a VST 2.4, VST3 or LV2 plug-in (see rtcheck.h).
#include "cli/cli.h"
#include "rtcheck.h"

int main(int argc, char** argv) {
    return cli::toolMain("velmora-rtcheck", argc, argv, rtcheck::parseOptions, rtcheck::usageText,
                         rtcheck::run);
}
