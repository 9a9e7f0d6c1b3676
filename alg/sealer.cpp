#include "alg/sealer.h"

namespace alg {

void vorl(const std::string&, std::int64_t, std::string, std::atomic<std::int32_t>&,
          const std::atomic<std::int32_t>&, DoneSet&, const std::string&, const std::string&,
          std::atomic<std::int64_t>&, std::atomic<std::int64_t>&) {}

void devorl(const std::string&, std::int64_t, std::string, std::atomic<std::int32_t>&,
            const std::atomic<std::int32_t>&, DoneSet&, const std::string&, const std::string&,
            std::atomic<std::int64_t>&, std::atomic<std::int64_t>&) {}

}  // namespace alg
