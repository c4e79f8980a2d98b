#pragma once

#include <expected>
#include <filesystem>
#include <string>

// The suite's preferences, shared by its applications: prefs.json in the suite's
// state folder.
namespace corv::signin {

// The file's path, or "Corvane has no state directory for its preferences".
std::expected<std::filesystem::path, std::string> prefs_path();

// The "nameInDocuments" switch: whether saved documents record the saver's name.
// Anything but a boolean stored there (no state folder, no file, text that is not a
// JSON object, the key missing or of another type) reads as true. Read afresh on
// every call.
bool read_name_in_documents();

// Sets "nameInDocuments", keeping the file's other members (a file that is not a JSON
// object is replaced). The folder is created when missing. Fails with the text of
// prefs_path or the system's description; the old file is then left as it was.
std::expected<void, std::string> write_name_in_documents(bool on);

}  // namespace corv::signin
