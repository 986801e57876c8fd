// The private channel that carries the hand-over bytes from one program to
// the next across exec: an anonymous memory file whose descriptor survives
// exec and whose number travels in an environment variable. Nothing is ever
// written under a name another user (or a later run) could open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/handover.h"

namespace platform {

// Names the descriptor that holds the hand-over in the started program.
inline constexpr const char* kHandOverVariable = "FRACTIONS_HANDOVER_FD";

// The largest hand-over a receiver reads: far above any real block, so a
// wrong descriptor cannot make it read without end.
inline constexpr long kMaxHandOverBytes = 16L * 1024 * 1024;

// Writes `bytes` into a fresh anonymous file, rewound, that stays open across
// exec. Returns its descriptor, or -1 with `error` set.
int writeHandOverFile(std::string_view bytes, std::string& error);

// Reads the hand-over named by kHandOverVariable to its end, closes the
// descriptor and removes the variable, so nothing leaks into a later program.
ReceivedBytes receiveHandOverBytes();

// The executable `program` next to the running one ("MIXDRILL" and "mixdrill"
// name the same file). Nothing when the name could reach outside that folder.
std::optional<std::filesystem::path> siblingProgram(const std::string& program, std::string& error);

// Puts the bytes into the channel and replaces this process with the sibling
// program. Returns only on failure, with a message a user can read.
std::string execWithHandOver(const std::string& program, std::string_view bytes);

}  // namespace platform
