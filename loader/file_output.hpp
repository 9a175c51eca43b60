// Writing a model file so that no half-written file is ever left under its
// name, and the names a file may give its rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::loader {

// The longest row name a file holds: GLPK refuses a name of 256 characters
// or more ("token too long"), and CBC aborts on names of 452 or more.
inline constexpr std::size_t kMaxRowName = 255;

// Refuses a row name longer than kMaxRowName with std::invalid_argument
// naming the constraint label it was made from (the name may carry a suffix
// that tells rows of one label apart).
void CheckRowName(std::string_view name, const std::string &label);

// Writes `text` as the file `path`. The text goes to a new file in the same
// directory (the one a symbolic link leads to), which gets the permissions
// of the file it replaces and then, once all of it is written, the file's
// name: the path holds either what it held before or the whole text. Ctrl-C
// is looked for between pieces of the write; an interrupt or any failure
// removes the new file. Where the path names something that is no regular
// file (a device, a pipe) or the directory takes no new file, the text is
// written to the path itself, and a regular file written so is removed when
// the write fails. Throws std::runtime_error `open_error` when the file
// cannot be made and `write_error` when it cannot be written.
void WriteWholeFile(const std::string &path, std::string_view text, const std::string &open_error,
                    const std::string &write_error);

}  // namespace tessel::loader
