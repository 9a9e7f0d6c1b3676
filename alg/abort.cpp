#include "alg/abort.h"

#include "loggo/loggo.h"

namespace alg {

void showError(const SysError& err) {
    loggo::Error("%v", err);
    throw Abort(err.message());
}

void showErrorStr(const std::string& err) {
    loggo::Error("%v", err);
    throw Abort(err);
}

}  // namespace alg
