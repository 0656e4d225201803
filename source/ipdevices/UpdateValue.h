#pragma once

#include <cstdint>
#include <string>

// Assigns `source` to `destination` when they differ; true when something changed.
bool UpdateValue(uint32_t& destination, uint32_t source);
bool UpdateValue(std::string& destination, const std::string& source);
