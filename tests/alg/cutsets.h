// A tree to damage: sets of 3.5 MiB cut at 2 MiB (blocks 1-2 in the sealed
// file, 3-4 in part 0) and two of 1.5 MiB alike in shape, with the files a
// test adds after them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "alg/integrity.h"
#include "jobrun.h"

class CutSets : public ::testing::Test {
  protected:
    using Sizes = std::vector<std::pair<std::string, std::size_t>>;

    explicit CutSets(const Sizes& more = {}) : sizes(withMore(more)) {}

    // The plain files written and sealed into to, its records of format:
    // a seal appends to a record file in the format its header names.
    void sealPlain(const std::string& to, alg::RecordFormat format = alg::NEW_RECORD_FORMAT) {
        if (format != alg::NEW_RECORD_FORMAT) {
            std::filesystem::create_directories(to);
            scratch::writeFile(to + "/" + alg::RECORDS_NAME,
                               std::string(alg::recordsHeader(format)));
        }
        for (const auto& [name, size] : sizes) {
            const std::string path = plain + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            scratch::writeFile(path, jobrun::randomBytes(size, name[0]));
        }
        const jobrun::Job job = jobrun::sealTree(plain, to, 2 * jobrun::MiB);
        ASSERT_TRUE(job.ok()) << *job.abortText;
        ASSERT_TRUE(scratch::readFile(to + "/" + alg::RECORDS_NAME)
                        .starts_with(alg::recordsHeader(format)));
    }

    std::string set(const std::string& name) const { return sealed + "/" + name + ".vorlantexium"; }

    const Sizes sizes;
    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");

  private:
    static Sizes withMore(const Sizes& more) {
        Sizes all = {{"a.bin", 7 * jobrun::MiB / 2},
                     {"c.bin", 3 * jobrun::MiB / 2},
                     {"d.bin", 3 * jobrun::MiB / 2}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};
