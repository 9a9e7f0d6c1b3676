// Sealing one plain file into its set, and opening one set back into a plain file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "alg/done.h"
#include "alg/durable.h"
#include "alg/partlistings.h"

namespace alg {

// What the calls of one run share besides the done set.
struct RunShared {
    explicit RunShared(const std::string& output) : batch(output) {}
    DurableBatch batch;
    PartListings listings;
};

void vorl(const std::string& key, std::int64_t split, std::string ss,
          std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
          DoneSet& done, const std::string& input, const std::string& output,
          std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
          RunShared& shared);

void devorl(const std::string& key, std::int64_t split, std::string ss,
            std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
            DoneSet& done, const std::string& input, const std::string& output,
            std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
            RunShared& shared);

}  // namespace alg
