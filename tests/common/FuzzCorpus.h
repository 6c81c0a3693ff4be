#pragma once

// The stored libFuzzer corpus of the line parsers (tools/parser-fuzzer): one input per
// line of tests/fixtures/parser-corpus.b64, in standard Base64.

#include <fstream>
#include <string>
#include <vector>

#include "Support/Base64.h"
#include "common/TestSupport.h"

namespace lumbra::test {

inline std::vector<std::string> storedFuzzCorpus() {
    std::ifstream in(fixturePath("parser-corpus.b64"));
    std::vector<std::string> inputs;
    for (std::string line; std::getline(in, line);) {
        auto bytes = Base64::decode(line);
        if (bytes) inputs.emplace_back(bytes->begin(), bytes->end());
    }
    return inputs;
}

}  // namespace lumbra::test
