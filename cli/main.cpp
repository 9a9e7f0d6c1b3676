// vorl-cli: seals or opens a directory tree without the window.
#include <string>
#include <vector>

#include "alg/processguard.h"
#include "cli/app.h"

int main(int argc, char** argv) {
    alg::guardProcess();
    return cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
