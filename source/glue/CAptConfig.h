#pragma once

#include <string>

// Where the update repository lives and what of it the updater reads.
struct CAptConfig {
    std::string baseUrl;
    std::string distribution;
    std::string component;
    std::string architecture;
    std::string cacheDirectory;
};
