#include "alg/processguard.h"

#include <sys/prctl.h>

#include <csignal>

#include "alg/descriptors.h"

namespace alg {

void guardProcess() {
    // Neither can fail with these arguments.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    (void)std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
}

}  // namespace alg
