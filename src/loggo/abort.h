// The one way a run fails: raised by the log and by the engine, caught only at
// the top of the worker. Deliberately not a std::exception, so that no generic
// handler on the way up can swallow it.
#pragma once

#include <string>
#include <utility>

namespace loggo {

class Abort {
  public:
    explicit Abort(std::string message) : text(std::move(message)) {}
    const std::string& message() const noexcept { return text; }

  private:
    std::string text;
};

}  // namespace loggo
