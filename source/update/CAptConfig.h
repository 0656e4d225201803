#pragma once

#include <string>

// Where the update repository lives and what of it the updater reads.
struct CAptConfig {
    std::string baseUrl;        // "http://" + update host + "/" + platform word + "/apt"
    std::string distribution;   // "stable"
    std::string component;      // "main"
    std::string architecture;   // "i386"
    std::string cacheDirectory; // the update cache, relative to the working directory
};
