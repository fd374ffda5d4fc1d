#pragma once
// The synthetic detector container in a file of the test program's own (a name of the stem and the process id
// in the test's temporary folder); empty, with the failure added, when it cannot be written.
#include "mkmodel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string writeDetectorModel(const std::string& stem)
{
    const std::string path = ::testing::TempDir() + stem + "_" + std::to_string(getpid()) + ".zip";
    std::string error;
    if (!mkmodel::write_container(mkmodel::build(mkmodel::Variant::Single), mkmodel::Format::Zip, path, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return std::string();
    }
    return path;
}
