// The one way a run fails: raised by the log and by the engine, caught only at
// the top of the worker. Deliberately not a std::exception, so that no generic
// handler on the way up can swallow it.
#pragma once

#include <string>
#include <utility>

namespace loggo {

class Abort {
  public:
    // detail: a line in English that a front end shows below the message, for
    // a message that alone does not say enough; often empty.
    explicit Abort(std::string message, std::string detail = {})
        : text(std::move(message)), more(std::move(detail)) {}
    const std::string& message() const noexcept { return text; }
    const std::string& detail() const noexcept { return more; }

  private:
    std::string text;
    std::string more;
};

}  // namespace loggo
