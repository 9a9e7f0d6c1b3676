// vorl-cli: seals or opens a directory tree without the window.
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
    return cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
