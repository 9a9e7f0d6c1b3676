#include "cli/checkedpassword.h"

#include <optional>
#include <string>
#include <utility>

#include "alg/checkfile.h"

namespace cli {

bool getCheckedPassword(const PasswordSources& sources, JobRequest& request, CliError& error) {
    std::string refusal;
    for (int tries = 1;; ++tries) {
        std::optional<std::string> key =
            tries == 1 ? getPassword(sources, error)
                       : promptPassword(sources.terminal, sources.confirm, error, refusal);
        if (!key) {
            return false;
        }
        const alg::TreeCheck check =
            alg::checkRunPassword(request.input, request.output, request.doen, *key, request.split);
        if (check.verdict == alg::CheckVerdict::WrongPassword && asksOnTerminal(sources) &&
            tries < PASSWORD_TRIES) {
            refusal = check.message;
            continue;
        }
        // What cannot be read or checked is left to the run, which says so in its log.
        if (check.verdict == alg::CheckVerdict::WrongPassword ||
            check.verdict == alg::CheckVerdict::OtherPartSize) {
            error.message = check.message;
            return false;
        }
        request.key = std::move(*key);
        return true;
    }
}

}  // namespace cli
