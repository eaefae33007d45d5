#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes of one fuzz input to a file with the given extension in a folder of this process, so that
// readers that take a file name can be fed; returns the path. The folder is removed when the process ends.
std::string WriteFuzzInput(const std::uint8_t *data, std::size_t size, const std::string &extension);

// The fuzzing process's own scratch folder (created on first use).
const std::string &FuzzFolder();

// Sends the steps' console texts to /dev/null: they would drown the fuzzer's own reports.
void SilenceConsole();
